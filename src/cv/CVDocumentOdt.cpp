// The ODT writer of the CV document (docs/formats/cv-document.md, "ODT"): a QTextDocument of the flow
// pages, written by QTextDocumentWriter.
#include <QBuffer>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>
#include <QTextTableFormat>

#include "cv/CVDocumentWriters.h"
#include "cv/CVTemplate.h"

namespace hirelark::cv {

namespace {

QTextCharFormat CharFormat(const QString& family, double pointSize) {
    QTextCharFormat format;
    format.setFontFamilies({family});
    // Qt's ODF writer reads the family from the older single-family property.
    format.setProperty(QTextFormat::FontFamily, family);
    format.setFontPointSize(pointSize);
    return format;
}

// A cell's text with its line breaks as line breaks within one paragraph.
QString CellText(const QString& text) {
    QString cell = text;
    cell.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
    return cell;
}

}  // namespace

QByteArray CVDocumentOdt(const CVDocument& document) {
    QTextDocument text;
    text.setDefaultFont(CVDocumentFont(document.fontFamily, layout::kCellPointSize));
    text.setMetaInformation(QTextDocument::DocumentTitle, document.title.text);
    QTextCursor cursor(&text);
    const QTextCharFormat cellFormat = CharFormat(document.fontFamily, layout::kCellPointSize);
    const QTextCharFormat headingFormat = CharFormat(document.fontFamily, layout::kHeadingPointSize);
    const double labelShare =
        100.0 * (layout::kValueLeft - layout::kLabelLeft) / (layout::kRight - layout::kLabelLeft);

    bool firstBlock = true;
    bool pageStart = false;
    // Every table is followed by a paragraph (the document model keeps one after it); the next
    // heading or page break uses that paragraph instead of adding another.
    auto nextParagraph = [&](const QTextBlockFormat& format) {
        if (!firstBlock && !cursor.block().text().isEmpty()) {
            cursor.insertBlock(format);
        } else {
            cursor.setBlockFormat(format);
        }
        firstBlock = false;
    };
    for (const CVFlowPage& page : FlowPages(document)) {
        pageStart = !firstBlock;
        for (size_t i = 0; i < page.size(); ++i) {
            QTextBlockFormat blockFormat;
            if (pageStart) {
                blockFormat.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            }
            if (page[i].heading != nullptr) {
                blockFormat.setAlignment(Qt::AlignHCenter);
                blockFormat.setBottomMargin(12);
                nextParagraph(blockFormat);
                cursor.insertText(page[i].heading->text, headingFormat);
                pageStart = false;
                continue;
            }
            size_t end = i;
            while (end < page.size() && page[end].row != nullptr) {
                ++end;
            }
            if (pageStart) {
                // Qt's ODF writer keeps the page break of a paragraph but not of a table: the empty
                // paragraph before the table carries it.
                nextParagraph(blockFormat);
                pageStart = false;
            }
            firstBlock = false;
            QTextTableFormat tableFormat;
            tableFormat.setBorder(0);
            tableFormat.setCellPadding(2);
            tableFormat.setCellSpacing(0);
            tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            tableFormat.setColumnWidthConstraints(
                {QTextLength(QTextLength::PercentageLength, labelShare),
                 QTextLength(QTextLength::PercentageLength, 100 - labelShare)});
            QTextTable* table = cursor.insertTable(static_cast<int>(end - i), 2, tableFormat);
            for (size_t r = i; r < end; ++r) {
                const CVRow& row = *page[r].row;
                const int tableRow = static_cast<int>(r - i);
                table->cellAt(tableRow, 0)
                    .firstCursorPosition()
                    .insertText(CellText(row.label.text), cellFormat);
                table->cellAt(tableRow, 1)
                    .firstCursorPosition()
                    .insertText(CellText(row.value.text), cellFormat);
            }
            cursor.movePosition(QTextCursor::End);
            i = end - 1;
        }
    }

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, "odf");
    writer.write(&text);
    return buffer.data();
}

}  // namespace hirelark::cv
