/*
 * Builds an agency's details record into a QTabWidget as a tree of tab pages. BuildDetailsPages
 * empties the root and calls BuildNode, which adds one tab per page through BuildPage. A Nested
 * page creates an inner QTabWidget and calls BuildNode again with the depth raised by one, which
 * is how the two functions recurse. Rich texts pass through RichTextForDisplay, which reduces RTF
 * to plain text with RtfToPlain and flags HTML. Every stored string is converted with
 * texts::FromStored before Qt sees it.
 */
#include "gui/app/AgencyDetailsPage.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/DetailsNode.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace {

// The single conversion point from stored strings to QString, used for names, captions, cells and
// texts alike.
QString Show(const std::string& ansi) {
    return texts::FromStored(ansi);
}

// Plain text of an RTF document: groups that are destinations (\*, fonttbl, colortbl, stylesheet,
// info, pict) are skipped, \par and \line become line breaks, \'hh is a Windows-1250 byte, other
// control words are dropped.
std::string RtfToPlain(const std::string& rtf) {
    std::string out;
    // One flag per open group. A new group inherits its parent's flag, so everything nested inside
    // a skipped destination stays skipped. The bottom entry is never popped, so back() always has
    // an element.
    std::vector<bool> skipStack{false};
    size_t i = 0;
    const size_t n = rtf.size();
    while (i < n) {
        char c = rtf[i];
        bool skipping = skipStack.back();
        if (c == '{') {
            skipStack.push_back(skipping);
            ++i;
        } else if (c == '}') {
            // A surplus closing brace is ignored rather than popping the outermost entry.
            if (skipStack.size() > 1) {
                skipStack.pop_back();
            }
            ++i;
        } else if (c == '\\') {
            ++i;
            // A lone backslash at the very end of the text ends the scan.
            if (i >= n) {
                break;
            }
            char d = rtf[i];
            if (d == '\\' || d == '{' || d == '}') {
                if (!skipping) {
                    out += d;
                }
                ++i;
            } else if (d == '\'') {
                // Here i points at the quote, so both hex digits must lie inside the text. For
                // example, "\'e9" gives hex "e9", strtol returns 233, and the byte 0xE9 is
                // appended. For "\'g1", strtol stops at once, so end does not reach hex+2 and
                // nothing is appended.
                if (i + 2 < n) {
                    std::string hex = rtf.substr(i + 1, 2);
                    char* end = nullptr;
                    long v = std::strtol(hex.c_str(), &end, 16);
                    if (!skipping && end == hex.c_str() + 2) {
                        out += static_cast<char>(v);
                    }
                }
                // The quote and two digits are skipped even when they run past the end; the loop
                // condition then stops the scan.
                i += 3;
            } else if (d == '*') {
                // \* makes the group just opened a destination, so the rest of that group is
                // dropped.
                skipStack.back() = true;
                ++i;
            } else if (std::isalpha(static_cast<unsigned char>(d))) {
                size_t start = i;
                while (i < n && std::isalpha(static_cast<unsigned char>(rtf[i]))) {
                    ++i;
                }
                std::string word = rtf.substr(start, i - start);
                // An optional numeric parameter such as "\fs24" or "\li-360" is consumed and
                // ignored. A single following space is the word's delimiter and is dropped as
                // well.
                if (i < n && (rtf[i] == '-' || std::isdigit(static_cast<unsigned char>(rtf[i])))) {
                    ++i;
                    while (i < n && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
                        ++i;
                    }
                }
                if (i < n && rtf[i] == ' ') {
                    ++i;
                }
                // These words mark the enclosing group as skipped, so their contents (font names,
                // colours, picture data) never reach the output.
                if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
                    word == "pict") {
                    skipStack.back() = true;
                } else if (!skipping && (word == "par" || word == "line")) {
                    out += '\n';
                } else if (!skipping && word == "tab") {
                    out += '\t';
                }
            } else {
                ++i;  // a control symbol
            }
        } else {
            // Raw CR and LF in RTF are only formatting; line breaks in the output come from \par
            // and \line alone.
            if (!skipping && c != '\r' && c != '\n') {
                out += c;
            }
            ++i;
        }
    }
    return out;
}

// Declared ahead because BuildPage and BuildNode call each other for nested pages.
void BuildNode(QTabWidget* tabs, const model::DetailsNode& node, const DetailsTexts& texts, int depth);

