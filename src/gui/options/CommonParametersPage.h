// The "Common parameters" page of the options dialog: the grid `CommonParameters` over a
// CommonParameterList and the button `SpeedButton1` ("Set values").
//
// Columns: 0 the caption (the definition in the program language, read-only), 1 the apply mark
// ("X" or empty; a check-box cell editor), 2 the value (a multi-line cell editor, TMemoForm),
// 3 the untranslated definition (hidden). Every edit is written into the list at once; a row is
// 16 pixels high per line of its value, at least 24. The page keeps no state of its own: after the
// list was changed elsewhere, Refresh() shows it anew.
//
// The page does not touch the database: the button only emits setValuesClicked() after ending any
// cell editing; the options dialog runs the rewrite. Widget of the user-interface thread.
#pragma once

#include <QWidget>

class QTableView;
class QPushButton;
class QLabel;

namespace hirelark::model {
class CommonParameterList;
}

namespace hirelark::gui {

class TCommonParametersPage : public QWidget {
    Q_OBJECT
public:
    // `list` must outlive the page.
    explicit TCommonParametersPage(model::CommonParameterList& list, QWidget* parent = nullptr);
    ~TCommonParametersPage() override;

    // Shows the list anew (rows, texts, heights). Ends any cell editing first.
    void Refresh();
    // Shows the captions anew without touching the rows being edited.
    void RefreshCaptions();
    // Ends the cell editing in progress, writing the editor's text or mark into the list.
    void FinishEditing();

    // Header captions of columns 0, 1 (the apply mark) and 2, the button and the label above the grid.
    void SetTexts(const QString& nameHeader, const QString& markHeader, const QString& valueHeader,
                  const QString& buttonText, const QString& labelText);

    QTableView* grid() const { return grid_; }
    QPushButton* setValuesButton() const { return button_; }
    // What the last "Set values" did, shown beside the button ("" hides it).
    void SetResult(const QString& text);
    QLabel* resultLabel() const { return result_; }

signals:
    void setValuesClicked();

private:
    class GridModel;
    class MarkDelegate;
    class MemoDelegate;

    void ApplyRowHeights();

    model::CommonParameterList& list_;
    GridModel* model_ = nullptr;
    MarkDelegate* markDelegate_ = nullptr;
    MemoDelegate* memoDelegate_ = nullptr;
    QLabel* label_ = nullptr;
    QTableView* grid_ = nullptr;
    QPushButton* button_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace hirelark::gui
