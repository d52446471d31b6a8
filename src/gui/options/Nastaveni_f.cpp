/*
 * Runs the modal options dialog, with three tab pages: the common-parameter page, the submission
 * page and the settings page. Each control writes into model::Options, historyFile_ or pacing_ as
 * soon as it changes; populating_ stays set while ShowOptions copies the model into the controls,
 * so those copies never write back. Every showing reloads the settings from QSettings and keeps a
 * snapshot of the options, history file, pacing and common-parameter rows. done() either restores
 * that snapshot or saves everything to QSettings and the keyring. Captions come from the language
 * texts or the built-in table. The language choice, database translation, agency unchecking and
 * "Set values" act outside the dialog, through signals or through calls on the agency database.
 */
#include "gui/options/Nastaveni_f.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <initializer_list>

#include "agencydb/AgencyDatabase.h"
#include "agencydb/CommonValues.h"
#include "gui/common/StoredTextInput.h"
#include "gui/options/CommonParametersPage.h"
#include "options/UncheckAgencies.h"
#include "submit/HistorySettings.h"
#include "submit/HistoryStore.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace ids = model::text_ids;

namespace {

// Upper bound of the SimSub spin box, whose lower bound is 1.
constexpr int kMaxSimultaneousSubmissions = 64;
// Shown beside ReplyTo until the text database gives the label a text.
constexpr const char* kConfirmationLabelText = "Confirmation to : ";

// The multi-line texts of the model separate lines by CR LF; the editors by LF.
QString LinesToShown(std::string_view stored) {
    // Only CR LF pairs become LF, so "a\r\nb" shows as "a\nb" and a lone CR is left as it is.
    QString text = texts::FromStored(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString ShownToLines(QString text) {
    // Collapsing CR LF first keeps the second replace from turning an existing pair into "\r\r\n":
    // "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

// A file-dialog filter in the stored form ("description|mask|description|mask") as a Qt name-filter
// list. "*.*" means every file, also those without an extension.
QString FilterToQt(const QString& stored) {
    // Parts are taken in description/mask pairs, so "Texts|*.txt;*.log|All|*.*" gives "Texts
    // (*.txt *.log);;All (*)". A trailing description without a mask is dropped, and an empty
    // string gives no pair and so an empty filter.
    const QStringList parts = stored.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Empty masks such as the one in "*.txt;;*.doc" are skipped.
        QStringList masks = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& mask : masks) {
            mask = mask.trimmed();
            if (mask == QStringLiteral("*.*")) {
                mask = QStringLiteral("*");
            }
        }
        filters << parts[i].trimmed() + QStringLiteral(" (") + masks.join(u' ') + u')';
    }
    return filters.isEmpty() ? QString() : filters.join(QStringLiteral(";;"));
}

// The object names set by these helpers let HonourRequestedPage find a control by name through
// findChild.
QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QLabel* NewLabel(QWidget* parent, const char* name, QWidget* buddy = nullptr) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    if (buddy != nullptr) {
        label->setBuddy(buddy);
    }
    return label;
}

QCheckBox* NewCheck(QWidget* parent, const char* name) {
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QGroupBox* NewGroup(QWidget* parent, const char* name) {
    auto* box = new QGroupBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

// The order matters: the controls must exist before they are connected, and they must be connected
// and captioned before loadSettings fills them.
TNastaveni::TNastaveni(model::Options& options, QSettings& settings, QWidget* parent,
                       SystemSettingsSource systemSource)
    : QDialog(parent), options_(options), settings_(settings), systemSource_(std::move(systemSource)) {
    setObjectName(QStringLiteral("Nastaveni"));
    setModal(true);
    // An empty source becomes a reader of the process environment. A later setSystemSettingsSource
    // may still make it empty, and loadSettings then uses default SystemSettings.
    if (!systemSource_) {
        systemSource_ = [] { return model::ReadSystemSettings(QProcessEnvironment::systemEnvironment()); };
    }
    // Default reporter: a warning box titled like the dialog. An empty reporter set later makes
    // ReportProblem silent.
    problemReporter_ = [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); };
    // Must exist before loadSettings, which dereferences it.
    keyring_ = std::make_unique<model::PasswordKeyring>(settings_);
    // FormCreate: the controls, their texts (the two way labels among them), then LoadSettings.
    BuildControls();
    ConnectControls();
    applyDialogLanguage();
    loadSettings();
}

TNastaveni::~TNastaveni() = default;

// ---- Building ------------------------------------------------------------------------------------

void TNastaveni::BuildControls() {
    // Its text is set to the window title in applyDialogLanguage.
    RxGradientCaption1 = NewLabel(this, "RxGradientCaption1");
    RxGradientCaption1->setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-weight: bold; padding: 4px 8px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #0a246a, stop:1 #a6caf0); }"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Tab order 0 common parameters, 1 submission, 2 settings; applyDialogLanguage captions the
    // tabs by these indices.
    commonPage_ = new TCommonParametersPage(commonParameters_, PageControl1);
    PageControl1->addTab(commonPage_, QString());
    PageControl1->addTab(BuildSubmitPage(), QString());
    PageControl1->addTab(BuildSettingPage(), QString());

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Kept so that applyDialogLanguage can recaption the standard buttons.
    OkButton = buttons->button(QDialogButtonBox::Ok);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // accept and reject both end in the done() override, which saves or discards.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RxGradientCaption1);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(buttons);
    resize(600, 520);
}

QWidget* TNastaveni::BuildSubmitPage() {
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    QWidget* page = TabSheet2;

    // The preferred way, the number of simultaneous submissions and the report.
    RadioGroup1 = NewGroup(page, "RadioGroup1");
    // Button ids are the SubmitWay values cast to int; the idToggled handler maps the id back to a
    // SubmitWay.
    radioGroup1Buttons = new QButtonGroup(this);
    radioFormWay = new QRadioButton(RadioGroup1);
    radioFormWay->setObjectName(QStringLiteral("RadioGroup1Item0"));
    radioMailWay = new QRadioButton(RadioGroup1);
    radioMailWay->setObjectName(QStringLiteral("RadioGroup1Item1"));
    radioGroup1Buttons->addButton(radioFormWay, static_cast<int>(model::SubmitWay::WebForm));
    radioGroup1Buttons->addButton(radioMailWay, static_cast<int>(model::SubmitWay::Email));
    auto* ways = new QHBoxLayout(RadioGroup1);
    ways->addWidget(radioFormWay);
    ways->addWidget(radioMailWay);

    SimSub = new QSpinBox(page);
    SimSub->setObjectName(QStringLiteral("SimSub"));
    // QSpinBox clamps a stored value outside 1..64 when showing it; that clamping does not reach
    // the model, because populating_ is set while it happens.
    SimSub->setRange(1, kMaxSimultaneousSubmissions);
    Label5 = NewLabel(page, "Label5", SimSub);
    CheckBox1 = NewCheck(page, "CheckBox1");
    ReportName = NewEdit(page, "ReportName");
    R = NewLabel(page, "R", ReportName);
    CheckBox3 = NewCheck(page, "CheckBox3");
    CheckBox2 = NewCheck(page, "CheckBox2");
    // Enabled only afterwards, by ShowOptions and CheckBox1Click, from the model's
    // includeParametersEnabled and includeAnswersEnabled.
    CheckBox3->setEnabled(false);
    CheckBox2->setEnabled(false);

    auto* report = new QGridLayout;
    report->addWidget(Label5, 0, 0);
    report->addWidget(SimSub, 0, 1, Qt::AlignLeft);
    report->addWidget(CheckBox1, 1, 0, 1, 2);
    report->addWidget(R, 2, 0);
    report->addWidget(ReportName, 2, 1);
    report->addWidget(CheckBox3, 3, 0, 1, 2);
    report->addWidget(CheckBox2, 4, 0, 1, 2);

    // The CV e-mail: CV file, message, subject, signature, confirmation address.
    FileDialog = NewEdit(page, "FileDialog");
    FileDialogButton = new QToolButton(page);
    FileDialogButton->setObjectName(QStringLiteral("FileDialogButton"));
    FileDialogButton->setText(QStringLiteral("..."));
    Label8 = NewLabel(page, "Label8", FileDialog);
    auto* cvFile = new QHBoxLayout;
    cvFile->addWidget(Label8);
    cvFile->addWidget(FileDialog, 1);
    cvFile->addWidget(FileDialogButton);

    GroupBox3 = NewGroup(page, "GroupBox3");
    Message = new QPlainTextEdit(GroupBox3);
    Message->setObjectName(QStringLiteral("Message"));
    Subject = NewEdit(GroupBox3, "Subject");
    Label9 = NewLabel(GroupBox3, "Label9", Subject);
    SubmitName = NewEdit(GroupBox3, "SubmitName");
    Label10 = NewLabel(GroupBox3, "Label10", SubmitName);
    ReplyTo = NewEdit(GroupBox3, "ReplyTo");
    ConfirmationLabel = NewLabel(GroupBox3, "ConfirmationLabel", ReplyTo);
    ConfirmationLabel->setText(QString::fromLatin1(kConfirmationLabelText));
    auto* letter = new QGridLayout(GroupBox3);
    letter->addWidget(Label9, 0, 0);
    letter->addWidget(Subject, 0, 1);
    letter->addWidget(Message, 1, 0, 1, 2);
    letter->addWidget(Label10, 2, 0);
    letter->addWidget(SubmitName, 2, 1);
    letter->addWidget(ConfirmationLabel, 3, 0);
    letter->addWidget(ReplyTo, 3, 1);

    // Further attachments.
    GroupBox4 = NewGroup(page, "GroupBox4");
    Tree = new QListWidget(GroupBox4);
    Tree->setObjectName(QStringLiteral("Tree"));
    // Rows of Tree must stay in step with options_.attachments, since removeSelectedAttachment
    // erases the attachment at the current row index.
    Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    SpeedButton2 = new QToolButton(GroupBox4);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("+"));
    SpeedButton3 = new QToolButton(GroupBox4);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setText(QStringLiteral("-"));
    auto* attachmentButtons = new QVBoxLayout;
    attachmentButtons->addWidget(SpeedButton2);
    attachmentButtons->addWidget(SpeedButton3);
    attachmentButtons->addStretch(1);
    auto* attachments = new QHBoxLayout(GroupBox4);
    attachments->addWidget(Tree, 1);
    attachments->addLayout(attachmentButtons);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(RadioGroup1);
    left->addLayout(report);
    left->addStretch(1);
    top->addLayout(left, 1);
    top->addWidget(GroupBox4, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addLayout(cvFile);
    layout->addWidget(GroupBox3, 1);
    return page;
}

QWidget* TNastaveni::BuildSettingPage() {
    TabSheet3 = new QWidget(PageControl1);
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    QWidget* page = TabSheet3;

    // Network: the web-form settings (proxy) and the e-mail settings.
    GroupBox1 = NewGroup(page, "GroupBox1");
    PageControl2 = new QTabWidget(GroupBox1);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    TabSheet4 = new QWidget(PageControl2);
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    Edit6 = NewEdit(TabSheet4, "Edit6");
    Edit7 = NewEdit(TabSheet4, "Edit7");
    Edit4 = NewEdit(TabSheet4, "Edit4");
    Edit5 = NewEdit(TabSheet4, "Edit5");
    // Both password fields (Edit5 here, Password below) hide their characters.
    Edit5->setEchoMode(QLineEdit::Password);
    Label3 = NewLabel(TabSheet4, "Label3", Edit6);
    Label4 = NewLabel(TabSheet4, "Label4", Edit7);
    Label1 = NewLabel(TabSheet4, "Label1", Edit4);
    Label2 = NewLabel(TabSheet4, "Label2", Edit5);
    auto* proxy = new QFormLayout(TabSheet4);
    proxy->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    proxy->addRow(Label3, Edit6);
    proxy->addRow(Label4, Edit7);
    proxy->addRow(Label1, Edit4);
    proxy->addRow(Label2, Edit5);

    TabSheet5 = new QWidget(PageControl2);
    TabSheet5->setObjectName(QStringLiteral("TabSheet5"));
    Edit1 = NewEdit(TabSheet5, "Edit1");
    Edit2 = NewEdit(TabSheet5, "Edit2");
    Username = NewEdit(TabSheet5, "Username");
    Password = NewEdit(TabSheet5, "Password");
    Password->setEchoMode(QLineEdit::Password);
    Label12 = NewLabel(TabSheet5, "Label12", Edit1);
    Label13 = NewLabel(TabSheet5, "Label13", Edit2);
    Label14 = NewLabel(TabSheet5, "Label14", Username);
    Label15 = NewLabel(TabSheet5, "Label15", Password);
    auto* mail = new QFormLayout(TabSheet5);
    mail->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    mail->addRow(Label12, Edit1);
    mail->addRow(Label13, Edit2);
    mail->addRow(Label14, Username);
    mail->addRow(Label15, Password);
    // Sits in a row with no label; its text comes from ShowPasswordPlace.
    PasswordPlaceLabel = NewLabel(TabSheet5, "PasswordPlaceLabel");
    PasswordPlaceLabel->setWordWrap(true);
    mail->addRow(QString(), PasswordPlaceLabel);

    // Tab 0 is the web-form page and tab 1 the e-mail page; applyDialogLanguage captions them with
    // the two way texts.
    PageControl2->addTab(TabSheet4, QString());
    PageControl2->addTab(TabSheet5, QString());
    auto* network = new QVBoxLayout(GroupBox1);
    network->addWidget(PageControl2);

    // Languages.
    GroupBox2 = NewGroup(page, "GroupBox2");
    PLC = new QComboBox(GroupBox2);
    PLC->setObjectName(QStringLiteral("PLC"));
    RLC = new QComboBox(GroupBox2);
    RLC->setObjectName(QStringLiteral("RLC"));
    Label6 = NewLabel(GroupBox2, "Label6", PLC);
    Label7 = NewLabel(GroupBox2, "Label7", RLC);
    Button1 = new QPushButton(GroupBox2);
    Button1->setObjectName(QStringLiteral("Button1"));
    TranslateCB = NewCheck(GroupBox2, "TranslateCB");
    auto* languages = new QGridLayout(GroupBox2);
    languages->addWidget(Label6, 0, 0);
    languages->addWidget(PLC, 0, 1);
    languages->addWidget(Label7, 1, 0);
    languages->addWidget(RLC, 1, 1);
    languages->addWidget(TranslateCB, 2, 0, 1, 2);
    languages->addWidget(Button1, 3, 1, Qt::AlignRight);

    // The main window's display switches.
    GroupBox5 = NewGroup(page, "GroupBox5");
    HideForm = NewCheck(GroupBox5, "HideForm");
    HOS = NewCheck(GroupBox5, "HOS");
    MLTP = NewCheck(GroupBox5, "MLTP");
    DRCVF = NewCheck(GroupBox5, "DRCVF");
    auto* display = new QVBoxLayout(GroupBox5);
    display->addWidget(HideForm);
    display->addWidget(HOS);
    display->addWidget(MLTP);
    display->addWidget(DRCVF);
    display->addStretch(1);

    // Where the history of what was sent is kept, and how politely the agencies' servers are paced.
    GroupBox6 = NewGroup(page, "GroupBox6");
    HistoryFile = NewEdit(GroupBox6, "HistoryFile");
    // An empty field means the default history file, whose path the placeholder shows.
    HistoryFile->setPlaceholderText(submit::HistoryStore::DefaultPath());
    HistoryFileButton = new QToolButton(GroupBox6);
    HistoryFileButton->setObjectName(QStringLiteral("HistoryFileButton"));
    HistoryFileButton->setText(QStringLiteral("..."));
    HistoryFileLabel = NewLabel(GroupBox6, "HistoryFileLabel", HistoryFile);
    PacingEnabled = NewCheck(GroupBox6, "PacingEnabled");
    PerHost = new QSpinBox(GroupBox6);
    PerHost->setObjectName(QStringLiteral("PerHost"));
    // The ranges come from the submit limits, so a loaded value outside them is shown clamped.
    PerHost->setRange(submit::kMinPerHost, submit::kMaxPerHost);
    HostGapMs = new QSpinBox(GroupBox6);
    HostGapMs->setObjectName(QStringLiteral("HostGapMs"));
    HostGapMs->setRange(submit::kMinHostGapMs, submit::kMaxHostGapMs);
    HostGapMs->setSingleStep(100);
    HostGapMs->setSuffix(QStringLiteral(" ms"));
    MailsPerMinute = new QSpinBox(GroupBox6);
    MailsPerMinute->setObjectName(QStringLiteral("MailsPerMinute"));
    MailsPerMinute->setRange(submit::kMinMailsPerMinute, submit::kMaxMailsPerMinute);
    PerHostLabel = NewLabel(GroupBox6, "PerHostLabel", PerHost);
    HostGapLabel = NewLabel(GroupBox6, "HostGapLabel", HostGapMs);
    MailsPerMinuteLabel = NewLabel(GroupBox6, "MailsPerMinuteLabel", MailsPerMinute);
    auto* historyFile = new QHBoxLayout;
    historyFile->addWidget(HistoryFile, 1);
    historyFile->addWidget(HistoryFileButton);
    auto* pacing = new QGridLayout(GroupBox6);
    pacing->addWidget(HistoryFileLabel, 0, 0);
    pacing->addLayout(historyFile, 0, 1);
    pacing->addWidget(PacingEnabled, 1, 0, 1, 2);
    pacing->addWidget(PerHostLabel, 2, 0);
    pacing->addWidget(PerHost, 2, 1, Qt::AlignLeft);
    pacing->addWidget(HostGapLabel, 3, 0);
    pacing->addWidget(HostGapMs, 3, 1, Qt::AlignLeft);
    pacing->addWidget(MailsPerMinuteLabel, 4, 0);
    pacing->addWidget(MailsPerMinute, 4, 1, Qt::AlignLeft);
    pacing->setColumnStretch(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(GroupBox2, 1);
    bottom->addWidget(GroupBox5, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(GroupBox1);
    layout->addLayout(bottom);
    layout->addWidget(GroupBox6);
    layout->addStretch(1);
    return page;
}

void TNastaveni::ConnectControls() {
    // Every control writes into the model at once (not while the model is being shown).
    // A text Windows-1250 cannot hold is refused: the field shows the stored text again.
    auto bindText = [this](QLineEdit* edit, std::string model::Options::*member) {
        connect(edit, &QLineEdit::textChanged, this, [this, edit, member](const QString& text) {
            if (populating_) {
                return;
            }
            // Only a text that converts to the stored form replaces the member.
            if (const auto stored = TakeTyped(edit, text)) {
                options_.*member = *stored;
            } else {
                // On refusal the model keeps its old text and the field is set back to it.
                PutBack(edit, texts::FromStored(options_.*member));
            }
        });
    };
    // CheckBox1 and MLTP are not bound here: their changes take extra steps, connected further
    // down.
    auto bindCheck = [this](QCheckBox* box, bool model::Options::*member) {
        connect(box, &QCheckBox::toggled, this, [this, member](bool checked) {
            if (!populating_) {
                options_.*member = checked;
            }
        });
    };
    bindText(ReportName, &model::Options::reportName);
    bindText(FileDialog, &model::Options::cvFile);
    bindText(Subject, &model::Options::subject);
    bindText(SubmitName, &model::Options::submitName);
    bindText(ReplyTo, &model::Options::replyTo);
    bindText(Edit6, &model::Options::proxyHost);
    bindText(Edit7, &model::Options::proxyPort);
    bindText(Edit4, &model::Options::proxyUser);
    bindText(Edit5, &model::Options::proxyPassword);
    bindText(Edit1, &model::Options::email);
    bindText(Edit2, &model::Options::smtpServer);
    bindText(Username, &model::Options::userName);
    bindText(Password, &model::Options::password);
    bindCheck(CheckBox3, &model::Options::includeParameters);
    bindCheck(CheckBox2, &model::Options::includeAnswers);
    bindCheck(TranslateCB, &model::Options::translateOnLanguageChange);
    bindCheck(HideForm, &model::Options::hideForm);
    bindCheck(HOS, &model::Options::hideOtherSettings);
    bindCheck(DRCVF, &model::Options::allowMissingCvFile);

    // idToggled fires for the button being unchecked as well, so only the checked one sets
    // preferredWay.
    connect(radioGroup1Buttons, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!populating_ && checked) {
            options_.preferredWay = id == static_cast<int>(model::SubmitWay::Email)
                                        ? model::SubmitWay::Email
                                        : model::SubmitWay::WebForm;
        }
    });
    connect(SimSub, &QSpinBox::valueChanged, this, [this](int value) {
        if (!populating_) {
            options_.simultaneousSubmissions = value;
        }
    });
    connect(HistoryFile, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!populating_) {
            // Trimmed, so a field of spaces only becomes empty and stands for the default file.
            historyFile_ = text.trimmed();
        }
    });
    connect(PacingEnabled, &QCheckBox::toggled, this, [this](bool checked) {
        if (!populating_) {
            pacing_.enabled = checked;
            // The pacing labels and spin boxes follow the check box at once.
            ShowPacingEnabled();
        }
    });
    auto bindPacing = [this](QSpinBox* box, int submit::PacingSettings::*member) {
        connect(box, &QSpinBox::valueChanged, this, [this, member](int value) {
            if (!populating_) {
                pacing_.*member = value;
            }
        });
    };
    bindPacing(PerHost, &submit::PacingSettings::perHost);
    bindPacing(HostGapMs, &submit::PacingSettings::hostGapMs);
    bindPacing(MailsPerMinute, &submit::PacingSettings::mailsPerMinute);
    connect(Message, &QPlainTextEdit::textChanged, this, [this] {
        if (!populating_) {
            // The editor's LF lines are turned back into CR LF before conversion, so the model
            // always holds CR LF.
            if (const auto stored = TakeTyped(Message, ShownToLines(Message->toPlainText()))) {
                options_.message = *stored;
            } else {
                PutBack(Message, LinesToShown(options_.message));
            }
        }
    });

