// CategoryTreeView: the tree view of a category page (a CategoryTreePage model). The space bar
// toggles the current item only, and typed letters (a space among them while a search is being
// typed) jump to the next matching item without touching any mark. User-interface thread only.
#pragma once

#include <QElapsedTimer>
#include <QTreeView>

namespace hirelark::gui {

class CategoryTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit CategoryTreeView(QWidget* parent = nullptr);
    // An empty search ends the one being typed (as a pause longer than the keyboard input interval
    // does): the next space toggles again.
    void keyboardSearch(const QString& search) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool Searching() const;
    QElapsedTimer lastSearchKey_;
};

}  // namespace hirelark::gui
