/*
 * Builds and runs the CV wizard dialog. The constructor lays out a header, a stacked widget of
 * pages filled from kCVFields, a status line and a button row, then applies the current language's
 * texts. Each edit in a control goes through FieldEdited, which converts the text to the stored
 * code page and hands it to the session; if conversion fails, it restores the old value and names
 * the refused character. Open, save, import and export ask the user through prompts_, call the
 * matching session method, refresh the controls from the session, and report CVFileError or
 * ResumeError messages. The loading_ flag keeps the session's own writes into the controls from
 * counting as user edits.
 */
#include "gui/cv/CVWizard_f.h"

#include <QEvent>
#include <QFile>
#include <QFileDevice>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "gui/cv/CVWizardPrompts.h"
#include "gui/common/StoredTextInput.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace {

using hirelark::cv::CVFileError;
using hirelark::cv::FieldKind;
using hirelark::cv::kCVFieldCount;
using hirelark::cv::kCVFields;
using hirelark::cv::kCVPageCount;

// Stored texts are Windows-1250; the controls show and take them through texts/StoredText.h. A
// character the code page lacks is refused at input (ToAnsi gives false and names it for the
// wizard's own message), never replaced.
namespace bridge {

QString ToQString(const std::string& ansi) {
    return hirelark::texts::FromStored(ansi);
}

// Returns true with `ansi` set when every character converts. On refusal the assignment never
// happens, so `ansi` keeps its old value, and `refused` gets the character and its code point in
// upper-case hex padded to four digits: code point 0x3B1 is written as "(U+03B1)".
bool ToAnsi(const QString& text, std::string& ansi, QString* refused) {
    try {
        ansi = hirelark::texts::ToStored(text);
        return true;
    } catch (const hirelark::texts::StoredTextRefusal& e) {
        if (refused != nullptr) {
            const char32_t cp = e.codePoint();
            *refused = QStringLiteral("'%1' (U+%2)")
                           .arg(QString::fromUcs4(&cp, 1),
                                QString::number(static_cast<uint>(cp), 16).toUpper().rightJustified(4, u'0'));
        }
        return false;
    }
}

}  // namespace bridge

// The page names the notebook's pages were designed with.
constexpr const char* kPageNames[kCVPageCount] = {"First", "Second",  "Third", "Forth", "Fifth",
                                                  "Sixth", "Seventh", "Eight", "Nineth"};

// Stored multi-line texts break lines with CR LF; the editor with "\n".
QString ForEditor(const std::string& ansi) {
    QString text = bridge::ToQString(ansi);
    // CR LF is replaced before any lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString Replace(const std::string& ansiTemplate, const QString& value) {
    QString text = bridge::ToQString(ansiTemplate);
    // Only the first "%s" is filled. A template without one comes back unchanged, without the
    // value.
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    if (at >= 0)
        text.replace(at, 2, value);
    return text;
}

QString Lines(const std::vector<std::string>& lines) {
    QString text;
    // Each line is put on a new line with a four-space indent, so {"a", "b"} gives "\n    a\n
    // b", ready to follow a heading.
    for (const std::string& line : lines)
        text += QStringLiteral("\n    ") + QString::fromStdString(line);
    return text;
}

}  // namespace

namespace hirelark::gui {

TCVWizard::TCVWizard(const hirelark::model::LanguageTexts& texts, std::function<std::string()> language,
                     QWidget* parent)
    : QDialog(parent),
      languageTexts_(texts),
      language_(std::move(language)),
      prompts_(std::make_unique<hirelark::gui::DialogCVWizardPrompts>(texts, language_)),
      texts_(hirelark::cv::CVWizardTexts::BuiltIn()) {
    setObjectName(QStringLiteral("CVWizard"));
    setSizeGripEnabled(true);
    resize(720, 560);

    WH = new QWidget(this);
    WH->setObjectName(QStringLiteral("WH"));
    WH->setAutoFillBackground(true);
    WH->setBackgroundRole(QPalette::Base);
    WHCaption = new QLabel(WH);
    WHCaption->setObjectName(QStringLiteral("WHCaption"));
    QFont big = WHCaption->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    WHCaption->setFont(big);
    WHNumber = new QLabel(WH);
    WHNumber->setObjectName(QStringLiteral("WHNumber"));
    auto* header = new QHBoxLayout(WH);
    header->setContentsMargins(12, 10, 12, 10);
    header->addWidget(WHCaption, 1);
    header->addWidget(WHNumber);

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    // Must run before ApplyLanguage, which sets the caption of every label created here.
    BuildPages();

    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    QPalette warning = StatusLabel->palette();
    warning.setColor(QPalette::WindowText, Qt::darkRed);
    StatusLabel->setPalette(warning);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(WH);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 6, 12, 0);
    body->addWidget(Notebook1, 1);
    body->addWidget(StatusLabel);
    layout->addLayout(body, 1);
    // Runs after the vertical layout is installed on the dialog, because it appends the button row
    // to layout().
    BuildButtons();

