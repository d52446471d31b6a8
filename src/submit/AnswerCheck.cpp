/*
 * Guesses whether a web answer sends the form back. The answer is lowered once and searched for
 * stock missing-field phrases. Failing that, each "<form" up to its "</form" is scanned for name
 * attributes matching the distinct sent names. Offsets found in the lowered text are used to slice
 * the original bytes.
 */
#include "submit/AnswerCheck.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <set>

namespace hirelark::submit {

namespace {

// What sites commonly say when they send a form back because something is missing.
constexpr std::array<std::string_view, 7> kMissingPhrases = {
    "required field", "field is required", "fields are required", "is required",
    "are required",   "is missing",        "please fill in",
};

// Only ASCII letters change, so every byte keeps its offset and the offsets found in `lower` stay
// valid in `answer`.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

bool AnswerLooksLikeForm(std::string_view answer, const std::vector<std::string>& sentNames) {
    const std::string lower = Lower(answer);
    for (std::string_view phrase : kMissingPhrases) {
        if (lower.find(phrase) != std::string::npos) {
            return true;
        }
    }
    std::set<std::string> sent;
    for (const std::string& name : sentNames) {
        if (!name.empty()) {
            sent.insert(name);
        }
    }
    if (sent.empty()) {
        return false;
    }
    // Latin-1 keeps every byte as one character, so names in any ASCII-based set compare as bytes.
    static const QRegularExpression kName(
        QStringLiteral(R"re(\bname\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    size_t from = 0;
    while ((from = lower.find("<form", from)) != std::string::npos) {
        // A form with no closing tag runs to the end of the answer.
        size_t end = lower.find("</form", from);
        if (end == std::string::npos) {
            end = lower.size();
        }
        // The slice is taken from the original bytes, so names keep their case and are compared
        // exactly against the sent ones.
        const QString form = QString::fromLatin1(answer.data() + from, static_cast<qsizetype>(end - from));
        std::set<std::string> found;
        for (auto it = kName.globalMatch(form); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The three groups hold a double-quoted, a single-quoted or a bare value.
            for (int group = 1; group <= 3; ++group) {
                if (m.capturedLength(group) > 0) {
                    const std::string name = m.captured(group).toLatin1().toStdString();
                    if (sent.count(name) != 0) {
                        found.insert(name);
                    }
                }
            }
        }
        // With sent {a,b,c}, two found gives 4 > 3 (true) and one gives 2 > 3 (false). With sent
        // {a,b}, one found gives 2 > 2 (false). With sent {a}, one found gives 2 > 1 (true).
        const bool most = found.size() * 2 > sent.size() && (found.size() >= 2 || sent.size() == 1);
        if (most) {
            return true;
        }
        // The next search starts at this form's closing tag.
        from = end;
    }
    return false;
}

}  // namespace hirelark::submit
