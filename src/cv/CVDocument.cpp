/*
 * Builds the laid-out CV. BuildCVDocument first makes every cell of the fixed template with its
 * box and page. It then fills the title, the personal rows, the heading and the employer blocks
 * that have an employer. Last, it fits each text, shrinking it from its largest size step by step
 * and cutting it with an ellipsis at the smallest size if even that is too big. All measuring is
 * done against a fixed image resolution, so the line breaks do not follow the screen. FlowPages
 * orders the filled items of each page from top to bottom, and CutWarnings names each cell that
 * had to be cut.
 */
#include "cv/CVDocument.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "cv/CVTemplate.h"
#include "texts/StoredText.h"

namespace hirelark::cv {

namespace {

// Text is measured against an image of 1200 dots per inch, the resolution the PDF is written in, so
// that the line breaks do not depend on the screen the program happens to run on. 47244 dots per
// metre is 1199.998 dpi.
constexpr int kMeasureDotsPerMetre = 47244;
constexpr double kMeasureDpi = kMeasureDotsPerMetre * 0.0254;

// Built once on first use. One pixel is enough, because only its resolution matters to the metrics
// and layouts that use it.
const QImage& MeasureDevice() {
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(kMeasureDotsPerMetre);
        image.setDotsPerMeterY(kMeasureDotsPerMetre);
        return image;
    }();
    return device;
}

// 72 points per inch. Example: 1200 pixels are just over 72 points at 1199.998 dpi.
double DevicePixelsToPoints(double pixels) {
    return pixels * 72.0 / kMeasureDpi;
}

// Windows-1250 bytes to the text shown; line breaks (CR LF, or a lone CR or LF) become '\n'. A byte
// the code page leaves undefined shows as the replacement character: the document only shows the
// text, the CV keeps its bytes.
QString ShownText(const std::string& ansi) {
    QString text = texts::FromStored(ansi);
    // CR LF is replaced first; replacing lone CRs first would turn each CR LF into two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

struct Fitted {
    std::vector<CVCellLine> lines;
    bool complete = true;  // every line of the text fits
};

// Lays `text` out in a box of `width` x `height` points at `pointSize`. Lines that do not fit below
// each other are dropped and `complete` is false.
Fitted LayOut(const QString& text, const QString& family, double pointSize, double width, double height) {
    const QFont font = CVDocumentFont(family, pointSize);
    const QFontMetricsF metrics(font, &MeasureDevice());
    const double ascent = DevicePixelsToPoints(metrics.ascent());
    const double lineHeight = DevicePixelsToPoints(metrics.height());
    // Points to device pixels. Example: a 72-point width is about 1200 pixels.
    const double widthPixels = width * kMeasureDpi / 72.0;

    Fitted fitted;
    double top = 0;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font, &MeasureDevice());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthPixels);
            // A line is kept only if its bottom stays within the box; the 1e-6 absorbs rounding.
            // Example: with a line height of 14 and a box height of 30, lines at 0 and 14 fit (28
            // ≤ 30). The third would end at 42, so layout stops, and the lines already placed
            // stay.
            if (top + lineHeight > height + 1e-6) {
                fitted.complete = false;
                break;
            }
            QString lineText = paragraph.mid(line.textStart(), line.textLength());
            // Wrapping at word boundaries leaves the breaking space at the line's end. It is
            // dropped so it cannot push a later ellipsis out.
            while (lineText.endsWith(QLatin1Char(' '))) {
                lineText.chop(1);
            }
            // The stored y is the baseline, which lies one ascent below the top of the line.
            fitted.lines.push_back({lineText, top + ascent});
            top += lineHeight;
        }
        layout.endLayout();
        // Also stops the remaining paragraphs once one line has failed to fit.
        if (!fitted.complete) {
            break;
        }
    }
    return fitted;
}