    connect(Notebook1, &QStackedWidget::currentChanged, this, &TCVWizard::Notebook1PageChanged);
    ApplyLanguage(language_());
    // Fills the header for page 1 and sets the Prior and Next buttons for it.
    Notebook1PageChanged(0);
}

TCVWizard::~TCVWizard() = default;

void TCVWizard::SetPrompts(std::unique_ptr<hirelark::gui::CVWizardPrompts> prompts) {
    // The previous prompts object is destroyed; every later question goes through the new one.
    prompts_ = std::move(prompts);
}

void TCVWizard::BuildPages() {
    // `form` always points at the layout of the most recently created page. kCVFields must
    // therefore list its fields grouped by page in ascending order; otherwise rows land on the
    // latest page.
    QFormLayout* form = nullptr;
    for (int i = 0; i < kCVFieldCount; ++i) {
        const auto& field = kCVFields[i];
        // For example, the first field of page 1 sees count 0 and creates page 1. The following
        // page-1 fields see count 1 and reuse it.
        if (Notebook1->count() < field.page) {
            auto* page = new QWidget(Notebook1);
            page->setObjectName(QString::fromLatin1(kPageNames[field.page - 1]));
            form = new QFormLayout(page);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
            Notebook1->addWidget(page);
        }
        QWidget* parent = Notebook1->widget(field.page - 1);
        auto* label = new QLabel(parent);
        label->setObjectName(
            QString::fromLatin1(field.label.data(), static_cast<qsizetype>(field.label.size())));
        QWidget* control = nullptr;
        if (field.kind == FieldKind::SingleLine) {
            auto* edit = new QLineEdit(parent);
            // The captured index ties each control to its field slot in the session. textEdited
            // fires only for user changes, not for setText.
            connect(edit, &QLineEdit::textEdited, this, [this, i] { FieldEdited(i); });
            control = edit;
        } else {
            auto* edit = new QPlainTextEdit(parent);
            // Tab moves the focus instead of inserting a tab, so keyboard navigation passes
            // through multi-line fields too.
            edit->setTabChangesFocus(true);
            edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // textChanged also fires on setPlainText. This is why FieldEdited ignores calls while
            // loading_ is set.
            connect(edit, &QPlainTextEdit::textChanged, this, [this, i] { FieldEdited(i); });
            control = edit;
        }
        control->setObjectName(
            QString::fromLatin1(field.control.data(), static_cast<qsizetype>(field.control.size())));
        label->setBuddy(control);
        form->addRow(label, control);
        fields_[i] = control;
        labels_[i] = label;
    }
}

void TCVWizard::BuildButtons() {
    auto button = [this](const char* name, QStyle::StandardPixmap icon) {
        // The caption is left empty for ApplyLanguage to set. With auto-default off, Enter in a
        // line edit does not press any of these buttons.
        auto* b = new QPushButton(style()->standardIcon(icon), QString(), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    OpenB = button("OpenB", QStyle::SP_DialogOpenButton);
    SaveB = button("SaveB", QStyle::SP_DialogSaveButton);
    ImportB = button("ImportB", QStyle::SP_ArrowDown);
    ExportB = button("ExportB", QStyle::SP_ArrowUp);
    FormB = button("FormB", QStyle::SP_FileDialogContentsView);
    PriorButton = button("PriorButton", QStyle::SP_ArrowBack);
    NextButton = button("NextButton", QStyle::SP_ArrowForward);
    CloseB = button("CloseB", QStyle::SP_DialogCloseButton);
    OpenB->setShortcut(QKeySequence::Open);
    SaveB->setShortcut(QKeySequence::Save);

    connect(OpenB, &QPushButton::clicked, this, &TCVWizard::OpenBClick);
    connect(SaveB, &QPushButton::clicked, this, &TCVWizard::SaveBClick);
    connect(ImportB, &QPushButton::clicked, this, &TCVWizard::ImportBClick);
    connect(ExportB, &QPushButton::clicked, this, &TCVWizard::ExportBClick);
    connect(FormB, &QPushButton::clicked, this, &TCVWizard::FormBClick);
    connect(PriorButton, &QPushButton::clicked, this, &TCVWizard::PriorButtonClick);
    connect(NextButton, &QPushButton::clicked, this, &TCVWizard::NextButtonClick);
    // Close accepts the dialog without asking about unsaved edits; the values stay in session_.
    connect(CloseB, &QPushButton::clicked, this, &QDialog::accept);

    // Alt+arrows and Ctrl+Tab page through the notebook wherever the focus is.
    const std::pair<QKeySequence, void (TCVWizard::*)()> keys[] = {
        {QKeySequence(Qt::ALT | Qt::Key_Left), &TCVWizard::PriorButtonClick},
        {QKeySequence(Qt::ALT | Qt::Key_Right), &TCVWizard::NextButtonClick},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), &TCVWizard::NextButtonClick},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &TCVWizard::PriorButtonClick},
        {QKeySequence(Qt::CTRL | Qt::Key_Backtab), &TCVWizard::PriorButtonClick},
    };
    // The shortcuts belong to the dialog, so they work whichever child has focus. They still fire
    // when the Prior or Next button is disabled; GoToPage then ignores the out-of-range page.
    for (const auto& [sequence, slot] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        connect(shortcut, &QShortcut::activated, this, slot);
    }

    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 0, 12, 0);
    for (QPushButton* b : {OpenB, SaveB, ImportB, ExportB, FormB})
        row->addWidget(b);
    row->addStretch();
    for (QPushButton* b : {PriorButton, NextButton, CloseB})
        row->addWidget(b);
    // The cast holds because the constructor installed a QVBoxLayout before calling this method.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

