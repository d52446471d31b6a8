/*
 * Converts between the CV's fields and a JSON Resume document in both directions, and writes a
 * flat field-by-field JSON dump. Import parses with Qt, then an Importer walks basics, education,
 * skills, interests and work, converting each text to Windows-1250 and collecting every type or
 * character problem instead of stopping at the first. If any problem was found, one ResumeError
 * carrying all of them is thrown at the end; otherwise the filled CV is returned with the paths
 * that were merged into combined fields and those kept out. Export decodes each field back to
 * UTF-8 with "\n" breaks and writes only non-empty texts.
 */
#include "cv/JsonResume.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <cstdio>
#include <initializer_list>

#include "texts/StoredText.h"
#include "util/CodePage.h"

namespace hirelark::cv {

namespace {

constexpr const char* kSchemaUrl = "https://raw.githubusercontent.com/jsonresume/resume-schema/v1.0.0/schema.json";

// Extra properties for CV fields JSON Resume has no place for.
constexpr const char* kDateOfBirth = "dateOfBirth";
constexpr const char* kNationality = "nationality";
constexpr const char* kAvailability = "availability";
constexpr const char* kLocationsConsidered = "locationsConsidered";
// Used as an extra key in each work entry, beside the JSON Resume keys read there.
constexpr const char* kSalary = "salary";

// Sections of a JSON Resume document the CV has no field for. "$schema" and "meta" describe the
// document rather than the person and are passed over without a word.
constexpr std::initializer_list<const char*> kSilentTopLevel = {"$schema", "meta"};

// Only non-empty parts are joined, so a missing piece leaves no doubled or dangling separator:
// {"", "b"} with " " gives "b", and all-empty parts give "".
std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += p;
    }
    return out;
}

// Formats the code point as "U+" with at least four upper-case hex digits; 16 bytes hold any
// 32-bit value.
std::string CodePointText(char32_t cp) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
    return buffer;
}

// "\r\n", "\r" and "\n" all become the CV's CR LF.
std::string ToCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR followed by LF is consumed as one break, so an existing CR LF is not doubled.
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The CV's line breaks (CR LF, and a lone CR or LF written by another program) become "\n".
std::string ToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair yields a single "\n"; a lone LF is copied as it is, already the target
        // break.
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Breaks are normalised before splitting, and the loop runs while start <= size, so text ending in
// a break or empty text yields a final empty line: "a\r\n" gives {"a", ""} and "" gives {""}.
std::vector<std::string> SplitLines(const std::string& crlfText) {
    std::vector<std::string> lines;
    const std::string text = ToLf(crlfText);
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Words used in problem messages; Undefined falls through to "nothing".
const char* TypeName(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Null:
            return "null";
        case QJsonValue::Bool:
            return "a true/false value";
        case QJsonValue::Double:
            return "a number";
        case QJsonValue::String:
            return "a text";
        case QJsonValue::Array:
            return "a list";
        case QJsonValue::Object:
            return "an object";
        case QJsonValue::Undefined:
            break;
    }
    return "nothing";
}

// Holds one import's state: source_ prefixes every error, result_ gathers the CV with its merged
// and kept-out notes, and problems_ gathers messages. Run moves result_ out, so each Importer
// serves one call, as ImportJsonResume uses it.
class Importer {
public:
    explicit Importer(std::string source) : source_(std::move(source)) {}

