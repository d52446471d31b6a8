#include "gui/params/ParameterWidgetsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <optional>

#include "gui/common/StoredTextInput.h"
#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"
#include "texts/StoredText.h"
#include "util/TextHelpers.h"

namespace hirelark::gui {

using namespace hirelark::model;

namespace {

QString Show(const std::string& ansi) {
    return texts::FromStored(ansi);
}

// The text as Windows-1250, or nullopt after refusing it at `field` (a character the code page lacks).
std::optional<std::string> Store(QWidget* field, const QString& text) {
    return TakeTyped(field, text);
}

std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

QString FromCrLf(const std::string& ansi) {
    return Show(util::ReplaceAll(ansi, "\r\n", "\n", true));
}

// 0x00BBGGRR; system colours (0x80000000 + index) keep the widget's palette.
std::optional<QColor> ColourOf(int32_t code) {
    if ((static_cast<uint32_t>(code) & 0xFF000000u) != 0) {
        return std::nullopt;
    }
    return QColor(code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF);
}

void ApplyLook(QWidget* w, int32_t colour, const TFontModel& font, QPalette::ColorRole background) {
    QFont f = w->font();
    if (!font.name.empty()) {
        f.setFamily(Show(font.name));
    }
    if (font.size > 0) {
        f.setPointSize(font.size);
    }
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    w->setFont(f);
    QPalette pal = w->palette();
    if (auto fg = ColourOf(font.colour)) {
        pal.setColor(QPalette::WindowText, *fg);
        pal.setColor(QPalette::Text, *fg);
        pal.setColor(QPalette::ButtonText, *fg);
    }
    if (auto bg = ColourOf(colour)) {
        pal.setColor(background, *bg);
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

void ApplyPlacement(QWidget* w, const TPlacement& p, const std::string& hint) {
    w->setGeometry(p.left, p.top, std::max(p.width, 0), std::max(p.height, 0));
    if (p.showHint && !hint.empty()) {
        w->setToolTip(Show(hint));
    }
}

Qt::Alignment AlignmentOf(int32_t code) {
    switch (code) {
        case 1:
            return Qt::AlignHCenter;
        case 2:
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

// Keeps docked children sized to their parent.
class DockKeeper : public QObject {
public:
    DockKeeper(QWidget* widget, int docking) : QObject(widget), widget_(widget), docking_(docking) {
        widget->parentWidget()->installEventFilter(this);
        apply();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        QWidget* parent = widget_->parentWidget();
        if (parent == nullptr) {
            return;
        }
        QRect r = parent->contentsRect();
        if (auto* box = qobject_cast<QGroupBox*>(parent)) {
            r.setTop(r.top() + box->fontMetrics().height());
        }
        QRect g = widget_->geometry();
        switch (docking_) {
            case kDockTop:
                widget_->setGeometry(r.left(), r.top(), r.width(), g.height());
                break;
            case kDockBottom:
                widget_->setGeometry(r.left(), r.bottom() - g.height() + 1, r.width(), g.height());
                break;
            case kDockLeft:
                widget_->setGeometry(r.left(), r.top(), g.width(), r.height());
                break;
            case kDockRight:
                widget_->setGeometry(r.right() - g.width() + 1, r.top(), g.width(), r.height());
                break;
            case kDockFill:
                widget_->setGeometry(r);
                break;
            default:
                break;
        }
    }
    QWidget* widget_;
    int docking_;
};

}  // namespace

ParameterWidgetsPage::ParameterWidgetsPage(TParameterPageModel& page, QScrollArea* area, QObject* parent)
    : QObject(parent), page_(page), area_(area) {}

ParameterWidgetsPage::~ParameterWidgetsPage() = default;

QString ParameterWidgetsPage::QtFilter(const std::string& storedFilter) {
    util::StringList parts = util::SplitText(storedFilter, '|');
    QStringList filters;
    QString description;
    bool haveDescription = false;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!haveDescription) {
            description = Show(part);
            haveDescription = true;
            continue;
        }
        QString patterns = Show(part);
        patterns.replace(';', ' ');
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
        haveDescription = false;
    }
    if (haveDescription) {
        filters << description;
    }
    return filters.join(QStringLiteral(";;"));
}

QWidget* ParameterWidgetsPage::widgetOf(const TControlModel* control) const {
    auto it = widgets_.find(control);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* ParameterWidgetsPage::widgetByName(const std::string& name) const {
    return widgetOf(page_.FindControl(name));
}

QWidget* ParameterWidgetsPage::containerFor(const TControlModel& control) const {
    if (control.parent.empty()) {
        return nullptr;
    }
    if (const TControlModel* owner = page_.FindControl(control.parent)) {
        if (auto it = childHosts_.find(owner); it != childHosts_.end()) {
            return it->second;
        }
        return widgetOf(owner);
    }
    // A component of the owner form itself: the parameter area.
    return page_.FindFormComponent(control.parent) != nullptr ? content_ : nullptr;
}

void ParameterWidgetsPage::Build() {
    Clear();
    building_ = true;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("ParameterContent"));
    area_->setWidget(content_);
    area_->setWidgetResizable(true);
    for (auto& entry : page_.FParameters) {
        TControlModel& control = *entry.control;
        if (control.kind() == ControlKind::HiddenValue) {
            continue;
        }
        QWidget* parent = containerFor(control);
        if (parent == nullptr) {
            continue;
        }
        if (QWidget* w = makeWidget(control, parent)) {
            w->setObjectName(Show(control.name));
            widgets_[&control] = w;
        }
    }
    // Page controls show their active page (reading order of their sheets).
    for (auto& entry : page_.FParameters) {
        if (entry.control->kind() != ControlKind::PageControl) {
            continue;
        }
        auto& pc = static_cast<TPageControlModel&>(*entry.control);
        auto* tabs = qobject_cast<QTabWidget*>(widgetOf(&pc));
        if (tabs != nullptr && tabs->count() > 0) {
            QSignalBlocker block(tabs);
            tabs->setCurrentIndex(pc.activePage >= 0 && pc.activePage < tabs->count() ? pc.activePage : 0);
        }
    }
    for (auto& [control, host] : childHosts_) {
        if (control->kind() == ControlKind::ScrollBox) {
            QRect bounds = host->childrenRect();
            host->setMinimumSize(std::max(bounds.right() + 1, 0), std::max(bounds.bottom() + 1, 0));
        }
    }
    growContent();
    building_ = false;
}

void ParameterWidgetsPage::growContent() {
    QRect bounds = content_->childrenRect();
    content_->setMinimumSize(std::max(bounds.right() + 1, 0), std::max(bounds.bottom() + 1, 0));
}

void ParameterWidgetsPage::Clear() {
    widgets_.clear();
    childHosts_.clear();
    // FreeParameterControls: the widgets go; their models (and parameter objects) belong to the page
    // model, which the caller clears next.
    if (QWidget* old = area_->takeWidget()) {
        delete old;
    }
    content_ = nullptr;
}

void ParameterWidgetsPage::applyDocking(QWidget* widget, int docking) {
    if (docking >= kDockTop && docking <= kDockFill && widget->parentWidget() != nullptr) {
        new DockKeeper(widget, docking);
    }
}

QWidget* ParameterWidgetsPage::makeWidget(TControlModel& control, QWidget* parent) {
    TParameterPageModel& page = page_;
    switch (control.kind()) {
        case ControlKind::Label: {
            auto& m = static_cast<TLabelModel&>(control);
            auto* w = new QLabel(Show(m.caption), parent);
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Window);
            w->setWordWrap(m.wordWrap);
            w->setEnabled(m.enabled);
            if (m.autoSize) {
                w->adjustSize();
            }
            w->setHidden(!m.visible);
            return w;
        }
        case ControlKind::Edit: {
            auto& m = static_cast<TEditModel&>(control);
            auto* w = new QLineEdit(Show(m.text), parent);
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Base);
            w->setAlignment(AlignmentOf(m.alignment) | Qt::AlignVCenter);
            if (m.maxLength > 0) {
                w->setMaxLength(m.maxLength);
            }
            if (m.passwordChar != 0) {
                w->setEchoMode(QLineEdit::Password);
            }
            w->setEnabled(m.enabled);
            w->setReadOnly(m.readOnly);
            w->setHidden(!m.visible);
            connect(w, &QLineEdit::textEdited, this, [this, w, &m, &page](QString text) {
                if (m.charCase == 1 || m.charCase == 2) {
                    int cursor = w->cursorPosition();
                    text = m.charCase == 1 ? text.toUpper() : text.toLower();
                    QSignalBlocker block(w);
                    w->setText(text);
                    w->setCursorPosition(cursor);
                }
                auto stored = Store(w, text);
                if (!stored) {
                    QSignalBlocker block(w);
                    w->setText(Show(m.text));
                    return;
                }
                m.text = *stored;
                page.ParameterEditChange(m);
            });
            return w;
        }
        case ControlKind::FileName: {
            auto& m = static_cast<TFileNameModel&>(control);
            auto* box = new QWidget(parent);
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            auto* edit = new QLineEdit(Show(m.fileName), box);
            edit->setObjectName(QStringLiteral("FileNameEdit"));
            auto* button = new QToolButton(box);
            button->setObjectName(QStringLiteral("FileNameButton"));
            button->setText(QStringLiteral("..."));
            button->setToolTip(Show(m.dialogTitle));
            layout->addWidget(edit, 1);
            layout->addWidget(button);
            ApplyPlacement(box, m.placement, m.hint);
            ApplyLook(edit, m.colour, m.font, QPalette::Base);
            box->setEnabled(m.enabled);
            edit->setReadOnly(m.readOnly);
            button->setEnabled(!m.readOnly);
            box->setHidden(!m.visible);
            box->setFocusProxy(edit);
            connect(edit, &QLineEdit::textEdited, this, [edit, &m, &page](const QString& text) {
                auto stored = Store(edit, text);
                if (!stored) {
                    QSignalBlocker block(edit);
                    edit->setText(Show(m.fileName));
                    return;
                }
                m.fileName = *stored;
                page.ParameterFileChange(m);
            });
            connect(button, &QToolButton::clicked, this, [this, &m] { chooseFile(m); });
            return box;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            auto& m = static_cast<TCheckControlModel&>(control);
            QAbstractButton* w = nullptr;
            if (control.kind() == ControlKind::CheckBox) {
                auto* check = new QCheckBox(Show(m.caption), parent);
                check->setChecked(m.checked);
                auto& cm = static_cast<TCheckBoxModel&>(control);
                connect(check, &QCheckBox::toggled, this, [&cm, &page](bool on) {
                    cm.checked = on;
                    page.ParameterCheckClick(cm);
                });
                w = check;
            } else {
                auto* radio = new QRadioButton(Show(m.caption), parent);
                radio->setChecked(m.checked);
                auto& rm = static_cast<TRadioButtonModel&>(control);
                connect(radio, &QRadioButton::toggled, this, [&rm, &page](bool on) {
                    if (on) {
                        page.ParameterRadioClick(rm);
                    } else {
                        rm.checked = false;
                    }
                });
                w = radio;
            }
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Window);
            w->setEnabled(m.enabled);
            if (m.boxSide == 1) {
                w->setLayoutDirection(Qt::RightToLeft);
            }
            w->setHidden(!m.visible);
            return w;
        }
        case ControlKind::ListBox: {
            auto& m = static_cast<TListBoxModel&>(control);
            auto* w = new QListWidget(parent);
            for (const auto& item : m.items) {
                w->addItem(Show(item));
            }
            w->setSelectionMode(!m.multiSelect     ? QAbstractItemView::SingleSelection
                                : m.extendedSelect ? QAbstractItemView::ExtendedSelection
                                                   : QAbstractItemView::MultiSelection);
            for (size_t i = 0; i < m.selected.size() && i < m.items.size(); ++i) {
                w->item(static_cast<int>(i))->setSelected(m.selected[i]);
            }
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Base);
            w->setHidden(!m.visible);
            applyDocking(w, m.docking);
            connect(w, &QListWidget::itemSelectionChanged, this, [w, &m, &page] {
                m.selected.assign(m.items.size(), false);
                for (int i = 0; i < w->count() && i < static_cast<int>(m.items.size()); ++i) {
                    m.selected[static_cast<size_t>(i)] = w->item(i)->isSelected();
                }
                page.ParameterListClick(m);
            });
            return w;
        }
        case ControlKind::ComboBox: {
            auto& m = static_cast<TComboBoxModel&>(control);
            auto* w = new QComboBox(parent);
            w->setEditable(true);
            w->setInsertPolicy(QComboBox::NoInsert);
            for (const auto& item : m.items) {
                w->addItem(Show(item));
            }
            if (m.itemIndex >= 0 && m.itemIndex < w->count()) {
                w->setCurrentIndex(m.itemIndex);
            } else {
                w->setCurrentIndex(-1);
            }
            w->setEditText(Show(m.text));
            if (!m.autoComplete && w->completer() != nullptr) {
                w->setCompleter(nullptr);
            }
            if (m.maxLength > 0 && w->lineEdit() != nullptr) {
                w->lineEdit()->setMaxLength(m.maxLength);
            }
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Base);
            w->setEnabled(m.enabled);
            w->setHidden(!m.visible);
            auto update = [w, &m, &page] {
                const QString text = w->currentText();
                auto stored = Store(w, text);
                if (!stored) {
                    QSignalBlocker block(w);
                    w->setEditText(Show(m.text));
                    return;
                }
                if (*stored == m.text && m.itemIndex == w->currentIndex()) {
                    return;
                }
                m.text = *stored;
                // The selected item is the one whose text is the combo's text (typing another text
                // leaves no item selected).
                m.itemIndex = -1;
                for (size_t i = 0; i < m.items.size(); ++i) {
                    if (m.items[i] == m.text) {
                        m.itemIndex = static_cast<int>(i);
                        break;
                    }
                }
                page.ParameterComboChange(m);
            };
            connect(w, &QComboBox::currentIndexChanged, this, update);
            connect(w, &QComboBox::editTextChanged, this, update);
            return w;
        }
        case ControlKind::Memo: {
            auto& m = static_cast<TMemoModel&>(control);
            auto* w = new QPlainTextEdit(parent);
            w->setPlainText(FromCrLf(m.lines));
            w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            w->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            w->setLineWrapMode(m.wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Base);
            w->setEnabled(m.enabled);
            w->setReadOnly(m.readOnly);
            w->setHidden(!m.visible);
            applyDocking(w, m.docking);
            connect(w, &QPlainTextEdit::textChanged, this, [w, &m, &page] {
                auto stored = Store(w, w->toPlainText());
                if (!stored) {
                    QSignalBlocker block(w);
                    w->setPlainText(FromCrLf(m.lines));
                    return;
                }
                std::string lines = ToCrLf(*stored);
                if (lines == m.lines) {
                    return;
                }
                if (m.maxLength > 0 && lines.size() > static_cast<size_t>(m.maxLength)) {
                    QSignalBlocker block(w);
                    w->setPlainText(FromCrLf(m.lines));
                    QApplication::beep();
                    return;
                }
                m.lines = lines;
                page.ParameterMemoChange(m);
            });
            return w;
        }
        case ControlKind::GroupBox: {
            auto& m = static_cast<TGroupBoxModel&>(control);
            auto* w = new QGroupBox(Show(m.caption), parent);
            ApplyPlacement(w, m.placement, m.hint);
            ApplyLook(w, m.colour, m.font, QPalette::Window);
            w->setEnabled(m.enabled);
            w->setHidden(!m.visible);
            applyDocking(w, m.docking);
            return w;
        }
        case ControlKind::ScrollBox: {
            auto& m = static_cast<TScrollBoxModel&>(control);
            auto* w = new QScrollArea(parent);
            auto* inner = new QWidget;
            w->setWidget(inner);
            w->setWidgetResizable(true);
            w->setFrameShape(m.border ? QFrame::Box : QFrame::NoFrame);
            ApplyPlacement(w, m.placement, {});
            ApplyLook(inner, m.colour, m.font, QPalette::Window);
            w->setHidden(!m.visible);
            applyDocking(w, m.docking);
            childHosts_[&control] = inner;
            return w;
        }
        case ControlKind::PageControl: {
            auto& m = static_cast<TPageControlModel&>(control);
            auto* w = new QTabWidget(parent);
            w->setTabPosition(m.tabsAtBottom ? QTabWidget::South : QTabWidget::North);
            w->setUsesScrollButtons(!m.multiLine);
            ApplyPlacement(w, m.placement, {});
            ApplyLook(w, kButtonFaceColour, m.font, QPalette::Window);
            w->setHidden(!m.visible);
            applyDocking(w, m.docking);
            connect(w, &QTabWidget::currentChanged, this, [this, &m](int index) {
                if (!building_) {
                    m.activePage = index;
                }
            });
            return w;
        }
        case ControlKind::TabSheet: {
            auto& m = static_cast<TTabSheetModel&>(control);
            auto* tabs = qobject_cast<QTabWidget*>(parent);
            if (tabs == nullptr) {
                return nullptr;  // a tab sheet belongs on a page control only
            }
            auto* sheet = new QWidget;
            int index = tabs->addTab(sheet, Show(m.caption));
            tabs->setTabVisible(index, m.tabVisible);
            tabs->setTabEnabled(index, m.enabled);
            if (!m.hint.empty()) {
                tabs->setTabToolTip(index, Show(m.hint));
            }
            childHosts_[&control] = sheet;
            return sheet;
        }
        case ControlKind::HiddenValue:
            return nullptr;
    }
    return nullptr;
}