    // clicked, unlike toggled, fires only for the user's click, so ShowOptions' setChecked never
    // runs CheckBox1Click.
    connect(CheckBox1, &QCheckBox::clicked, this, &TNastaveni::CheckBox1Click);
    // Muted while populating; loadSettings calls MLTPClick itself after filling the controls.
    connect(MLTP, &QCheckBox::toggled, this, [this](bool checked) {
        if (!populating_) {
            MLTPClick(checked);
        }
    });
    // Only what the user types: loading the settings must never uncheck agencies.
    connect(SubmitName, &QLineEdit::textEdited, this, &TNastaveni::SubmitNameChange);
    connect(Subject, &QLineEdit::textEdited, this, &TNastaveni::SubmitNameChange);

    connect(FileDialogButton, &QToolButton::clicked, this, &TNastaveni::FileDialogBrowse);
    connect(HistoryFileButton, &QToolButton::clicked, this, &TNastaveni::HistoryFileBrowse);
    connect(SpeedButton2, &QToolButton::clicked, this, &TNastaveni::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &TNastaveni::removeSelectedAttachment);

    // activated fires only for the user's choice, not for the setCurrentIndex in
    // fillLanguageCombos.
    connect(PLC, &QComboBox::activated, this, &TNastaveni::PLCChange);
    connect(RLC, &QComboBox::activated, this, &TNastaveni::RLCChange);
    connect(Button1, &QPushButton::clicked, this, &TNastaveni::Button1Click);

