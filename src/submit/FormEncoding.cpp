/*
 * Turns a FormRequestPlan into the pieces of a web form request: the address with an optional
 * token and GET query, and a POST body in URL-encoded or multipart form. BuildQuery and
 * BuildPostBody walk the plan's fields the same way. They skip unchosen radio buttons, send
 * checkbox-style fields only when the value equals checkedValue, and split values containing byte
 * 0x07 into repeated name=value pairs with SplitValues. Values are encoded byte by byte with
 * UrlEncode. Multipart bodies are built from FormDataPart and AppendFilePart, which reads the
 * upload into the body, records its span and takes its media type from the extension table.
 */
#include "submit/FormEncoding.h"

#include <QFile>
#include <algorithm>

#include "submit/SubmitConstants.h"
#include "submit/SubmitText.h"
#include "texts/StoredText.h"

namespace hirelark::submit {

namespace {

// Bytes outside this set, other than a blank, are percent-encoded by UrlEncode; only ASCII letters
// and digits are in it, so every byte of 128 or more is encoded.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '@' || c == '_';
}

// Field names only have blanks turned into + and are not otherwise encoded, e.g. "first name"
// becomes "first+name"; the same form is used inside multipart headers.
std::string BlanksToPlus(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == ' ') {
            c = '+';
        }
    }
    return out;
}

// A name or file name inside a quoted multipart header parameter: quotation marks, CR and LF are
// escaped as browsers do, so a stored name can never end the parameter or add a header line.
std::string QuotedParameter(std::string_view text) {
    // Example: a"b becomes a%22b, and a CR LF inside a name becomes %0D%0A.
    std::string out;
    for (const char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FileNamePart(std::string_view path) {
    // Takes the text after the last slash, backslash or colon, so C:\cv\me.pdf and C:me.pdf both
    // give me.pdf; a path with none of them is returned whole.
    const size_t slash = path.find_last_of("/\\:");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Every quotation mark is dropped, so a stored path wrapped in quotes names the same file when
// opened.
std::string RemoveQuotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '"') {
            out.push_back(c);
        }
    }
    return out;
}

// Trims bytes up to 32 (blanks and control characters) from both ends only, keeping those inside;
// e.g. "TXT \r" gives "TXT".
std::string StripControl(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32) {
        ++b;
    }
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) {
        --e;
    }
    return std::string(text.substr(b, e - b));
}

// Appends the part of an upload file to `part`. The file's bytes are read straight into it: an
// upload of some hundred kilobytes is not copied from buffer to buffer on its way into the body.
// Appends the part of the upload file `path`; what it read of the file is noted in `files` (the
// file's bytes as they stand in the body).
void AppendFilePart(std::string& part, std::string_view name, std::string_view path, MediaType& type,
                    std::vector<PostBody::FileSpan>& files) {
    // The media type is set even for an empty path, and the caller keeps it as the body's upload
    // type.
    type = UploadMediaType(path);
    part += constants::kBoundaryLine;
    part += "\r\n";
    part += constants::kContentDisposition;
    // The name arrives with blanks already turned into +, and is escaped here so it cannot leave
    // the quoted parameter.
    part += QuotedParameter(name);
    part += constants::kFileNameOpener;
    // The file name sent is the last path component with quotes removed, then escaped.
    part += QuotedParameter(RemoveQuotes(FileNamePart(path)));
    part += "\"\r\n";
    part += constants::kContentTypeHeader;
    part += type.type + "/" + type.subtype;
    part += "\r\n\r\n";
    // An empty path yields a part with headers, empty content and no FileSpan.
    if (!path.empty()) {
        // Here part is the whole body being built, so the offset recorded in FileSpan indexes
        // PostBody::bytes directly.
        const size_t start = part.size();
        const QString fileName = texts::FromStored(RemoveQuotes(path));
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            throw UploadFileError("Cannot read the upload file '" + RemoveQuotes(path) +
                                  "': " + file.errorString().toStdString());
        }
        // Room for the file and the few lines that follow it, so the body is not moved again.
        constexpr size_t kRoomAfter = 4096;
        // A negative size from QFile counts as 0, leaving the whole file to the chunk loop below.
        const qint64 expected = std::max<qint64>(0, file.size());
        // Reserving before the read keeps the resize below, and the lines appended after it, from
        // reallocating the body.
        part.reserve(part.size() + static_cast<size_t>(expected) + kRoomAfter);
        auto fail = [&] {
            throw UploadFileError("Cannot read the upload file '" + RemoveQuotes(path) +
                                  "': " + file.errorString().toStdString());
        };
        if (expected > 0) {
            const size_t before = part.size();
            // Grows the string to the expected size and reads into its storage, then shrinks it to
            // what was actually read, so a short read leaves no zero bytes behind.
            part.resize(before + static_cast<size_t>(expected));
            const qint64 got = file.read(part.data() + before, expected);
            part.resize(before + static_cast<size_t>(std::max<qint64>(0, got)));
            // Any read error throws UploadFileError, and the partly built body is discarded with
            // the exception.
            if (got < 0 || file.error() != QFileDevice::NoError) {
                fail();
            }
        }
        // Whatever the file holds beyond the size it had when opened.
        char chunk[16384];
        // Reads until a zero-byte read, up to 16384 bytes at a time, so a file that grew since it
        // was opened is sent whole.
        for (;;) {
            const qint64 got = file.read(chunk, sizeof chunk);
            if (got < 0 || file.error() != QFileDevice::NoError) {
                fail();
            }
            if (got == 0) {
                break;
            }
            part.append(chunk, static_cast<size_t>(got));
        }
        // The span covers the bytes from both reading phases, e.g. a 10-byte file appended at body
        // offset 200 gives offset 200, size 10.
        files.push_back({RemoveQuotes(path), start, part.size() - start});
    }
    // The CR LF after the content separates it from the next boundary line.
    part += "\r\n";
}

}  // namespace

