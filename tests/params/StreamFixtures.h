// Test fixtures for parameter streams: a byte builder that encodes records field by field in the
// documented order (independently of the library's own writer), canonical records of every kind
// whose fields carry distinct values, and a small in-memory dictionary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "params/ParameterConstants.h"
#include "params/Translator.h"

namespace hirelark::model::test {

// Encodes test records as a flat byte string. Every writer appends to out_ and returns *this, so a
// record is one chained expression read left to right in the stream's field order.
class Bytes {
public:
    // Writes a 4-byte length followed by the raw bytes, so the length counts bytes, not
    // characters. "en" becomes 02 00 00 00 'e' 'n', and an empty string is just four zero bytes.
    Bytes& text(const std::string& s) {
        integer(static_cast<int32_t>(s.size()));
        out_ += s;
        return *this;
    }
    Bytes& integer(int32_t v) {
        // Casting to unsigned first makes the shifts well defined for negative values, so -1 comes
        // out as four 0xff bytes.
        const auto u = static_cast<uint32_t>(v);
        // Low byte first: 0x00FFEEDD is written as DD EE FF 00.
        for (int i = 0; i < 4; ++i) {
            out_ += static_cast<char>((u >> (8 * i)) & 0xff);
        }
        return *this;
    }
    // A boolean takes a full 4-byte integer, 1 or 0, not a single byte.
    Bytes& boolean(bool b) { return integer(b ? 1 : 0); }
    // Each entry gets a trailing CRLF, the last one included, and the joined block is written as
    // one text. {"One", "Two"} gives "One\r\nTwo\r\n" with length 10, and an empty list gives a
    // zero-length text.
    Bytes& lines(const std::vector<std::string>& ls) {
        std::string joined;
        for (const auto& l : ls) {
            joined += l + "\r\n";
        }
        return text(joined);
    }
    // Appends without a length prefix, for bytes that must not be framed as a text.
    Bytes& raw(const std::string& s) {
        out_ += s;
        return *this;
    }
    // Leading block shared by the placed kinds. The defaults give the same geometry and a set hint
    // flag to every record that does not pass its own.
    Bytes& placement(const std::string& name, const std::string& parent, int32_t left = 11, int32_t top = 12,
                     int32_t width = 113, int32_t height = 24, bool showHint = true) {
        return text(name).text(parent).integer(left).integer(top).integer(width).integer(height).boolean(
            showHint);
    }
    // Font block in the order colour, name, size, then three flags, each flag a 4-byte boolean.
    Bytes& font(int32_t colour = 0x000080, const std::string& name = "Tahoma", int32_t size = 9,
                bool bold = true, bool italic = false, bool underline = true) {
        return integer(colour).text(name).integer(size).boolean(bold).boolean(italic).boolean(underline);
    }
    const std::string& str() const { return out_; }
    // The implicit conversion lets each record builder return the chained Bytes directly as
    // std::string.
    operator std::string() const { return out_; }

private:
    std::string out_;
};

// Default for both the language and the report-language fields of Rec.
inline const std::string kLang = "en";

// Options for the canonical records; texts not named here are "<Prefix>.<Field>".
struct Rec {
    // Fields are declared in the order that AllKindsStream's designated initializers name them,
    // which C++20 requires, so reordering members breaks those initializers. name also prefixes
    // every derived default text and values such as "<name>_field" and "<name> carried".
    std::string name{};
    std::string parent = "ScrollBox1";
    bool visible = true;
    std::string language = kLang;
    std::string reportLanguage = kLang;
    std::string caption{};        // caption kinds; default "<name> caption"
    std::string captionSource{};  // default "<name> source"
    std::string hint{};           // default "<name> hint"
    std::string hintSource{};     // default "<name> hint source"
    std::string text{};           // edit Text, memo Lines, file FileName, combo ShownValue source
    std::string shown{};          // ShownValue
    std::string sent{};           // SentValue
    // Written only by CheckRecord, between sent and visible.
    std::string checkedValue = "on";
    std::string reportCaption{};   // default "<name> report"
    std::string reportText{};      // default "<name> report text"
    std::string programText{};     // default "<name> message"
    std::string missingMessage{};  // default "<name> missing"
    std::string emptyValue{};
    std::string commonParameter{};
    // Written only by FileNameRecord, in the slot where edit and memo records write
    // commonParameter.
    std::string filter = "Documents|*.doc|All files|*.*";
    std::string dialogTitle = "Pick a file";
    std::string titleSource{};
    std::string focusControl{};
    std::string unusedText{};
    bool required = false;
    bool checked = false;
    int32_t minLength = 0;
    // Written by the list, memo, group, scroll, tab sheet and page control records; the other
    // kinds have no docking field.
    int32_t docking = 0;
    int32_t tabPosition = 0;
    std::vector<std::string> items{};
    std::vector<std::string> values{};
};

// Marks a defaulted text field that is to be stored empty.
inline const std::string kEmpty = "<empty>";

// kEmpty is tested first so a caller can force an empty text where empty would otherwise mean "use
// the default". Or("", "Edit1 report") is "Edit1 report", Or(kEmpty, "Edit1 report") is "", and
// any other value passes through.
inline std::string Or(const std::string& v, const std::string& fallback) {
    return v == kEmpty ? std::string() : v.empty() ? fallback : v;
}

// A tag followed by four texts, with no placement or font.
inline std::string HiddenRecord(const std::string& caption, const std::string& field,
                                const std::string& reportValue, const std::string& value) {
    return Bytes().text(std::string(kTagHiddenValue)).text(caption).text(field).text(reportValue).text(value);
}

// Label layout: placement, two flags, an integer, the font, then the enabled and visible flags
// before the texts. The caption and hint fall back through Or; focusControl and language are
// written as given.
inline std::string LabelRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagLabel))
        .placement(r.name, r.parent)
        .boolean(true)   // AutoSize
        .boolean(false)  // WordWrap
        .integer(0x00FFEEDD)
        .font()
        .boolean(true)  // Enabled
        .boolean(r.visible)
        .text(r.focusControl)
        .text(Or(r.caption, r.name + " caption"))
        .text(Or(r.hint, r.name + " hint"))
        .text(r.language)
        .text(Or(r.captionSource, r.name + " source"))
        .text(Or(r.hintSource, r.name + " hint source"));
}

