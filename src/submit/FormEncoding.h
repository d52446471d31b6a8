// Building a web form request from a job's fields: the form encoding of values (`UrlEncode`), the
// media type of an upload (`MediaTypeTable`, `UploadMediaType`), the request address with its query
// and token, and the URL-encoded or multipart body of a POST.
//
// All texts are Windows-1250 byte strings and are sent as bytes: values are encoded byte by byte,
// without any conversion to UTF-8. Builders are pure functions except BuildPostBody, which reads the
// upload file and throws UploadFileError when it cannot.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "submit/SubmitField.h"

namespace hirelark::submit {

// Form encoding: A-Z a-z 0-9 * - . @ _ stay, a blank becomes "+", every other byte "%XX" (upper case).
std::string UrlEncode(std::string_view value);

struct MediaTypeRow {
    std::string_view extension;  // upper case, without the dot
    std::string_view type;
    std::string_view subtype;
};
// The fixed table, searched in order (187 rows).
const std::vector<MediaTypeRow>& MediaTypeTable();

struct MediaType {
    std::string type;
    std::string subtype;
};
// `SetUploadType`: the media type of the file at `path` by its extension; unknown ones get the
// fallback type.
MediaType UploadMediaType(std::string_view path);

// What the form request is built from (the job's fields of the same meaning).
struct FormRequestPlan {
    std::string action;          // FAction
    std::string method;          // FMethod: "Get", the post keyword, or anything else
    bool preRequest = false;     // FPreRequest
    std::string tokenPlacement;  // "0", "1" or "2"
    std::string tokenName;
    std::string token;       // FToken, taken from the pre-request's answer
    bool multipart = false;  // FMultipart
    SubmitFieldList fields;
};

bool IsGet(const FormRequestPlan& plan);
bool IsPostWithBody(const FormRequestPlan& plan);

// The address of the form request: the action, "?" for a GET, the token (placements "0" and "2"),
// and for a GET the query.
std::string FormRequestAddress(const FormRequestPlan& plan);
// The query of a GET (without the address).
std::string BuildQuery(const FormRequestPlan& plan);

// One multipart part for a text value: the boundary line, the content-disposition header naming the
// field, an empty line, the value and a line break.
std::string FormDataPart(std::string_view name, std::string_view value);

class UploadFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PostBody {
    // An upload file's bytes within `bytes`: what was read of the file `path` (stored text, without
    // quotes), exactly as it is sent.
    struct FileSpan {
        std::string path;
        size_t offset = 0;
        size_t size = 0;
    };
    std::string bytes;
    std::string contentType;
    MediaType uploadType;  // of the last file part, empty when there was none
    std::vector<FileSpan> files;  // in the order of their parts
};
// The body of a POST with the post keyword. REQUIRES: IsPostWithBody(plan). Throws UploadFileError
// naming the file and the reason when an upload file cannot be read.
PostBody BuildPostBody(const FormRequestPlan& plan);

}  // namespace hirelark::submit
