#include "agencysource/AgencySourceHeader.h"

#include <algorithm>
#include <map>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencysource/AgencySourceCommon.h"
#include "util/TextHelpers.h"

namespace hirelark::model::source_records {

namespace sj = source_json;

namespace {

// Number of lines written when the header gives no "lineCount" and no override lies beyond it.
constexpr int kDefaultHeaderLines = 41;

struct NamedLine {
    int line;
    const char* key;
    std::string_view label;
    // A value written for this line even when the member is absent, as long as the line lies
    // within the count; on dump, a line equal to it yields no member.
    std::string_view emptyForm;  // written when the member is absent or empty ("" for none)
};

// Header lines a source names. Lines 7 ("checked"), 21 (from the recipients), 32 and 34 (raw lines)
// are handled apart.
const NamedLine kNamedLines[] = {
    {kLineFormAddress, "address", "Form address: ", {}},
    {kLineMethod, "method", "Method: ", {}},
    {kLineSubjectName, "subject", "Subject name: ", {}},
    {kLineOwnerForm, "ownerForm", "Owner form: ", {}},
    {kLineRecipientAddress, "email", kLine9Label, kLine9Empty},
    {kLineBefore13, "salutationEndAlternative", "Salutation end (alternative): ", {}},
    {kLineRecipientValue13, "salutation", kLine13Label, kLine13Empty},
    {kLineAfter13, "salutationEnd", "Salutation end: ", {}},
    {kLineRecipientValue16, "closing", kLine16Label, kLine16Empty},
    {kLineMessage, "message", "Message: ", {}},
    {kLineSubject, "mailSubject", "Mail subject: ", {}},
    {22, "tokenRequest", "Token request: ", {}},
    {23, "tokenAddress", "Token address: ", {}},
    {24, "tokenMethod", "Token method: ", {}},
    {25, "tokenPlacement", "Token placement: ", {}},
    {26, "tokenName", "Token name: ", {}},
    {27, "tokenMarker", "Token marker: ", {}},
    {28, "tokenEnd", "Token end: ", {}},
    {29, "tokenStart", "Token start: ", {}},
    {30, "formMailSubject", "Form mail subject: ", {}},
    {31, "omitFields", "No field lines: ", {}},
    {33, "charset", "Charset: ", {}},
    {kLineLanguages, "cvLanguages", "CV languages: ", {}},
    {36, "visitFirst", "Visit first: ", {}},
    {37, "visitAddress", "Visit address: ", {}},
    {38, "requestHeader", "Extra header: ", {}},
    {kLineWantsPhoto, "photo", "Photo: ", {}},
};

struct RawLine {
    int line;
    const char* key;
};
// These lines are copied verbatim in both directions, with no label added or removed.
const RawLine kRawLines[] = {{kLineActiveRecipient, "activeRecipient"}, {kLineRegistrationWay, "way"}};

}  // namespace

std::string MessageToStored(std::string value) {
    // A multi-line message is stored on its one header line with each LF replaced by the field
    // separator; DumpHeader reverses this.
    std::replace(value.begin(), value.end(), '\n', util::kFieldSeparator);
    return value;
}

// A header line's value must stay on its line: a CR or LF inside it would shift every later line
// (an e-mail agency read as a web form, a check mark lost).
namespace {

std::string SingleLine(std::string value, const std::string& member) {
    const size_t at = value.find_first_of("\r\n");
    if (at != std::string::npos) {
        throw AgencySourceError(member, "a header value may not hold a line break (CR or LF at character " +
                                            std::to_string(at) + ")");
    }
    return value;
}

}  // namespace

std::string BuildHeaderText(const QJsonObject& header, size_t recipientBlockSize, const std::string& where) {
    std::vector<const char*> known = {"checked", "lines", "lineCount", "finalBreak"};
    for (const auto& named : kNamedLines) {
        known.push_back(named.key);
    }
    for (const auto& raw : kRawLines) {
        known.push_back(raw.key);
    }
    for (auto it = header.begin(); it != header.end(); ++it) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const char* k) { return it.key() == QLatin1String(k); })) {
            throw AgencySourceError(where, "unknown header member \"" + it.key().toStdString() + "\"");
        }
    }

    const QJsonObject overrides = header.contains("lines")
                                      ? sj::ObjectAt(header.value("lines"), sj::Member(where, "lines"))
                                      : QJsonObject();
    std::map<int, std::string> overrideLines;
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        bool ok = false;
        const int n = it.key().toInt(&ok);
        const std::string at = sj::Member(sj::Member(where, "lines"), it.key().toStdString().c_str());
        // Keys must parse as integers from 0 to 100000, which bounds the size of the line vector
        // allocated below.
        if (!ok || n < 0 || n > 100000) {
            throw AgencySourceError(at, "a header line number must be a whole number from 0");
        }
        overrideLines[n] = SingleLine(sj::ReadText(it.value(), at), at);
    }

    const bool explicitCount = header.contains("lineCount");
    int count = sj::IntOr(header, "lineCount", kDefaultHeaderLines, where);
    if (count < 0 || count > 100000) {
        throw AgencySourceError(sj::Member(where, "lineCount"), "out of range");
    }
    if (!explicitCount && !overrideLines.empty()) {
        count = std::max(count, overrideLines.rbegin()->first + 1);
    }
    std::vector<std::string> lines(static_cast<size_t>(count));
    auto set = [&](int n, std::string text, const char* key) {
        // Values written by default, with no key, are dropped when they lie beyond the count. A
        // member the header actually names throws instead, so it is never lost silently.
        if (n >= count) {
            if (key == nullptr) {
                return;  // a default beyond an explicit line count is not written
            }
            throw AgencySourceError(sj::Member(where, key),
                                    "header line " + std::to_string(n) + " lies beyond lineCount");
        }
        lines[static_cast<size_t>(n)] = std::move(text);
    };

    set(kLineChecked,
        std::string(sj::BoolOr(header, "checked", false, where) ? kCheckedLine : kUncheckedLine),
        header.contains("checked") ? "checked" : nullptr);
    set(kLineRecipientBlockSize, recipientBlockSize > 0 ? std::to_string(recipientBlockSize) : std::string(),
        nullptr);
    // An empty value with an empty form writes that form even when the member is absent. Any other
    // value is written, with its label, only when the member is present, so a present but empty
    // member gives a bare label.
    for (const auto& named : kNamedLines) {
        const bool present = header.contains(QLatin1String(named.key));
        std::string value = sj::TextOr(header, named.key, "", where);
        if (named.line == kLineMessage) {
            value = MessageToStored(value);
        }
        value = SingleLine(std::move(value), sj::Member(where, named.key));
        if (value.empty() && !named.emptyForm.empty()) {
            set(named.line, std::string(named.emptyForm), present ? named.key : nullptr);
        } else if (present) {
            set(named.line, std::string(named.label) + value, named.key);
        }
    }
    for (const auto& raw : kRawLines) {
        if (header.contains(QLatin1String(raw.key))) {
            set(raw.line, SingleLine(sj::TextOr(header, raw.key, "", where), sj::Member(where, raw.key)),
                raw.key);
        }
    }
    // Overrides are applied last, so they win over every named, raw and default line.
    for (const auto& [n, text] : overrideLines) {
        if (n >= count) {
            throw AgencySourceError(sj::Member(where, "lines"),
                                    "header line " + std::to_string(n) + " lies beyond lineCount");
        }
        lines[static_cast<size_t>(n)] = text;
    }
    std::string text = JoinLines(lines);
    if (sj::BoolOr(header, "finalBreak", false, where)) {
        text += kLineBreak;
    }
    return text;
}

