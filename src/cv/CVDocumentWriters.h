// The flowing outputs of the CV document: RTF, ODT and plain text, all made from FlowPages() of one
// CVDocument. They show every text whole (nothing is cut, unlike the paged outputs). Formats:
// docs/formats/cv-document.md.
//
// - RTF (written here, a small subset): Windows-1250 text under \ansicpg1250 with every byte above
//   127 as a \'xx escape; per page the title or heading as a centred 24-point paragraph and the rows
//   as a two-column table in 12 points; a page break between the template's pages.
// - ODT through QTextDocumentWriter: the same paragraphs and tables, with the same page breaks.
// - Plain text, UTF-8 with LF line ends: "Label: value" rows (a multi-line value's further lines
//   indented below its first), a blank line between the title, the personal rows, the heading and
//   each employer block.
//
// The RTF and text outputs depend on the document alone: the same document gives the same bytes.
// The Write functions write to a temporary file and rename it over `path`; on failure they return
// false and set `error` to a message naming the file and the reason.
//
// REQUIRES (ODT only): a QGuiApplication exists; calls come from its thread.
#pragma once

#include <QByteArray>
#include <QString>

#include "cv/CVDocument.h"

namespace hirelark::cv {

QByteArray CVDocumentRtf(const CVDocument& document);
QByteArray CVDocumentText(const CVDocument& document);
QByteArray CVDocumentOdt(const CVDocument& document);

// The output formats, chosen by a file name's extension (.pdf, .rtf, .odt, .txt; any case).
enum class CVDocumentFormat { Pdf, Rtf, Odt, Text, Unknown };
CVDocumentFormat CVDocumentFormatOf(const QString& path);

// Writes the document in the format its extension names (PDF through CVDocumentPainter.h).
bool WriteCVDocument(const CVDocument& document, const QString& path, QString* error);

}  // namespace hirelark::cv