// Unlike the texts that fall back through Or, text, unusedText, shown, sent, emptyValue,
// commonParameter and titleSource are written exactly as given, so they stay empty unless set.
inline std::string EditRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagEdit))
        .placement(r.name, r.parent)
        .integer(0x00FFFFFF)
        .font()
        .integer(2)   // Alignment
        .integer(1)   // CharCase
        .integer(40)  // MaxLength
        .integer(0)   // PasswordChar
        .text(r.text)
        .text(r.unusedText)
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .boolean(r.required)
        .text(r.emptyValue)
        .text(Or(r.missingMessage, r.name + " missing"))
        .boolean(r.visible)
        .boolean(true)   // Enabled
        .boolean(false)  // ReadOnly
        .text(r.commonParameter)
        .text(Or(r.hint, r.name + " hint"))
        .integer(r.minLength)
        .text(r.name + " carried")
        .text("")  // Special
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.hintSource, r.name + " hint source"))
        .text(Or(r.programText, r.name + " message"))
        .text(Or(r.reportText, r.name + " report text"))
        .text(r.titleSource);
}

// Shares the edit layout from text onward but has no unusedText. It writes filter where the edit
// writes commonParameter and has no minLength, carried or Special fields.
inline std::string FileNameRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagFileName))
        .placement(r.name, r.parent)
        .integer(0x00FFFFFF)
        .font()
        .text(".doc")
        .text(r.dialogTitle)
        .integer(2)     // FilterIndex
        .boolean(true)  // AcceptFiles
        .text(r.text)
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .boolean(r.required)
        .text(r.emptyValue)
        .text(Or(r.missingMessage, r.name + " missing"))
        .boolean(r.visible)
        .boolean(true)
        .boolean(false)
        .text(r.filter)
        .text(Or(r.hint, r.name + " hint"))
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.hintSource, r.name + " hint source"))
        .text(Or(r.programText, r.name + " message"))
        .text(Or(r.reportText, r.name + " report text"))
        .text(r.titleSource);
}