    ResumeImport Run(std::string_view json) {
        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
        // Malformed JSON or a top level that is not an object throws at once, before any field is
        // read; the parser's byte offset is part of the message.
        if (error.error != QJsonParseError::NoError) {
            throw ResumeError(source_, {"malformed JSON at offset " + std::to_string(error.offset) + ": " +
                                        error.errorString().toStdString()});
        }
        if (!doc.isObject())
            throw ResumeError(source_, {"not a JSON Resume document: the top level must be an object"});
        const QJsonObject root = doc.object();

        // Each section goes through Member, so a missing or null section reads as empty and a
        // wrongly typed one is recorded as a problem while the other sections still run.
        Basics(Member(root, "basics", QJsonValue::Object).toObject());
        Education(Member(root, "education", QJsonValue::Array).toArray());
        Lines(Member(root, "skills", QJsonValue::Array).toArray(), "skills", FindCVField("Technicalskills"),
              "level");
        Lines(Member(root, "interests", QJsonValue::Array).toArray(), "interests", FindCVField("Hobby"), nullptr);
        Work(Member(root, "work", QJsonValue::Array).toArray());
        // Any other top-level key with a non-empty value is reported as kept out, except the
        // silent ones.
        for (auto it = root.begin(); it != root.end(); ++it) {
            const std::string key = it.key().toStdString();
            if (key == "basics" || key == "education" || key == "skills" || key == "interests" || key == "work")
                continue;
            bool silent = false;
            for (const char* s : kSilentTopLevel)
                silent = silent || key == s;
            if (!silent && !IsEmpty(it.value()))
                result_.keptOut.push_back(key);
        }
        // Problems from every section are thrown together; no partial CV is returned when any
        // exists.
        if (!problems_.empty())
            throw ResumeError(source_, problems_);
        return std::move(result_);
    }

private:
    // Empty strings, lists and objects count as absent, so they are never noted as merged or kept
    // out; a number 0 or false is not empty.
    static bool IsEmpty(const QJsonValue& v) {
        return v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty()) ||
               (v.isArray() && v.toArray().isEmpty()) || (v.isObject() && v.toObject().isEmpty());
    }

    // A member that must have the given type when present; absent or null gives an empty value.
    QJsonValue Member(const QJsonObject& o, const char* key, QJsonValue::Type type,
                      const std::string& path = {}) {
        // The fallback matches the requested type so callers can call toArray or toObject without
        // checking; path names the parent in the problem message, as "basics.location".
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return type == QJsonValue::Array ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject());
        if (v.type() != type) {
            problems_.push_back(Path(path, key) + ": expected " +
                                (type == QJsonValue::Array ? "a list" : "an object") + ", found " + TypeName(v));
            return type == QJsonValue::Array ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject());
        }
        return v;
    }

    // ("", "work") gives "work"; ("basics", "location") gives "basics.location". Index("work", 2)
    // gives "work[2]".
    static std::string Path(const std::string& parent, const std::string& key) {
        return parent.empty() ? key : parent + "." + key;
    }
    static std::string Index(const std::string& parent, qsizetype i) {
        return parent + "[" + std::to_string(i) + "]";
    }

    // The keys of `o` that the mapping does not use are kept out.
    void KeepOutOthers(const QJsonObject& o, const std::string& path, std::initializer_list<const char*> used) {
        // Every non-empty key outside the used list is recorded with its full path.
        for (auto it = o.begin(); it != o.end(); ++it) {
            const std::string key = it.key().toStdString();
            bool known = false;
            for (const char* u : used)
                known = known || key == u;
            if (!known && !IsEmpty(it.value()))
                result_.keptOut.push_back(Path(path, key));
        }
    }

    // The text at o[key] in Windows-1250, for the CV field `field`: absent or null gives "".
    std::string Text(const QJsonObject& o, const char* key, const std::string& parent, int field) {
        return TextOf(o.value(QLatin1String(key)), Path(parent, key), field);
    }

    // A JSON text in Windows-1250 for the CV field `field`. Line breaks become CR LF in multi-line
    // fields and are refused in single-line ones; a character the code page lacks is refused.
    std::string TextOf(const QJsonValue& v, const std::string& path, int field) {
        // Absent or null is no problem and yields an empty text.
        if (v.isUndefined() || v.isNull())
            return {};
        const std::string where = path + " (CV field " + std::string(kCVFields[field].control) + ")";
        if (!v.isString()) {
            problems_.push_back(where + ": expected a text, found " + TypeName(v));
            return {};
        }
        const QString text = v.toString();
        // U+0000 is refused before any conversion.
        if (text.contains(QChar(u'\0'))) {
            problems_.push_back(where + ": a CV text cannot hold the character U+0000");
            return {};
        }
        const bool singleLine = kCVFields[field].kind == FieldKind::SingleLine;
        // Single-line fields refuse any CR or LF; multi-line fields keep them and get them
        // normalised to CR LF after conversion.
        if (singleLine && (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')))) {
            problems_.push_back(where + ": a single-line field cannot hold a line break");
            return {};
        }
        // ToStored throws StoredTextRefusal for a character outside the code page; the message
        // shows its code point and the character itself in UTF-8.
        try {
            const std::string stored = texts::ToStored(text);
            return singleLine ? stored : ToCrLf(stored);
        } catch (const texts::StoredTextRefusal& e) {
            const char32_t cp = e.codePoint();
            problems_.push_back(where + ": the character " + CodePointText(cp) + " '" +
                                QString::fromUcs4(&cp, 1).toStdString() +
                                "' cannot be held by the CV's Windows-1250 text");
            return {};
        }
    }

    // The non-empty texts of the list o[key].
    std::vector<std::string> TextList(const QJsonObject& o, const char* key, const std::string& parent, int field) {
        std::vector<std::string> out;
        // A wrongly typed list is a problem and reads as empty; elements that are absent, null,
        // empty or refused drop out, and each element's path carries its index.
        const QJsonArray list = Member(o, key, QJsonValue::Array, parent).toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            std::string text = TextOf(list.at(i), Index(Path(parent, key), i), field);
            if (!text.empty())
                out.push_back(std::move(text));
        }
        return out;
    }

    // at() throws on an index outside the CV's fields.
    void Set(int field, std::string value) { result_.cv.at(field) = std::move(value); }

    // Records a JSON member folded into a combined CV field as "path -> control".
    void NoteMerged(const std::string& path, int field) {
        result_.merged.push_back(path + " -> " + std::string(kCVFields[field].control));
    }

    void Basics(const QJsonObject& basics) {
        const std::string path = "basics";
        // These basics members map one to one onto CV fields; the extra keys cover fields JSON
        // Resume has no place for.
        Set(FindCVField("Name1"), Text(basics, "name", path, FindCVField("Name1")));
        Set(FindCVField("KDW"), Text(basics, "label", path, FindCVField("KDW")));
        Set(FindCVField("Experience"), Text(basics, "summary", path, FindCVField("Experience")));
        Set(FindCVField("DateOfBirth"), Text(basics, kDateOfBirth, path, FindCVField("DateOfBirth")));
        Set(FindCVField("Nationality"), Text(basics, kNationality, path, FindCVField("Nationality")));
        Set(FindCVField("ANP"), Text(basics, kAvailability, path, FindCVField("ANP")));
        Set(FindCVField("Locations"), Text(basics, kLocationsConsidered, path, FindCVField("Locations")));

        const int address = FindCVField("Address");
        const std::string lpath = Path(path, "location");
        const QJsonObject location = Member(basics, "location", QJsonValue::Object, path).toObject();
        // The address field gets up to three lines: address, "postalCode city" and "region,
        // countryCode"; Join drops empty parts and empty lines, so a location holding only a city
        // gives a single line with the city.
        std::vector<std::string> lines;
        lines.push_back(Text(location, "address", lpath, address));
        lines.push_back(Join({Text(location, "postalCode", lpath, address), Text(location, "city", lpath, address)},
                             " "));
        lines.push_back(
            Join({Text(location, "region", lpath, address), Text(location, "countryCode", lpath, address)}, ", "));
        // Only the members folded into combined lines are noted as merged; address itself maps
        // straight onto the first line.
        for (const char* key : {"postalCode", "city", "region", "countryCode"}) {
            if (!IsEmpty(location.value(QLatin1String(key))))
                NoteMerged(Path(lpath, key), address);
        }
        Set(address, Join(lines, "\r\n"));
        KeepOutOthers(location, lpath, {"address", "postalCode", "city", "region", "countryCode"});
        // location is in the used list because its members were handled above, so only its unknown
        // keys are kept out.
        KeepOutOthers(basics, path,
                      {"name", "label", "summary", "location", kDateOfBirth, kNationality, kAvailability,
                       kLocationsConsidered});
    }

    // One line of the Education field per entry: "studyType area, institution (start – end)".
    void Education(const QJsonArray& list) {
        // Each entry builds "studyType area, institution" and appends the date range in
        // parentheses when either date is present; a missing date leaves its side of the separator
        // empty inside the parentheses.
        const int field = FindCVField("Education");
        std::vector<std::string> lines;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string path = Index("education", i);
            // A non-object entry is recorded as a problem and skipped; the remaining entries are
            // still read.
            if (!list.at(i).isObject()) {
                problems_.push_back(path + ": expected an object, found " + TypeName(list.at(i)));
                continue;
            }
            const QJsonObject e = list.at(i).toObject();
            const std::string degree = Join({Text(e, "studyType", path, field), Text(e, "area", path, field)}, " ");
            std::string line = Join({degree, Text(e, "institution", path, field)}, ", ");
            const std::string start = Text(e, "startDate", path, field);
            const std::string end = Text(e, "endDate", path, field);
            if (!start.empty() || !end.empty())
                line = Join({line, "(" + start + " \x96 " + end + ")"}, " ");
            for (const char* key : {"studyType", "area", "startDate", "endDate"}) {
                if (!IsEmpty(e.value(QLatin1String(key))))
                    NoteMerged(Path(path, key), field);
            }
            KeepOutOthers(e, path, {"institution", "studyType", "area", "startDate", "endDate"});
            // An entry yielding no text adds no line.
            if (!line.empty())
                lines.push_back(std::move(line));
        }
        Set(field, Join(lines, "\r\n"));
    }

    // One line per entry: "name (level): keyword, keyword" (skills) or "name: keyword, ..." (interests).
    void Lines(const QJsonArray& list, const std::string& section, int field, const char* levelKey) {
        // Skills pass "level" as levelKey, interests pass null so no level is read. Example: name
        // "C++", level "expert", keywords ["Qt", "STL"] gives "C++ (expert): Qt, STL"; with no
        // name the line is just the keywords.
        std::vector<std::string> lines;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string path = Index(section, i);
            if (!list.at(i).isObject()) {
                problems_.push_back(path + ": expected an object, found " + TypeName(list.at(i)));
                continue;
            }
            const QJsonObject e = list.at(i).toObject();
            std::string line = Text(e, "name", path, field);
            if (levelKey != nullptr) {
                const std::string level = Text(e, levelKey, path, field);
                if (!level.empty()) {
                    line = Join({line, "(" + level + ")"}, " ");
                    NoteMerged(Path(path, levelKey), field);
                }
            }
            const std::vector<std::string> keywords = TextList(e, "keywords", path, field);
            if (!keywords.empty()) {
                line = line.empty() ? Join(keywords, ", ") : line + ": " + Join(keywords, ", ");
                NoteMerged(Path(path, "keywords"), field);
            }
            // The used list holds the level key only when it is read, so an interest's "level" is
            // reported as kept out.
            if (levelKey != nullptr)
                KeepOutOthers(e, path, {"name", levelKey, "keywords"});
            else
                KeepOutOthers(e, path, {"name", "keywords"});
            if (!line.empty())
                lines.push_back(std::move(line));
        }
        Set(field, Join(lines, "\r\n"));
    }

    void Work(const QJsonArray& list) {
        for (qsizetype i = 0; i < list.size(); ++i) {
            const std::string path = Index("work", i);
            // Entries past kEmployerCount are kept out whole without being checked, while the
            // first ones still fill employers 1 to kEmployerCount in order.
            if (i >= kEmployerCount) {
                result_.keptOut.push_back(path + " (the CV holds " + std::to_string(kEmployerCount) + " employers)");
                continue;
            }
            if (!list.at(i).isObject()) {
                problems_.push_back(path + ": expected an object, found " + TypeName(list.at(i)));
                continue;
            }
            const QJsonObject w = list.at(i).toObject();
            // JSON index i fills employer i + 1; EmployerFieldIndex turns the employer number and
            // field into the CV index.
            const int n = static_cast<int>(i) + 1;
            auto field = [n](EmployerField f) { return EmployerFieldIndex(n, f); };
            Set(field(EmployerField::Employer), Text(w, "name", path, field(EmployerField::Employer)));
            Set(field(EmployerField::Location), Text(w, "location", path, field(EmployerField::Location)));
            Set(field(EmployerField::Business), Text(w, "description", path, field(EmployerField::Business)));
            Set(field(EmployerField::Salary), Text(w, kSalary, path, field(EmployerField::Salary)));
            Set(field(EmployerField::Position), Text(w, "position", path, field(EmployerField::Position)));
            const int jd = field(EmployerField::JobDescription);
            // The job description is the summary followed by one "- " line per highlight; an empty
            // summary leaves no blank first line because Join drops empty parts.
            std::vector<std::string> lines{Text(w, "summary", path, jd)};
            std::vector<std::string> highlights = TextList(w, "highlights", path, jd);
            for (std::string& h : highlights)
                lines.push_back("- " + h);
            if (!highlights.empty())
                NoteMerged(Path(path, "highlights"), jd);
            Set(jd, Join(lines, "\r\n"));
            KeepOutOthers(w, path, {"name", "location", "description", kSalary, "position", "summary", "highlights"});
        }
    }

    std::string source_;
    ResumeImport result_;
    std::vector<std::string> problems_;
};