// Ends the last line of a cut text with an ellipsis that fits the width.
void EndWithEllipsis(std::vector<CVCellLine>& lines, const QString& family, double pointSize, double width) {
    if (lines.empty()) {
        return;
    }
    const QFontMetricsF metrics(CVDocumentFont(family, pointSize), &MeasureDevice());
    const double widthPixels = width * kMeasureDpi / 72.0;
    const QString ellipsis(QChar(0x2026));
    QString last = lines.back().text;
    // Characters are dropped from the end until the line plus the ellipsis fits. If nothing fits,
    // the line becomes the ellipsis alone.
    while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > widthPixels) {
        last.chop(1);
    }
    while (last.endsWith(QLatin1Char(' '))) {
        last.chop(1);
    }
    lines.back().text = last + ellipsis;
}

void Fit(CVCell& cell, const QString& family, double largestPointSize) {
    // Reset first, so a cell fitted again keeps nothing from an earlier fit. An empty text ends
    // with no lines, the largest size and no cut.
    cell.lines.clear();
    cell.cut = false;
    cell.pointSize = largestPointSize;
    if (cell.text.isEmpty()) {
        return;
    }
    // The padding is taken off both sides before converting template units to points.
    const double width = (cell.box.width() - 2 * layout::kCellPaddingX) * layout::kPointsPerUnit;
    const double height = (cell.box.height() - 2 * layout::kCellPaddingY) * layout::kPointsPerUnit;
    // Taking the minimum means a largest size already under the smallest one is tried once and is
    // used for the cut too. The 1e-9 keeps the last step in the loop despite the rounding of
    // repeated subtraction.
    const double smallest = std::min(largestPointSize, layout::kSmallestPointSize);
    for (double size = largestPointSize; size >= smallest - 1e-9; size -= layout::kPointSizeStep) {
        Fitted fitted = LayOut(cell.text, family, size, width, height);
        if (fitted.complete) {
            cell.pointSize = size;
            cell.lines = std::move(fitted.lines);
            return;
        }
    }
    // No size fits. The text is laid out once more at the smallest size, keeping only the lines
    // that fit, and the last of them ends with the ellipsis.
    Fitted fitted = LayOut(cell.text, family, smallest, width, height);
    cell.pointSize = smallest;
    cell.lines = std::move(fitted.lines);
    cell.cut = true;
    EndWithEllipsis(cell.lines, family, smallest, width);
}

CVCell MakeCell(CVCellRole role, int page, int field, double left, double top, double width, double height) {
    CVCell cell;
    cell.role = role;
    cell.page = page;
    cell.field = field;
    cell.box = QRectF(left, top, width, height);
    return cell;
}

// The label and the value share page, field, top and height, and differ only in their fixed
// columns.
CVRow MakeRow(int block, int field, int page, double top, double height) {
    CVRow row;
    row.block = block;
    row.label =
        MakeCell(CVCellRole::Label, page, field, layout::kLabelLeft, top, layout::kLabelWidth, height);
    row.value =
        MakeCell(CVCellRole::Value, page, field, layout::kValueLeft, top, layout::kValueWidth, height);
    return row;
}

// Uses the first row whose value has this field. Its label is shown without trailing colons, plus
// ", employer N" inside a block. An unknown field gives an empty string.
QString FieldDescription(int field, const CVDocument& document) {
    for (const CVRow& row : document.rows) {
        if (row.value.field != field) {
            continue;
        }
        QString label = BareLabel(row.label.text);
        if (row.block > 0) {
            label += QStringLiteral(", employer %1").arg(row.block);
        }
        return label;
    }
    return {};
}

}  // namespace

// Chosen once: the first installed of the two names, matched without regard to case. Failing both,
// it is whichever family the font system picks for a serif request.
QString CVDocumentFontFamily() {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* wanted : {"Times New Roman", "Liberation Serif"}) {
            if (families.contains(QLatin1String(wanted), Qt::CaseInsensitive)) {
                return QString::fromLatin1(wanted);
            }
        }
        QFont serif;
        serif.setStyleHint(QFont::Serif);
        serif.setFamilies({QStringLiteral("serif")});
        return QFontInfo(serif).family();
    }();
    return family;
}