// ---- Texts ------------------------------------------------------------------------------------

void TCVWizard::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Only activation events that leave this window active count. Re-reading the texts then shows
    // a language changed elsewhere as soon as the user comes back.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TCVWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

void TCVWizard::FormActivate() {
    ApplyLanguage(language_());
}

void TCVWizard::ApplyLanguage(const std::string& language) {
    // Every label, button caption and the window title are rewritten. The header is redone for the
    // current page, since page captions depend on the language too.
    texts_ = hirelark::cv::CVWizardTexts::For(languageTexts_, language);
    auto q = [](const std::string& ansi) { return bridge::ToQString(ansi); };
    for (int i = 0; i < kCVFieldCount; ++i)
        labels_[i]->setText(q(texts_.LabelCaption(i)));
    PriorButton->setText(q(texts_.priorButton));
    NextButton->setText(q(texts_.nextButton));
    OpenB->setText(q(texts_.openButton));
    OpenB->setToolTip(q(texts_.openHint));
    SaveB->setText(q(texts_.saveButton));
    SaveB->setToolTip(q(texts_.saveHint));
    FormB->setText(q(texts_.documentButton));
    FormB->setToolTip(q(texts_.documentHint));
    ImportB->setText(q(texts_.importButton));
    ExportB->setText(q(texts_.exportButton));
    CloseB->setText(q(texts_.closeButton));
    setWindowTitle(q(texts_.formCaption));
    Notebook1PageChanged(Notebook1->currentIndex());
}

QString TCVWizard::ErrorCaption() const {
    // The caption comes from the main window's text set, in the language language_() gives at the
    // time of the call.
    return bridge::ToQString(
        languageTexts_.Text(hirelark::model::text_ids::kMainWindowErrorBoxCaption, language_()));
}

// ---- Pages ------------------------------------------------------------------------------------

int TCVWizard::CurrentPage() const {
    // The notebook index is 0-based and pages are 1-based, so index 0 is page 1.
    return Notebook1->currentIndex() + 1;
}

void TCVWizard::GoToPage(int page) {
    // Out-of-range requests do nothing, so Prior on page 1 or Next on the last page leaves the
    // page as it is.
    if (page >= 1 && page <= kCVPageCount)
        Notebook1->setCurrentIndex(page - 1);
}

void TCVWizard::PriorButtonClick() {
    GoToPage(CurrentPage() - 1);
}

void TCVWizard::NextButtonClick() {
    GoToPage(CurrentPage() + 1);
}

void TCVWizard::Notebook1PageChanged(int index) {
    const int page = index + 1;
    WHCaption->setText(bridge::ToQString(texts_.PageCaption(page)));
    // Index 0 gives page 1, the header "1 / kCVPageCount" and a disabled Prior button. The last
    // index disables Next.
    WHNumber->setText(QStringLiteral("%1 / %2").arg(page).arg(kCVPageCount));
    PriorButton->setEnabled(page > 1);
    NextButton->setEnabled(page < kCVPageCount);
}

// ---- Fields -----------------------------------------------------------------------------------

