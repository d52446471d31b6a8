// The plain-text writer of the CV document (docs/formats/cv-document.md, "Plain text").
#include "cv/CVDocumentWriters.h"

namespace hirelark::cv {

QByteArray CVDocumentText(const CVDocument& document) {
    QString out;
    int lastBlock = -1;  // the block of the previous row; -1 after a heading
    bool first = true;
    // Emits the blank line that separates groups, but not before the first group, so the output
    // never starts with an empty line.
    auto startGroup = [&] {
        if (!first) {
            out += QLatin1Char('\n');
        }
        first = false;
    };
    for (const CVFlowPage& page : FlowPages(document)) {
        for (const CVFlowItem& item : page) {
            if (item.heading != nullptr) {
                startGroup();
                out += item.heading->text + QLatin1Char('\n');
                lastBlock = -1;
                continue;
            }
            const CVRow& row = *item.row;
            // A block change, or the first row after a heading (lastBlock -1), starts a new group.
            if (row.block != lastBlock) {
                startGroup();
                lastBlock = row.block;
            }
            const QString label = BareLabel(row.label.text) + QLatin1Char(':');
            const QStringList lines = row.value.text.split(QLatin1Char('\n'));
            out += label;
            // Continuation lines line up under the first value character: for the label "Name:" (5
            // characters) the indent is 6 spaces, the width of "Name: ".
            const QString indent(label.size() + 1, QLatin1Char(' '));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0) {
                    out += QLatin1Char('\n');
                }
                // Empty value lines get no indent and no leading space, so no line ends in blanks.
                if (!lines[i].isEmpty()) {
                    out += (i > 0 ? indent : QStringLiteral(" ")) + lines[i];
                }
            }
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

}  // namespace hirelark::cv
