/*
 * Converts between the stored byte texts of an agency database and JSON values, and reads typed
 * members of source objects. Writers use Text, Bytes and TextListJson. Readers use ReadText,
 * ReadBytes and the look-ups ending in Or, building the path with Member and Element as they
 * descend, so an error deep inside names a path such as "languages[2].names[0]". Text gives a JSON
 * string only when that string reads back to the very same bytes, and ReadText accepts both forms,
 * so a dump followed by a build gives back the stored bytes. Nothing is kept between calls.
 */
#include "agencysource/AgencySourceJson.h"

#include <QByteArray>
#include <QString>
#include <limits>

#include "texts/StoredText.h"
#include "util/CodePage.h"

namespace hirelark::model {

// The base class is initialised before the members, so `where` is read for the message before it
// is moved into where_. Example: "trees[0].name" and "bad" give what() "trees[0].name: bad" and
// reason() "bad".
AgencySourceError::AgencySourceError(std::string where, const std::string& message)
    : std::runtime_error(where.empty() ? message : where + ": " + message),
      where_(std::move(where)),
      reason_(message) {}

namespace source_json {

namespace {

// Undefined, which is what a missing member reads as, is reported as "nothing".
const char* TypeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return "null";
        case QJsonValue::Bool:
            return "a boolean";
        case QJsonValue::Double:
            return "a number";
        case QJsonValue::String:
            return "a string";
        case QJsonValue::Array:
            return "an array";
        case QJsonValue::Object:
            return "an object";
        case QJsonValue::Undefined:
            break;
    }
    return "nothing";
}

}  // namespace

// An empty `where` gives the bare key, so top-level members read "languages" and not ".languages".
std::string Member(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

// There is no empty case here: Element("", 2) gives "[2]". Callers pass a named list such as
// "trees".
std::string Element(const std::string& where, qsizetype index) {
    return where + "[" + std::to_string(index) + "]";
}

QJsonValue Bytes(std::string_view bytes) {
    // The size is passed explicitly, so zero bytes inside the text are encoded too.
    QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return QJsonObject{{"b64", QString::fromLatin1(raw.toBase64())}};
}

// A string is used only if converting it back yields exactly `bytes`. A conversion that fails with
// CodePageError also falls back to the Base64 object.
QJsonValue Text(std::string_view bytes) {
    try {
        const QString text = texts::FromStoredExact(bytes);
        if (texts::TryToStored(text) == bytes) {
            return text;
        }
    } catch (const util::CodePageError&) {
        // No faithful Unicode form: kept as bytes below.
    }
    return Bytes(bytes);
}

std::string ReadBytes(const QJsonValue& value, const std::string& where) {
    QString text;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Any member besides "b64" is refused, and so is a "b64" that is not a string.
        RequireKnownKeys(object, {"b64"}, where);
        if (!object.value("b64").isString()) {
            throw AgencySourceError(where, "expected {\"b64\": \"<Base64 text>\"}");
        }
        text = object.value("b64").toString();
    } else if (value.isString()) {
        text = value.toString();
    } else {
        throw AgencySourceError(where, std::string("expected Base64 bytes, found ") + TypeName(value));
    }
    // AbortOnBase64DecodingErrors makes malformed input fail the decode instead of being skipped
    // over, and a failed decode tests false.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw AgencySourceError(where, "the Base64 text is damaged");
    }
    return decoded.decoded.toStdString();
}

// An object can only be the {"b64": ...} form. A string is converted through ToStored, and a
// refusal from it is rethrown with the path.
std::string ReadText(const QJsonValue& value, const std::string& where) {
    if (value.isObject()) {
        return ReadBytes(value, where);
    }
    if (!value.isString()) {
        throw AgencySourceError(where, std::string("expected a text, found ") + TypeName(value));
    }
    try {
        return texts::ToStored(value.toString());
    } catch (const texts::StoredTextRefusal& e) {
        throw AgencySourceError(where, e.what());
    }
}

std::string TextOr(const QJsonObject& object, const char* key, std::string_view fallback,
                   const std::string& where) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Only an absent member takes the fallback. An explicit null is read and refused ("found
    // null").
    if (value.isUndefined()) {
        return std::string(fallback);
    }
    return ReadText(value, Member(where, key));
}

bool BoolOr(const QJsonObject& object, const char* key, bool fallback, const std::string& where) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return fallback;
    }
    if (!value.isBool()) {
        throw AgencySourceError(Member(where, key),
                                std::string("expected true or false, found ") + TypeName(value));
    }
    return value.toBool();
}

int32_t IntOr(const QJsonObject& object, const char* key, int32_t fallback, const std::string& where) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        return fallback;
    }
    const double number = value.toDouble();
    if (!value.isDouble() || number != static_cast<double>(static_cast<int64_t>(number)) ||
        number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        throw AgencySourceError(Member(where, key), "expected a whole number that fits 32 bits");
    }
    return static_cast<int32_t>(number);
}

QJsonArray ArrayOr(const QJsonObject& object, const char* key, const std::string& where) {
    const QJsonValue value = object.value(QLatin1String(key));
    // An absent list reads as an empty one, so callers treat "no member" and "[]" alike.
    if (value.isUndefined()) {
        return {};
    }
    if (!value.isArray()) {
        throw AgencySourceError(Member(where, key),
                                std::string("expected an array, found ") + TypeName(value));
    }
    return value.toArray();
}

QJsonObject ObjectAt(const QJsonValue& value, const std::string& where) {
    if (!value.isObject()) {
        throw AgencySourceError(where, std::string("expected an object, found ") + TypeName(value));
    }
    return value.toObject();
}

std::vector<std::string> TextList(const QJsonValue& value, const std::string& where) {
    if (!value.isArray()) {
        throw AgencySourceError(where, std::string("expected an array of texts, found ") + TypeName(value));
    }
    std::vector<std::string> texts;
    const QJsonArray array = value.toArray();
    // Each element is read under its own indexed path, so an error names the element at fault.
    for (qsizetype i = 0; i < array.size(); ++i) {
        texts.push_back(ReadText(array.at(i), Element(where, i)));
    }
    return texts;
}

QJsonArray TextListJson(const std::vector<std::string>& texts) {
    QJsonArray array;
    for (const auto& text : texts) {
        array.append(Text(text));
    }
    return array;
}

// Keys are compared exactly, including case. The first unknown key met ends the check with an
// error naming it.
void RequireKnownKeys(const QJsonObject& object, std::initializer_list<const char*> known,
                      const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool found = false;
        for (const char* key : known) {
            if (it.key() == QLatin1String(key)) {
                found = true;
                break;
            }
        }
        if (!found) {
            throw AgencySourceError(where, "unknown member \"" + it.key().toStdString() + "\"");
        }
    }
}

}  // namespace source_json
}  // namespace hirelark::model