// One layout serves both check boxes and radio buttons; the caller passes the tag.
inline std::string CheckRecord(std::string_view tag, const Rec& r) {
    return Bytes()
        .text(std::string(tag))
        .placement(r.name, r.parent)
        .integer(0x8000000F)
        .font()
        .integer(1)  // Alignment
        .integer(2)  // VerticalAlignment
        .integer(1)  // BoxSide
        .boolean(true)
        .boolean(r.checked)
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .text(r.checkedValue)
        .boolean(r.visible)
        .boolean(true)
        .text(Or(r.caption, r.name + " caption"))
        .text(Or(r.hint, r.name + " hint"))
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.captionSource, r.name + " source"))
        .text(Or(r.hintSource, r.name + " hint source"));
}

// Items and values are written independently as two CRLF-joined texts, each with its own length.
inline std::string ListRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagListBox))
        .placement(r.name, r.parent)
        .integer(0x00FFFFFF)
        .font()
        .integer(r.docking)
        .boolean(true)   // MultiSelect
        .boolean(false)  // ExtendedSelect
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .boolean(r.visible)
        .boolean(r.required)
        .text(Or(r.hint, r.name + " hint"))
        .lines(r.items)
        .lines(r.values)
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.hintSource, r.name + " hint source"))
        .text(Or(r.programText, r.name + " message"))
        .text(Or(r.reportText, r.name + " report text"))
        .text(r.titleSource);
}

// Required comes before MaxLength and visible here. After the items and values come the same
// minLength, carried and empty Special fields as in the edit record.
inline std::string ComboRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagComboBox))
        .placement(r.name, r.parent)
        .integer(0x00FFFFFF)
        .font()
        .boolean(true)  // AutoComplete
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .boolean(r.required)
        .integer(30)  // MaxLength
        .boolean(r.visible)
        .boolean(true)
        .text(r.emptyValue)
        .text(Or(r.missingMessage, r.name + " missing"))
        .text(Or(r.hint, r.name + " hint"))
        .lines(r.items)
        .lines(r.values)
        .integer(r.minLength)
        .text(r.name + " carried")
        .text("")
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.hintSource, r.name + " hint source"))
        .text(Or(r.programText, r.name + " message"))
        .text(Or(r.reportText, r.name + " report text"))
        .text(r.titleSource);
}

// The memo's text comes near the end, after commonParameter and hint, not right after the
// placement block as in the edit record.
inline std::string MemoRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagMemo))
        .placement(r.name, r.parent)
        .integer(0x00FFFFFF)
        .font()
        .text(Or(r.reportCaption, r.name + " report"))
        .text(r.name + "_field")
        .text(r.shown)
        .text(r.sent)
        .boolean(r.required)
        .integer(500)  // MaxLength
        .integer(0)    // Alignment
        .integer(r.docking)
        .boolean(true)  // WordWrap
        .boolean(r.visible)
        .boolean(true)
        .boolean(false)
        .text(r.emptyValue)
        .text(Or(r.missingMessage, r.name + " missing"))
        .text(r.commonParameter)
        .text(Or(r.hint, r.name + " hint"))
        .text(r.text)
        .integer(r.minLength)
        .text(r.name + " carried")
        .text("")
        .text(r.language)
        .text(r.reportLanguage)
        .text(Or(r.hintSource, r.name + " hint source"))
        .text(Or(r.programText, r.name + " message"))
        .text(Or(r.reportText, r.name + " report text"))
        .text(r.titleSource);
}

