// The category pages' tabs in several rows. Qt's tab bar keeps its tabs in one row (scrolling or
// squeezing them); when the options ask for several rows, the window hides the tab bar of its category
// page control and shows this strip above it instead: one tab-like button per page, flowing into as
// many rows as the width needs, the button of the current page pressed. Clicking a button shows its
// page.
//
// The strip follows the page control it is made for: Sync() takes over the tab texts and the current
// page (call it after pages are added, removed or renamed); a change of the current page is followed
// by itself. User-interface thread only; the page control must outlive the strip.
#pragma once

#include <QButtonGroup>
#include <QWidget>
#include <vector>

class QTabWidget;
class QToolButton;

namespace hirelark::gui {

class CategoryTabRows : public QWidget {
    Q_OBJECT
public:
    explicit CategoryTabRows(QTabWidget* pages, QWidget* parent = nullptr);

    // One button per page, with the page's tab text and tool tip.
    void Sync();
    int buttonCount() const { return static_cast<int>(buttons_.size()); }
    QToolButton* button(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    // Rows the buttons take at `width`.
    int rowsAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Places the buttons left to right, starting a new row where the next one does not fit; with
    // `apply` false only measures. Returns the number of rows.
    int Arrange(int width, bool apply) const;
    int RowHeight() const;

    QTabWidget* pages_;
    QButtonGroup group_;
    std::vector<QToolButton*> buttons_;
};

}  // namespace hirelark::gui
