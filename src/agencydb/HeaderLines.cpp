/*
 * Splits an agency header text into lines at CR LF and keeps them in lines_, with finalBreak_
 * recording whether the text ended in a break, so that Text() can rebuild the same text. Accessors
 * read a line whole, its value or its label. Setters pad with empty lines through EnsureCount
 * before they write. The static *In functions read one line straight from a text through
 * FindLineBreak, splitting as Parse does, so no vector is built. ParseDecimal serves
 * RecipientBlockSize on both paths.
 */
#include "agencydb/HeaderLines.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "agencydb/AgencyConstants.h"

namespace hirelark::model {

HeaderLines::HeaderLines(std::string_view text) {
    Parse(text);
}

void HeaderLines::Parse(std::string_view text) {
    // Parse may run again on a used object, so the lines and the flag are both reset. An empty
    // text leaves zero lines, and Text() then gives "".
    lines_.clear();
    finalBreak_ = false;
    if (text.empty()) {
        return;
    }
    // Room for every line at once (at least one line per line break found below).
    lines_.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    size_t start = 0;
    // Only CR LF separates lines, and a lone CR or LF stays inside a line. "a\r\nb" gives "a" and
    // "b". "a\r\n" gives the single line "a" with finalBreak_ set, not a trailing empty line.
    while (true) {
        size_t pos = text.find("\r\n", start);
        if (pos == std::string_view::npos) {
            lines_.emplace_back(text.substr(start));
            break;
        }
        lines_.emplace_back(text.substr(start, pos - start));
        start = pos + 2;
        if (start == text.size()) {
            finalBreak_ = true;
            break;
        }
    }
}

std::string HeaderLines::Text() const {
    std::string text;
    for (size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        // A break follows the last line only when the parsed text had one, so "a\r\n\r\n" (lines
        // "a" and "") comes back unchanged.
        if (i + 1 < lines_.size() || finalBreak_) {
            text += "\r\n";
        }
    }
    return text;
}

std::string HeaderLines::Raw(int n) const {
    if (n < 0 || n >= Count()) {
        return {};
    }
    return lines_[static_cast<size_t>(n)];
}

std::string_view HeaderLines::ValueOf(std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        return line;
    }
    // Skips the colon and whatever single character follows it. "Name: Ann" gives "Ann", while
    // "Name:" and "Name:x" give "" because the start lies at or past the end.
    size_t start = colon + 2;
    return start >= line.size() ? std::string_view() : line.substr(start);
}

std::string HeaderLines::Value(int n) const {
    if (n < 0 || n >= Count()) {
        return {};
    }
    return std::string(ValueOf(lines_[static_cast<size_t>(n)]));
}

std::string HeaderLines::Label(int n) const {
    std::string line = Raw(n);
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    // min keeps a colon that ends the line: "Name:" gives "Name:", and SetValue then adds the
    // missing separator.
    return line.substr(0, std::min(line.size(), colon + 2));
}

void HeaderLines::EnsureCount(int count) {
    if (count > Count()) {
        lines_.resize(static_cast<size_t>(count));
    }
}

void HeaderLines::SetRaw(int n, std::string_view line) {
    EnsureCount(n + 1);
    lines_[static_cast<size_t>(n)] = std::string(line);
}

void HeaderLines::SetValue(int n, std::string_view value, std::string_view fallbackLabel) {
    std::string label = Label(n);
    if (label.empty()) {
        label = std::string(fallbackLabel);
    } else if (label.back() == ':') {
        label += ' ';  // "label:" at the end of the line: the value needs its separating character
    }
    SetRaw(n, label + std::string(value));
}

bool HeaderLines::IsChecked() const {
    return Value(kLineChecked) == "1";
}

namespace {

// Where the next CR LF at or after `from` begins, or npos: an empty line at once, else found by its
// LF (memchr, where a search for the pair went byte by byte), each LF checked for the CR before it.
size_t FindLineBreak(std::string_view text, size_t from) {
    // A CR LF right at `from` is an empty line and is returned without a search.
    if (from + 1 < text.size() && text[from] == '\r' && text[from + 1] == '\n') {
        return from;
    }
    while (from + 1 < text.size()) {
        // The search starts one past `from`, so any LF found has a byte before it inside the
        // range. In "ab\ncd\r\n" from 0, the LF at 2 follows 'b' and is passed over; the LF at 6
        // follows CR, which gives 5.
        const void* lf = std::memchr(text.data() + from + 1, '\n', text.size() - from - 1);
        if (lf == nullptr) {
            return std::string_view::npos;
        }
        const auto at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
        if (text[at - 1] == '\r') {
            return at - 1;
        }
        from = at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string_view HeaderLines::LineIn(std::string_view text, int n) {
    size_t start = 0;
    // Line n lies past n breaks. Running out of breaks first means the line is beyond the end and
    // reads as "". The last line runs to the end of the text.
    for (int i = 0; i < n; ++i) {
        const size_t end = FindLineBreak(text, start);
        if (end == std::string_view::npos) {
            return {};
        }
        start = end + 2;
    }
    const size_t end = FindLineBreak(text, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool HeaderLines::IsCheckedIn(std::string_view text) {
    return ValueOf(LineIn(text, kLineChecked)) == "1";
}

int HeaderLines::RecipientBlockSizeIn(std::string_view text) {
    return BlockSizeOf(LineIn(text, kLineRecipientBlockSize));
}

void HeaderLines::SetChecked(bool checked) {
    SetRaw(kLineChecked, checked ? kCheckedLine : kUncheckedLine);
}

int HeaderLines::RecipientBlockSize() const {
    return BlockSizeOf(Raw(kLineRecipientBlockSize));
}

int HeaderLines::BlockSizeOf(std::string_view line) {
    int size = 0;
    // Empty lines, non-numbers, values too large for an int and negative numbers all read as 0.
    if (!ParseDecimal(line, size) || size < 0) {
        return 0;
    }
    return size;
}

bool HeaderLines::OffersEmail() const {
    return Raw(kLineRecipientAddress) != kLine9Empty && Raw(kLineRecipientValue13) != kLine13Empty &&
           Raw(kLineRecipientValue16) != kLine16Empty;
}

bool ParseDecimal(std::string_view text, int& value) {
    if (text.empty()) {
        return false;
    }
    // Spaces around the number are ignored (looked for only when there is one at either end: most
    // numbers are read thousands at a time, as written, without any).
    std::string_view digits = text;
    if (text.front() == ' ' || text.back() == ' ') {
        const size_t begin = text.find_first_not_of(' ');
        if (begin == std::string_view::npos) {
            return false;
        }
        digits = text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
    }
    // from_chars takes a leading '-' but not '+', so the '+' is removed here. "+-5" would then
    // parse as -5, so it is rejected. A lone "+" leaves nothing to parse.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') {
            return false;
        }
    }
    if (digits.empty()) {
        return false;
    }
    int parsed = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // Overflow and any trailing character, as in "12a", fail. `value` is written only on success.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace hirelark::model