    // The page ends any cell editing before emitting, and applyCommonValues ends it again before
    // it reads the list.
    connect(commonPage_, &TCommonParametersPage::setValuesClicked, this, &TNastaveni::applyCommonValues);
}

// ---- Context -----------------------------------------------------------------------------------------

void TNastaveni::setLanguageTexts(const model::LanguageTexts* texts) {
    // A null pointer makes Text() fall back to the built-in texts.
    texts_ = texts;
    applyDialogLanguage();
}

// The combos are refilled because ReadLanguageList names the languages in the program language.
void TNastaveni::setProgramLanguage(const std::string& code) {
    programLanguage_ = code;
    applyDialogLanguage();
    fillLanguageCombos();
}

// Only the report combo's selection depends on this code; the full refill also resets the program
// combo.
void TNastaveni::setReportLanguage(const std::string& code) {
    reportLanguage_ = code;
    fillLanguageCombos();
}

void TNastaveni::setDatabase(model::AgencyDatabase* database) {
    database_ = database;
    // A new database may report a language-list problem again.
    languageListProblemShown_ = false;
    fillLanguageCombos();
}

void TNastaveni::setSystemSettingsSource(SystemSettingsSource source) {
    systemSource_ = std::move(source);
}

void TNastaveni::setProblemReporter(ProblemReporter reporter) {
    problemReporter_ = std::move(reporter);
}