QJsonObject DumpHeader(const std::string& text, size_t recipientBlockSize) {
    std::vector<std::string> lines;
    bool finalBreak = false;
    if (!text.empty()) {
        lines = SplitLines(text);
        // SplitLines leaves an empty last element when the text ends with a line break, and that
        // element is dropped so "lineCount" counts only real lines.
        if (std::string_view(text).ends_with(kLineBreak)) {
            finalBreak = true;
            lines.pop_back();
        }
    }
    auto raw = [&lines](int n) {
        return n < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(n)] : std::string();
    };

    QJsonObject header;
    // "checked" is set only when the line is exactly one of the two known forms; any other text
    // comes back through "lines".
    if (raw(kLineChecked) == kCheckedLine || raw(kLineChecked) == kUncheckedLine) {
        header.insert("checked", raw(kLineChecked) == kCheckedLine);
    }
    for (const auto& named : kNamedLines) {
        const std::string line = raw(named.line);
        // A line equal to the empty form is rebuilt by default, so giving it a member would add
        // nothing.
        if (!named.emptyForm.empty() && line == named.emptyForm) {
            continue;
        }
        if (line.empty() || !line.starts_with(named.label)) {
            continue;
        }
        std::string value = line.substr(named.label.size());
        if (named.line == kLineMessage) {
            // A message that still holds an LF is left to "lines", since MessageToStored would
            // have turned that LF into the separator on rebuild.
            if (value.find('\n') != std::string::npos) {
                continue;
            }
            std::replace(value.begin(), value.end(), util::kFieldSeparator, '\n');
        }
        header.insert(QLatin1String(named.key), sj::Text(value));
    }
    for (const auto& rawLine : kRawLines) {
        if (!raw(rawLine.line).empty()) {
            header.insert(QLatin1String(rawLine.key), sj::Text(raw(rawLine.line)));
        }
    }
    // The count is always written explicitly, so the rebuild below has exactly as many lines as
    // the text, and defaults beyond it are dropped.
    header.insert("lineCount", static_cast<int>(lines.size()));
    if (finalBreak) {
        header.insert("finalBreak", true);
    }

    // Whatever the named members do not give back exactly is kept line by line.
    std::vector<std::string> built = SplitLines(BuildHeaderText(header, recipientBlockSize, ""));
    QJsonObject overrides;
    for (size_t n = 0; n < lines.size(); ++n) {
        // Each line that the named, raw and checked members do not reproduce is kept under its
        // number and overrides the rebuilt line.
        if (n >= built.size() || built[n] != lines[n]) {
            overrides.insert(QString::number(n), sj::Text(lines[n]));
        }
    }
    if (!overrides.isEmpty()) {
        header.insert("lines", overrides);
    }
    return header;
}

}  // namespace hirelark::model::source_records