// Containers pass their own geometry and clear the hint flag. The group box keeps captions, hints
// and language but has no report, value or message fields.
inline std::string GroupRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagGroupBox))
        .placement(r.name, r.parent, 5, 6, 300, 200, false)
        .integer(0x8000000F)
        .font()
        .integer(r.docking)
        .boolean(r.visible)
        .boolean(true)
        .text(Or(r.caption, r.name + " caption"))
        .text(Or(r.hint, r.name + " hint"))
        .text(r.language)
        .text(Or(r.captionSource, r.name + " source"))
        .text(Or(r.hintSource, r.name + " hint source"));
}

// The record ends after the border flag, with no caption, hint or language; border defaults to
// true.
inline std::string ScrollRecord(const Rec& r, bool border = true) {
    return Bytes()
        .text(std::string(kTagScrollBox))
        .placement(r.name, r.parent, 0, 0, 400, 300, false)
        .integer(0x8000000F)
        .font()
        .integer(r.docking)
        .boolean(r.visible)
        .boolean(border);
}

// Tab sheets write name and parent directly, with no geometry or font. In AllKindsStream the
// parent is the page control.
inline std::string TabSheetRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagTabSheet))
        .text(r.name)
        .text(r.parent)  // PageControl
        .boolean(true)   // TabVisible
        .integer(r.docking)
        .boolean(r.visible)
        .boolean(true)
        .text(Or(r.caption, r.name + " caption"))
        .text(Or(r.hint, r.name + " hint"))
        .text(r.language)
        .text(Or(r.captionSource, r.name + " source"))
        .text(Or(r.hintSource, r.name + " hint source"));
}

// The only record whose font follows the placement with no integer in between; tabPosition is its
// last field.
inline std::string PageControlRecord(const Rec& r) {
    return Bytes()
        .text(std::string(kTagPageControl))
        .placement(r.name, r.parent, 1, 2, 500, 400, false)
        .font()
        .integer(r.docking)
        .boolean(true)  // MultiLine
        .integer(r.tabPosition);
}

// A page with every kind: a group box holding radio buttons, a page control with two sheets and a
// scroll box, and every value kind. Stored in language "en" without `$`-words, so that reading and
// writing it back gives the same bytes.
inline std::string AllKindsStream() {
    // Records are appended back to back with no separator. Each container comes before any record
    // naming it as parent: Group1 before both radios, Pages1 before its sheets, Sheet2 before
    // Edit2, and Sheet1 before SB1 before Label2.
    std::string s;
    s += HiddenRecord("Source", "src", "Hirelark", "hl");
    s += LabelRecord({.name = "Label1"});
    s += EditRecord(
        {.name = "Edit1", .text = "Jan", .shown = "Jan", .sent = "Jan", .required = true, .minLength = 2});
    s += FileNameRecord(
        {.name = "File1", .text = "/tmp/cv.pdf", .shown = "/tmp/cv.pdf", .sent = "/tmp/cv.pdf"});
    // shown and sent equal the default checkedValue "on", matching checked = true.
    s += CheckRecord(kTagCheckBox, {.name = "Check1", .shown = "on", .sent = "on", .checked = true});
    s += GroupRecord({.name = "Group1"});
    // Radio1 is the checked member of Group1, so its sent value equals its checkedValue "a".
    // Radio2 stays unchecked, with empty shown and sent.
    s += CheckRecord(
        kTagRadioButton,
        {.name = "Radio1", .parent = "Group1", .sent = "a", .checkedValue = "a", .checked = true});
    s += CheckRecord(kTagRadioButton, {.name = "Radio2", .parent = "Group1", .checkedValue = "b"});
    // The selected entries One and Three are joined by byte 0x07, as are their values. The sent
    // literal is split because "\x073" would be read as one hex escape, swallowing the 3.
    s += ListRecord({.name = "List1",
                     .shown = "One\x07Three",
                     .sent = "1\x07"
                             "3",
                     .docking = 3,
                     .items = {"One", "Two", "Three"},
                     .values = {"1", "2", "3"}});
    // Shown "Beta" and sent "b" are the second item and the second value.
    s += ComboRecord(
        {.name = "Combo1", .shown = "Beta", .sent = "b", .items = {"Alpha", "Beta"}, .values = {"a", "b"}});
    // The memo text keeps a CRLF between its lines and has no trailing CRLF.
    s += MemoRecord({.name = "Memo1",
                     .text = "line 1\r\nline 2",
                     .shown = "line 1\r\nline 2",
                     .sent = "line 1\r\nline 2",
                     .docking = 5});
    s += PageControlRecord({.name = "Pages1", .docking = 2});
    s += TabSheetRecord({.name = "Sheet1", .parent = "Pages1"});
    s += TabSheetRecord({.name = "Sheet2", .parent = "Pages1"});
    // Edit2 sits on the second sheet and SB1 on the first, so both sheets hold a child.
    s += EditRecord({.name = "Edit2", .parent = "Sheet2", .text = "x", .shown = "x", .sent = "x"});
    s += ScrollRecord({.name = "SB1", .parent = "Sheet1", .docking = 5});
    s += LabelRecord({.name = "Label2", .parent = "SB1"});
    return s;
}

