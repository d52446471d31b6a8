// The CV document: building the four-page layout of a full CV (all 47 fields, six employers, long job
// descriptions that have to be shrunk) and writing it as PDF, beside the same rows printed the way a
// Qt program would without a layout of its own: a QTextDocument of HTML, printed to QPdfWriter.
//
// Both write into memory, so the disk is not measured. Results: README, "Benchmarks".
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "cv/CVDocument.h"
#include "cv/CVDocumentPainter.h"
#include "util/CodePage.h"

namespace {

using namespace hirelark::cv;

std::string Ansi(const std::string& utf8) {
    return hirelark::util::Utf8ToAnsi(utf8);
}

// A CV with every field filled; each job description is about 120 words in six lines, more than its
// cell holds at 12 points.
CVDocumentSource FullCV() {
    CVDocumentSource cv;
    cv.texts = DefaultCVDocumentTexts();
    for (int i = 0; i < kCVFieldCount; ++i) {
        std::string value = Ansi("Žluťoučký kůň " + std::string(kCVFields[size_t(i)].control));
        if (kCVFields[size_t(i)].kind == FieldKind::MultiLine) {
            value += Ansi("\r\ndruhý řádek s textem\r\ntřetí řádek");
        }
        cv.values.at(i) = value;
    }
    for (int employer = 1; employer <= kEmployerCount; ++employer) {
        std::string description;
        for (int line = 0; line < 6; ++line) {
            description += Ansi(
                "Vedení projektu, návrh řídicích systémů, údržba a rozvoj starého kódu, "
                "školení nových kolegů a spolupráce se zákazníky v Brně a Praze");
            description += "\r\n";
        }
        cv.values.at(EmployerFieldIndex(employer, EmployerField::JobDescription)) = description;
    }
    return cv;
}

void BM_CVDocumentBuildAndWritePdf(benchmark::State& state) {
    const CVDocumentSource cv = FullCV();
    size_t bytes = 0;
    for (auto _ : state) {
        const CVDocument document = BuildCVDocument(cv);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setTitle(document.title.text);
            PrintCVDocument(document, writer);
        }
        bytes = size_t(buffer.size());
        benchmark::DoNotOptimize(buffer.data().data());
    }
    state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_CVDocumentBuildAndWritePdf)->Unit(benchmark::kMillisecond);

// The peer: the same rows as an HTML table (title, personal rows, heading, employer blocks), laid out
// and printed by QTextDocument.
QString RowsAsHtml(const CVDocument& document) {
    QString html =
        QStringLiteral("<html><body style=\"font-family:'%1'; font-size:12pt\">").arg(document.fontFamily);
    for (const CVFlowPage& page : FlowPages(document)) {
        html += QStringLiteral("<table width=\"100%\">");
        for (const CVFlowItem& item : page) {
            if (item.heading != nullptr) {
                html += QStringLiteral(
                            "<tr><td colspan=\"2\" align=\"center\" style=\"font-size:24pt\">%1</td></tr>")
                            .arg(item.heading->text.toHtmlEscaped());
            } else {
                html += QStringLiteral("<tr><td width=\"46%\">%1</td><td>%2</td></tr>")
                            .arg(item.row->label.text.toHtmlEscaped(),
                                 item.row->value.text.toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                              QLatin1String("<br>")));
            }
        }
        html += QStringLiteral("</table>");
    }
    return html + QStringLiteral("</body></html>");
}

void BM_HtmlTextDocumentToPdf(benchmark::State& state) {
    const CVDocumentSource cv = FullCV();
    const QString html = RowsAsHtml(BuildCVDocument(cv));
    size_t bytes = 0;
    for (auto _ : state) {
        QTextDocument text;
        text.setHtml(html);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            writer.setPageLayout(
                QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10)));
            text.print(&writer);
        }
        bytes = size_t(buffer.size());
        benchmark::DoNotOptimize(buffer.data().data());
    }
    state.counters["pdf_bytes"] = double(bytes);
}
BENCHMARK(BM_HtmlTextDocumentToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
