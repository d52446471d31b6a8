// The header text of an agency record as numbered lines.
//
// The header text is lines separated by CR LF, numbered from 0; a line beyond the end reads as
// empty. A line is either a raw value or "label: value" — the value being everything after the first
// colon and the one character that follows it. Only a line's number carries meaning (the numbers are
// the HeaderLine constants of AgencyConstants.h).
//
// Text() gives back exactly the text that was parsed as long as nothing was set (a final CR LF is
// kept or left off as it was); setting a line beyond the end pads with empty lines. Lines the program
// does not interpret survive unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hirelark::model {

class HeaderLines {
public:
    HeaderLines() = default;
    explicit HeaderLines(std::string_view text);

    void Parse(std::string_view text);
    std::string Text() const;

    int Count() const { return static_cast<int>(lines_.size()); }
    // The whole line n ("" beyond the end or for n < 0).
    std::string Raw(int n) const;
    // The value of line n: after the first colon and the character following it. A line without a
    // colon has no label, so its value is the whole line.
    std::string Value(int n) const;
    // The label of line n including the colon and the character after it ("" when it has none).
    std::string Label(int n) const;

    // Replaces line n whole, padding with empty lines first. REQUIRES: n >= 0.
    void SetRaw(int n, std::string_view line);
    // Sets the value of line n, keeping the label the line has; a line without a label gets
    // `fallbackLabel` in front of the value. REQUIRES: n >= 0.
    void SetValue(int n, std::string_view value, std::string_view fallbackLabel = {});
    // Pads with empty lines until there are at least `count` lines.
    void EnsureCount(int count);

    // Header line 7: checked for submission when its value is "1". SetChecked writes the fixed
    // checked or unchecked line.
    bool IsChecked() const;
    void SetChecked(bool checked);
    // IsChecked of the header `text`, read in place (for walking many records for their marks).
    static bool IsCheckedIn(std::string_view text);
    // RecipientBlockSize of the header `text`, read in place.
    static int RecipientBlockSizeIn(std::string_view text);

    // Header line 21: the recipient block's size; 0 when the line is empty, not a decimal number,
    // negative or too large.
    int RecipientBlockSize() const;

    // Lines 9, 13 and 16 all differ from their empty forms: the agency can be reached by e-mail.
    bool OffersEmail() const;

    bool operator==(const HeaderLines& other) const = default;

private:
    // The value part of a line (see Value).
    static std::string_view ValueOf(std::string_view line);
    // Line n of the header `text` as Parse splits it ("" beyond the end).
    static std::string_view LineIn(std::string_view text, int n);
    // RecipientBlockSize of the line that holds it.
    static int BlockSizeOf(std::string_view line);

    std::vector<std::string> lines_;
    bool finalBreak_ = false;
};

// A decimal number: optional blanks, optional sign, digits, optional blanks. false when the text is
// anything else or does not fit an int.
bool ParseDecimal(std::string_view text, int& value);

}  // namespace hirelark::model
