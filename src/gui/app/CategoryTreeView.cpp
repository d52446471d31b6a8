#include "gui/app/CategoryTreeView.h"

#include <QApplication>
#include <QKeyEvent>

namespace hirelark::gui {

CategoryTreeView::CategoryTreeView(QWidget* parent) : QTreeView(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
}

bool CategoryTreeView::Searching() const {
    return lastSearchKey_.isValid() && lastSearchKey_.elapsed() < QApplication::keyboardInputInterval();
}

void CategoryTreeView::keyboardSearch(const QString& search) {
    if (search.isEmpty()) {
        // (The view's own search would move on to the next item for an empty text.)
        lastSearchKey_.invalidate();
        return;
    }
    lastSearchKey_.start();
    QTreeView::keyboardSearch(search);
}

void CategoryTreeView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const int key = event->key();
    if (modifiers != Qt::NoModifier || event->text().isEmpty() || !event->text().at(0).isPrint() ||
        key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Asterisk) {
        QTreeView::keyPressEvent(event);  // arrows, Home, End, +, -, shortcuts
        return;
    }
    event->accept();
    if (key == Qt::Key_Space && !Searching()) {
        // The space bar toggles the current item, and only it.
        const QModelIndex current = currentIndex();
        if (current.isValid() && (model()->flags(current) & Qt::ItemIsUserCheckable)) {
            const bool checked = current.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model()->setData(current, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return;
    }
    // Letters jump; they never reach the item delegate, which would toggle the mark on a space.
    keyboardSearch(event->text());
}

}  // namespace hirelark::gui
