// Writing the CV document to a file in the format its name asks for.
#include "cv/CVDocumentWriters.h"

#include <QFileInfo>
#include <QSaveFile>

#include "cv/CVDocumentPainter.h"

namespace hirelark::cv {

// Only the last suffix counts, compared without case: "cv.TXT" gives Text, and "cv.pdf.bak" gives
// Unknown.
CVDocumentFormat CVDocumentFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return CVDocumentFormat::Pdf;
    }
    if (suffix == QLatin1String("rtf")) {
        return CVDocumentFormat::Rtf;
    }
    if (suffix == QLatin1String("odt")) {
        return CVDocumentFormat::Odt;
    }
    if (suffix == QLatin1String("txt")) {
        return CVDocumentFormat::Text;
    }
    return CVDocumentFormat::Unknown;
}

bool WriteCVDocument(const CVDocument& document, const QString& path, QString* error) {
    // The bytes stay empty for PDF and Unknown, which return before the save below.
    QByteArray bytes;
    // PDF is written by its own painter and returns at once; the other formats build bytes in
    // memory for the common save below.
    switch (CVDocumentFormatOf(path)) {
        case CVDocumentFormat::Pdf:
            return WriteCVDocumentPdf(document, path, error);
        case CVDocumentFormat::Rtf:
            bytes = CVDocumentRtf(document);
            break;
        case CVDocumentFormat::Odt:
            bytes = CVDocumentOdt(document);
            break;
        case CVDocumentFormat::Text:
            bytes = CVDocumentText(document);
            break;
        case CVDocumentFormat::Unknown:
            if (error != nullptr) {
                *error = QStringLiteral("Cannot write %1: the name must end in .pdf, .rtf, .odt or .txt")
                             .arg(path);
            }
            return false;
    }
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed open, a
    // short write or a failed commit leaves any old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error != nullptr) {
            *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        }
        return false;
    }
    return true;
}

}  // namespace hirelark::cv
