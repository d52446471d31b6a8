/*
 * The main window. It builds the tool bar, the settings strip, the tabs of category trees, the
 * parameter page, the details and progress tabs, and the status bar. It owns the agency database,
 * the session that shows one agency, the progress model and the submission driver. Opening a
 * database loads its tree pages, and BuildTreePages turns each page into a view with a model.
 * Selection and check events on those views go to the session. A language change, a close or a
 * reload clears the agency on view, the details and the trees before rebuilding them. Errors go
 * through Guard and ShowError, and errorSink_ can collect them instead of showing boxes. checking_
 * blocks selection handling and language rebuilds while a check cascade runs.
 */
#include "gui/app/HlavniForm_f.h"

#include "gui/cv/CVWizard_f.h"
#include "gui/cv/CVDocumentPreview_f.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/CategoryTreePage.h"
#include "agencydb/TreeModel.h"
#include "cv/CVDocument.h"
#include "cv/CVDocumentSource.h"
#include "gui/app/AgencyDetailsPage.h"
#include "gui/app/CategoryTabRows_f.h"
#include "gui/app/CategoryTreeView.h"
#include "gui/app/MessageBoxes_f.h"
#include "gui/app/ProgressTree_f.h"
#include "gui/app/SubmissionDriver_f.h"
#include "gui/params/ParameterWidgetsPage.h"
#include "options/ParameterCheckSettings.h"
#include "params/ParameterStream.h"
#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "util/MemoryStream.h"
#include "util/SmallHelpers.h"
#include "util/TextHelpers.h"

#include "gui/dialogs/EmailEdit_f.h"
#include "gui/options/Nastaveni_f.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

using namespace hirelark::model;
namespace ids = hirelark::model::text_ids;
namespace ws = window_settings;