std::string UrlEncode(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three output bytes per input byte is the worst case, when every byte becomes %XX.
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // Example: "a b/" becomes "a+b%2F", and byte 0xE9 becomes "%E9".
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

const std::vector<MediaTypeRow>& MediaTypeTable() {
    // Built once on the first call and shared; UploadMediaType scans it from the top, so the first
    // row with a matching extension wins.
    static const std::vector<MediaTypeRow> table = {
        {"323", "text", "h323"},
        {"ACX", "application", "internet-property-stream"},
        {"AI", "application", "postscript"},
        {"AIF", "audio", "x-aiff"},
        {"AIFC", "audio", "x-aiff"},
        {"AIFF", "audio", "x-aiff"},
        {"ASF", "video", "x-ms-asf"},
        {"ASR", "video", "x-ms-asf"},
        {"ASX", "video", "x-ms-asf"},
        {"AU", "audio", "basic"},
        {"AVI", "video", "x-msvideo"},
        {"AXS", "application", "olescript"},
        {"BAS", "text", "plain"},
        {"BCPIO", "application", "x-bcpio"},
        {"BMP", "image", "BMP"},
        {"C", "text", "plain"},
        {"CAT", "application", "vnd.ms-pkiseccat"},
        {"CDF", "application", "x-cdf"},
        {"CER", "application", "x-x509-ca-cert"},
        {"CLP", "application", "x-msclip"},
        {"CMX", "image", "x-cmx"},
        {"COD", "image", "cis-cod"},
        {"CPIO", "application", "x-cpio"},
        {"CRD", "application", "x-mscardfile"},
        {"CRL", "application", "pkix-crl"},
        {"CRT", "application", "x-x509-ca-cert"},
        {"CSH", "application", "x-csh"},
        {"CSS", "text", "css"},
        {"DCR", "application", "x-director"},
        {"DER", "application", "x-x509-ca-cert"},
        {"DIR", "application", "x-director"},
        {"DLL", "application", "x-msdownload"},
        {"DOC", "application", "MSWord"},
        {"DOT", "application", "MSWord"},
        {"DVI", "application", "x-dvi"},
        {"DXR", "application", "x-director"},
        {"EPS", "application", "postscript"},
        {"ETX", "text", "x-setext"},
        {"EVY", "application", "envoy"},
        {"FIF", "application", "fractals"},
        {"FLR", "x-world", "x-vrml"},
        {"GIF", "image", "GIF"},
        {"GTAR", "application", "x-gtar"},
        {"GZ", "application", "x-gzip"},
        {"H", "text", "plain"},
        {"HDF", "application", "x-hdf"},
        {"HLP", "application", "winhlp"},
        {"HQX", "application", "mac-binhex40"},
        {"HTA", "application", "hta"},
        {"HTC", "text", "x-component"},
        {"HTM", "text", "html"},
        {"HTML", "text", "html"},
        {"HTT", "text", "webviewhtml"},
        {"ICO", "image", "x-icon"},
        {"IEF", "image", "ief"},
        {"INS", "application", "x-internet-signup"},
        {"ISP", "application", "x-internet-signup"},
        {"JFIF", "image", "pipeg"},
        {"JPE", "image", "JPEG"},
        {"JPEG", "image", "JPEG"},
        {"JPG", "image", "JPEG"},
        {"JS", "application", "x-javascript"},
        {"LATEX", "application", "x-latex"},
        {"LSF", "video", "x-la-asf"},
        {"LSX", "video", "x-la-asf"},
        {"M13", "application", "x-msmediaview"},
        {"M14", "application", "x-msmediaview"},
        {"M3U", "audio", "x-mpegurl"},
        {"MAN", "application", "x-troff-man"},
        {"MDB", "application", "x-msaccess"},
        {"ME", "application", "x-troff-me"},
        {"MHT", "message", "rfc822"},
        {"MHTML", "message", "rfc822"},
        {"MID", "audio", "mid"},
        {"MNY", "application", "x-msmoney"},
        {"MOV", "video", "quicktime"},
        {"MOVIE", "video", "x-sgi-movie"},
        {"MPA", "video", "mpeg"},
        {"MPE", "video", "mpeg"},
        {"MPEG", "video", "mpeg"},
        {"MPG", "video", "mpeg"},
        {"MP2", "video", "mpeg"},
        {"MP3", "audio", "mpeg"},
        {"MPP", "application", "vnd.ms-project"},
        {"MPV2", "video", "mpeg"},
        {"MS", "application", "x-troff-ms"},
        {"MVB", "application", "x-msmediaview"},
        {"NWS", "message", "rfc822"},
        {"ODA", "application", "oda"},
        {"P10", "application", "pkcs10"},
        {"P12", "application", "x-pkcs12"},
        {"P7B", "application", "x-pkcs7-certificates"},
        {"P7C", "application", "x-pkcs7-mime"},
        {"P7M", "application", "x-pkcs7-mime"},
        {"P7R", "application", "x-pkcs7-certreqresp"},
        {"P7S", "application", "x-pkcs7-signature"},
        {"PBM", "image", "x-portable-bitmap"},
        {"PDF", "application", "PDF"},
        {"PFX", "application", "x-pkcs12"},
        {"PGM", "image", "x-portable-graymap"},
        {"PKO", "application", "vnd.ms-pki.pko"},
        {"PMA", "application", "x-perfmon"},
        {"PMC", "application", "x-perfmon"},
        {"PML", "application", "x-perfmon"},
        {"PMR", "application", "x-perfmon"},
        {"PMW", "application", "x-perfmon"},
        {"PNG", "image", "PNG"},
        {"PNM", "image", "x-portable-anymap"},
        {"POT", "application", "vnd.ms-powerpoint"},
        {"PPM", "image", "x-portable-pixmap"},
        {"PPS", "application", "vnd.ms-powerpoint"},
        {"PPT", "application", "vnd.ms-powerpoint"},
        {"PRF", "application", "pics-rules"},
        {"PS", "application", "postscript"},
        {"PUB", "application", "x-mspublisher"},
        {"QT", "video", "quicktime"},
        {"RA", "audio", "x-pn-realaudio"},
        {"RAM", "audio", "x-pn-realaudio"},
        {"RAS", "image", "x-cmu-raster"},
        {"RGB", "image", "x-rgb"},
        {"RMI", "audio", "mid"},
        {"ROFF", "application", "x-troff"},
        {"RTF", "application", "RTF"},
        {"RTX", "text", "richtext"},
        {"SCD", "application", "x-msschedule"},
        {"SCT", "text", "scriptlet"},
        {"SETPAY", "application", "set-payment-initiation"},
        {"SETREG", "application", "set-registration-initiation"},
        {"SH", "application", "x-sh"},
        {"SHAR", "application", "x-shar"},
        {"SIT", "application", "x-stuffit"},
        {"SND", "audio", "basic"},
        {"SPC", "application", "x-pkcs7-certificates"},
        {"SPL", "application", "futuresplash"},
        {"SRC", "application", "x-wais-source"},
        {"SST", "application", "vnd.ms-pkicertstore"},
        {"STL", "application", "vnd.ms-pkistl"},
        {"STM", "text", "html"},
        {"SV4CPIO", "application", "x-sv4cpio"},
        {"SV4CRC", "application", "x-sv4crc"},
        {"T", "application", "x-troff"},
        {"TAR", "application", "x-tar"},
        {"TCL", "application", "x-tcl"},
        {"TEX", "application", "x-tex"},
        {"TEXI", "application", "x-texinfo"},
        {"TEXINFO", "application", "x-texinfo"},
        {"TGZ", "application", "x-compressed"},
        {"TIF", "image", "TIFF"},
        {"TIFF", "image", "TIFF"},
        {"TR", "application", "x-troff"},
        {"TRM", "application", "x-msterminal"},
        {"TSV", "text", "tab-separated-values"},
        {"TXT", "text", "plain"},
        {"ULS", "text", "iuls"},
        {"USTAR", "application", "x-ustar"},
        {"VCF", "text", "x-vcard"},
        {"VRML", "x-world", "x-vrml"},
        {"WAV", "audio", "x-wav"},
        {"WCM", "application", "vnd.ms-works"},
        {"WDB", "application", "vnd.ms-works"},
        {"WKS", "application", "vnd.ms-works"},
        {"WMF", "application", "x-msmetafile"},
        {"WML", "text", "vnd.wap.wml"},
        {"WBMP", "image", "vnd.wap.wbmp"},
        {"WMLS", "text", "vnd.wap.wmlscript"},
        {"WMLC", "application", "vnd.wap.wmlc"},
        {"WMLSC", "application", "vnd.wap.wmlscriptc"},
        {"WSC", "text", "scriptlet"},
        {"WMLSCRIPT", "text", "vnd.wap.wmlscript"},
        {"WPD", "application", "Wordperfect5.1"},
        {"WPS", "application", "vnd.ms-works"},
        {"WRI", "application", "x-mswrite"},
        {"WRL", "x-world", "x-vrml"},
        {"WRZ", "x-world", "x-vrml"},
        {"XAF", "x-world", "x-vrml"},
        {"XBM", "image", "x-xbitmap"},
        {"XLA", "application", "vnd.ms-excel"},
        {"XLC", "application", "vnd.ms-excel"},
        {"XLM", "application", "vnd.ms-excel"},
        {"XLS", "application", "vnd.ms-excel"},
        {"XLT", "application", "vnd.ms-excel"},
        {"XLW", "application", "vnd.ms-excel"},
        {"XOF", "x-world", "x-vrml"},
        {"XPM", "image", "x-xpixmap"},
        {"XWD", "image", "x-xwindowdump"},
        {"Z", "application", "x-compress"},
        {"ZIP", "application", "ZIP"},
    };
    return table;
}

MediaType UploadMediaType(std::string_view path) {
    // The extension with its dot: from the last "." after the last folder separator.
    const size_t sep = path.find_last_of("/\\:");
    // A dot counts only when it comes after the last separator, so a dot in a folder name is not
    // taken for the extension.
    const size_t dot = path.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
        ext = std::string(path.substr(dot));
    } else {
        // With no such dot the whole path is used, and the first dot found below still decides the
        // key; e.g. README gives the key README, which matches no row.
        ext = std::string(path);
    }
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const size_t firstDot = ext.find('.');
    // Example: "cv/Me.v2.pdf " gives ext ".PDF ", which after dropping the dot and trimming is the
    // key PDF.
    const std::string key = StripControl(firstDot == std::string::npos ? ext : ext.substr(firstDot + 1));
    for (const MediaTypeRow& row : MediaTypeTable()) {
        if (row.extension == key) {
            return {std::string(row.type), std::string(row.subtype)};
        }
    }
    // Unknown extensions, and paths without one, get the fallback type from SubmitConstants.
    return {std::string(constants::kFallbackType), std::string(constants::kFallbackSubtype)};
}

