/*
 * Shows a print preview of one CVDocument. Each paintRequested draws the document through
 * PrintCVDocument. Two toolbar actions are added: one saves the document in the format the user
 * picks, the other writes CV.pdf into the application's data folder and emits cvFileForSending. A
 * label above the preview lists the document's CutWarnings. saveAs and useForSending do the work
 * without any dialog, and AskSaveAs and AskUseForSending wrap them with a file dialog and an error
 * box.
 */
#include "gui/cv/CVDocumentPreview_f.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrinter>
#include <QStandardPaths>
#include <QToolBar>

#include "cv/CVDocumentPainter.h"
#include "cv/CVDocumentWriters.h"

namespace hirelark::gui {

CVDocumentPreview::CVDocumentPreview(cv::CVDocument document, QWidget* parent)
    : QPrintPreviewDialog(parent), document_(std::move(document)) {
    setWindowTitle(document_.title.text);
    // The layout places every cell from the page's corner; the printer's own margins would move it.
    printer()->setFullPage(true);
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* printer) { cv::PrintCVDocument(document_, *printer); });

    saveAction_ = new QAction(tr("Save as..."), this);
    saveAction_->setShortcut(QKeySequence::Save);
    connect(saveAction_, &QAction::triggered, this, &CVDocumentPreview::AskSaveAs);
    useForSendingAction_ = new QAction(tr("Use this CV for sending"), this);
    connect(useForSendingAction_, &QAction::triggered, this, &CVDocumentPreview::AskUseForSending);
    // If the preview has no toolbar, the actions go on the dialog itself, so the Save shortcut
    // still works.
    if (auto* toolBar = findChild<QToolBar*>()) {
        toolBar->addSeparator();
        toolBar->addAction(saveAction_);
        toolBar->addAction(useForSendingAction_);
    } else {
        addAction(saveAction_);
        addAction(useForSendingAction_);
    }

    warning_ = new QLabel(this);
    warning_->setObjectName(QStringLiteral("CutWarning"));
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("QLabel { color: #8a3b00; padding: 4px; }"));
    const QStringList warnings = cv::CutWarnings(document_);
    warning_->setText(warnings.join(QLatin1Char('\n')));
    // The label is hidden when there are no warnings.
    warning_->setVisible(!warnings.isEmpty());
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        // Index 1 places the label right after the first item of the dialog's layout.
        box->insertWidget(1, warning_);
    }
}

QString CVDocumentPreview::warningText() const {
    return warning_->text();
}

bool CVDocumentPreview::saveAs(const QString& path, QString* error) {
    return cv::WriteCVDocument(document_, path, error);
}

bool CVDocumentPreview::useForSending(const QString& folder, QString* error) {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error != nullptr) {
            *error = tr("Cannot make the folder %1").arg(folder);
        }
        return false;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("CV.pdf"));
    if (!cv::WriteCVDocumentPdf(document_, path, error)) {
        return false;
    }
    // The signal is emitted only after the PDF has been written.
    emit cvFileForSending(path);
    return true;
}

QString CVDocumentPreview::DefaultSendingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void CVDocumentPreview::AskSaveAs() {
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, saveAction_->text(), QString(),
        tr("PDF (*.pdf);;Rich Text Format (*.rtf);;OpenDocument text (*.odt);;Plain text (*.txt)"), &filter);
    if (path.isEmpty()) {
        return;
    }
    QString target = path;
    if (cv::CVDocumentFormatOf(target) == cv::CVDocumentFormat::Unknown) {
        // No extension typed: the one of the chosen filter, "(*.pdf)" giving ".pdf".
        target += filter.mid(filter.indexOf(QLatin1String("(*")) + 2).chopped(1);
    }
    QString error;
    if (!saveAs(target, &error)) {
        // The box is titled with the action's text and shows the writer's error.
        QMessageBox::critical(this, saveAction_->text(), error);
    }
}

void CVDocumentPreview::AskUseForSending() {
    QString error;
    if (!useForSending(DefaultSendingFolder(), &error)) {
        QMessageBox::critical(this, useForSendingAction_->text(), error);
    }
}

}  // namespace hirelark::gui