namespace {

// Texts from the text database and from records are in stored form, so they are converted with
// FromStored.
QString Q(const std::string& ansi) {
    return texts::FromStored(ansi);
}

// The names of settings and constants are Latin-1 string_views and need not end in a zero.
QString Key(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// Gives the window's settings keys as "group/name".
QString SettingKey(std::string_view name) {
    return Key(ws::kGroup) + QLatin1Char('/') + Key(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Creation and layout
// ---------------------------------------------------------------------------------------------

THlavniForm::THlavniForm(QSettings& settings, StartupOptions startup, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      startup_(std::move(startup)),
      boxes_(std::make_unique<MessageBoxes>()),
      db_(std::make_unique<AgencyDatabase>(ReadAgencyDatabaseSettings(settings))),
      session_(std::make_unique<AgencySession>(*db_)),
      progress_(std::make_unique<submit::ProgressModel>()) {
    // A first size. RestorePlacement below replaces it with the stored or screen-based one.
    setObjectName(QStringLiteral("HlavniForm"));
    resize(678, 391);
    // Every edit of the agency page starts the write-back countdown.
    session_->page().onAgencyModified = [this] { NoteChange(); };
    BuildWindow();
    // Single-shot: NoteChange restarts it on each edit, so a pause in typing fires one write-back.
    writeBackTimer_ = new QTimer(this);
    writeBackTimer_->setSingleShot(true);
    connect(writeBackTimer_, &QTimer::timeout, this, [this] { SaveDatabase(); });
    // The session frees the widgets before it drops the page they show, builds them when it has read
    // a page to be seen, and asks through the window (message boxes, the options dialog).
    session_->setPageHooks([this] { widgets_->Clear(); },
                           [this] {
                               widgets_->Build();
                               // A newly built page starts with an empty gauge.
                               Gauge->setValue(0);
                           });
    // Completeness checks run through the window, so their message boxes and the options dialog
    // have it as parent.
    session_->setShownCheck([this](bool show) { return CheckParameters(show); });
    session_->setErrorHook([this](const std::string& message) { ShowError(Q(message)); });

    // FormCreate.
    OpenTextDatabase();
    // The languages are read before ApplyLanguage uses them. A missing key gives the default
    // language.
    FProgramLanguage =
        settings_.value(SettingKey(ws::kProgramLanguage), Key(ws::kDefaultLanguage)).toString().toStdString();
    FReportLanguage =
        settings_.value(SettingKey(ws::kReportLanguage), Key(ws::kDefaultLanguage)).toString().toStdString();
    session_->setLanguages(FProgramLanguage, FReportLanguage);
    // Needs the widgets from BuildWindow and the text database opened just above.
    ApplyLanguage(FProgramLanguage);
    RestorePlacement();
    RegisterFileAssociation();

    // Created after the languages are known, because it receives them. Its load warnings go to the
    // status panel built by BuildWindow.
    CreateOptionsDialog();
    // The CV Wizard is made once; what the user types stays in it for the whole run.
    cvWizard_ = new TCVWizard(texts_, [this] { return FProgramLanguage; }, this);
    cvWizard_->setWindowModality(Qt::ApplicationModal);
    // The Document button: the CV document of the wizard's current values and texts in its preview.
    // "Use this CV for sending" there makes the PDF the options' CV file, saved at once.
    connect(cvWizard_, &TCVWizard::FormBClick, this, [this] {
        cv::CVDocumentSource source{cvWizard_->Session().Data(), cv::DocumentTexts(cvWizard_->Texts())};
        // The preview is a child of the wizard and deletes itself when closed.
        auto* preview = new CVDocumentPreview(cv::BuildCVDocument(source), cvWizard_);
        preview->setAttribute(Qt::WA_DeleteOnClose);
        connect(preview, &CVDocumentPreview::cvFileForSending, this, [this](const QString& path) {
            try {
                // ToStored throws StoredTextRefusal for a path it cannot store. That refusal is
                // shown with its own message.
                options_.cvFile = texts::ToStored(path);
                SaveSettings(options_, settings_);
            } catch (const texts::StoredTextRefusal& e) {
                ShowError(e.message());
            } catch (const std::exception& e) {
                ShowError(texts::FromStored(e.what()));
            }
        });
        preview->open();
    });

    // Created last. ApplyLanguage checks run_ for null because the constructor calls it before
    // this line.
    run_ = std::make_unique<SubmissionDriver>(*this);
    connect(run_.get(), &SubmissionDriver::agenciesSkipped, this, [this](const QString& lines) {
        ShowError(Q(texts_.Text(ids::kMainWindowNotSubmittedText, FProgramLanguage)) + QLatin1Char('\n') + lines);
    });
    connect(run_.get(), &SubmissionDriver::runFinished, this,
            [this](const RunTally& tally) { ShowRunSummary(tally); });
    // A quit that waits for the running submissions goes on when the last one has ended.
    connect(progress_.get(), &QAbstractItemModel::rowsRemoved, this, [this] {
        // quitWhenRunEnds_ is set by closeEvent. The close is queued so that it runs after the
        // model's signal has returned.
        if (quitWhenRunEnds_ && progress_->count() == 0) {
            QTimer::singleShot(0, this, &QWidget::close);
        }
    });
    setWindowTitle(Key(kProgramTitle));
}

THlavniForm::~THlavniForm() {
    // Does nothing if closeEvent has already shut down.
    Shutdown();
    // The widgets of the page go before the page model they point into.
    widgets_->Clear();
    // The driver goes after the page widgets and after Shutdown has closed the database.
    run_.reset();
}

void THlavniForm::BuildWindow() {
    BuildToolBar();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    // BuildSettingsStrip creates glGroupBox2, so it must run before the layout adds it.
    BuildSettingsStrip();
    layout->addWidget(glGroupBox2);

    Splitter2 = new QSplitter(Qt::Vertical, central);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    layout->addWidget(Splitter2, 1);

    PageControl1 = new QTabWidget(Splitter2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto* tabSheet1 = new QWidget;
    tabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(tabSheet1, QString());
    auto* panelLayout = new QHBoxLayout(tabSheet1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    JvSplitter1 = new QSplitter(Qt::Horizontal, tabSheet1);
    JvSplitter1->setObjectName(QStringLiteral("JvSplitter1"));
    panelLayout->addWidget(JvSplitter1);

    // The category pages, with the strip that shows their tabs in several rows when asked to.
    auto* categoryPanel = new QWidget(JvSplitter1);
    auto* categoryLayout = new QVBoxLayout(categoryPanel);
    categoryLayout->setContentsMargins(0, 0, 0, 0);
    categoryLayout->setSpacing(0);
    FPageControl2 = new QTabWidget(categoryPanel);
    FPageControl2->setObjectName(QStringLiteral("FPageControl2"));
    FPageControl2->setMinimumWidth(160);
    // CategoryTabRows shows the tabs of FPageControl2 in several rows. ShowCategoryTabs decides
    // which of the two is visible.
    tabRows_ = new CategoryTabRows(FPageControl2, categoryPanel);
    tabRows_->setObjectName(QStringLiteral("CategoryTabRows"));
    tabRows_->hide();
    categoryLayout->addWidget(tabRows_);
    categoryLayout->addWidget(FPageControl2, 1);

    // The stack holds ScrollBox1 at index 0, CFL (the loading caption) at index 1 and
    // EmailOnlyNotice at index 2. TreeItemChanging picks index 1 by number.
    PageControl5 = new QStackedWidget(JvSplitter1);
    PageControl5->setObjectName(QStringLiteral("PageControl5"));
    ScrollBox1 = new QScrollArea;
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    PageControl5->addWidget(ScrollBox1);  // TabSheet6
    CFL = new QLabel;
    CFL->setObjectName(QStringLiteral("CFL"));
    CFL->setAlignment(Qt::AlignCenter);
    QFont big = CFL->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    CFL->setFont(big);
    PageControl5->addWidget(CFL);  // TabSheet7
    // Shown instead of an empty page for an agency reached by e-mail only.
    EmailOnlyNotice = new QLabel;
    EmailOnlyNotice->setObjectName(QStringLiteral("EmailOnlyNotice"));
    EmailOnlyNotice->setAlignment(Qt::AlignCenter);
    EmailOnlyNotice->setWordWrap(true);
    EmailOnlyNotice->setMargin(24);
    PageControl5->addWidget(EmailOnlyNotice);
    // The page side gets twice the stretch of the trees, and the first sizes use the same 1:2
    // ratio.
    JvSplitter1->setStretchFactor(0, 1);
    JvSplitter1->setStretchFactor(1, 2);
    JvSplitter1->setSizes({220, 440});

    glGroupBox1 = new QGroupBox(Splitter2);
    glGroupBox1->setObjectName(QStringLiteral("glGroupBox1"));
    // Unchecking the group collapses the bottom pages (BottomGroupToggled).
    glGroupBox1->setCheckable(true);
    glGroupBox1->setChecked(true);
    auto* bottomLayout = new QVBoxLayout(glGroupBox1);
    bottomLayout->setContentsMargins(2, 2, 2, 2);
    PageControl3 = new QTabWidget(glGroupBox1);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    bottomLayout->addWidget(PageControl3);
    connect(glGroupBox1, &QGroupBox::toggled, this, [this](bool expanded) { BottomGroupToggled(expanded); });
    // The details tab widget is named after kDetailsPageControlName instead of a literal.
    PageControl4 = new QTabWidget;
    PageControl4->setObjectName(QString::fromLatin1(kDetailsPageControlName.data(),
                                                    static_cast<qsizetype>(kDetailsPageControlName.size())));
    PageControl3->addTab(PageControl4, QString());  // TabSheet5
    Progress = new ProgressTree;
    Progress->setModel(progress_.get());
    PageControl3->addTab(Progress, QString());  // TabSheet4
    Splitter2->setStretchFactor(0, 3);
    Splitter2->setStretchFactor(1, 1);

    setCentralWidget(central);

    // Status bar: three panels and the gauge.
    statusBar()->setObjectName(QStringLiteral("SB"));
    // Panel 0 stretches, so its minimum is 120 instead of its nominal 527.
    const int widths[3] = {527, 100, 50};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel;
        statusPanels_[i]->setMinimumWidth(i == 0 ? 120 : widths[i]);
        statusBar()->addWidget(statusPanels_[i], i == 0 ? 1 : 0);
    }
    // The last run's counts stay here until the next run ends.
    runStatus_ = new QLabel;
    runStatus_->setObjectName(QStringLiteral("RunStatus"));
    statusBar()->addPermanentWidget(runStatus_);
    Gauge = new QProgressBar;
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Gauge->setMaximumWidth(160);
    statusBar()->addPermanentWidget(Gauge);

    // Made after ScrollBox1 exists, because the parameter widgets are built inside it.
    widgets_ = std::make_unique<ParameterWidgetsPage>(session_->page(), ScrollBox1);

    // Keyboard order: trees, parameter page, settings strip, bottom pages.
    setTabOrder(FPageControl2, ScrollBox1);
    // ActiveEmail, LanguageList1 and RComboBox1 exist because BuildSettingsStrip ran above.
    setTabOrder(ScrollBox1, ActiveEmail);
    setTabOrder(ActiveEmail, LanguageList1);
    setTabOrder(LanguageList1, RComboBox1);
    setTabOrder(RComboBox1, PageControl3);
}

// Collapsing keeps the splitter total and gives the group only its title height. Expanding gives
// back the height remembered at the last collapse.
void THlavniForm::BottomGroupToggled(bool expanded) {
    PageControl3->setVisible(expanded);
    const QList<int> sizes = Splitter2->sizes();
    // With anything other than two panes, the sizes cannot be split, so only the visibility
    // changes.
    if (sizes.size() != 2) {
        return;
    }
    const int total = sizes[0] + sizes[1];
    if (!expanded) {
        // Collapsed, the group keeps only its title; the agencies page takes the rest.
        bottomHeight_ = sizes[1];
        const int title = glGroupBox1->minimumSizeHint().height();
        glGroupBox1->setMaximumHeight(title);
        Splitter2->setSizes({total - title, title});
    } else {
        glGroupBox1->setMaximumHeight(QWIDGETSIZE_MAX);
        // Restored only if it fits. For example, bottomHeight_ 150 in a total of 600 gives {450,
        // 150}. A value of 0 or one at least as large as the total leaves the splitter as it is.
        if (bottomHeight_ > 0 && bottomHeight_ < total) {
            Splitter2->setSizes({total - bottomHeight_, bottomHeight_});
        }
    }
}

void THlavniForm::BuildToolBar() {
    auto* bar = addToolBar(QString());
    bar->setObjectName(QStringLiteral("JvToolBar1"));
    bar->setMovable(false);
    QStyle* st = style();
    // Makes a tool bar action with a standard icon, sets an optional shortcut, and adds it to the
    // bar.
    auto make = [&](const char* name, QStyle::StandardPixmap icon, const QKeySequence& keys) {
        auto* a = new QAction(st->standardIcon(icon), QString(), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
        }
        bar->addAction(a);
        return a;
    };
    OpenFileB = make("OpenFileB", QStyle::SP_DialogOpenButton, QKeySequence::Open);
    ToolButton4 = make("ToolButton4", QStyle::SP_DialogCloseButton, QKeySequence(Qt::CTRL | Qt::Key_W));
    OptionsB = make("OptionsB", QStyle::SP_FileDialogDetailedView, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    ToolButton5 = make("ToolButton5", QStyle::SP_TitleBarCloseButton, QKeySequence(Qt::CTRL | Qt::Key_Q));
    bar->addSeparator();
    SubmitButton = make("SubmitButton", QStyle::SP_MediaPlay, QKeySequence(Qt::Key_F9));
    AbortButton = make("AbortButton", QStyle::SP_BrowserStop, QKeySequence(Qt::CTRL | Qt::Key_Period));
    bar->addSeparator();
    WizardB = make("WizardB", QStyle::SP_FileDialogContentsView, QKeySequence(Qt::CTRL | Qt::Key_K));
    UpdateButton = make("UpdateButton", QStyle::SP_BrowserReload, QKeySequence(Qt::CTRL | Qt::Key_U));
    // Close and Update only make sense with a database open. UpdateActionStates switches them
    // later.
    ToolButton4->setEnabled(false);
    UpdateButton->setEnabled(false);  // while a database is open

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PopupMenu1"));
    H11 = menu->addAction(QString());
    H11->setObjectName(QStringLiteral("H11"));
    H21 = menu->addAction(QString());
    H21->setObjectName(QStringLiteral("H21"));
    H41 = menu->addAction(QString());
    H41->setObjectName(QStringLiteral("H41"));
    menu->addAction(UpdateButton);
    menu->addAction(WizardB);
    // Save is not on the bar. It is added to the window, so Ctrl+S works without the menu, and it
    // is also in the menu.
    SaveB = new QAction(st->standardIcon(QStyle::SP_DialogSaveButton), QString(), this);  // ApplyLanguage
    SaveB->setObjectName(QStringLiteral("SaveB"));
    SaveB->setShortcut(QKeySequence::Save);
    SaveB->setEnabled(false);  // while a database is open
    addAction(SaveB);
    menu->addAction(SaveB);
    LMDSpeedButton1 = new QToolButton(bar);
    LMDSpeedButton1->setObjectName(QStringLiteral("LMDSpeedButton1"));
    LMDSpeedButton1->setIcon(st->standardIcon(QStyle::SP_MessageBoxQuestion));
    LMDSpeedButton1->setMenu(menu);
    LMDSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    LMDSpeedButton1->setAutoRaise(true);
    bar->addSeparator();
    bar->addWidget(LMDSpeedButton1);
    // A hidden action that only carries F1 to ShowAbout.
    auto* about = new QAction(this);  // F1 opens the drop-down's About entry
    about->setShortcut(QKeySequence::HelpContents);
    addAction(about);

    connect(OpenFileB, &QAction::triggered, this, [this] { OpenFileBClick(); });
    connect(ToolButton4, &QAction::triggered, this, [this] { CloseDatabase(); });
    connect(OptionsB, &QAction::triggered, this, [this] { OptionsBClick(); });
    connect(WizardB, &QAction::triggered, this, [this] { cvWizard_->show(); });
    connect(SaveB, &QAction::triggered, this, [this] { SaveDatabase(); });
    connect(ToolButton5, &QAction::triggered, this, &QWidget::close);
    connect(SubmitButton, &QAction::triggered, this, [this] { SubmitButtonClick(); });
    connect(AbortButton, &QAction::triggered, this, [this] { AbortButtonClick(); });
    connect(UpdateButton, &QAction::triggered, this, [this] { UpdateButtonClick(); });
    connect(H11, &QAction::triggered, this, [this] { OpenManual(); });
    connect(H21, &QAction::triggered, this, [this] { OpenHomePage(); });
    connect(H41, &QAction::triggered, this, [this] { ShowAbout(); });
    connect(about, &QAction::triggered, this, [this] { ShowAbout(); });

    // A line edit claims Ctrl+U and Ctrl+K for itself (they delete the line and the rest of it,
    // standard editing keys on X11), so with the focus in a form field the Update and CV Wizard
    // shortcuts would never fire. The window looks at the shortcut requests of every widget inside
    // it first (eventFilter).
    qApp->installEventFilter(this);
}

// The window filters events for the whole application, so this runs for every event. Only
// ShortcutOverride events are looked at.
bool THlavniForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Widgets of other windows (dialogs, the wizard) keep their own key handling.
    if (widget == nullptr || widget->window() != this) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Builds one key sequence from the event so it can be compared with each action's shortcut.
    const QKeySequence keys(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* action : {UpdateButton, WizardB}) {
        if (action != nullptr && action->isEnabled() && keys == action->shortcut()) {
            // Not claimed by the widget: the key goes on to the window's shortcut. Every other key,
            // and these while their action is disabled (Update with no database open), stays the
            // widget's.
            event->ignore();
            // true: the event is consumed here and never reaches the widget's own override
            // handling.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void THlavniForm::BuildSettingsStrip() {
    glGroupBox2 = new QGroupBox;
    glGroupBox2->setObjectName(QStringLiteral("glGroupBox2"));
    // Unchecking hides stripContent_. The box and its title stay visible.
    glGroupBox2->setCheckable(true);  // the check mark collapses and expands the strip
    glGroupBox2->setChecked(true);
    auto* outer = new QVBoxLayout(glGroupBox2);
    outer->setContentsMargins(4, 2, 4, 2);
    stripContent_ = new QWidget;
    outer->addWidget(stripContent_);
    connect(glGroupBox2, &QGroupBox::toggled, stripContent_, &QWidget::setVisible);
    auto* row = new QHBoxLayout(stripContent_);
    row->setContentsMargins(0, 0, 0, 0);

    AED = new QLabel;
    AED->setObjectName(QStringLiteral("AED"));
    ActiveEmail = new QLineEdit;
    ActiveEmail->setObjectName(QStringLiteral("ActiveEmail"));
    // Read-only; the recipient is changed through the "..." button (ActiveEmailBtn1Click).
    ActiveEmail->setReadOnly(true);
    ActiveEmailBtn1 = new QToolButton;
    ActiveEmailBtn1->setObjectName(QStringLiteral("ActiveEmailBtn1"));
    ActiveEmailBtn1->setText(QStringLiteral("..."));
    AED->setBuddy(ActiveEmail);
    LanguageLabel = new QLabel;
    LanguageLabel->setObjectName(QStringLiteral("LanguageLabel"));
    LanguageList1 = new QListWidget;
    LanguageList1->setObjectName(QStringLiteral("LanguageList1"));
    // Sorted, so the agency's languages appear alphabetically whatever order the record lists them
    // in.
    LanguageList1->setSortingEnabled(true);
    LanguageList1->setMaximumHeight(48);
    LanguageList1->setMaximumWidth(160);
    LanguageLabel->setBuddy(LanguageList1);
    RegistrationLabel = new QLabel;
    RegistrationLabel->setObjectName(QStringLiteral("RegistrationLabel"));
    RComboBox1 = new QComboBox;
    RComboBox1->setObjectName(QStringLiteral("RComboBox1"));
    RComboBox1->setMinimumWidth(110);
    RegistrationLabel->setBuddy(RComboBox1);
    SendPhoto = new QCheckBox;
    SendPhoto->setObjectName(QStringLiteral("SendPhoto"));
    SendPhoto->setAttribute(Qt::WA_TransparentForMouseEvents);  // read-only
    SendPhoto->setFocusPolicy(Qt::NoFocus);

    row->addWidget(AED);
    row->addWidget(ActiveEmail, 2);
    row->addWidget(ActiveEmailBtn1);
    row->addSpacing(8);
    row->addWidget(LanguageLabel);
    row->addWidget(LanguageList1, 1);
    row->addSpacing(8);
    row->addWidget(RegistrationLabel);
    row->addWidget(RComboBox1);
    row->addSpacing(8);
    row->addWidget(SendPhoto);
    row->addStretch();

    // Controls an agency does not use are hidden but keep their place, so the strip keeps its height
    // and the trees below do not move under the mouse from one agency to the next.
    for (QWidget* w : {static_cast<QWidget*>(AED), static_cast<QWidget*>(ActiveEmail),
                       static_cast<QWidget*>(ActiveEmailBtn1), static_cast<QWidget*>(LanguageLabel),
                       static_cast<QWidget*>(LanguageList1)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }
    // activated fires only on user choices, so the setCurrentIndex calls in TreeItemChanging do
    // not write the way back into the record.
    connect(RComboBox1, &QComboBox::activated, this, [this](int index) { RComboBox1Change(index); });
    connect(ActiveEmailBtn1, &QToolButton::clicked, this, [this] { ActiveEmailBtn1Click(); });
}

// ---------------------------------------------------------------------------------------------
// Start, placement, shut-down
// ---------------------------------------------------------------------------------------------

void THlavniForm::OpenTextDatabase() {
    // If the text database cannot be opened, the error is shown and the window runs on without
    // texts.
    Guard([this] {
        // The folder given at startup takes precedence over the application's own folder.
        const std::string path = FindTextDatabase(startup_.executableFolder.empty()
                                                      ? QCoreApplication::applicationDirPath().toStdString()
                                                      : startup_.executableFolder);
        if (!path.empty()) {
            texts_.Open(path);
        }
    });
}

void THlavniForm::RestorePlacement() {
    // 0 means nothing stored. SavePlacement writes 1 for normal, 2 for minimized and 3 for
    // maximized.
    restoredState_ = settings_.value(SettingKey(ws::kState), 0).toInt();
    if (restoredState_ == 0) {
        // Nothing stored yet (first start): a size that shows the trees, the page and the details
        // side by side, within the screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            // For example, an available area of 1280×800 gives min(1060, 1152) = 1060 by min(720,
            // 720) = 720.
            resize(std::min(1060, available.width() * 9 / 10), std::min(720, available.height() * 9 / 10));
        }
        return;
    }
    const QRect g = geometry();
    const int top = settings_.value(SettingKey(ws::kTop), g.top()).toInt();
    const int left = settings_.value(SettingKey(ws::kLeft), g.left()).toInt();
    const int width = settings_.value(SettingKey(ws::kWidth), g.width()).toInt();
    const int height = settings_.value(SettingKey(ws::kHeight), g.height()).toInt();
    // A stored size below 100 in either direction is raised to 100, so the window cannot come back
    // too small to use.
    setGeometry(left, top, std::max(width, 100), std::max(height, 100));
}

void THlavniForm::ShowInitial() {
    // Any value other than 2 or 3 shows the window normally.
    switch (restoredState_) {
        case 2:
            showMinimized();
            break;
        case 3:
            showMaximized();
            break;
        default:
            show();
            break;
    }
}

void THlavniForm::SavePlacement() {
    // Only the state is written when minimized or maximized. The geometry stays the one from the
    // last normal save, so a later start in normal state gets the old size back.
    if (isMinimized()) {
        settings_.setValue(SettingKey(ws::kState), 2);
    } else if (isMaximized()) {
        settings_.setValue(SettingKey(ws::kState), 3);
    } else {
        const QRect g = geometry();
        settings_.setValue(SettingKey(ws::kTop), g.top());
        settings_.setValue(SettingKey(ws::kLeft), g.left());
        settings_.setValue(SettingKey(ws::kWidth), g.width());
        settings_.setValue(SettingKey(ws::kHeight), g.height());
        settings_.setValue(SettingKey(ws::kState), 1);
    }
    settings_.setValue(SettingKey(ws::kProgramLanguage), QString::fromStdString(FProgramLanguage));
    settings_.setValue(SettingKey(ws::kReportLanguage), QString::fromStdString(FReportLanguage));
    // Flushed now, because this runs during shutdown.
    settings_.sync();
}

void THlavniForm::RegisterFileAssociation() {
    // Without the program's path there is nothing to register.
    if (startup_.programPath.empty()) {
        return;
    }
    Guard([this] {
        util::RegisterFileType(".mfd", "Hirelark", "Database of job agencies, job servers and companies",
                               "hirelark", startup_.programPath, startup_.dataHome);
    });
}

void THlavniForm::OpenFromCommandLine(const QString& argument) {
    // An argument is ignored if a database is already open or the argument is empty.
    if (DatabaseOpen() || argument.isEmpty()) {
        return;
    }
    QFileInfo info(argument);
    // The extension is compared exactly: "X.MFD" is not opened.
    if (info.exists() && info.isFile() && argument.endsWith(QStringLiteral(".mfd"), Qt::CaseSensitive)) {
        OpenDatabase(argument);
    }
}

void THlavniForm::closeEvent(QCloseEvent* event) {
    // Runs only while submissions are in the progress model. A repeated close after Shutdown goes
    // straight through.
    if (!shutDown_ && progress_->count() > 0) {
        // Submissions are still running: the user decides whether they finish, end now with their
        // "aborted" reports, or the program goes on.
        auto t = [&](std::string_view id) { return Q(texts_.Text(id, FProgramLanguage)); };
        // Entry 0 waits for the runs, entry 1 aborts them, and any other answer keeps the program
        // running.
        const int choice = boxes_->Choose(
            this, Key(kProgramTitle), t(ids::kMainWindowQuitRunningText).arg(progress_->count()),
            {t(ids::kMainWindowQuitRunningWait), t(ids::kMainWindowQuitRunningAbort),
             t(ids::kMainWindowQuitRunningCancel)});
        if (choice == 0 || choice == 1) {
            quitWhenRunEnds_ = true;
            if (choice == 1) {
                // Every progress row is checked before AbortButtonClick is called.
                for (int row = 0; row < progress_->count(); ++row) {
                    progress_->setChecked(row, true);
                }
                AbortButtonClick();
            }
        }
        // This close is always refused. The real close is queued, either here or by the
        // rowsRemoved handler in the constructor.
        event->ignore();
        // If every run has already ended, the queued close finds no rows left and goes on to the
        // shutdown below.
        if (quitWhenRunEnds_ && progress_->count() == 0) {
            QTimer::singleShot(0, this, &QWidget::close);
        }
        return;
    }
    if (!shutDown_ && !cvWizard_->ConfirmDiscard()) {  // the CV has edits never saved: the user cancelled
        event->ignore();
        return;
    }
    // Stops the pending fill before Shutdown, so IdleFill does nothing if it runs later.
    FCommonFillPending = false;
    Shutdown();
    event->accept();
}

void THlavniForm::ShowRunSummary(const RunTally& tally) {
    auto t = [&](std::string_view id) { return Q(texts_.Text(id, FProgramLanguage)); };
    const QString counts =
        t(ids::kMainWindowRunSummaryCounts).arg(tally.sent).arg(tally.failed).arg(tally.aborted);
    runStatus_->setText(
        t(ids::kMainWindowRunSummaryStatus).arg(tally.sent).arg(tally.failed).arg(tally.aborted));
    // Replaces any summary still open from an earlier run. Deleting a null pointer does nothing.
    delete runSummary_;
    // Not modal: the user goes on working while it is open.
    auto* dialog = new QDialog(this);
    runSummary_ = dialog;
    dialog->setObjectName(QStringLiteral("RunSummary"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(t(ids::kMainWindowRunSummaryCaption));
    auto* layout = new QVBoxLayout(dialog);
    auto* countsLabel = new QLabel(counts, dialog);
    countsLabel->setObjectName(QStringLiteral("RunSummaryCounts"));
    layout->addWidget(countsLabel);
    // The list of agencies not sent appears only when there are any.
    if (!tally.notSent.isEmpty()) {
        layout->addWidget(new QLabel(t(ids::kMainWindowRunSummaryFailed), dialog));
        auto* list = new QListWidget(dialog);
        list->setObjectName(QStringLiteral("RunSummaryNotSent"));
        list->addItems(tally.notSent);
        layout->addWidget(list);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The button to open reports is offered only for a folder that exists.
    if (!tally.reportFolder.isEmpty() && QFileInfo(tally.reportFolder).isDir()) {
        QPushButton* open =
            buttons->addButton(t(ids::kMainWindowRunSummaryOpenReports), QDialogButtonBox::ActionRole);
        open->setObjectName(QStringLiteral("OpenReportFolder"));
        const QString folder = tally.reportFolder;
        // The folder is captured by value, so the button still works after `tally` is gone.
        connect(open, &QPushButton::clicked, this, [this, folder] { OpenUrl(QUrl::fromLocalFile(folder)); });
    }
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    // The dialog is made at least 420 pixels wide.
    dialog->resize(std::max(dialog->sizeHint().width(), 420), dialog->sizeHint().height());
    dialog->show();
}

// Runs once, guarded by shutDown_. The agency and the database state are saved before the page is
// cleared. The options dialog is detached from the database before the database closes. Placement
// and options are saved last, whether or not a database was open.
void THlavniForm::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // Stops the timer so that no write-back starts during shutdown.
    writeBackTimer_->stop();
    FCommonFillPending = false;
    nastaveni_->stopCommonFill();
    if (DatabaseOpen()) {
        Guard([this] { session_->SaveIfModified(); });
        Guard([this] { db_->SaveDatabaseState(FProgramLanguage); });
        // The page is cleared before Close, so no widget is left pointing into a closed record.
        session_->ShowNone();
        nastaveni_->setDatabase(nullptr);
        Guard([this] { db_->Close(); });
    }
    SavePlacement();
    Guard([this] { SaveOptions(); });
}

bool THlavniForm::DatabaseOpen() const {
    return db_->IsOpen();
}

void THlavniForm::setMessageBoxes(std::unique_ptr<MessageBoxes> boxes) {
    boxes_ = std::move(boxes);
}

// Finds an action by its object name, for example "SaveB".
QAction* THlavniForm::action(const QString& objectName) const {
    return findChild<QAction*>(objectName);
}

QTreeView* THlavniForm::treeView(int pageIndex) const {
    if (pageIndex < 0 || pageIndex >= FPageControl2->count()) {
        return nullptr;
    }
    // Returns nullptr for a widget that is not a tree view.
    return qobject_cast<QTreeView*>(FPageControl2->widget(pageIndex));
}

CategoryTreePage* THlavniForm::treeModel(int pageIndex) const {
    // treeModels_ is filled in tab order by BuildTreePages, so a tab index is also an index here.
    if (pageIndex < 0 || pageIndex >= static_cast<int>(treeModels_.size())) {
        return nullptr;
    }
    return treeModels_[static_cast<size_t>(pageIndex)];
}

QTreeView* THlavniForm::progressView() const {
    return Progress;
}

void THlavniForm::SaveOptions() {
    nastaveni_->saveSettings();
}

void THlavniForm::CreateOptionsDialog() {
    // The dialog loads the stored options into options_ as it is created.
    nastaveni_ = new TNastaveni(options_, settings_, this);
    nastaveni_->setObjectName(QStringLiteral("Nastaveni"));
    nastaveni_->setLanguageTexts(&texts_);
    nastaveni_->setProgramLanguage(FProgramLanguage);
    nastaveni_->setReportLanguage(FReportLanguage);
    nastaveni_->setProblemReporter([this](const QString& message) { ShowError(message); });
    // Each warning replaces the previous one, so only the last stays in the panel.
    for (const auto& warning : nastaveni_->loadWarnings()) {
        statusPanels_[0]->setText(Q(warning));
    }
    connect(nastaveni_, &TNastaveni::multiLineTabsChanged, this, [this](bool) { ShowCategoryTabs(); });
    // Saves the edits on view before agencies are unchecked in the records, so they are not lost.
    connect(nastaveni_, &TNastaveni::aboutToUncheckAgencies, this, [this] {
        Guard([this] { session_->SaveIfModified(); });
    });
    connect(nastaveni_, &TNastaveni::agenciesUnchecked, this, [this] {
        // After unchecking, the tree check boxes are refreshed and the page on view is read again
        // from its changed record.
        RefreshTrees();
        ReloadAgencyOnView();
    });
    connect(nastaveni_, &TNastaveni::aboutToApplyCommonValues, this, [this] {
        Guard([this] { session_->SaveIfModified(); });
    });
    connect(nastaveni_, &TNastaveni::commonValuesApplied, this, [this] { ReloadAgencyOnView(); });
    connect(nastaveni_, &TNastaveni::progressChanged, Gauge, &QProgressBar::setValue);
    connect(nastaveni_, &TNastaveni::programLanguageChosen, this, [this](const QString& code) {
        // Choosing a program language translates the database only if the
        // translateOnLanguageChange option is set. The separate request always translates.
        RequestLanguageChange(code.toStdString(), options_.translateOnLanguageChange);
    });
    connect(nastaveni_, &TNastaveni::translateDatabaseRequested, this,
            [this](const QString& code) { RequestLanguageChange(code.toStdString(), true); });
    connect(nastaveni_, &TNastaveni::reportLanguageChosen, this, [this](const QString& code) {
        // A new report language only reaches the session and the dialog. Nothing is rebuilt.
        FReportLanguage = code.toStdString();
        session_->setLanguages(FProgramLanguage, FReportLanguage);
        nastaveni_->setReportLanguage(FReportLanguage);
    });
}

void THlavniForm::ShowOptionsDialog(const std::string& page, const std::string& networkPage,
                                    const std::string& control) {
    // When the hook is set, it stands in for the modal dialog.
    if (optionsHook_) {
        optionsHook_(page, networkPage, control);
        return;
    }
    // The common captions are filled in before the dialog opens, so its grid is complete.
    nastaveni_->fillPendingCommonCaptions();
    nastaveni_->clearRequestedPage();
    // A requested page or control is set only when one was given, and it is cleared again after
    // the dialog closes.
    if (!page.empty() || !control.empty()) {
        nastaveni_->setRequestedPage(page, networkPage, control);
    }
    nastaveni_->exec();
    nastaveni_->clearRequestedPage();
}

void THlavniForm::ReloadAgencyOnView() {
    if (!session_->hasAgency() || !DatabaseOpen()) {
        return;
    }
    // Reloading can take a while, so the wait cursor is shown. Guard catches any error, so the
    // restore below is always reached.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Guard([this] { session_->Reload(); });
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

bool THlavniForm::Guard(const std::function<void()>& work) {
    // Returns true if the work finished. Otherwise the exception is shown and false is returned,
    // so callers can stop. what() is read as stored text.
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        ShowError(texts::FromStored(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error"));
    }
    return false;
}

void THlavniForm::ShowError(const QString& text) {
    // While errorSink_ is set (TranslateDatabase), messages are collected instead of shown one box
    // at a time.
    if (errorSink_ != nullptr) {
        errorSink_->append(text);
        return;
    }
    // The wait cursor is dropped so that the box does not appear with it.
    QApplication::restoreOverrideCursor();
    boxes_->Error(this, Q(FErrorCaption), text);
}

std::string THlavniForm::Translate(const std::string& text) {
    // Only texts that contain '$' go to the database for translation. Without an open database the
    // text comes back as it is.
    if (text.find('$') == std::string::npos || !DatabaseOpen()) {
        return text;
    }
    return db_->TranslateText(text, FProgramLanguage);
}

// ---------------------------------------------------------------------------------------------
// Language
// ---------------------------------------------------------------------------------------------

void THlavniForm::ApplyLanguage(const std::string& language) {
    FLanguageNames.clear();
    // The way entries carry the old language's words. They are cleared here and rebuilt when an
    // agency is next shown.
    RComboBox1->clear();
    auto t = [&](std::string_view id) { return texts_.Text(id, language); };
    // Sets the tooltip, the status tip and the text from one id. UpdateActionStates later replaces
    // the tooltip.
    auto hint = [&](QAction* a, std::string_view id) {
        a->setToolTip(Q(t(id)));
        a->setStatusTip(Q(t(id)));
        a->setText(Q(t(id)));
    };
    hint(OpenFileB, ids::kMainWindowOpenFileBHint);
    hint(OptionsB, ids::kMainWindowOptionsBHint);
    hint(UpdateButton, ids::kMainWindowUpdateButtonHint);
    hint(SubmitButton, ids::kMainWindowSubmitButtonHint);
    FDefaultSubject = t(ids::kMainWindowDefaultMailSubject);
    FDetailsNameHeader = Q(t(ids::kMainWindowDetailsNameHeader));
    FDetailsValueHeader = Q(t(ids::kMainWindowDetailsValueHeader));
    PageControl1->setTabText(0, Q(t(ids::kMainWindowTabSheet1Caption)));
    PageControl3->setTabText(0, Q(t(ids::kMainWindowTabSheet5Caption)));
    PageControl3->setTabText(1, Q(t(ids::kMainWindowTabSheet4Caption)));
    // run_ is still null during the constructor's call.
    if (run_) {
        run_->ApplyLanguage(language);
    }
    CFL->setText(Q(t(ids::kMainWindowCFLLoadingCaption)));
    progress_->setHeaderTexts(Q(t(ids::kMainWindowProgressColumn0)), Q(t(ids::kMainWindowProgressColumn2)));
    FErrorCaption = t(ids::kMainWindowErrorBoxCaption);
    messages_ = model::CheckMessagesFromTexts(texts_, language);
    H11->setText(Q(t(ids::kMainWindowPopupMenuH11)));
    H21->setText(Q(t(ids::kMainWindowPopupMenuH21)));
    H41->setText(Q(t(ids::kMainWindowPopupMenuH41)));
    LMDSpeedButton1->setToolTip(Q(t(ids::kMainWindowPopupMenuH41)));
    AED->setText(Q(t(ids::kMainWindowAEDCaption)));
    // The first tab's caption comes from the texts, not from the tree page's own caption.
    if (FPageControl2->count() > 0) {
        FPageControl2->setTabText(0, Q(t(ids::kMainWindowAgencyTab)));
        ShowCategoryTabs();
    }
    glGroupBox2->setTitle(Q(t(ids::kMainWindowGlGroupBox2Caption)));
    LanguageLabel->setText(Q(t(ids::kMainWindowLanguageLabelCaption)));
    RegistrationLabel->setText(Q(t(ids::kMainWindowRegistrationLabelCaption)));
    FLanguageNames = texts_.LanguageNames(language);
    SendPhoto->setText(Q(t(ids::kMainWindowSendPhotoCaption)));
    FWayWebForm = t(ids::kMainWindowRegistrationWayWebForm);
    FWayEmail = t(ids::kMainWindowRegistrationWayEmail);
    hint(AbortButton, ids::kMainWindowAbortButtonHint);
    hint(ToolButton4, ids::kMainWindowToolButton4Hint);
    hint(ToolButton5, ids::kMainWindowToolButton5Hint);
    hint(WizardB, ids::kMainWindowWizardBHintText);
    SaveB->setText(Q(t(ids::kMainWindowSaveBCaption)));
    EmailOnlyNotice->setText(Q(t(ids::kMainWindowEmailOnlyNotice)));
    // Rebuilds the tooltips from the new texts and the current enabled states.
    UpdateActionStates();
}

void THlavniForm::UpdateActionStates() {
    const bool open = DatabaseOpen();
    ToolButton4->setEnabled(open);
    UpdateButton->setEnabled(open);
    SaveB->setEnabled(open);
    SubmitButton->setEnabled(open);
    const QString needsDatabase = Q(texts_.Text(ids::kMainWindowNeedsDatabaseHint, FProgramLanguage));
    const QString notAvailable = Q(texts_.Text(ids::kMainWindowNotAvailableHint, FProgramLanguage));
    // The hint, its shortcut key, and for a disabled entry why it is disabled.
    for (QAction* a :
         {OpenFileB, ToolButton4, OptionsB, ToolButton5, SubmitButton, AbortButton, WizardB, UpdateButton}) {
        // For example, an action with text "Open" and shortcut Ctrl+O gets "Open (Ctrl+O)". A
        // disabled Update also gets " – " and the hint that it needs a database.
        QString tip = a->text();
        if (!a->shortcut().isEmpty()) {
            tip = QStringLiteral("%1 (%2)").arg(tip, a->shortcut().toString(QKeySequence::NativeText));
        }
        if (!a->isEnabled()) {
            const bool waitsForDatabase = a == ToolButton4 || a == UpdateButton || a == SubmitButton;
            tip += QStringLiteral(" \u2013 ") + (waitsForDatabase ? needsDatabase : notAvailable);
        }
        a->setToolTip(tip);
    }
}

void THlavniForm::RequestLanguageChange(const std::string& code, bool translateAll) {
    // Outside a check cascade the change is made at once.
    if (!checking_) {
        ChangeProgramLanguage(code, translateAll);
        return;
    }
    // The options dialog was opened by a completeness check, from inside a click on a tree's check
    // box: rebuilding the trees now would delete the view and the items that click is still
    // working on. The change is made once the check has returned (the last request wins).
    pendingLanguage_ = PendingLanguageChange{code, translateAll};
}

void THlavniForm::ApplyPendingLanguageChange() {
    if (pendingLanguage_) {
        // The request is copied and cleared before the change, so a request made during the change
        // is kept for the next run.
        const PendingLanguageChange change = *pendingLanguage_;
        pendingLanguage_.reset();
        ChangeProgramLanguage(change.code, change.translateAll);
    }
}

void THlavniForm::ChangeProgramLanguage(const std::string& code, bool translateAll) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Whether an agency was on view, and its key, are read before anything is cleared.
    const bool showAgain = session_->hasAgency();
    const std::string key = session_->key();
    // What was typed on the page goes into the record before the page is built anew.
    Guard([this] { session_->SaveIfModified(); });
    FProgramLanguage = code;
    session_->setLanguages(FProgramLanguage, FReportLanguage);
    nastaveni_->setProgramLanguage(FProgramLanguage);
    ApplyLanguage(FProgramLanguage);
    // Without a database only the window's texts change.
    if (DatabaseOpen()) {
        if (translateAll) {
            TranslateDatabase();
        }
        // The agency, the details and the strip are cleared before the trees are reloaded, because
        // the reload deletes the items they refer to.
        ClearAgencyOnView();
        ClearDetailsPages(PageControl4);
        UpdateSettingsStrip({});
        ReloadTreePages();
        // The options dialog's common captions are filled again in the new language.
        Guard([this] { nastaveni_->fillCommonCaptions(); });
        // Selecting the agency again shows its page, settings strip and details in the new language
        // and writes its refreshed translations back.
        if (showAgain) {
            SelectAgencyByKey(key);
        }
    }
    QApplication::restoreOverrideCursor();
}

void THlavniForm::TranslateDatabase() {
    if (!DatabaseOpen()) {
        return;
    }
    Guard([this] { session_->SaveIfModified(); });
    std::vector<std::string> keys;
    // If the keys cannot be listed, nothing is translated.
    if (!Guard([&] { keys = db_->AgencyKeys(); })) {
        return;
    }
    QStringList problems;
    // Problems of the single records are collected and shown in one box after the loop.
    errorSink_ = &problems;
    const size_t n = keys.size();
    for (size_t i = 0; i < n; ++i) {
        // Each agency in turn is shown through the session. A failing record adds to `problems`
        // and the loop goes on.
        Guard([&] { session_->Show(keys[i], false, true); });
        // A single record fills the bar at once.
        Gauge->setValue(
            n > 1 ? static_cast<int>(std::lround(static_cast<double>(i) * 100.0 / static_cast<double>(n - 1)))
                  : 100);
        // With 5 keys, i = 2 gives lround(200 / 4) = 50, and the last key gives 100. The loop
        // never returns to the event loop, so the panel and gauge are repainted by hand.
        statusPanels_[0]->setText(Q(keys[i]));
        Gauge->repaint();
        statusPanels_[0]->repaint();
    }
    errorSink_ = nullptr;
    // The last agency shown by the loop is cleared, so no record stays on view.
    ClearAgencyOnView();
    Gauge->setValue(0);
    statusPanels_[0]->clear();
    if (!problems.isEmpty()) {
        ShowError(Q(texts_.Text(ids::kMainWindowNotTranslatedText, FProgramLanguage)) + QLatin1Char('\n') +
                  problems.join(QLatin1Char('\n')));
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing databases
// ---------------------------------------------------------------------------------------------

void THlavniForm::OpenFileBClick() {
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("*.mfd files (*.mfd)"));
    if (!file.isEmpty()) {
        OpenDatabase(file);
    }
}

bool THlavniForm::OpenDatabase(const QString& file) {
    if (DatabaseOpen()) {
        // Opening another database first closes the current one, with everything CloseDatabase
        // saves.
        CloseDatabase();
    }
    // On any failure the half-loaded trees are cleared and an open database is closed. A failure
    // in Close is swallowed, so the first error is the one rethrown to Guard and shown.
    const bool ok = Guard([&] {
        try {
            db_->Open(file.toStdString());
            db_->LoadTreePages(true, FProgramLanguage, &texts_);
        } catch (...) {
            db_->Trees().Clear();
            if (db_->IsOpen()) {
                try {
                    db_->Close();
                } catch (...) {
                }
            }
            throw;
        }
    });
    if (!ok) {
        return false;
    }
    // Runs only after a successful open, so the tree views always match loaded pages.
    BuildTreePages();
    setWindowTitle(Q(db_->WindowCaption()));
    UpdateActionStates();
    nastaveni_->setDatabase(db_.get());
    nastaveni_->setCommonDefinitions(db_->CommonDefinitions());
    FCommonFillPending = true;
    FCommonFillRow = 0;
    // The common fill runs from the event loop, after the window has drawn the new trees.
    QTimer::singleShot(0, this, [this] { IdleFill(); });
    return true;
}

void THlavniForm::CloseDatabase() {
    if (!DatabaseOpen()) {
        return;
    }
    // Workers still running finish, but nothing more is handed out of this database (nor, once it
    // is closed, out of the next one opened).
    run_->EndWalk();
    // Unnumbered note aside, stopping the timer here keeps a queued write-back from running
    // against a database that is about to close.
    writeBackTimer_->stop();  // closing writes the file back
    Guard([this] { session_->SaveIfModified(); });
    Guard([this] { db_->SaveDatabaseState(FProgramLanguage); });
    // The details, the agency on view and the trees go before Close, because they point into
    // records and trees of this database.
    ClearDetailsPages(PageControl4);
    ClearAgencyOnView();
    ClearTreePages();
    nastaveni_->stopCommonFill();
    nastaveni_->setCommonDefinitions({});
    // The options dialog drops its definitions and its database pointer before the database
    // closes.
    nastaveni_->setDatabase(nullptr);
    Guard([this] { db_->Close(); });
    // The trees are cleared even if Close threw.
    db_->Trees().Clear();
    FCommonFillPending = false;
    UpdateActionStates();
    setWindowTitle(Key(kProgramTitle));
    UpdateSettingsStrip({});
    RComboBox1->clear();
}

void THlavniForm::IdleFill() {
    // Copies the common-parameter definitions into the options dialog's grid, all in one go.
    if (FCommonFillPending && DatabaseOpen()) {
        Guard([this] { nastaveni_->fillPendingCommonCaptions(); });
        // FCommonFillRow is set to the full count of definitions, meaning all have been copied.
        FCommonFillRow = static_cast<int>(db_->CommonDefinitions().size());
        FCommonFillPending = false;
    }
    // The status panel is cleared in any case, which also removes an old load warning.
    statusPanels_[0]->clear();
}

// ---------------------------------------------------------------------------------------------
// Category pages
// ---------------------------------------------------------------------------------------------

void THlavniForm::BuildTreePages() {
    // Each view becomes the parent of its model, so deleting the view deletes the model. pageIndex
    // is captured by value, so each handler knows its own tab.
    ClearTreePages();
    auto& pages = db_->Trees().pages;
    for (size_t p = 0; p < pages.size(); ++p) {
        auto* view = new CategoryTreeView;
        view->setObjectName(Q(pages[p].treeName));
        view->setHeaderHidden(true);
        view->setUniformRowHeights(true);
        auto* model = new CategoryTreePage(pages[p], view);
        view->setModel(model);
        treeModels_.push_back(model);
        const int pageIndex = static_cast<int>(p);
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, pageIndex](const QModelIndex& current) {
                    // During a check cascade, moving the highlight must not show another agency.
                    if (checking_) {
                        return;
                    }
                    if (model::TreeItem* item = CategoryTreePage::itemOf(current)) {
                        TreeItemChanging(pageIndex, item);
                    }
                });
        connect(model, &CategoryTreePage::checkToggled, this,
                [this, pageIndex](model::TreeItem* item, bool checked) {
                    TreeItemChecked(pageIndex, item, checked);
                });
        FPageControl2->addTab(view, Q(pages[p].caption));
    }
    FPageControl2->tabBar()->setExpanding(false);
    // Tree marks are refreshed once the models exist.
    run_->RefreshHistoryMarks();
    if (FPageControl2->count() > 0) {
        FPageControl2->setTabText(0, Q(texts_.Text(ids::kMainWindowAgencyTab, FProgramLanguage)));
    }
    ShowCategoryTabs();
}

void THlavniForm::ShowCategoryTabs() {
    // With multi-line tabs the tab bar is hidden and the row strip shows the same tabs. Sync
    // brings the strip up to date.
    const bool rows = options_.multiLineTabs;
    FPageControl2->tabBar()->setVisible(!rows);
    tabRows_->setVisible(rows);
    if (rows) {
        tabRows_->Sync();
    }
}

void THlavniForm::ClearTreePages() {
    // The model pointers are cleared before their views are deleted, so treeModel never returns a
    // freed model.
    treeModels_.clear();
    while (FPageControl2->count() > 0) {
        QWidget* w = FPageControl2->widget(0);
        FPageControl2->removeTab(0);
        delete w;
    }
    ShowCategoryTabs();
}

void THlavniForm::ReloadTreePages() {
    ClearTreePages();
    // Only the first tree page is kept. The others are loaded again in the current language.
    db_->Trees().RemovePagesAfterFirst();
    Guard([this] { db_->LoadTreePages(false, FProgramLanguage, &texts_); });
    BuildTreePages();
}

void THlavniForm::RefreshTrees() {
    for (CategoryTreePage* model : treeModels_) {
        model->refreshChecks();
    }
}

// Returns -1 when no page has that tree name.
int THlavniForm::PageIndexOfTree(std::string_view treeName) const {
    const auto& pages = db_->Trees().pages;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].treeName == treeName) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Setting the current index emits currentChanged, and the handler in BuildTreePages shows the
// agency (TreeItemChanging).
void THlavniForm::SelectItem(int pageIndex, model::TreeItem* item) {
    QTreeView* view = treeView(pageIndex);
    CategoryTreePage* model = treeModel(pageIndex);
    if (view == nullptr || model == nullptr) {
        return;
    }
    FPageControl2->setCurrentIndex(pageIndex);
    const QModelIndex index = model->indexOf(item);
    view->scrollTo(index);
    view->setCurrentIndex(index);
}

model::TreeItem* THlavniForm::AgencyItem(const std::string& key) const {
    return session_->AgencyItem(key);
}

// Returns false when the key has no item or the agency tree is absent.
bool THlavniForm::SelectAgencyByKey(const std::string& key) {
    model::TreeItem* item = AgencyItem(key);
    const int pageIndex = PageIndexOfTree(kAgencyTreeName);
    if (item == nullptr || pageIndex < 0) {
        return false;
    }
    SelectItem(pageIndex, item);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The agency on view
// ---------------------------------------------------------------------------------------------

void THlavniForm::ClearAgencyOnView() {
    session_->ShowNone();
}

void THlavniForm::SaveCurrentAgency() {
    if (!DatabaseOpen()) {
        return;
    }
    session_->Save();
}

void THlavniForm::FillLanguageList() {
    LanguageList1->clear();
    const AgencyRecord& current = session_->record();
    // A record whose header is too short to have the languages line leaves the list empty.
    if (current.header.Count() <= kLineLanguages) {
        return;
    }
    const std::string value = current.header.Value(kLineLanguages);
    if (value.empty()) {
        return;
    }
    // The line holds comma-separated ids. For example, "3,x,7" adds the names of ids 3 and 7. "x"
    // is skipped, and so is an id with no name in FLanguageNames.
    for (const auto& part : util::SplitText(value, ',')) {
        int id = 0;
        if (!ParseDecimal(part, id)) {
            continue;  // not a number: skipped
        }
        for (const auto& [name, languageId] : FLanguageNames) {
            if (languageId == id) {
                LanguageList1->addItem(Q(name));
                break;
            }
        }
    }
}

// An empty recipient hides the three recipient controls. The language controls show only if the
// record names at least one known language.
void THlavniForm::UpdateSettingsStrip(const std::string& activeRecipient) {
    ActiveEmail->setText(Q(activeRecipient));
    const bool showRecipient = !activeRecipient.empty();
    AED->setVisible(showRecipient);
    ActiveEmail->setVisible(showRecipient);
    ActiveEmailBtn1->setVisible(showRecipient);
    FillLanguageList();
    const bool showLanguages = LanguageList1->count() > 0;
    LanguageLabel->setVisible(showLanguages);
    LanguageList1->setVisible(showLanguages);
}

void THlavniForm::TreeItemChanging(int pageIndex, model::TreeItem* item) {
    if (item == nullptr || !DatabaseOpen()) {
        return;
    }
    // The way entries are rebuilt below for the new item, so an old agency's choices never linger.
    RComboBox1->clear();
    // The agency being left is saved before the new one is shown.
    Guard([this] { session_->SaveIfModified(); });
    AgencyRecord& current = session_->record();
    if (options_.hideForm) {
        // With hideForm set, the loading caption is shown while the record loads. It is repainted
        // now because the event loop does not run until the end.
        PageControl5->setCurrentIndex(1);
        CFL->repaint();
    }
    Guard([&] {
        if (item->IsLeaf()) {
            ClearDetailsPages(PageControl4);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            const bool found = session_->Show(item->AgencyKey());
            QApplication::restoreOverrideCursor();
            std::string recipient;
            // The active recipient is shown only for a found record that has recipients,
            // translated when it holds '$'.
            if (found && !current.recipients.empty()) {
                recipient = Translate(current.header.Raw(kLineActiveRecipient));
            }
            UpdateSettingsStrip(recipient);
            // The web-form way is offered only if the page has parameters. E-mail is offered only
            // if the header has more than 16 lines and offers e-mail.
            if (!session_->page().FParameters.empty()) {
                RComboBox1->addItem(Q(FWayWebForm), 0);
            }
            if (current.header.Count() > 16 && current.header.OffersEmail()) {
                RComboBox1->addItem(Q(FWayEmail), 1);
            }
            const std::string way = current.header.Raw(kLineRegistrationWay);
            // With exactly one way offered and none stored, that way is stored and saved. For
            // example, an agency reached by e-mail only gets "1".
            if (found && RComboBox1->count() == 1 && way.empty()) {
                RComboBox1->setCurrentIndex(0);
                current.header.EnsureCount(kLineLanguages + 1);
                current.header.SetRaw(kLineRegistrationWay, std::to_string(RComboBox1->itemData(0).toInt()));
                SaveCurrentAgency();
            }
            const std::string storedWay = current.header.Raw(kLineRegistrationWay);
            int wayId = 0;
            // A stored way that is not offered gives findData -1, so nothing is selected. An
            // unparsable or empty way also selects nothing.
            if (!storedWay.empty() && ParseDecimal(storedWay, wayId)) {
                RComboBox1->setCurrentIndex(RComboBox1->findData(wayId));
            } else {
                RComboBox1->setCurrentIndex(-1);
            }
            if (current.header.Count() > kLineWantsPhoto) {
                SendPhoto->setChecked(current.header.Value(kLineWantsPhoto) == "1");
            }
        }
        // With hideOtherSettings set, the strip collapses when it has nothing to show and a way is
        // already chosen.
        if (options_.hideOtherSettings && LanguageList1->isHidden() && ActiveEmail->isHidden() &&
            RComboBox1->currentIndex() >= 0) {
            glGroupBox2->setChecked(false);
        }
        // A level-1 item shows its own details, and a level-2 item shows its parent's.
        const int level = item->Level();
        if (level == 1) {
            ShowAgencyDetails(item->text);
        } else if (level == 2 && item->parent != nullptr) {
            ShowAgencyDetails(item->parent->text);
        }
    });
    // An agency with no form parameters that offers e-mail gets the notice. Otherwise the
    // parameter page is shown, which also replaces the loading caption.
    const bool emailOnly =
        session_->hasAgency() && session_->page().FParameters.empty() && current.header.OffersEmail();
    PageControl5->setCurrentWidget(emailOnly ? static_cast<QWidget*>(EmailOnlyNotice) : ScrollBox1);
    (void)pageIndex;
}

void THlavniForm::ShowAgencyDetails(const std::string& key) {
    ClearDetailsPages(PageControl4);
    // The old details are cleared even when no record is found for the key.
    auto record = db_->ShowAgencyDetails(key, FProgramLanguage);
    if (!record) {
        return;
    }
    // Values in the details pages are translated through Translate, so only texts with '$' go to
    // the database.
    DetailsTexts texts{FDetailsNameHeader, FDetailsValueHeader,
                       [this](const std::string& text) { return Translate(text); }};
    BuildDetailsPages(PageControl4, record->root, texts);
}

void THlavniForm::RComboBox1Change(int index) {
    // Index -1 (nothing chosen) and a window without an agency are ignored.
    if (!session_->hasAgency() || index < 0) {
        return;
    }
    AgencyRecord& current = session_->record();
    Guard([&] {
        current.header.EnsureCount(kLineLanguages + 1);
        current.header.SetRaw(kLineRegistrationWay, std::to_string(RComboBox1->itemData(index).toInt()));
        SaveCurrentAgency();
    });
    // Saving the record alone does not write the file. The write-back countdown does that.
    NoteChange();
}

void THlavniForm::ActiveEmailBtn1Click() {
    if (!session_->hasAgency()) {
        return;
    }
    // When the hook is set, it stands in for the e-mail dialog.
    if (recipientHook_) {
        recipientHook_();
        return;
    }
    TEmailEditContext context;
    context.translator = DatabaseOpen() ? &db_->translator() : nullptr;
    context.programLanguage = FProgramLanguage;
    context.texts = &texts_;
    AgencyRecord& current = session_->record();
    TEmailEdit chooser(current.header, current.recipients, context, this);
    // The strip and the record change only if the dialog was accepted and actually stored a
    // recipient.
    if (chooser.exec() == QDialog::Accepted && chooser.recipientStored()) {
        ActiveEmail->setText(chooser.displayedText());
        session_->MarkModified();
        Guard([this] { SaveCurrentAgency(); });
    }
    // A load error is shown even when the dialog was cancelled.
    if (!chooser.loadError().isEmpty()) {
        ShowError(chooser.loadError());
    }
}

model::CheckOptions THlavniForm::checkOptions() const {
    return model::CheckOptionsFromOptions(options_);
}

bool THlavniForm::CheckParameters(bool show) {
    auto check = [&] {
        return model::CheckParameters(session_->page(), session_->record().header.Text(), checkOptions(),
                                      messages_, show);
    };
    CheckResult result = check();
    // Each message is shown once. After the options dialog was shown for a missing setting the check
    // runs again on the values the user left there: what was fixed is not reported again, and an
    // agency whose settings are now complete passes.
    std::set<std::string> shown;
    for (size_t i = 0; i < result.findings.size(); ++i) {
        const CheckFinding finding = result.findings[i];
        // `shown` lives across re-checks, so a message already shown is not shown again after the
        // options dialog.
        if (!shown.insert(finding.text).second) {
            continue;
        }
        boxes_->Error(this, Q(FErrorCaption), Q(finding.text));
        if (!finding.optionsPage.empty() || !finding.optionsControl.empty()) {
            ShowOptionsDialog(finding.optionsPage, finding.networkPage, finding.optionsControl);
            result = check();
            // ++i wraps this to 0, so the loop walks the new result from its first finding.
            i = static_cast<size_t>(-1);  // walk the new findings from their start
        } else if (finding.control != nullptr) {
            // A finding that names a control scrolls the page to it instead of opening options.
            widgets_->BringIntoView(*finding.control);
        }
    }
    return result.ok;
}

void THlavniForm::TreeItemChecked(int pageIndex, model::TreeItem* item, bool checked) {
    if (item == nullptr || !DatabaseOpen() || pageIndex < 0 ||
        pageIndex >= static_cast<int>(db_->Trees().pages.size())) {
        return;
    }
    const model::TreePage& page = db_->Trees().pages[static_cast<size_t>(pageIndex)];
    const bool agencyTree = page.treeName == kAgencyTreeName;
    if (agencyTree && item->Level() >= 1 && item->AgencyKey() != session_->key()) {
        // The agency whose box was clicked becomes the agency on view, and its row the highlighted
        // one: moving the highlight is what shows it (a click on the box alone does not move it).
        SelectItem(pageIndex, item);
    }
    // checking_ is set for the whole cascade. It makes selection changes, write-backs and language
    // changes wait.
    checking_ = true;
    Guard([&] {
        session_->ItemChecked(db_->Trees().pages[static_cast<size_t>(pageIndex)], *item, checked);
        // A cascade read other agencies and showed the one on view again.
        if (item->checked && !(agencyTree && item->IsLeaf()) && session_->hasAgency()) {
            ShowAgencyDetails(session_->key());
        }
    });
    checking_ = false;
    // After the cascade, every tree's check boxes are read again, because other items may have
    // changed with it.
    RefreshTrees();
    NoteChange();
    // A language change requested during the check runs from the event loop, after this click has
    // fully returned.
    if (pendingLanguage_) {
        QTimer::singleShot(0, this, &THlavniForm::ApplyPendingLanguageChange);
    }
}

bool THlavniForm::CheckAgencyByPath(const std::string& leafText, const std::string& leafPath, bool allTrees) {
    return session_->CheckAgencyByPath(leafText, leafPath, allTrees);
}

// ---------------------------------------------------------------------------------------------
// Tool bar and menu
// ---------------------------------------------------------------------------------------------

void THlavniForm::OptionsBClick() {
    // Fills the common definitions first, so the dialog's grid is complete even if the idle fill
    // has not run yet.
    IdleFill();
    ShowOptionsDialog({}, {}, {});
}

void THlavniForm::ShowAbout() {
    // The second line makes the box wide enough for its title.
    boxes_->Information(this, Q(texts_.Text(ids::kMainWindowPopupMenuH41, FProgramLanguage)),
                        Key(kProgramTitle) + QLatin1Char(' ') + QString::fromStdString(FVersion) +
                            QStringLiteral("\n\n") +
                            Q(texts_.Text(ids::kMainWindowSubmitButtonHint, FProgramLanguage)));
}

void THlavniForm::OpenHomePage() {
    // A home page stored in the settings takes precedence over the built-in address.
    const QString address = settings_.value(Key(ws::kHomePageKey), Key(ws::kHomePage)).toString();
    OpenUrl(QUrl(address));
}

QString THlavniForm::ManualPath() const {
    // Installed: <prefix>/share/doc/hirelark/README.md beside <prefix>/bin; in a build tree: the
    // README of the source tree the build folder lies in.
    QDir folder(startup_.executableFolder.empty() ? QCoreApplication::applicationDirPath()
                                                  : QString::fromStdString(startup_.executableFolder));
    // Looks in the start folder and up to three folders above it. In each one the installed path
    // is tried before a README next to it.
    for (int level = 0; level < 4; ++level) {
        for (const QString& name :
             {QStringLiteral("share/doc/hirelark/README.md"), QStringLiteral("README.md")}) {
            if (QFileInfo(folder.filePath(name)).isFile()) {
                return QFileInfo(folder.filePath(name)).absoluteFilePath();
            }
        }
        if (!folder.cdUp()) {
            break;
        }
    }
    return {};
}

void THlavniForm::OpenManual() {
    const QString manual = ManualPath();
    if (manual.isEmpty()) {
        OpenHomePage();  // no manual installed: the program's web page has it
        return;
    }
    OpenUrl(QUrl::fromLocalFile(manual));
}

void THlavniForm::OpenUrl(const QUrl& url) {
    if (urlOpener_) {
        urlOpener_(url);
    } else {
        QDesktopServices::openUrl(url);
    }
}

// ---------------------------------------------------------------------------------------------
// Submission
// ---------------------------------------------------------------------------------------------

void THlavniForm::SubmitButtonClick() {
    if (!DatabaseOpen()) {
        return;
    }
    // Unsaved edits of the agency on view are saved first. If the save fails, the submission does
    // not start.
    if (session_->modified() && !Guard([this] { SaveCurrentAgency(); })) {
        return;
    }
    // The run is followed on its own page.
    glGroupBox1->setChecked(true);
    // The progress tab is brought forward so the run can be followed.
    PageControl3->setCurrentWidget(Progress);
    // Errors from starting the run are shown through Guard instead of escaping the click.
    Guard([this] { run_->Start(); });
}

void THlavniForm::AbortButtonClick() {
    run_->Abort();
}

int THlavniForm::finishedWaiting() const {
    return run_->run().finishedWaiting();
}

int THlavniForm::workersEnded() const {
    return run_->ended();
}

}  // namespace hirelark::gui