void ParameterWidgetsPage::chooseFile(TControlModel& control) {
    auto& m = static_cast<TFileNameModel&>(control);
    QWidget* box = widgetOf(&control);
    if (box == nullptr) {
        return;
    }
    page_.ParameterFileBeforeDialog(m);
    const QString caption = Show(m.dialogTitle);
    const QString start = Show(m.fileName);
    const QString filter = QtFilter(m.filter);
    QString chosen = chooser_ ? chooser_(box, caption, start, filter)
                              : QFileDialog::getOpenFileName(box, caption, start, filter);
    if (chosen.isEmpty()) {
        return;
    }
    auto stored = Store(box, chosen);
    if (!stored) {
        return;
    }
    if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("FileNameEdit"))) {
        QSignalBlocker block(edit);
        edit->setText(chosen);
    }
    m.fileName = *stored;
    page_.ParameterFileChange(m);
}

void ParameterWidgetsPage::BringIntoView(const TControlModel& control) {
    for (TTabSheetModel* sheet : page_.AncestorTabSheets(control)) {
        QWidget* host = widgetOf(sheet);
        if (host == nullptr) {
            continue;
        }
        // The sheet's QTabWidget is two levels up (stacked widget, then the tab widget).
        for (QWidget* p = host->parentWidget(); p != nullptr; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                tabs->setCurrentWidget(host);
                break;
            }
        }
    }
    if (QWidget* w = widgetOf(&control)) {
        area_->ensureWidgetVisible(w);
        w->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace hirelark::gui