// UTF-8 of a CV field for JSON, with "\n" line breaks; an undefined byte throws ResumeError.
QString Utf8Of(const CVData& cv, int field) {
    // FromStoredExact throws on a byte the code page does not define; it is rethrown as a
    // ResumeError with source "CV" and the field's control name.
    try {
        return texts::FromStoredExact(ToLf(cv.at(field)));
    } catch (const util::CodePageError& e) {
        throw ResumeError("CV", {"field " + std::string(kCVFields[field].control) + ": " + e.what()});
    }
}

// An empty field writes no key, so absent keys stand for empty fields.
void PutIfAny(QJsonObject& o, const char* key, const CVData& cv, int field) {
    const QString text = Utf8Of(cv, field);
    if (!text.isEmpty())
        o.insert(QLatin1String(key), text);
}

// The non-empty lines of a multi-line field as a list of objects {"name"|"institution": line}.
QJsonArray LineEntries(const CVData& cv, int field, const char* key) {
    // Each line is converted through a one-field CVData so it passes through Utf8Of's conversion
    // and error report under the same field; lines empty after splitting are skipped.
    QJsonArray list;
    for (const std::string& line : SplitLines(cv.at(field))) {
        if (line.empty())
            continue;
        CVData one;
        one.at(field) = line;
        list.append(QJsonObject{{QLatin1String(key), Utf8Of(one, field)}});
    }
    return list;
}

}  // namespace