// Names are object names of tabs and of a control; they are applied at every showing until
// clearRequestedPage empties them.
void TNastaveni::setRequestedPage(std::string_view page, std::string_view networkPage,
                                  std::string_view control) {
    requestedPage_ = page;
    requestedNetworkPage_ = networkPage;
    focusControl_ = control;
}

void TNastaveni::clearRequestedPage() {
    requestedPage_.clear();
    requestedNetworkPage_.clear();
    focusControl_.clear();
}

bool TNastaveni::DatabaseOpen() const {
    return database_ != nullptr && database_->IsOpen();
}

void TNastaveni::ReportProblem(const QString& message) {
    if (problemReporter_) {
        problemReporter_(message);
    }
}

QString TNastaveni::Text(std::string_view id) const {
    if (texts_ != nullptr) {
        // With language texts present, their lookup for programLanguage_ is used even when it
        // returns nothing.
        return texts::FromStored(texts_->Text(id, programLanguage_));
    }
    const model::LanguageTextEntry* entry = model::FindBuiltInText(id);
    // An id missing from the built-in table gives an empty caption.
    return entry != nullptr ? texts::FromStored(entry->defaultText) : QString();
}

// ---- Showing and closing -----------------------------------------------------------------------------

void TNastaveni::showEvent(QShowEvent* event) {
    // FormShow, then FormActivate.
    if (DatabaseOpen()) {
        // With the database closed the combos keep their contents, since fillLanguageCombos would
        // empty them.
        fillLanguageCombos();
    }
    applyDialogLanguage();
    // Reloading overwrites options_ with what QSettings holds, so each opening starts from the
    // saved state.
    loadSettings();
    // What Cancel goes back to.
    shownOptions_ = options_;
    shownHistoryFile_ = historyFile_;
    shownPacing_ = pacing_;
    shownCommonRows_.clear();
    for (int row = 0; row < commonParameters_.Count(); ++row) {
        // The rows are copied, so later edits of the list cannot alter the snapshot.
        shownCommonRows_.push_back(commonParameters_.Row(row));
    }
    // An empty result hides what the last "Set values" reported.
    commonPage_->SetResult({});
    QDialog::showEvent(event);
    // Runs after the base class has shown the dialog, so the tab choice and focus apply to the
    // visible window.
    HonourRequestedPage();
}

