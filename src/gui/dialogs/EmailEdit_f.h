// TEmailEdit: the e-mail recipient chooser of the agency on view.
//
// It shows the agency's recipient block as a tree of recipients with radio-style check marks (names
// translated into the program language when they hold $-words) and keeps exactly one checked: checking
// a recipient or selecting it unchecks every other. OK stores the checked recipient when it has an
// address: the recipient block is saved anew (untranslated names, every item with at least three
// column texts) and header lines 21, 32, 13, 16 and 9 are written (agencydb/RecipientChoice.h).
// Cancel, or OK without such a recipient, changes nothing.
//
// Contract with the main window: `header` and `recipients` are the header lines and FRecipients of the
// agency on view; both must outlive the dialog, which changes them only inside accept(). After an
// accepted run with recipientStored(), the window shows displayedText() in ActiveEmail, marks the
// agency modified and writes its record (category text, header, recipient block, parameter stream of
// the page on view), then posts and packs. A recipient block that cannot be read shows an empty tree
// and loadError() says why; OK then stores nothing.
//
// Widget of the user-interface thread; shown modally, created for one use.
#pragma once

#include <QDialog>
#include <string>

#include "agencydb/RecipientBlock.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace hirelark::model {
class HeaderLines;
class LanguageTexts;
class Translator;
}  // namespace hirelark::model

namespace hirelark::gui {

struct TEmailEditContext {
    model::Translator* translator = nullptr;      // the open database's; nullptr: names as stored
    std::string programLanguage = "en";           // FProgramLanguage
    const model::LanguageTexts* texts = nullptr;  // nullptr: built-in texts
};

class TEmailEdit : public QDialog {
    Q_OBJECT
public:
    TEmailEdit(model::HeaderLines& header, std::string& recipients, const TEmailEditContext& context,
               QWidget* parent = nullptr);
    ~TEmailEdit() override;

    // BitBtn2Click, then closes.
    void accept() override;

    bool recipientStored() const { return stored_; }
    // The displayed text of the focused recipient when OK was pressed ("" when none).
    const QString& displayedText() const { return displayedText_; }
    const QString& loadError() const { return loadError_; }
    QTreeWidget* tree() const { return Tree; }

private:
    void FormActivate(const TEmailEditContext& context);
    void AddItems(const std::vector<model::RecipientItem>& items, QTreeWidgetItem* parent,
                  const TEmailEditContext& context);
    void TreeItemChange(QTreeWidgetItem* item, int column);
    void TreeItemSelectedChange();
    void CheckOnly(QTreeWidgetItem* chosen);
    void BitBtn2Click();

    model::HeaderLines& header_;
    std::string& recipients_;
    model::RecipientTree items_;  // the recipients as stored, names untranslated
    bool updating_ = false;
    bool stored_ = false;
    QString displayedText_;
    QString loadError_;

    QTreeWidget* Tree = nullptr;
    QPushButton* BitBtn1 = nullptr;  // Cancel
    QPushButton* BitBtn2 = nullptr;  // OK
};

}  // namespace hirelark::gui