// what() joins all problems with "; " after the source, while problems_ keeps them one by one.
ResumeError::ResumeError(const std::string& source, std::vector<std::string> problems)
    : std::runtime_error(source + ": " + Join(problems, "; ")), problems_(std::move(problems)) {}

ResumeImport ImportJsonResume(std::string_view json, const std::string& source) {
    return Importer(source).Run(json);
}

// The address field is written whole as location.address; the postal code, city and region lines
// built on import are not split back out.
std::string ExportJsonResume(const CVData& cv) {
    QJsonObject basics;
    PutIfAny(basics, "name", cv, FindCVField("Name1"));
    PutIfAny(basics, "label", cv, FindCVField("KDW"));
    PutIfAny(basics, "summary", cv, FindCVField("Experience"));
    PutIfAny(basics, kDateOfBirth, cv, FindCVField("DateOfBirth"));
    PutIfAny(basics, kNationality, cv, FindCVField("Nationality"));
    PutIfAny(basics, kAvailability, cv, FindCVField("ANP"));
    PutIfAny(basics, kLocationsConsidered, cv, FindCVField("Locations"));
    QJsonObject location;
    PutIfAny(location, "address", cv, FindCVField("Address"));
    if (!location.isEmpty())
        basics.insert(QStringLiteral("location"), location);

    // Employers up to the last one with any field filled; an empty one between stays as {} so that
    // every employer keeps its place.
    int lastEmployer = 0;
    // Scans every field of every employer for the highest employer number with any text; when none
    // has text, lastEmployer stays 0 and work is an empty list.
    for (int n = 1; n <= kEmployerCount; ++n) {
        for (int f = 0; f < kFieldsPerEmployer; ++f) {
            if (!cv.employer(n, static_cast<EmployerField>(f)).empty())
                lastEmployer = n;
        }
    }
    QJsonArray work;
    for (int n = 1; n <= lastEmployer; ++n) {
        QJsonObject w;
        PutIfAny(w, "name", cv, EmployerFieldIndex(n, EmployerField::Employer));
        PutIfAny(w, "location", cv, EmployerFieldIndex(n, EmployerField::Location));
        PutIfAny(w, "description", cv, EmployerFieldIndex(n, EmployerField::Business));
        PutIfAny(w, kSalary, cv, EmployerFieldIndex(n, EmployerField::Salary));
        PutIfAny(w, "position", cv, EmployerFieldIndex(n, EmployerField::Position));
        // Highlights were folded into the job description on import, so the whole text goes back
        // as summary.
        PutIfAny(w, "summary", cv, EmployerFieldIndex(n, EmployerField::JobDescription));
        work.append(w);
    }

    QJsonObject root;
    root.insert(QStringLiteral("$schema"), QLatin1String(kSchemaUrl));
    root.insert(QStringLiteral("basics"), basics);
    root.insert(QStringLiteral("work"), work);
    // Each line of these fields becomes one entry holding the whole line under institution or
    // name, so the parts combined on import stay together.
    root.insert(QStringLiteral("education"), LineEntries(cv, FindCVField("Education"), "institution"));
    root.insert(QStringLiteral("skills"), LineEntries(cv, FindCVField("Technicalskills"), "name"));
    root.insert(QStringLiteral("interests"), LineEntries(cv, FindCVField("Hobby"), "name"));
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::string CVFieldsJson(const CVData& cv) {
    // Written by hand so that the fields keep the order of the wizard; each value is escaped by Qt.
    std::string out = "{\n";
    for (int i = 0; i < kCVFieldCount; ++i) {
        // The value is wrapped in a one-element array and serialised compactly, giving ["..."];
        // dropping the first and last byte leaves the escaped JSON string with its quotes.
        const QByteArray value = QJsonDocument(QJsonArray{Utf8Of(cv, i)}).toJson(QJsonDocument::Compact);
        out += "    \"" + std::string(kCVFields[i].control) + "\": ";
        out += std::string(value.constData() + 1, static_cast<size_t>(value.size() - 2));
        // No comma after the last field, so the object stays valid JSON.
        out += i + 1 < kCVFieldCount ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

}  // namespace hirelark::cv