bool IsGet(const FormRequestPlan& plan) {
    // An exact byte comparison, so a method spelled with different letter case counts as neither
    // GET nor the post keyword.
    return plan.method == constants::kGetMethod;
}

bool IsPostWithBody(const FormRequestPlan& plan) {
    return plan.method == constants::kPostKeyword;
}

namespace {

bool TokenInAddress(const FormRequestPlan& plan) {
    // Placements "0" and "2" put the token into the address; BuildQuery puts it into the GET query
    // for "1" and "2", so "2" does both. Without a pre-request no token is placed.
    return plan.preRequest && (plan.tokenPlacement == "0" || plan.tokenPlacement == "2");
}

}  // namespace

std::string BuildQuery(const FormRequestPlan& plan) {
    std::string query;
    const size_t n = plan.fields.size();
    // A '&' follows every field but the last, whether or not that field wrote anything.
    for (size_t i = 0; i < n; ++i) {
        const SubmitField& f = plan.fields[i];
        const std::string name = BlanksToPlus(f.name);
        if (IsUnchosenRadio(f)) {
            // Only the chosen button of a radio group is sent.
        } else if (!f.onlyWhenChecked) {
            // A value holding byte 0x07 is split by SplitValues, and each piece is sent as its own
            // pair, e.g. pieces x and y of field c give c=x&c=y.
            if (f.value.find('\x07') != std::string::npos) {
                const auto parts = SplitValues(f.value);
                for (size_t k = 0; k < parts.size(); ++k) {
                    if (k > 0) {
                        query += '&';
                    }
                    query += name + "=" + UrlEncode(parts[k]);
                }
            } else if (plan.preRequest && f.name == plan.tokenName &&
                       (plan.tokenPlacement == "1" || plan.tokenPlacement == "2")) {
                // The token field sends plan.token as it is, without UrlEncode, in place of the
                // field's own value.
                query += name + "=" + plan.token;
            } else {
                query += name + "=" + UrlEncode(f.value);
            }
        } else if (f.value == f.checkedValue) {
            // A checked field's value is sent without UrlEncode.
            query += name + "=" + f.value;
        }
        if (i + 1 < n) {
            query += '&';
        }
    }
    return query;
}

