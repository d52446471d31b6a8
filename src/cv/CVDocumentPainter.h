// Draws the CV document with QPainter: one page painter serves the preview, the printer and the PDF.
//
// PaintCVPage() draws one page in the coordinates of the page's top-left corner of a device whose
// resolution is `dotsPerInch`; PrintCVDocument() sets A4 portrait without margins on a paged device
// (QPdfWriter, or a QPrinter in full-page mode), draws the four pages and ends the painting.
// WriteCVDocumentPdf() writes a PDF with selectable text and embedded fonts, its title the document's
// title; the author (the CV's name) is given in the file's XMP metadata, since this Qt's PDF writer
// offers no author entry of its own. The file is written to a temporary file and renamed over the
// destination, so a failed write leaves an existing file as it was.
//
// REQUIRES: a QGuiApplication exists; calls come from its thread.
#pragma once

#include <QString>

#include "cv/CVDocument.h"

class QPainter;
class QPagedPaintDevice;

namespace hirelark::cv {

void PaintCVPage(QPainter& painter, const CVDocument& document, int page, double dotsPerInch);

// Returns false when the device could not be painted on (a printer that failed to start).
bool PrintCVDocument(const CVDocument& document, QPagedPaintDevice& device);

// Returns false and sets `error` (naming the file and the reason) when the file cannot be written.
bool WriteCVDocumentPdf(const CVDocument& document, const QString& path, QString* error);

}  // namespace hirelark::cv
