// The CV document: one layout from which every output is made (preview, printing, PDF, RTF, ODT,
// plain text).
//
// BuildCVDocument() fills the fixed four-page template (CVTemplate.h) from a CV and the wizard's
// texts. Every cell starts empty, so building twice from the same source gives the same document.
// Employer blocks 2, 4, 5 and 6 are filled, and the separator line before them drawn, only when
// their employer field is not empty; block 3 is filled when its employer field is not empty and never
// has a separator. The labels of employers 2 to 6 are employer 1's captions.
//
// Each cell's text is fitted to its box for the paged outputs: wrapped at word boundaries; when the
// wrapped text is taller than the box, the font is made smaller in half-point steps down to 8 points;
// when even 8 points do not fit, the lines that fit are kept, the last one ends in an ellipsis and the
// cell is listed in `cutCells`. The full text always stays in the cell (`text`): the flowing outputs
// (RTF, ODT, plain text) show it whole, and nothing is ever cut from the CV itself.
//
// REQUIRES: a QGuiApplication exists (fonts are measured) and calls come from its thread.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

#include "cv/CVDocumentSource.h"

namespace hirelark::cv {

enum class CVCellRole { Title, EmploymentHeading, Label, Value };

// One line of a fitted cell: its text and the offset of its baseline from the cell's top, in points.
struct CVCellLine {
    QString text;
    double baseline = 0;
};

struct CVCell {
    CVCellRole role = CVCellRole::Value;
    int page = 0;    // 0 to 3
    int field = -1;  // the CV field of a label or value cell; -1 for the title and the heading
    QRectF box;      // in template units (1/96 inch) from the page's top-left corner
    bool centred = false;
    QString text;                   // the full text, lines separated by '\n'; empty for a cleared cell
    double pointSize = 12;          // the size the paged outputs draw it in
    std::vector<CVCellLine> lines;  // the text fitted to the box (empty for an empty cell)
    bool cut = false;               // true when even the smallest size could not show the whole text
};

// One row of the template: a label cell beside a value cell.
struct CVRow {
    int block = 0;  // 0 for the personal rows, n for employer n
    CVCell label;
    CVCell value;
    bool empty() const { return label.text.isEmpty() && value.text.isEmpty(); }
};

struct CVSeparatorLine {
    int page = 0;
    double y = 0;  // template units
    double left = 0;
    double right = 0;
};

struct CVDocument {
    QString fontFamily;  // the serif family every cell is drawn in
    QString author;      // the CV's name, for the PDF's metadata
    CVCell title;
    CVCell employmentHeading;
    std::vector<CVRow> rows;                  // all 47 rows in the template's order
    std::vector<CVSeparatorLine> separators;  // only the separators that are shown
    std::vector<const CVCell*> cutCells() const;
};

CVDocument BuildCVDocument(const CVDocumentSource& source);

// The document as the flowing outputs (RTF, ODT, plain text) show it: the template's pages in order,
// each with its title or heading and its rows, leaving out what is empty (a row whose label and value
// are both empty, an empty heading) and pages with nothing left on them.
struct CVFlowItem {
    const CVCell* heading = nullptr;  // the title or the employment heading, or
    const CVRow* row = nullptr;       // a row
    bool separatorBefore = false;     // a row that opens an employer block drawn with a separator
};
using CVFlowPage = std::vector<CVFlowItem>;
std::vector<CVFlowPage> FlowPages(const CVDocument& document);

// A label as the flowing outputs print it before its value: spaces and a trailing colon removed
// ("Name : " gives "Name").
QString BareLabel(const QString& label);

// One line per cut cell, in the template's order, for the preview and the tool, e.g.
// "Shown cut, too long for its place on the page: Job description, employer 1 (JobDescription1)".
QStringList CutWarnings(const CVDocument& document);

// The serif family the document uses: Times New Roman when installed, else Liberation Serif (its
// metric-compatible substitute), else whatever serif fontconfig offers.
QString CVDocumentFontFamily();

// The font of a cell at `pointSize`, as measured and drawn.
QFont CVDocumentFont(const QString& family, double pointSize);

}  // namespace hirelark::cv