std::string FormRequestAddress(const FormRequestPlan& plan) {
    std::string address = plan.action;
    const bool get = IsGet(plan);
    // The '?' is added only for GET and is not doubled when the action already ends with one; an
    // empty action becomes just "?".
    if (get && (address.empty() || address.back() != '?')) {
        address += '?';
    }
    if (TokenInAddress(plan)) {
        // The token is inserted right after the first occurrence of tokenName, before any query is
        // appended; e.g. a POST to action f?sid= with tokenName sid= gives f?sid= followed by the
        // token. If the name is absent, the token goes at offset tokenName.size(), capped at the
        // address length.
        const size_t at = address.find(plan.tokenName);
        const size_t insertAt = at == std::string::npos ? std::min(plan.tokenName.size(), address.size())
                                                        : at + plan.tokenName.size();
        address.insert(insertAt, plan.token);
    }
    if (get) {
        address += BuildQuery(plan);
    }
    return address;
}

// Only the name is escaped; the value is copied as raw bytes, and the part ends in CR LF before
// the next boundary line.
std::string FormDataPart(std::string_view name, std::string_view value) {
    std::string part;
    part += constants::kBoundaryLine;
    part += "\r\n";
    part += constants::kContentDisposition;
    part += QuotedParameter(name);
    part += "\"\r\n\r\n";
    part += value;
    part += "\r\n";
    return part;
}

