// The preview of the CV document: Qt's print preview (zoom, paging, page setup, print) of the pages
// the CV document's page painter draws, with two actions of its own on its tool bar:
//  - "Save as..." writes the document as PDF, RTF, ODT or plain text (the format of the chosen name);
//  - "Use this CV for sending" writes the PDF into the user's data folder and emits
//    cvFileForSending(path), which the window connects to the options' CV file, so the CV typed in
//    the wizard is the file e-mails and upload fields attach.
// Cells whose text had to be cut are named in a warning line above the pages.
//
// The dialog keeps its own copy of the document. saveAs() and useForSending() do the work without
// asking anything, for tests and callers; the tool-bar actions ask for the file name, then call them
// and report a failure in a message box. GUI thread only.
#pragma once

#include <QPrintPreviewDialog>
#include <QString>

#include "cv/CVDocument.h"

class QAction;
class QLabel;

namespace hirelark::gui {

class CVDocumentPreview : public QPrintPreviewDialog {
    Q_OBJECT

public:
    explicit CVDocumentPreview(cv::CVDocument document, QWidget* parent = nullptr);

    const cv::CVDocument& document() const { return document_; }
    // The warning line ("" when nothing was cut).
    QString warningText() const;
    QAction* saveAction() const { return saveAction_; }
    QAction* useForSendingAction() const { return useForSendingAction_; }

    // Writes the document to `path` in the format its extension names (.pdf, .rtf, .odt, .txt).
    bool saveAs(const QString& path, QString* error);
    // Writes the PDF as `folder`/CV.pdf (the folder is made when missing) and emits
    // cvFileForSending with its path.
    bool useForSending(const QString& folder, QString* error);
    // The user's data folder, where "Use this CV for sending" puts the PDF.
    static QString DefaultSendingFolder();

signals:
    void cvFileForSending(const QString& path);

private:
    void AskSaveAs();
    void AskUseForSending();

    cv::CVDocument document_;
    QLabel* warning_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* useForSendingAction_ = nullptr;
};

}  // namespace hirelark::gui
