/*
 * Draws the fitted CV document with a QPainter and writes it as a PDF. PaintCVPage converts
 * template units and points to device pixels and draws that page's title, heading, rows and shown
 * separators. PrintCVDocument prepares a paged device and calls PaintCVPage once per template
 * page, with a new page between them. WriteCVDocumentPdf runs PrintCVDocument on a QPdfWriter over
 * a QSaveFile, so the destination is replaced only when commit succeeds.
 */
#include "cv/CVDocumentPainter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSaveFile>

#include "cv/CVTemplate.h"

namespace hirelark::cv {

namespace {

// The box is in template units but line baselines are in points from the box's top, so each uses
// its own scale: at 1200 dpi one unit is 12.5 pixels and one point is about 16.67.
void PaintCell(QPainter& painter, const CVCell& cell, const QString& family, double dotsPerInch) {
    // A cell with no fitted lines (an empty cell) draws nothing; a cut cell still has the lines
    // that fit.
    if (cell.lines.empty()) {
        return;
    }
    const double unit = dotsPerInch / layout::kUnitsPerInch;
    const double point = dotsPerInch / 72.0;
    const QFont font = CVDocumentFont(family, cell.pointSize);
    painter.setFont(font);
    // Measured on the painter's device, so the centring width matches the glyphs as drawn at this
    // resolution.
    const QFontMetricsF metrics(font, painter.device());
    const double left = (cell.box.left() + layout::kCellPaddingX) * unit;
    const double width = (cell.box.width() - 2 * layout::kCellPaddingX) * unit;
    const double top = (cell.box.top() + layout::kCellPaddingY) * unit;
    for (const CVCellLine& line : cell.lines) {
        double x = left;
        if (cell.centred) {
            // Half the spare width inside the padding: a 300-pixel-wide line in a 500-pixel space
            // starts 100 pixels in.
            x += (width - metrics.horizontalAdvance(line.text)) / 2;
        }
        painter.drawText(QPointF(x, top + line.baseline * point), line.text);
    }
}

// Escapes markup characters so a title or author cannot break the XMP packet, then encodes as
// UTF-8.
QByteArray XmlEscaped(const QString& text) {
    return text.toHtmlEscaped().toUtf8();
}

QByteArray XmpMetadata(const CVDocument& document) {
    return QByteArrayLiteral(
               "<?xpacket begin='\xef\xbb\xbf' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
               "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'"
               " xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
               "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>") +
           XmlEscaped(document.title.text) +
           QByteArrayLiteral(
               "</rdf:li></rdf:Alt></dc:title>\n"
               "<dc:creator><rdf:Seq><rdf:li>") +
           XmlEscaped(document.author) +
           QByteArrayLiteral(
               "</rdf:li></rdf:Seq></dc:creator>\n"
               "<xmp:CreatorTool>Hirelark</xmp:CreatorTool>\n"
               "</rdf:Description>\n"
               "</rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end='w'?>");
}

}  // namespace

void PaintCVPage(QPainter& painter, const CVDocument& document, int page, double dotsPerInch) {
    painter.save();
    // A pen 0.75 point wide in device pixels; only the separator lines use it.
    painter.setPen(QPen(Qt::black, 0.75 * dotsPerInch / 72.0));
    if (document.title.page == page) {
        PaintCell(painter, document.title, document.fontFamily, dotsPerInch);
    }
    if (document.employmentHeading.page == page) {
        PaintCell(painter, document.employmentHeading, document.fontFamily, dotsPerInch);
    }
    for (const CVRow& row : document.rows) {
        // A row belongs to the page of its value cell; its label is drawn with it.
        if (row.value.page == page) {
            PaintCell(painter, row.label, document.fontFamily, dotsPerInch);
            PaintCell(painter, row.value, document.fontFamily, dotsPerInch);
        }
    }
    const double unit = dotsPerInch / layout::kUnitsPerInch;
    for (const CVSeparatorLine& line : document.separators) {
        if (line.page == page) {
            painter.drawLine(QPointF(line.left * unit, line.y * unit),
                             QPointF(line.right * unit, line.y * unit));
        }
    }
    painter.restore();
}

bool PrintCVDocument(const CVDocument& document, QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    // The horizontal resolution serves for both axes.
    const double dotsPerInch = device.logicalDpiX();
    // A device that keeps margins of its own anyway paints from the corner of its printable area.
    const QRectF paintRect = device.pageLayout().paintRectPixels(qRound(dotsPerInch));
    // Moves the origin back from the printable area's corner to the paper's corner, so template
    // coordinates stay measured from the page edge.
    painter.translate(-paintRect.topLeft());
    for (int page = 0; page < layout::kPageCount; ++page) {
        // A failed page break ends the painting and reports failure.
        if (page > 0 && !device.newPage()) {
            painter.end();
            return false;
        }
        PaintCVPage(painter, document, page, dotsPerInch);
    }
    return painter.end();
}

bool WriteCVDocumentPdf(const CVDocument& document, const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    {
        // The writer lives in its own block, so it is destroyed before commit renames the file.
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(document.title.text);
        writer.setCreator(QStringLiteral("Hirelark"));
        writer.setDocumentXmpMetadata(XmpMetadata(document));
        if (!PrintCVDocument(document, writer)) {
            if (error != nullptr) {
                *error = QStringLiteral("Cannot write %1: the PDF could not be drawn").arg(path);
            }
            // Discards the temporary file, leaving any existing destination untouched.
            file.cancelWriting();
            return false;
        }
    }
    if (!file.commit()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

}  // namespace hirelark::cv