PostBody BuildPostBody(const FormRequestPlan& plan) {
    PostBody body;
    // The boundary parameter is kBoundaryLine without its first two characters, while each part
    // and the closing line start with the full kBoundaryLine.
    body.contentType = plan.multipart ? std::string(constants::kMultipartContentType) +
                                            std::string(constants::kBoundaryLine.substr(2))
                                      : std::string(constants::kUrlEncodedContentType);
    std::string& out = body.bytes;
    const size_t n = plan.fields.size();
    for (size_t i = 0; i < n; ++i) {
        const SubmitField& f = plan.fields[i];
        std::string value = f.value;
        // For placements "0" and "2", the token field's value is replaced by the token and then
        // encoded like any other value.
        if (TokenInAddress(plan) && f.name == plan.tokenName) {
            value = plan.token;
        }
        const std::string name = BlanksToPlus(f.name);
        if (IsUnchosenRadio(f)) {
            // Only the chosen button of a radio group is sent.
        } else if (!f.onlyWhenChecked) {
            if (value.find('\x07') != std::string::npos) {
                const auto parts = SplitValues(value);
                for (size_t k = 0; k < parts.size(); ++k) {
                    if (plan.multipart) {
                        out += FormDataPart(name, parts[k]);
                    } else {
                        if (k > 0) {
                            out += '&';
                        }
                        out += name + "=" + UrlEncode(parts[k]);
                    }
                }
            } else if (f.isFile && plan.multipart) {
                // A file field is read only in a multipart body; in a URL-encoded body its value,
                // the path, is sent as text. Each file part overwrites body.uploadType, so it ends
                // up holding the last file's type.
                AppendFilePart(out, name, value, body.uploadType, body.files);
            } else if (plan.multipart) {
                out += FormDataPart(name, value);
            } else {
                out += name + "=" + UrlEncode(value);
            }
        } else if (value == f.checkedValue) {
            // A checked field's value goes unencoded into a URL-encoded body, or becomes a text
            // part.
            out += plan.multipart ? FormDataPart(name, value) : name + "=" + value;
        }
        // Separators are used only in URL-encoded bodies, after every field but the last, as in
        // BuildQuery.
        if (!plan.multipart && i + 1 < n) {
            out += '&';
        }
    }
    if (plan.multipart) {
        // The closing delimiter is kBoundaryLine followed by "--", which is where
        // DescribeMultipart stops.
        out += constants::kBoundaryLine;
        out += "--\r\n";
    }
    return body;
}

}  // namespace hirelark::submit
