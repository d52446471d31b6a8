// Helpers shared by the readers and writers of agency sources (the JSON form of an agency database,
// docs/formats/agency-source.md): the error that names where in a source something is wrong, and the
// conversions between the stored Windows-1250 byte texts and JSON values.
//
// A stored text becomes a JSON string (its Unicode form) when it converts to Unicode and back
// unchanged, and otherwise an object {"b64": "<Base64 of the bytes>"}; both forms are accepted when
// reading. Base64 goes through Qt (QByteArray), never by hand.
//
// Every reader function takes the source path of the value it reads ("agencies[3].header.address")
// and throws AgencySourceError naming it. Stateless; safe from any thread.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::model {

class AgencySourceError : public std::runtime_error {
public:
    // `where`: the source path of the offending value ("" for the source as a whole).
    AgencySourceError(std::string where, const std::string& message);
    const std::string& where() const { return where_; }
    const std::string& reason() const { return reason_; }

private:
    std::string where_;
    std::string reason_;
};

namespace source_json {

// A stored text as JSON (string, or {"b64": ...} when it has no faithful Unicode form).
QJsonValue Text(std::string_view bytes);
// Bytes always as {"b64": ...}.
QJsonValue Bytes(std::string_view bytes);
// A JSON string or {"b64": ...} back to the stored bytes. Throws AgencySourceError.
std::string ReadText(const QJsonValue& value, const std::string& where);
// Only {"b64": ...} or a plain Base64 string.
std::string ReadBytes(const QJsonValue& value, const std::string& where);

// Typed look-ups of an object member; `fallback` when the member is absent. Throw AgencySourceError
// when it is present with the wrong type or out of range.
std::string TextOr(const QJsonObject& object, const char* key, std::string_view fallback,
                   const std::string& where);
bool BoolOr(const QJsonObject& object, const char* key, bool fallback, const std::string& where);
int32_t IntOr(const QJsonObject& object, const char* key, int32_t fallback, const std::string& where);
QJsonArray ArrayOr(const QJsonObject& object, const char* key, const std::string& where);
QJsonObject ObjectAt(const QJsonValue& value, const std::string& where);
std::vector<std::string> TextList(const QJsonValue& value, const std::string& where);
QJsonArray TextListJson(const std::vector<std::string>& texts);

// Members of `object` not in `known` are refused, so that a misspelt key does not go unnoticed.
void RequireKnownKeys(const QJsonObject& object, std::initializer_list<const char*> known,
                      const std::string& where);

// "where.key" and "where[index]".
std::string Member(const std::string& where, const char* key);
std::string Element(const std::string& where, qsizetype index);

}  // namespace source_json
}  // namespace hirelark::model