void TNastaveni::HonourRequestedPage() {
    // An empty or unknown name leaves the current tab unchanged.
    auto activate = [](QTabWidget* pages, const std::string& name) {
        if (name.empty()) {
            return;
        }
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->objectName() == QString::fromStdString(name)) {
                pages->setCurrentIndex(i);
                return;
            }
        }
    };
    activate(PageControl1, requestedPage_);
    activate(PageControl2, requestedNetworkPage_);
    if (!focusControl_.empty()) {
        // Searches all descendants by object name, including the pages' controls.
        if (auto* control = findChild<QWidget*>(QString::fromStdString(focusControl_))) {
            control->setFocus(Qt::OtherFocusReason);
        }
    }
}

void TNastaveni::done(int result) {
    // An open cell editor's text must reach the list before the list is either restored or saved.
    commonPage_->FinishEditing();
    // Without a snapshot, as when done() comes before any showing, even a rejection takes the
    // saving branch.
    if (result == QDialog::Rejected && shownOptions_) {
        // Cancel, Escape and the window's close button discard what was changed in this opening.
        // What already acted on the database (a language change, "Translate database", "Set
        // values", unchecking the agencies) stays done.
        DiscardChanges();
    } else {
        saveSettings();
    }
    // The next showing takes a fresh snapshot.
    shownOptions_.reset();
    QDialog::done(result);
}

void TNastaveni::DiscardChanges() {
    // The window already followed any MLTP change, so a changed value is sent back after the
    // restore. Example: shown unticked, user ticks (true emitted), Cancel restores false, 740 held
    // true, so MLTPClick(false) runs.
    const bool multiLineTabs = options_.multiLineTabs;
    options_ = *shownOptions_;
    historyFile_ = shownHistoryFile_;
    pacing_ = shownPacing_;
    // Values are restored only when the row count still matches the snapshot; otherwise the list
    // and page are left as they are.
    if (static_cast<size_t>(commonParameters_.Count()) == shownCommonRows_.size()) {
        for (int row = 0; row < commonParameters_.Count(); ++row) {
            const model::CommonParameterRow& shown = shownCommonRows_[static_cast<size_t>(row)];
            commonParameters_.SetMarked(row, shown.marked);
            commonParameters_.SetValue(row, shown.value);
        }
        commonPage_->Refresh();
    }
    // Repaints every control from the restored model under populating_.
    ShowOptions();
    if (multiLineTabs != options_.multiLineTabs) {
        MLTPClick(options_.multiLineTabs);
    }
}

// ---- Settings ------------------------------------------------------------------------------------------

void TNastaveni::loadSettings() {
    // An empty source gives default SystemSettings.
    const model::SystemSettings system = systemSource_ ? systemSource_() : model::SystemSettings{};
    loadWarnings_ = model::LoadSettings(options_, settings_, system);
    // Also decides whether saveSettings later moves the passwords into the keyring.
    passwordPlace_ = model::LoadKeyringPasswords(options_, *keyring_, loadWarnings_);
    QStringList pacingWarnings;
    pacing_ = submit::ReadPacingSettings(settings_, &pacingWarnings);
    for (const QString& warning : pacingWarnings) {
        // Pacing warnings join the same list as the other load warnings.
        loadWarnings_.push_back(warning.toStdString());
    }
    // As stored: empty means the default file, which the field shows as its placeholder.
    historyFile_ = submit::StoredHistoryFile(settings_);
    ShowOptions();
    ShowPasswordPlace();
    // Called directly because the MLTP handler is muted during ShowOptions; it also tells the
    // window the loaded value.
    MLTPClick(options_.multiLineTabs);
}

