// The RTF writer of the CV document (docs/formats/cv-document.md, "RTF").
#include <string>

#include "cv/CVDocumentWriters.h"
#include "cv/CVTemplate.h"
#include "texts/StoredText.h"

namespace hirelark::cv {

namespace {

// RTF measures in twips, 1/1440 inch: one template unit (1/96 inch) is 15 twips.
constexpr int kTwipsPerUnit = 15;
constexpr int kPageWidthTwips = 11906;  // A4
constexpr int kPageHeightTwips = 16838;
constexpr int kLeftMarginTwips = static_cast<int>(layout::kLabelLeft) * kTwipsPerUnit;
constexpr int kTopMarginTwips = 44 * kTwipsPerUnit;
constexpr int kLabelColumnTwips = static_cast<int>(layout::kValueLeft - layout::kLabelLeft) * kTwipsPerUnit;
constexpr int kTableWidthTwips = static_cast<int>(layout::kRight - layout::kLabelLeft) * kTwipsPerUnit;
constexpr int kRightMarginTwips = kPageWidthTwips - kLeftMarginTwips - kTableWidthTwips;

// Text in RTF: Windows-1250 bytes, the three special characters escaped, bytes above 127 as \'xx,
// line breaks as \line. The document's texts came from Windows-1250, so nothing is replaced here
// except a character that stood for an undefined byte of the CV (shown as "?").
void AppendText(std::string& out, const QString& text) {
    static const char kHex[] = "0123456789abcdef";
    const std::string ansi = texts::ApproximateStored(text);
    for (const char c : ansi) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\line ";
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (byte < 0x20) {
            // Other control characters have no place in a CV's text; they are left out.
        } else if (byte >= 0x80) {
            out += "\\'";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
}

void AppendHeading(std::string& out, const CVCell& heading) {
    out += "\\pard\\plain\\qc\\sa240\\f0\\fs48 ";
    AppendText(out, heading.text);
    out += "\\par\n";
}

void AppendRow(std::string& out, const CVFlowItem& item) {
    const std::string border = item.separatorBefore ? "\\clbrdrt\\brdrs\\brdrw10" : "";
    out += "\\trowd\\trgaph60\\trleft0";
    out += border + "\\cellx" + std::to_string(kLabelColumnTwips);
    out += border + "\\cellx" + std::to_string(kTableWidthTwips) + "\n";
    out += "\\pard\\plain\\intbl\\f0\\fs24 ";
    AppendText(out, item.row->label.text);
    out += "\\cell\\pard\\plain\\intbl\\f0\\fs24 ";
    AppendText(out, item.row->value.text);
    out += "\\cell\\row\n";
}

}  // namespace

QByteArray CVDocumentRtf(const CVDocument& document) {
    std::string out;
    out += "{\\rtf1\\ansi\\ansicpg1250\\deff0\n";
    out += "{\\fonttbl{\\f0\\froman\\fcharset238 ";
    AppendText(out, document.fontFamily);
    out += ";}}\n";
    out += "{\\info{\\title ";
    AppendText(out, document.title.text);
    out += "}{\\author ";
    AppendText(out, document.author);
    out += "}}\n";
    out += "\\paperw" + std::to_string(kPageWidthTwips) + "\\paperh" + std::to_string(kPageHeightTwips);
    out += "\\margl" + std::to_string(kLeftMarginTwips) + "\\margr" + std::to_string(kRightMarginTwips);
    out += "\\margt" + std::to_string(kTopMarginTwips) + "\\margb" + std::to_string(kTopMarginTwips) + "\n";
    bool firstPage = true;
    for (const CVFlowPage& page : FlowPages(document)) {
        if (!firstPage) {
            // A page break of its own, in a paragraph too small to be seen at the top of the next page.
            out += "\\pard\\plain\\fs2\\page\\par\n";
        }
        firstPage = false;
        for (const CVFlowItem& item : page) {
            if (item.heading != nullptr) {
                AppendHeading(out, *item.heading);
            } else {
                AppendRow(out, item);
            }
        }
    }
    out += "}\n";
    return QByteArray::fromStdString(out);
}

}  // namespace hirelark::cv
