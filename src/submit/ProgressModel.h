// ProgressModel: the rows of the running submission jobs, one per job, as a flat item model with
// three columns: the subject name (checkable: a checked row is aborted by SubmissionRun::Abort),
// the job's state in words ("connecting", "sending", "waiting for the answer", "receiving the
// answer", "sending mail", "done", "failed: reason", in the program language), and its progress
// text. StateRole gives the same state as a RowState for views that draw or sort by it; the
// name's tooltip (Qt::ToolTipRole) is the full subject name. Views draw the transfer bar of column 2 from the
// counter roles; e-mail rows (KindRole true, the "cut" rows) get no bar.
//
// Rows are found by their subject name: the first row whose name equals it. Two running jobs with
// the same subject name therefore share the first row, as the jobs' own updates and removals do.
// A job's row and the job stay valid until the job removes the row.
//
// Single-threaded (the user-interface thread). Removing a row is what lets the run start the next
// jobs: SubmissionRun listens to rowsRemoved.
#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QString>
#include <vector>

namespace hirelark::submit {

class TFormSubmitter;

class ProgressModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, StateColumn = 1, ProgressColumn = 2, ColumnCount = 3 };
    enum Role {
        CutRole = Qt::UserRole + 1,  // bool: an e-mail job's row (no bar is drawn)
        ReceivingRole,               // bool: the answer is arriving (draw the download bar)
        BytesSentRole,               // qlonglong counters of the job's HTTP client
        SendSizeRole,
        BytesReceivedRole,
        ReceiveSizeRole,
        StateRole,  // int: the row's RowState
    };
    // What a job is doing; the state column shows it in words.
    enum class RowState {
        Connecting = 0,  // looking the server up and connecting (also the mail session's start)
        Sending,         // the request (and its body) going out
        Waiting,         // the request is out; waiting for the answer
        Receiving,       // the answer arriving
        SendingMail,     // the mail session runs (greeting done, message going out)
        Done,            // ended: the submission went through
        Failed,          // ended: failed (the state text carries the reason)
    };
    Q_ENUM(RowState)

    explicit ProgressModel(QObject* parent = nullptr);

    // Appends a row for `job`; unchecked, with no column texts yet.
    void addRow(const QString& name, bool cut, TFormSubmitter* job);
    // The first row whose name equals `name`, or -1.
    int findRow(const QString& name) const;
    // Sets column text `index` (0: state, 1: progress) of the row found by `name`: in place when the
    // row already has that many texts, else appended to its texts. No row, no change.
    void setColumnText(const QString& name, int index, const QString& text);
    // Sets the row's state and its state text (column 0 of the job's texts) in one step.
    void setRowState(const QString& name, RowState state, const QString& text);
    // Tells views that the row's counters changed (the bar is redrawn).
    void touchCounters(const QString& name);
    // Removes the row found by `name`; false when there is none.
    bool removeRowByName(const QString& name);

    int count() const { return static_cast<int>(rows_.size()); }
    QString name(int row) const { return rows_.at(static_cast<size_t>(row)).name; }
    bool isChecked(int row) const { return rows_.at(static_cast<size_t>(row)).checked; }
    void setChecked(int row, bool checked);
    TFormSubmitter* job(int row) const { return rows_.at(static_cast<size_t>(row)).job.data(); }
    QStringList columnTexts(int row) const { return rows_.at(static_cast<size_t>(row)).texts; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Column captions (set by the program language).
    void setHeaderTexts(const QString& name, const QString& status) {
        nameCaption_ = name;
        statusCaption_ = status;
    }

private:
    struct Row {
        QString name;
        QStringList texts;
        bool checked = false;
        bool cut = false;
        RowState state = RowState::Connecting;
        QPointer<TFormSubmitter> job;
    };
    std::vector<Row> rows_;
    QString nameCaption_ = QStringLiteral("Subject name");
    QString statusCaption_ = QStringLiteral("Uploading/Downloading status");
};

}  // namespace hirelark::submit