void TCVWizard::LoadControls() {
    // While set, signals emitted by the writes below do not reach the session, so loading does not
    // mark the CV as modified.
    loading_ = true;
    for (int i = 0; i < kCVFieldCount; ++i) {
        // at(i) throws if Data() holds fewer than kCVFieldCount values.
        const std::string& value = session_.Data().at(i);
        if (auto* line = qobject_cast<QLineEdit*>(fields_[i]))
            line->setText(bridge::ToQString(value));
        else
            static_cast<QPlainTextEdit*>(fields_[i])->setPlainText(ForEditor(value));
    }
    loading_ = false;
    // The values were replaced, so an earlier refusal message no longer applies.
    StatusLabel->clear();
}

void TCVWizard::FieldEdited(int index) {
    if (loading_)
        return;
    // Exactly one cast succeeds, because BuildPages creates only these two control kinds.
    auto* line = qobject_cast<QLineEdit*>(fields_[index]);
    auto* plain = qobject_cast<QPlainTextEdit*>(fields_[index]);
    QString text = line != nullptr ? line->text() : plain->toPlainText();
    if (plain != nullptr)
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // A character the CV's Windows-1250 text cannot hold is refused where it is typed or pasted, as
    // in every other dialog: the control goes back to the stored value, the refusal shows at the
    // field, and the status line says in the wizard's language which character it was.
    if (std::optional<std::string> ansi = TakeTyped(fields_[index], text)) {
        // An accepted value goes to the session and clears any earlier refusal message.
        session_.SetField(index, std::move(*ansi));
        StatusLabel->clear();
        return;
    }
    std::string unused;
    QString refused;
    // The conversion is repeated only to get the refused character's name for the message; the
    // converted text is discarded.
    bridge::ToAnsi(text, unused, &refused);
    if (line != nullptr)
        PutBack(line, bridge::ToQString(session_.Data().at(index)));
    else
        PutBack(plain, ForEditor(session_.Data().at(index)));
    StatusLabel->setText(Replace(texts_.refusedCharacter, refused));
}

// ---- Files ------------------------------------------------------------------------------------

bool TCVWizard::ConfirmDiscard() {
    // Nothing is asked when the session holds no unsaved edits.
    if (!session_.Modified())
        return true;
    switch (prompts_->AskUnsaved(this, bridge::ToQString(texts_.formCaption),
                                 bridge::ToQString(texts_.unsavedQuestion))) {
        case hirelark::gui::CVWizardPrompts::Unsaved::Save:
            // Save runs the full save, with its password prompt and file dialog. A cancelled or
            // failed save returns false, so the caller stops.
            return SaveBClick();
        case hirelark::gui::CVWizardPrompts::Unsaved::Discard:
            return true;
        case hirelark::gui::CVWizardPrompts::Unsaved::Cancel:
            break;
    }
    return false;
}

void TCVWizard::OpenBClick() {
    if (!ConfirmDiscard())
        return;
    const QString path =
        prompts_->OpenFileName(this, QString::fromStdString(texts_.QtFileFilter(texts_.fileFilter)));
    if (path.isEmpty())
        return;
    // encodeName gives the path in local 8-bit file-name bytes, the form the session takes as
    // std::string.
    const std::string file = QFile::encodeName(path).toStdString();
    // A wrong password shows the engine's message and asks again; Cancel ends it with nothing changed.
    for (;;) {
        // This is reset on each attempt. It becomes non-empty only when the typed password
        // contains a character the code page lacks.
        QString refusedPassword;
        try {
            // The callback returns false when the user cancels the prompt or the password cannot
            // be converted. Otherwise it returns true with `password` filled.
            session_.Open(file, [&](std::string& password) {
                const auto entries = prompts_->AskPassword(this, false);
                if (!entries)
                    return false;
                QString refused;
                if (!bridge::ToAnsi(entries->password, password, &refused))
                    refusedPassword = refused;
                return refusedPassword.isEmpty();
            });
            // Reached only when Open did not throw, so the controls show the newly opened CV.
            LoadControls();
            return;
        } catch (const CVFileError& e) {
            // A PasswordRefused error with no refused character is the Cancel case: it ends
            // quietly with nothing changed.
            if (e.kind() == CVFileError::Kind::PasswordRefused && refusedPassword.isEmpty())
                return;
            // A refused character gets the wizard's own message; any other error shows the
            // engine's text.
            const QString message = refusedPassword.isEmpty()
                                        ? QString::fromStdString(e.what())
                                        : Replace(texts_.refusedCharacter, refusedPassword);
            prompts_->Error(this, ErrorCaption(), message);
            // After the message, a wrong password or a refused character loops back to ask again;
            // any other error ends the open.
            if (e.kind() != CVFileError::Kind::WrongPassword && refusedPassword.isEmpty())
                return;
        }
    }
}

