/*
 * Builds a password prompt with its own caption strip, a masked entry, an optional second entry
 * for confirmation, and OK and Cancel buttons. The caller toggles the second entry with
 * SetConfirmation, sets captions with FormActivate, runs the dialog, and then reads Password,
 * Confirmed or EntriesMatch. The destructor clears both entries.
 */
#include "gui/dialogs/PD_f.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace {

namespace ids = hirelark::model::text_ids;

// The designed client area.
constexpr int kWidth = 322;
constexpr int kHeight = 149;

QLineEdit* MaskedEntry(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setEchoMode(QLineEdit::Password);
    // Every character shows as "*", whatever the style's own mask character is.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    edit->setMaxLength(255);
    return edit;
}

}  // namespace

namespace hirelark::gui {

TPasswordDialogF::TPasswordDialogF(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PasswordDialogF"));
    // Fixed size: the layout fills the designed area and the user cannot resize it.
    setFixedSize(kWidth, kHeight);

    RX = new QLabel(this);
    RX->setObjectName(QStringLiteral("RX"));
    RX->setAutoFillBackground(true);
    RX->setMargin(6);
    // A title bar of its own: white text on a gradient of the palette's highlight colour.
    RX->setStyleSheet(
        QStringLiteral("QLabel#RX { color: palette(highlighted-text); font-weight: bold;"
                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 palette(highlight), "
                       "stop:1 palette(window)); }"));

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = MaskedEntry(this, "Edit1");
    // The buddy lets a mnemonic in the label's caption move focus to its entry.
    Label1->setBuddy(Edit1);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2 = MaskedEntry(this, "Edit2");
    Label2->setBuddy(Edit2);

    // The cancel button starts without text and FormActivate sets its caption; OK keeps its fixed
    // "OK".
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QString(), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    // There is no outer margin at the top or sides, so RX runs across the whole width like a title
    // bar; the body below gets its own inset.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(RX);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 4, 10, 0);
    body->addLayout(grid);
    body->addStretch();
    body->addLayout(buttons);
    layout->addLayout(body);
}

TPasswordDialogF::~TPasswordDialogF() {
    Clear();
}

void TPasswordDialogF::SetConfirmation(bool shown) {
    Label2->setVisible(shown);
    Edit2->setVisible(shown);
}

bool TPasswordDialogF::Confirmation() const {
    // isHidden, unlike isVisible, reports only an explicit hide, so the answer is right even
    // before the dialog is shown.
    return !Edit2->isHidden();
}

void TPasswordDialogF::FormActivate(const hirelark::model::LanguageTexts& texts, std::string_view language) {
    auto q = [&](std::string_view id) {
        return hirelark::texts::FromStored(texts.Text(id, language));
    };
    Label1->setText(q(ids::kPasswordPromptLabel1Caption));
    Label2->setText(q(ids::kPasswordPromptLabel2Caption));
    RX->setText(q(ids::kPasswordPromptFormCaptionText));
    // The window title repeats the caption strip's text.
    setWindowTitle(RX->text());
    BitBtn1->setText(q(ids::kPasswordPromptBitBtn1Caption));
}

QString TPasswordDialogF::Password() const {
    return Edit1->text();
}

QString TPasswordDialogF::Confirmed() const {
    return Edit2->text();
}

bool TPasswordDialogF::EntriesMatch() const {
    // With the confirmation hidden, any entries match. With it shown, "abc" and "abd" do not
    // match, while two empty entries do.
    return !Confirmation() || Edit1->text() == Edit2->text();
}

void TPasswordDialogF::Clear() {
    Edit1->clear();
    Edit2->clear();
}

}  // namespace hirelark::gui
