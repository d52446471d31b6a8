/*
 * Implements the helpers every control builder shares. They convert texts between the stored code
 * page and QString, convert memo line ends, and apply a model's geometry, hint, font, colours,
 * alignment, docking and check-control settings to a widget. Colours arrive as 0x00BBGGRR codes,
 * and only codes with a zero top byte change the palette. Docking is kept by a DockKeeper object
 * that places the widget again whenever its parent is resized.
 */
#include "gui/params/controls/ControlWidgetLook.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QWidget>
#include <algorithm>

#include "gui/common/StoredTextInput.h"
#include "params/ControlModels.h"
#include "texts/StoredText.h"
#include "util/TextHelpers.h"

namespace hirelark::gui::control_widgets {

using namespace hirelark::model;

namespace {

// 0x00BBGGRR; system colours (0x80000000 + index) keep the widget's palette.
std::optional<QColor> ColourOf(int32_t code) {
    // Any bit in the top byte, as in a system colour, yields nullopt, which leaves the palette
    // alone.
    if ((static_cast<uint32_t>(code) & 0xFF000000u) != 0) {
        return std::nullopt;
    }
    // The low byte is red: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(code & 0xFF, (code >> 8) & 0xFF, (code >> 16) & 0xFF);
}

// Keeps docked children sized to their parent.
class DockKeeper : public QObject {
public:
    // Parented to the docked widget, so it is deleted along with it; it watches the parent's
    // events and places the widget once right away.
    DockKeeper(QWidget* widget, int docking) : QObject(widget), widget_(widget), docking_(docking) {
        widget->parentWidget()->installEventFilter(this);
        apply();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            apply();
        }
        // Returning false lets the resize still reach the parent itself.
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
            // In a group box the top is lowered by one font line height, so a docked child stays
            // below the title.
            r.setTop(r.top() + box->fontMetrics().height());
        }
        QRect g = widget_->geometry();
        switch (docking_) {
            case kDockTop:
                widget_->setGeometry(r.left(), r.top(), r.width(), g.height());
                break;
            case kDockBottom:
                // QRect::bottom is inclusive, hence the +1: a parent with top 0 and height 100 has
                // bottom 99, so a widget 20 high starts at 80.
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

QString Show(const std::string& stored) {
    return texts::FromStored(stored);
}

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

QString FromCrLf(const std::string& stored) {
    // Every CR LF becomes a bare LF before conversion, the line end Qt's text widgets use.
    return Show(util::ReplaceAll(stored, "\r\n", "\n", true));
}

void ApplyLook(QWidget* w, int32_t colour, const TFontModel& font, QPalette::ColorRole background) {
    QFont f = w->font();
    // An empty font name or a size of zero or less keeps the widget's current family or size;
    // bold, italic and underline are always taken from the model.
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
    // A font colour is set on the window, text and button-text roles, so it shows on labels, edits
    // and buttons alike.
    if (auto fg = ColourOf(font.colour)) {
        pal.setColor(QPalette::WindowText, *fg);
        pal.setColor(QPalette::Text, *fg);
        pal.setColor(QPalette::ButtonText, *fg);
    }
    if (auto bg = ColourOf(colour)) {
        pal.setColor(background, *bg);
        // Auto fill makes plain widgets paint the background role they would otherwise leave to
        // their parent.
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

void ApplyPlacement(QWidget* w, const TPlacement& p, const std::string& hint) {
    // A negative width or height from the model is clamped to 0.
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
        // Any code other than 1 or 2 means left.
        default:
            return Qt::AlignLeft;
    }
}

void ApplyDocking(QWidget* widget, int docking) {
    // Codes outside kDockTop..kDockFill, or a widget with no parent, get no DockKeeper.
    if (docking >= kDockTop && docking <= kDockFill && widget->parentWidget() != nullptr) {
        new DockKeeper(widget, docking);
    }
}

void ApplyCheckControl(QAbstractButton* w, const TCheckControlModel& m) {
    ApplyPlacement(w, m.placement, m.hint);
    ApplyLook(w, m.colour, m.font, QPalette::Window);
    w->setEnabled(m.enabled);
    // boxSide 1 puts the box on the right by reversing the layout direction; other values keep the
    // default side.
    if (m.boxSide == 1) {
        w->setLayoutDirection(Qt::RightToLeft);
    }
    w->setHidden(!m.visible);
}

}  // namespace hirelark::gui::control_widgets
