// AgencyDetailsPage: builds the descriptive pages of an agency (a details record of the details
// database) into the window's details page control (PageControl4): name/value grids, rich texts,
// pictures and nested page controls, with the captions and cells as cached in the record (the
// caller retranslates and writes the record back first: AgencyDatabase::ShowAgencyDetails).
//
// Rich texts are stored as RTF, HTML or plain text; RTF is shown as its plain text (Qt has no RTF
// reader), HTML as rich text. A rich text holding "$" is shown translated through `translate`.
// Pictures are BMP, JPEG or GIF; an image that does not decode shows nothing. User-interface thread.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QTabWidget;

namespace hirelark::model {
struct DetailsNode;
}

namespace hirelark::gui {

struct DetailsTexts {
    QString nameHeader;   // FDetailsNameHeader
    QString valueHeader;  // FDetailsValueHeader
    std::function<std::string(const std::string&)> translate;
};

// Frees every page of `root`.
void ClearDetailsPages(QTabWidget* root);
// Builds `node` into `root` (the root node always goes into `root` itself).
void BuildDetailsPages(QTabWidget* root, const model::DetailsNode& node, const DetailsTexts& texts);
// The readable text of a stored rich text (RTF control words and groups removed).
QString RichTextForDisplay(const std::string& stored, bool* isHtml);

}  // namespace hirelark::gui