void TNastaveni::saveSettings() {
    // The first failing write stops the rest, reports the problem and skips the keyring step.
    try {
        model::SaveSettings(options_, settings_);
        submit::WriteHistoryFile(settings_, historyFile_);
        submit::WritePacingSettings(settings_, pacing_);
    } catch (const std::exception& e) {
        ReportProblem(tr("The options could not be saved: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    if (passwordPlace_ != model::PasswordPlace::Keyring) {
        return;  // no keyring answered at start: the settings file keeps the enciphered password
    }
    // The enciphered copy just saved leaves the settings file once the keyring holds the password.
    QPointer<TNastaveni> self(this);
    model::MovePasswordsToKeyring(
        options_, settings_, *keyring_, [self](model::PasswordPlace place, const QString& error) {
            if (!self) {
                return;
            }
            // The callback's place replaces passwordPlace_ and the label shows it.
            self->passwordPlace_ = place;
            self->ShowPasswordPlace();
            if (!error.isEmpty()) {
                self->ReportProblem(tr("The desktop keyring did not take the password (%1); it stays "
                                       "enciphered in the settings file.")
                                        .arg(error));
            }
        });
}

void TNastaveni::ShowPasswordPlace() {
    PasswordPlaceLabel->setText(passwordPlace_ == model::PasswordPlace::Keyring
                                    ? tr("The passwords are kept in the desktop keyring.")
                                    : tr("The password is kept enciphered in the settings file (no desktop "
                                         "keyring answered)."));
}

void TNastaveni::ShowOptions() {
    // Each setter below fires the bound handlers; the flag keeps them from writing back into the
    // model or putting texts back.
    populating_ = true;
    (options_.preferredWay == model::SubmitWay::Email ? radioMailWay : radioFormWay)->setChecked(true);
    SimSub->setValue(options_.simultaneousSubmissions);
    CheckBox1->setChecked(options_.createReport);
    ReportName->setText(texts::FromStored(options_.reportName));
    CheckBox3->setChecked(options_.includeParameters);
    CheckBox3->setEnabled(options_.includeParametersEnabled);
    CheckBox2->setChecked(options_.includeAnswers);
    CheckBox2->setEnabled(options_.includeAnswersEnabled);
    FileDialog->setText(texts::FromStored(options_.cvFile));
    Message->setPlainText(LinesToShown(options_.message));
    SubmitName->setText(texts::FromStored(options_.submitName));
    Subject->setText(texts::FromStored(options_.subject));
    ReplyTo->setText(texts::FromStored(options_.replyTo));
    // Rebuilt from the model, so row i shows attachments[i].
    Tree->clear();
    for (const std::string& path : options_.attachments) {
        Tree->addItem(texts::FromStored(path));
    }
    Edit6->setText(texts::FromStored(options_.proxyHost));
    Edit7->setText(texts::FromStored(options_.proxyPort));
    Edit4->setText(texts::FromStored(options_.proxyUser));
    Edit5->setText(texts::FromStored(options_.proxyPassword));
    Edit1->setText(texts::FromStored(options_.email));
    Edit2->setText(texts::FromStored(options_.smtpServer));
    Username->setText(texts::FromStored(options_.userName));
    Password->setText(texts::FromStored(options_.password));
    TranslateCB->setChecked(options_.translateOnLanguageChange);
    HideForm->setChecked(options_.hideForm);
    HOS->setChecked(options_.hideOtherSettings);
    MLTP->setChecked(options_.multiLineTabs);
    DRCVF->setChecked(options_.allowMissingCvFile);
    HistoryFile->setText(historyFile_);
    PacingEnabled->setChecked(pacing_.enabled);
    PerHost->setValue(pacing_.perHost);
    HostGapMs->setValue(pacing_.hostGapMs);
    MailsPerMinute->setValue(pacing_.mailsPerMinute);
    // Needed because the PacingEnabled handler that would do it is muted here.
    ShowPacingEnabled();
    populating_ = false;
}

void TNastaveni::ShowPacingEnabled() {
    for (QWidget* w : std::initializer_list<QWidget*>{PerHostLabel, PerHost, HostGapLabel, HostGapMs,
                                                       MailsPerMinuteLabel, MailsPerMinute}) {
        // Disabled, not hidden, so the values stay visible while pacing is off.
        w->setEnabled(pacing_.enabled);
    }
}

void TNastaveni::applyDialogLanguage() {
    // Tab indices follow the addTab order in BuildControls.
    PageControl1->setTabText(0, Text(ids::kOptionsTabSheet1Caption));
    PageControl1->setTabText(1, Text(ids::kOptionsTabSheet2Caption));
    PageControl1->setTabText(2, Text(ids::kOptionsTabSheet3Caption));
    CheckBox1->setText(Text(ids::kOptionsCheckBox1Caption));
    R->setText(Text(ids::kOptionsDialogRCaption));
    CheckBox3->setText(Text(ids::kOptionsCheckBox3Caption));
    CheckBox2->setText(Text(ids::kOptionsCheckBox2Caption));
    Label5->setText(Text(ids::kOptionsLabel5Caption));
    GroupBox1->setTitle(Text(ids::kOptionsGroupBox1Caption));
    Label3->setText(Text(ids::kOptionsLabel3Caption));
    Label4->setText(Text(ids::kOptionsLabel4Caption));
    Label1->setText(Text(ids::kOptionsLabel1Caption));
    Label2->setText(Text(ids::kOptionsLabel2Caption));
    GroupBox2->setTitle(Text(ids::kOptionsGroupBox2Caption));
    Label6->setText(Text(ids::kOptionsLabel6Caption));
    Label7->setText(Text(ids::kOptionsLabel7Caption));
    Button1->setText(Text(ids::kOptionsButton1Caption));
    Label12->setText(Text(ids::kOptionsLabel12Caption));
    Label13->setText(Text(ids::kOptionsLabel13Caption));
    Label14->setText(Text(ids::kOptionsLabel14Caption));
    Label15->setText(Text(ids::kOptionsLabel15Caption));
    TranslateCB->setText(Text(ids::kOptionsTranslateCBCaption));
    RadioGroup1->setTitle(Text(ids::kOptionsRadioGroup1Caption));
    // Kept for the network tabs and radio items captioned at the end.
    formWayText_ = Text(ids::kOptionsFormWayTextLabel);
    mailWayText_ = Text(ids::kOptionsMailWayTextLabel);
    Label8->setText(Text(ids::kOptionsLabel8Caption));
    // Kept in the stored "description|mask" form; FilterToQt converts it at browse time.
    fileDialogFilter = Text(ids::kOptionsFileDialogFilter);
    fileDialogTitle = Text(ids::kOptionsFileDialogTitle);
    FileDialogButton->setToolTip(fileDialogTitle);
    GroupBox3->setTitle(Text(ids::kOptionsGroupBox3Caption));
    GroupBox4->setTitle(Text(ids::kOptionsGroupBox4Caption));
    Label9->setText(Text(ids::kOptionsLabel9Caption));
    Label10->setText(Text(ids::kOptionsLabel10Caption));
    // The confirmation label has no built-in text of its own. A language the text database holds no
    // caption for shows the dialog's own English caption, never the caption of the language shown
    // before.
    ConfirmationLabel->setText(QString::fromLatin1(kConfirmationLabelText));
    if (texts_ != nullptr) {
        // Only a caption the database really holds replaces the fallback; a missing one leaves the
        // English text.
        if (const auto stored = texts_->Stored(ids::kOptionsConfirmationLabelCaption, programLanguage_)) {
            ConfirmationLabel->setText(texts::FromStored(*stored));
        }
    }
    SpeedButton2->setToolTip(Text(ids::kOptionsSpeedButton2Hint));
    SpeedButton3->setToolTip(Text(ids::kOptionsSpeedButton3Hint));
    odTitle = Text(ids::kOptionsDialogODTitle);
    GroupBox5->setTitle(Text(ids::kOptionsGroupBox5Caption));
    HideForm->setText(Text(ids::kOptionsHideFormCaption));
    const QString caption = Text(ids::kOptionsDialogFormCaption);
    setWindowTitle(caption);
    RxGradientCaption1->setText(caption);
    HOS->setText(Text(ids::kOptionsDialogHOSCaption));
    MLTP->setText(Text(ids::kOptionsMLTPCaption));
    DRCVF->setText(Text(ids::kOptionsDRCVFCaption));
    GroupBox6->setTitle(Text(ids::kOptionsGroupBox6Caption));
    HistoryFileLabel->setText(Text(ids::kOptionsHistoryFileCaption));
    historyFileTitle = Text(ids::kOptionsHistoryFileTitle);
    HistoryFileButton->setToolTip(historyFileTitle);
    PacingEnabled->setText(Text(ids::kOptionsPacingCaption));
    PerHostLabel->setText(Text(ids::kOptionsPerHostCaption));
    HostGapLabel->setText(Text(ids::kOptionsHostGapCaption));
    MailsPerMinuteLabel->setText(Text(ids::kOptionsMailsPerMinuteCaption));
    OkButton->setText(Text(ids::kOptionsOkButton));
    CancelButton->setText(Text(ids::kOptionsCancelButton));
    // Header captions, button text and label text of the common-parameter page.
    commonPage_->SetTexts(Text(ids::kOptionsCommonParametersHeaderName),
                          Text(ids::kOptionsCommonParametersHeaderMark),
                          Text(ids::kOptionsCommonParametersHeaderValue),
                          Text(ids::kOptionsSpeedButton1Caption), Text(ids::kOptionsLabel11Caption));
    // The way labels name the radio items and the two network pages.
    PageControl2->setTabText(0, formWayText_);
    PageControl2->setTabText(1, mailWayText_);
    radioFormWay->setText(formWayText_);
    radioMailWay->setText(mailWayText_);
}

void TNastaveni::fillLanguageCombos() {
    // Blocked so that clearing and refilling emit no change signals.
    const QSignalBlocker blockPrograms(PLC);
    const QSignalBlocker blockReports(RLC);
    PLC->clear();
    RLC->clear();
    // A closed database leaves both combos empty.
    if (!DatabaseOpen()) {
        return;
    }
    std::vector<model::LanguageListEntry> languages;
    try {
        // Names are read in the program language; the same list fills both combos.
        languages = database_->ReadLanguageList(programLanguage_);
    } catch (const std::exception& e) {
        // Both lists stay empty; said once per database, not at every refill.
        if (!languageListProblemShown_) {
            languageListProblemShown_ = true;
            ReportProblem(tr("The language list of the agency database could not be read, so the "
                             "languages cannot be changed:\n%1")
                              .arg(texts::FromStored(e.what())));
        }
        return;
    }
    for (const model::LanguageListEntry& language : languages) {
        // Item data is the language id, matched below through LanguageIdOf.
        PLC->addItem(texts::FromStored(language.name), language.id);
        RLC->addItem(texts::FromStored(language.name), language.id);
    }
    // findData gives -1 for a language not listed, which leaves the combo with nothing selected.
    PLC->setCurrentIndex(PLC->findData(model::LanguageIdOf(programLanguage_)));
    RLC->setCurrentIndex(RLC->findData(model::LanguageIdOf(reportLanguage_)));
}

// ---- Rules of the controls -------------------------------------------------------------------------

void TNastaveni::CheckBox1Click(bool checked) {
    // The model's rule decides; the check box and the two dependent boxes are then set to what the
    // model holds.
    options_.setCreateReport(checked);
    populating_ = true;
    CheckBox1->setChecked(options_.createReport);
    CheckBox3->setEnabled(options_.includeParametersEnabled);
    CheckBox2->setEnabled(options_.includeAnswersEnabled);
    populating_ = false;
}

void TNastaveni::MLTPClick(bool checked) {
    // The window's tab layout follows through the signal.
    options_.multiLineTabs = checked;
    emit multiLineTabsChanged(checked);
}

void TNastaveni::SubmitNameChange(const QString& text) {
    // A refused text was put back by the field's own binding; the stored text is what counts.
    const auto stored = texts::TryToStored(text);
    // A text with no stored form, or a change the model says unchecks nothing, stops here.
    if (!stored || !options_.senderChangeUnchecksAgencies(*stored)) {
        return;
    }
    // Nothing to uncheck without an open database with pages.
    if (!DatabaseOpen() || database_->Trees().pages.empty()) {
        return;
    }
    // The window writes back what was typed on the agency on view, which is shown again afterwards.
    emit aboutToUncheckAgencies();
    // The cursor is restored on both paths, since any std::exception is caught.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString problem;
    try {
        const model::UncheckResult result = model::UncheckAllAgencies(*database_);
        // Each failure becomes a "key: message" line; a thrown exception replaces the whole
        // report.
        for (const model::UncheckFailure& failure : result.failures) {
            problem += QStringLiteral("%1: %2\n")
                           .arg(texts::FromStored(failure.key), QString::fromUtf8(failure.message));
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    // Emitted whether or not problems occurred, so the window reloads what it shows.
    emit agenciesUnchecked();
    if (!problem.isEmpty()) {
        ReportProblem(tr("Not every agency could be unchecked:\n%1").arg(problem));
    }
}

void TNastaveni::FileDialogBrowse() {
    const QString file =
        QFileDialog::getOpenFileName(this, fileDialogTitle, FileDialog->text(), FilterToQt(fileDialogFilter));
    if (!file.isEmpty()) {
        FileDialog->setText(file);
    }
}

void TNastaveni::HistoryFileBrowse() {
    // A new file is as good as an existing one: the history is created at the first run.
    const QString start = HistoryFile->text().isEmpty() ? HistoryFile->placeholderText() : HistoryFile->text();
    // No filter and no overwrite prompt, since the chosen file is not written here.
    const QString file = QFileDialog::getSaveFileName(this, historyFileTitle, start, QString(), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty()) {
        HistoryFile->setText(file);
    }
}

void TNastaveni::SpeedButton2Click() {
    // FilterToQt turns this into "All files (*.*) (*)", which matches files without an extension
    // too.
    const QString file = QFileDialog::getOpenFileName(this, odTitle, QString(),
                                                      FilterToQt(QStringLiteral("All files (*.*)|*.*")));
    if (!file.isEmpty()) {
        addAttachment(file);
    }
}

void TNastaveni::addAttachment(const QString& path) {
    // A file whose name Windows-1250 cannot hold cannot be stored as an attachment.
    const auto stored = TakeTyped(Tree, path);
    if (!stored) {
        return;
    }
    options_.attachments.push_back(*stored);
    // The list shows the path as chosen; the model keeps the stored form.
    Tree->addItem(path);
}

void TNastaveni::removeSelectedAttachment() {
    const int row = Tree->currentRow();
    // Nothing happens without a current row, when that row is not selected, or when it lies past
    // the attachments.
    if (row < 0 || !Tree->currentItem()->isSelected() ||
        static_cast<size_t>(row) >= options_.attachments.size()) {
        return;
    }
    options_.attachments.erase(options_.attachments.begin() + row);
    // takeItem gives up ownership, so the item is deleted here.
    delete Tree->takeItem(row);
}

void TNastaveni::PLCChange(int index) {
    // An id without a code, as from an invalid item, emits nothing.
    const std::string_view code = model::LanguageCodeOf(PLC->itemData(index).toInt());
    if (!code.empty()) {
        // The explicit size is needed because a string_view need not end in a null.
        emit programLanguageChosen(QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    }
}

void TNastaveni::RLCChange(int index) {
    const std::string_view code = model::LanguageCodeOf(RLC->itemData(index).toInt());
    if (!code.empty()) {
        emit reportLanguageChosen(QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
    }
}

void TNastaveni::Button1Click() {
    std::string_view code = model::LanguageCodeOf(PLC->currentData().toInt());
    if (code.empty()) {
        // When the combo yields no code, the current program language is used.
        code = programLanguage_;
    }
    emit translateDatabaseRequested(QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size())));
}

// ---- Common parameters -------------------------------------------------------------------------------

void TNastaveni::setCommonDefinitions(const std::vector<std::string>& definitions) {
    // An empty list with a closed database clears; an open database resets even to an empty list.
    if (definitions.empty() && !DatabaseOpen()) {
        commonParameters_.Clear();
    } else {
        commonParameters_.Reset(definitions);
    }
    commonPage_->Refresh();
}

void TNastaveni::fillPendingCommonCaptions(const model::CommonFillProgress& progress) {
    // Only when the database is open and the list still has captions pending.
    if (!DatabaseOpen() || !commonParameters_.FillPending()) {
        return;
    }
    commonParameters_.FillRemaining(&database_->translator(), programLanguage_, progress);
    commonPage_->RefreshCaptions();
    ReportCaptionProblem();
}

void TNastaveni::fillCommonCaptions(const model::CommonFillProgress& progress) {
    // With the database closed the fill gets a null translator.
    model::Translator* translator = DatabaseOpen() ? &database_->translator() : nullptr;
    commonParameters_.FillCommonCaptions(translator, programLanguage_, progress);
    commonPage_->RefreshCaptions();
    ReportCaptionProblem();
}

void TNastaveni::ReportCaptionProblem() {
    // The rows concerned show their definitions untranslated.
    if (!commonParameters_.LastError().empty()) {
        ReportProblem(tr("Not every common parameter could be translated:\n%1")
                          .arg(texts::FromStored(commonParameters_.LastError())));
    }
}

void TNastaveni::applyCommonValues() {
    // Puts the cell value being typed into the list before ValueTable reads it.
    commonPage_->FinishEditing();
    if (!DatabaseOpen()) {
        return;
    }
    // Emitted before the rewrite so the window can prepare for it.
    emit aboutToApplyCommonValues();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString problem;
    try {
        const model::CommonValuesResult result =
            model::ApplyCommonValues(database_->Storage(), commonParameters_.ValueTable(),
                                     [this](int percent) { emit progressChanged(percent); });
        // The second number counts rewritten records plus failures: 3 forms filled, 5 records
        // rewritten and 2 failures show 3 and 7. After an exception the result text is left
        // unchanged.
        commonPage_->SetResult(Text(ids::kOptionsSetValuesResult)
                                   .arg(result.formsFilled)
                                   .arg(result.recordsRewritten + static_cast<int>(result.failures.size())));
        for (const model::CommonValuesFailure& failure : result.failures) {
            problem += QStringLiteral("%1: %2\n")
                           .arg(texts::FromStored(failure.key), QString::fromUtf8(failure.message));
        }
    } catch (const std::exception& e) {
        problem = QString::fromUtf8(e.what());
        // Progress goes back to 0 when the rewrite throws.
        emit progressChanged(0);
    }
    QApplication::restoreOverrideCursor();
    // Emitted on both paths, so the window can show the database anew.
    emit commonValuesApplied();
    if (!problem.isEmpty()) {
        ReportProblem(tr("The common values were not set in every agency:\n%1").arg(problem));
    }
}

}  // namespace hirelark::gui
