// TerminalProgress: draws the running jobs of a ProgressModel in a terminal, one line per job
// (name, state, percentage or byte count, a bar for web-form transfers).
//
// On a terminal (Mode::Live) the block of job lines is redrawn in place with ANSI control sequences,
// at most every `redrawIntervalMs`; log lines (Log) are written above the block. Elsewhere
// (Mode::Plain: a pipe, a file) nothing is redrawn: a line is written when a job starts, when its
// state text changes and when it ends, so the output reads as a log.
//
// Texts of the model are Windows-1250 (the submission engine's) shown as UTF-8. Single-threaded;
// the model must outlive this object.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <map>

namespace hirelark::submit {

class ProgressModel;

// One job line: name, state, progress text and, when `total` > 0, a bar of `done` / `total`,
// cut to `width` characters. `receiving` marks the download half of a transfer.
QString FormatJobLine(const QString& name, const QString& state, const QString& progress, qint64 done,
                      qint64 total, bool receiving, int width);
// A bar of `width` cells ("[####....]") for done / total; empty cells when total <= 0.
QString ProgressBar(qint64 done, qint64 total, int width);

class TerminalProgress : public QObject {
    Q_OBJECT
public:
    enum class Mode { Live, Plain };

    TerminalProgress(ProgressModel& model, std::FILE* out, Mode mode, QObject* parent = nullptr);
    ~TerminalProgress() override;

    // Live when `out` is a terminal, else Plain.
    static Mode ModeFor(std::FILE* out);

    // Writes a line above the job block (live) or as a log line (plain).
    void Log(const QString& line);
    // Clears the job block (live) so that what follows starts on a clean line.
    void Finish();

    int redrawIntervalMs = 100;
    // Terminal width; 0 asks the terminal (80 when it cannot tell).
    int width = 0;

private:
    void rowsChanged();
    void rowAboutToGo(int first, int last);
    void redraw();
    void clearBlock();
    int lineWidth() const;
    void write(const QString& text);

    ProgressModel& model_;
    std::FILE* out_;
    Mode mode_;
    QTimer timer_;
    int drawnLines_ = 0;
    bool dirty_ = false;
    std::map<QString, QString> lastState_;  // plain mode: the state last written per row name
};

}  // namespace hirelark::submit
