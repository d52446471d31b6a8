/*
 * Shows a QTabWidget's tabs as a strip of checkable tool buttons that wraps into rows. Sync
 * rebuilds the buttons from the pages. An exclusive QButtonGroup, whose ids are page indexes,
 * turns a click into setCurrentIndex, and the reverse connection checks the current page's button.
 * Arrange both places and measures, so resizeEvent, heightForWidth and rowsAt all follow the same
 * wrapping rule.
 */
#include "gui/app/CategoryTabRows_f.h"

#include <QResizeEvent>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

namespace hirelark::gui {

CategoryTabRows::CategoryTabRows(QTabWidget* pages, QWidget* parent) : QWidget(parent), pages_(pages) {
    // The height is fixed by the layout and is derived from heightForWidth.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    group_.setExclusive(true);
    // A button's id equals its page index, so the clicked id goes straight to setCurrentIndex.
    connect(&group_, &QButtonGroup::idClicked, pages_, &QTabWidget::setCurrentIndex);
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        // button() returns null for index -1 (no current page) or for an index without a button
        // before Sync, and then nothing is checked.
        if (QAbstractButton* b = group_.button(index)) {
            b->setChecked(true);
        }
    });
}

void CategoryTabRows::Sync() {
    // Old buttons leave the group before they are deleted, so the ids can be reused for the new
    // set.
    for (QToolButton* b : buttons_) {
        group_.removeButton(b);
        delete b;
    }
    buttons_.clear();
    for (int i = 0; i < pages_->count(); ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("CategoryTab%1").arg(i));
        b->setText(pages_->tabText(i));
        b->setToolTip(pages_->tabToolTip(i));
        b->setCheckable(true);
        b->setChecked(i == pages_->currentIndex());
        b->setFocusPolicy(Qt::TabFocus);
        group_.addButton(b, i);
        buttons_.push_back(b);
        b->show();
    }
    // The buttons are placed at once at the current width, and updateGeometry makes the layout ask
    // for the new height.
    Arrange(width(), true);
    updateGeometry();
}

int CategoryTabRows::RowHeight() const {
    int height = 0;
    for (const QToolButton* b : buttons_) {
        height = std::max(height, b->sizeHint().height());
    }
    return height;
}

// Example: at width 200 with buttons 80, 80 and 80 wide, the first two sit at x 0 and 80. The
// third would end at 240, which exceeds 200, so it wraps: 2 rows. A button wider than the strip is
// cut to the width (at least 1), and the first button of a row never wraps, so each row holds at
// least one button.
int CategoryTabRows::Arrange(int width, bool apply) const {
    if (buttons_.empty()) {
        return 0;
    }
    const int rowHeight = RowHeight();
    int rows = 1;
    int x = 0;
    for (QToolButton* b : buttons_) {
        const int w = std::min(b->sizeHint().width(), std::max(width, 1));
        if (x > 0 && x + w > width) {
            ++rows;
            x = 0;
        }
        if (apply) {
            b->setGeometry(x, (rows - 1) * rowHeight, w, rowHeight);
        }
        x += w;
    }
    return rows;
}

int CategoryTabRows::rowsAt(int width) const {
    return Arrange(width, false);
}

int CategoryTabRows::heightForWidth(int width) const {
    return Arrange(width, false) * RowHeight();
}

QSize CategoryTabRows::sizeHint() const {
    int width = 0;
    for (const QToolButton* b : buttons_) {
        width += b->sizeHint().width();
    }
    return {width, RowHeight()};
}

QSize CategoryTabRows::minimumSizeHint() const {
    return {0, RowHeight()};
}

void CategoryTabRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange(event->size().width(), true);
    // Geometry is requested again only when the height changes, so a resize does not trigger
    // another one needlessly.
    if (heightForWidth(event->size().width()) != event->size().height()) {
        updateGeometry();
    }
}

}  // namespace hirelark::gui