// `$`-words per language; a text without "$" is returned unchanged, unknown words stay as given.
class FakeDictionary : public Translator {
public:
    // Keyed by (word, language). The map is public, so a test can add or change entries before
    // calling translate.
    std::map<std::pair<std::string, std::string>, std::string> words;
    // Counts every translate call, including those returned unchanged for lacking '$'.
    int calls = 0;

    // Each word has an "en" and a "cs" entry; a word asked for in any other language is not found
    // and stays as given.
    FakeDictionary() {
        words[{"$Name", "en"}] = "Name";
        words[{"$Name", "cs"}] = "Jmeno";
        words[{"$Hint", "en"}] = "Type it";
        words[{"$Hint", "cs"}] = "Napiste";
        words[{"$Missing", "en"}] = "Name is missing";
        words[{"$Missing", "cs"}] = "Chybi jmeno";
        words[{"$Docs", "en"}] = "Documents";
        words[{"$Docs", "cs"}] = "Dokumenty";
        words[{"$Title", "en"}] = "Choose";
        words[{"$Title", "cs"}] = "Vyberte";
        words[{"$Yes", "en"}] = "yes";
        words[{"$Yes", "cs"}] = "ano";
    }

    // A text with a '$' is rebuilt word by word. Runs of spaces shrink to one, leading and
    // trailing spaces go, and each space-separated word is looked up whole. "  $Name  is $Hint "
    // in "cs" gives "Jmeno is Napiste", while "$Name," is not found because of the comma.
    std::string translate(std::string_view text, std::string_view language) override {
        ++calls;
        // Without '$' the text comes back untouched, spacing included.
        if (text.find('$') == std::string_view::npos) {
            return std::string(text);
        }
        std::string out;
        size_t i = 0;
        bool first = true;
        while (i < text.size()) {
            while (i < text.size() && text[i] == ' ') {
                ++i;
            }
            size_t j = i;
            while (j < text.size() && text[j] != ' ') {
                ++j;
            }
            // Reached only when the remaining characters were all spaces, so trailing spaces add
            // no empty word.
            if (j == i) {
                break;
            }
            std::string word(text.substr(i, j - i));
            auto it = words.find({word, std::string(language)});
            // A single space goes between words, none before the first.
            if (!first) {
                out += ' ';
            }
            out += it != words.end() ? it->second : word;
            first = false;
            i = j;
        }
        return out;
    }
};

}  // namespace hirelark::model::test