QWidget* BuildPage(const model::DetailsPage& page, const DetailsTexts& texts, int depth) {
    auto* sheet = new QWidget;
    sheet->setObjectName(Show(page.name));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // A kind outside the four cases leaves an empty sheet.
    switch (static_cast<model::DetailsPageKind>(page.kind)) {
        case model::DetailsPageKind::Grid: {
            // One row per stored pair. Column 0 stays empty and narrow; names go in column 1 and
            // values in column 2. The cells cannot be edited.
            auto* grid = new QTableWidget(static_cast<int>(page.grid.rows.size()), 3, sheet);
            grid->setHorizontalHeaderLabels({QString(), texts.nameHeader, texts.valueHeader});
            grid->verticalHeader()->hide();
            grid->verticalHeader()->setDefaultSectionSize(20);
            grid->setColumnWidth(0, 12);
            grid->setColumnWidth(1, 113);
            grid->setColumnWidth(2, 390);
            grid->horizontalHeader()->setStretchLastSection(true);
            grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
            int row = 0;
            for (const auto& [name, value] : page.grid.rows) {
                grid->setItem(row, 1, new QTableWidgetItem(Show(name.Shown())));
                grid->setItem(row, 2, new QTableWidgetItem(Show(value.Shown())));
                ++row;
            }
            layout->addWidget(grid);
            break;
        }
        case model::DetailsPageKind::RichText: {
            auto* edit = new QTextEdit(sheet);
            edit->setReadOnly(true);
            std::string data = page.richText.Data();
            // Translation is attempted only when the text holds '$' and a translate function was
            // supplied; otherwise the stored bytes are shown unchanged.
            if (data.find('$') != std::string::npos && texts.translate) {
                data = texts.translate(data);
            }
            bool html = false;
            QString shown = RichTextForDisplay(data, &html);
            if (html) {
                edit->setHtml(shown);
            } else {
                edit->setPlainText(shown);
            }
            layout->addWidget(edit);
            break;
        }
        case model::DetailsPageKind::Picture: {
            auto* scroll = new QScrollArea(sheet);
            auto* label = new QLabel;
            const char* format = nullptr;
            // Only these three types map to a Qt image format. Any other type, or data that fails
            // to decode (a null image), leaves the label without a pixmap.
            switch (static_cast<model::PictureType>(page.pictureType)) {
                case model::PictureType::Bitmap:
                    format = "BMP";
                    break;
                case model::PictureType::Jpeg:
                    format = "JPG";
                    break;
                case model::PictureType::Gif:
                    format = "GIF";
                    break;
            }
            if (format != nullptr) {
                const std::string data = page.picture.Data();
                QImage image = QImage::fromData(reinterpret_cast<const uchar*>(data.data()),
                                                static_cast<int>(data.size()), format);
                if (!image.isNull()) {
                    label->setPixmap(QPixmap::fromImage(image));
                }
            }
            // The label takes the pixmap's size, so the scroll area can scroll a picture larger
            // than the sheet.
            label->adjustSize();
            scroll->setWidget(label);
            layout->addWidget(scroll);
            break;
        }
        case model::DetailsPageKind::Nested: {
            // Only the first nested node is built. An empty list leaves a blank sheet.
            if (!page.nested.empty()) {
                const model::DetailsNode& inner = page.nested.front();
                auto* tabs = new QTabWidget(sheet);
                tabs->setObjectName(Show(inner.name));
                layout->addWidget(tabs);
                BuildNode(tabs, inner, texts, depth + 1);
            }
            break;
        }
    }
    return sheet;
}

void BuildNode(QTabWidget* tabs, const model::DetailsNode& node, const DetailsTexts& texts, int depth) {
    // The root is depth 0 and each nesting adds one. Past model::kMaxDetailsDepth the tab widget
    // is left with no pages, which stops unbounded recursion.
    if (depth > model::kMaxDetailsDepth) {
        return;
    }
    for (const auto& page : node.pages) {
        tabs->addTab(BuildPage(page, texts, depth), Show(page.caption.Shown()));
    }
}

}  // namespace

// *isHtml is reset first. RTF is recognised only as an exact "{\rtf" prefix (rfind at position 0)
// and is always returned as plain text. Any other text counts as HTML when its first non-blank
// character is '<'.
QString RichTextForDisplay(const std::string& stored, bool* isHtml) {
    *isHtml = false;
    if (stored.rfind("{\\rtf", 0) == 0) {
        return Show(RtfToPlain(stored));
    }
    QString text = Show(stored);
    if (text.trimmed().startsWith(QLatin1Char('<'))) {
        *isHtml = true;
    }
    return text;
}

void ClearDetailsPages(QTabWidget* root) {
    // removeTab does not free the page widget, so it is deleted here. Index 0 is used each time
    // because the remaining tabs shift down.
    while (root->count() > 0) {
        QWidget* page = root->widget(0);
        root->removeTab(0);
        delete page;
    }
}

void BuildDetailsPages(QTabWidget* root, const model::DetailsNode& node, const DetailsTexts& texts) {
    // Clearing first makes a rebuild replace the old pages instead of appending to them.
    ClearDetailsPages(root);
    BuildNode(root, node, texts, 0);
}

}  // namespace hirelark::gui