QFont CVDocumentFont(const QString& family, double pointSize) {
    QFont font(family);
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(pointSize);
    // Outlines as designed at every resolution, so that what was measured is what is drawn.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The order is title, heading, then each row's label and value in row order; CutWarnings follows
// it.
std::vector<const CVCell*> CVDocument::cutCells() const {
    std::vector<const CVCell*> cut;
    for (const CVCell* cell : {&title, &employmentHeading}) {
        if (cell->cut) {
            cut.push_back(cell);
        }
    }
    for (const CVRow& row : rows) {
        for (const CVCell* cell : {&row.label, &row.value}) {
            if (cell->cut) {
                cut.push_back(cell);
            }
        }
    }
    return cut;
}

CVDocument BuildCVDocument(const CVDocumentSource& source) {
    CVDocument document;
    document.fontFamily = CVDocumentFontFamily();
    // simplified() turns runs of whitespace, line breaks included, into single spaces.
    document.author = ShownText(source.values.at(kName)).simplified();

    // 1. Every cell of the template, empty.
    document.title = MakeCell(CVCellRole::Title, 0, -1, layout::kLabelLeft, layout::kTitleTop,
                              layout::kRight - layout::kLabelLeft, layout::kHeadingHeight);
    document.title.centred = true;
    document.employmentHeading =
        MakeCell(CVCellRole::EmploymentHeading, 1, -1, layout::kLabelLeft, layout::kEmploymentHeadingTop,
                 layout::kRight - layout::kLabelLeft, layout::kHeadingHeight);
    document.employmentHeading.centred = true;
    // Rows are later looked up by field number, as rows[field]. The personal rows must therefore
    // come first, and the employer rows must follow in the order EmployerFieldIndex numbers them.
    for (int field = 0; field < kPersonalFieldCount; ++field) {
        const layout::RowPlace& place = layout::kPersonalRows[static_cast<size_t>(field)];
        document.rows.push_back(MakeRow(0, field, place.page, place.top, place.height));
    }
    for (int employer = 1; employer <= kEmployerCount; ++employer) {
        const layout::BlockPlace& place = layout::kEmployerBlocks[static_cast<size_t>(employer - 1)];
        for (int k = 0; k < kFieldsPerEmployer; ++k) {
            int page = place.page;
            // Each field of a block stands one row pitch below the one before it.
            double top = place.top + k * layout::kRowPitch;
            double height = layout::kLineCellHeight;
            // The job description gets a taller cell. For employer 5 it moves to the next page at
            // a top of its own.
            if (k == int(EmployerField::JobDescription)) {
                height = layout::kJobDescriptionHeight;
                if (employer == 5) {
                    page += 1;
                    top = layout::kEmployer5JobDescriptionTop;
                }
            }
            document.rows.push_back(
                MakeRow(employer, EmployerFieldIndex(employer, EmployerField(k)), page, top, height));
        }
    }

    // 2. The title, the personal rows and the employment heading.
    const CVDocumentTexts& texts = source.texts;
    // The employment caption is the base of the pages' captions ("Employment " before "1" to "6"):
    // as a heading it stands without the space.
    document.title.text = ShownText(texts.title).trimmed();
    for (int field = 0; field < kPersonalFieldCount; ++field) {
        CVRow& row = document.rows[static_cast<size_t>(field)];
        row.label.text = ShownText(texts.personalLabels[static_cast<size_t>(field)]);
        row.value.text = ShownText(source.values.at(field));
    }
    document.employmentHeading.text = ShownText(texts.employmentHeading).trimmed();

    // 3. The employer blocks: employer 1 always; the others when their employer field is not empty,
    // with the separator before blocks 2, 4, 5 and 6.
    for (int employer = 1; employer <= kEmployerCount; ++employer) {
        // A skipped block keeps empty texts and gets no separator, so FlowPages leaves its rows
        // out.
        const std::string& name = source.values.at(EmployerFieldIndex(employer, EmployerField::Employer));
        if (employer > 1 && name.empty()) {
            continue;
        }
        const layout::BlockPlace& place = layout::kEmployerBlocks[static_cast<size_t>(employer - 1)];
        // A negative separatorY marks a block place without a separator.
        if (place.separatorY >= 0) {
            document.separators.push_back({place.page, place.separatorY, layout::kLabelLeft, layout::kRight});
        }
        for (int k = 0; k < kFieldsPerEmployer; ++k) {
            const int field = EmployerFieldIndex(employer, EmployerField(k));
            CVRow& row = document.rows[static_cast<size_t>(field)];
            row.label.text = ShownText(texts.employerLabels[static_cast<size_t>(k)]);
            row.value.text = ShownText(source.values.at(field));
        }
    }

    // 4. Every text fitted to its box.
    Fit(document.title, document.fontFamily, layout::kHeadingPointSize);
    Fit(document.employmentHeading, document.fontFamily, layout::kHeadingPointSize);
    for (CVRow& row : document.rows) {
        Fit(row.label, document.fontFamily, layout::kCellPointSize);
        Fit(row.value, document.fontFamily, layout::kCellPointSize);
    }
    return document;
}

// Pages with nothing to show are left out, so an index into the result is not a page number.
std::vector<CVFlowPage> FlowPages(const CVDocument& document) {
    std::vector<CVFlowPage> pages;
    for (int page = 0; page < layout::kPageCount; ++page) {
        // Items of a page in the order they stand on it, top to bottom.
        std::vector<std::pair<double, CVFlowItem>> placed;
        for (const CVCell* heading : {&document.title, &document.employmentHeading}) {
            // Headings count only when they have text.
            if (heading->page == page && !heading->text.isEmpty()) {
                placed.push_back({heading->box.top(), CVFlowItem{heading, nullptr, false}});
            }
        }
        for (const CVRow& row : document.rows) {
            // A row belongs to the page of its value cell. Employer 5's job description therefore
            // flows on the page after its block.
            if (row.value.page != page || row.empty()) {
                continue;
            }
            bool separator = false;
            // Only a block's employer row carries the flag. It is set when a separator line stands
            // at that block's place, which happens only for blocks that were filled.
            if (row.block > 0 && row.value.field == EmployerFieldIndex(row.block, EmployerField::Employer)) {
                for (const CVSeparatorLine& line : document.separators) {
                    const layout::BlockPlace& place =
                        layout::kEmployerBlocks[static_cast<size_t>(row.block - 1)];
                    separator = separator || (line.page == place.page && line.y == place.separatorY);
                }
            }
            placed.push_back({row.value.box.top(), CVFlowItem{nullptr, &row, separator}});
        }
        // stable_sort keeps equal tops in the order they were added: headings first, then rows in
        // row order.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        CVFlowPage items;
        for (const auto& [top, item] : placed) {
            items.push_back(item);
        }
        if (!items.empty()) {
            pages.push_back(std::move(items));
        }
    }
    return pages;
}

// Example: " Date  : " simplifies to "Date :", and dropping the colon and trimming gives "Date".
// "Name::" gives "Name".
QString BareLabel(const QString& label) {
    QString bare = label.simplified();
    while (bare.endsWith(QLatin1Char(':'))) {
        bare.chop(1);
        bare = bare.trimmed();
    }
    return bare;
}

// One warning per cut cell, in cutCells order. Labels and values name their field through
// FieldDescription and the control name kCVFields gives for that field.
QStringList CutWarnings(const CVDocument& document) {
    QStringList warnings;
    for (const CVCell* cell : document.cutCells()) {
        QString what;
        switch (cell->role) {
            case CVCellRole::Title:
                what = QStringLiteral("the title");
                break;
            case CVCellRole::EmploymentHeading:
                what = QStringLiteral("the employment heading");
                break;
            case CVCellRole::Label:
                what = QStringLiteral("the label of %1 (%2)")
                           .arg(FieldDescription(cell->field, document),
                                QString::fromLatin1(kCVFields[size_t(cell->field)].control));
                break;
            case CVCellRole::Value:
                what = QStringLiteral("%1 (%2)").arg(
                    FieldDescription(cell->field, document),
                    QString::fromLatin1(kCVFields[size_t(cell->field)].control));
                break;
        }
        warnings << QStringLiteral("Shown cut, too long for its place on the page: %1").arg(what);
    }
    return warnings;
}

}  // namespace hirelark::cv