bool TCVWizard::SaveBClick() {
    // With confirm true the prompt asks twice. Cancel returns false and no file dialog appears.
    auto entries = prompts_->AskPassword(this, true);
    if (!entries)
        return false;
    // A mismatch stops before the file dialog and before any conversion.
    if (entries->password != entries->confirmation) {
        prompts_->Error(this, bridge::ToQString(texts_.passwordsDifferCaption),
                        bridge::ToQString(texts_.passwordsDiffer));
        return false;
    }
    std::string password;
    QString refused;
    // On failure `password` is still empty, since ToAnsi assigns only on success.
    if (!bridge::ToAnsi(entries->password, password, &refused)) {
        prompts_->Error(this, ErrorCaption(), Replace(texts_.refusedCharacter, refused));
        return false;
    }
    // The entered strings are dropped as soon as the converted password is held, before the file
    // dialog opens.
    entries.reset();
    const QString path = prompts_->SaveFileName(
        this, QString::fromStdString(texts_.QtFileFilter(texts_.fileFilter)), QStringLiteral("mcv"));
    bool saved = false;
    if (!path.isEmpty()) {
        try {
            session_.Save(QFile::encodeName(path).toStdString(), password);
            saved = true;
        } catch (const CVFileError& e) {
            prompts_->Error(this, ErrorCaption(), QString::fromStdString(e.what()));
        }
    }
    // Every path that holds a converted password reaches this line, whether the save succeeded,
    // failed or was cancelled at the file dialog. The bytes are overwritten with zeros before the
    // string goes out of scope.
    password.assign(password.size(), '\0');
    return saved;
}

void TCVWizard::ImportBClick() {
    if (!ConfirmDiscard())
        return;
    const QString path =
        prompts_->OpenFileName(this, QString::fromStdString(texts_.QtFileFilter(texts_.jsonFilter)));
    if (path.isEmpty())
        return;
    QFile file(path);
    // A file that cannot be read is reported with Qt's error string, and the session is left
    // unchanged.
    if (!file.open(QIODevice::ReadOnly)) {
        prompts_->Error(this, ErrorCaption(), path + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QByteArray json = file.readAll();
    try {
        // The whole file's bytes and its encoded path go to the session. The result lists the
        // entries merged into the CV and those kept out.
        const hirelark::cv::ResumeImport imported =
            session_.Import(std::string_view(json.constData(), static_cast<size_t>(json.size())),
                            QFile::encodeName(path).toStdString());
        LoadControls();
        // The summary names the file, then adds the merged and kept-out lists under their
        // headings, each only when it is non-empty.
        QString summary = Replace(texts_.importedFrom, path);
        if (!imported.merged.empty())
            summary +=
                QStringLiteral("\n\n") + bridge::ToQString(texts_.mergedHeading) + Lines(imported.merged);
        if (!imported.keptOut.empty())
            summary +=
                QStringLiteral("\n\n") + bridge::ToQString(texts_.keptOutHeading) + Lines(imported.keptOut);
        prompts_->Information(this, bridge::ToQString(texts_.formCaption), summary);
    } catch (const hirelark::cv::ResumeError& e) {
        prompts_->Error(this, ErrorCaption(), QString::fromStdString(e.what()));
    }
}

void TCVWizard::ExportBClick() {
    const QString path = prompts_->SaveFileName(
        this, QString::fromStdString(texts_.QtFileFilter(texts_.jsonFilter)), QStringLiteral("json"));
    if (path.isEmpty())
        return;
    try {
        // Export may throw ResumeError before any file is touched.
        const std::string json = session_.Export();
        // A CV is personal data: the file is its owner's only, and replaced in one step.
        QSaveFile out(path);
        // The steps run in order and stop at the first failure. If commit is never reached,
        // QSaveFile drops its temporary file and any existing file at `path` keeps its old
        // contents.
        if (!out.open(QIODevice::WriteOnly) ||
            !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            out.write(json.data(), static_cast<qint64>(json.size())) != static_cast<qint64>(json.size()) ||
            !out.commit()) {
            prompts_->Error(this, ErrorCaption(), path + QStringLiteral(": ") + out.errorString());
        }
    } catch (const hirelark::cv::ResumeError& e) {
        prompts_->Error(this, ErrorCaption(), QString::fromStdString(e.what()));
    }
}

}  // namespace hirelark::gui
