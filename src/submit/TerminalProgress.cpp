/*
 * Turns the rows of a ProgressModel into terminal output in one of two ways. Inserted, changed and
 * removed rows all land in rowsChanged: in live mode it only marks the block dirty and arms a
 * single-shot timer, and redraw then rewrites the whole block in place, erasing the old one by the
 * line count it kept. In plain mode it compares each row's first column text with the one last
 * written under that row name and writes a log line when it differs. Log and Finish clear the live
 * block before other output follows it.
 */
#include "submit/TerminalProgress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "submit/FormSubmiter.h"
#include "submit/ProgressModel.h"
#include "submit/SubmitText.h"

namespace hirelark::submit {

namespace {

// Fixed column widths keep the bars of all job lines aligned, since the name and the state are
// padded to these widths.
constexpr int kBarWidth = 20;
constexpr int kNameWidth = 28;
constexpr int kStateWidth = 24;

// When a text is longer than `width`, it keeps `width` - 1 characters and adds an ellipsis, so the
// result is exactly `width` long: "abcdefg" at width 5 becomes "abcd…".
QString Cut(const QString& text, int width) {
    if (width <= 0) {
        return {};
    }
    // Texts from outside (server replies, agency names) may hold control sequences: shown, never
    // obeyed; line breaks become blanks so the block keeps its lines.
    QString plain = text;
    plain.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    plain = EscapeControls(plain);
    if (plain.size() <= width) {
        return plain;
    }
    return plain.left(width - 1) + QChar(0x2026);
}

// Cuts first and then pads, so the result always takes exactly `width` characters.
QString Column(const QString& text, int width) {
    return Cut(text, width).leftJustified(width, QLatin1Char(' '));
}

}  // namespace

// The filled cell count is rounded down and `done` is capped at `total`: done 3, total 8, width 20
// gives 60 / 8 = 7 '#' and 13 '.'; done 9 of 8 fills all 20.
QString ProgressBar(qint64 done, qint64 total, int width) {
    int filled = 0;
    if (total > 0 && done > 0) {
        filled = static_cast<int>(std::min<qint64>(done, total) * width / total);
    }
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.')) +
           QLatin1Char(']');
}

// Both transfer labels are five characters wide, so the bar starts in the same column whether a
// job is sending or receiving. The whole line is cut once more, so a long progress text is
// shortened with the same ellipsis rule as the columns.
QString FormatJobLine(const QString& name, const QString& state, const QString& progress, qint64 done,
                      qint64 total, bool receiving, int width) {
    QString line = Column(name, kNameWidth) + QLatin1Char(' ') + Column(state, kStateWidth);
    if (total > 0) {
        line += QLatin1Char(' ') + QString(receiving ? QStringLiteral("down ") : QStringLiteral("up   ")) +
                ProgressBar(done, total, kBarWidth);
    }
    if (!progress.isEmpty()) {
        line += QLatin1Char(' ') + progress;
    }
    return Cut(line, width);
}

TerminalProgress::TerminalProgress(ProgressModel& model, std::FILE* out, Mode mode, QObject* parent)
    : QObject(parent), model_(model), out_(out), mode_(mode) {
    // Single-shot, so each armed interval ends in one redraw, and rowsChanged arms it again only
    // when it is not already running.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TerminalProgress::redraw);
    connect(&model_, &ProgressModel::rowsInserted, this, &TerminalProgress::rowsChanged);
    connect(&model_, &ProgressModel::dataChanged, this, &TerminalProgress::rowsChanged);
    connect(&model_, &ProgressModel::rowsRemoved, this, &TerminalProgress::rowsChanged);
    // Runs before the rows go, while their names can still be read, so plain mode can forget their
    // last state.
    connect(&model_, &ProgressModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowAboutToGo(first, last); });
}

TerminalProgress::~TerminalProgress() = default;

TerminalProgress::Mode TerminalProgress::ModeFor(std::FILE* out) {
    return ::isatty(::fileno(out)) != 0 ? Mode::Live : Mode::Plain;
}

// A measured terminal width is used one column short (80 columns give 79). Widths of 10 or less
// and a failed query both fall back to 79.
int TerminalProgress::lineWidth() const {
    if (width > 0) {
        return width;
    }
    winsize size{};
    if (::ioctl(::fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 10) {
        return size.ws_col - 1;
    }
    return 79;
}

// Does not flush; every public step flushes once at its end.
void TerminalProgress::write(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out_);
}

void TerminalProgress::Log(const QString& text) {
    const QString line = EscapeControls(text);
    // The block is erased, the log line takes its place, and the block is redrawn at once below it
    // instead of waiting for the timer.
    if (mode_ == Mode::Live) {
        clearBlock();
        write(line + QLatin1Char('\n'));
        dirty_ = true;
        redraw();
    } else {
        write(line + QLatin1Char('\n'));
    }
    std::fflush(out_);
}

// Stopping the timer keeps a pending redraw from drawing the block again after it was cleared.
void TerminalProgress::Finish() {
    timer_.stop();
    if (mode_ == Mode::Live) {
        clearBlock();
    }
    std::fflush(out_);
}

void TerminalProgress::clearBlock() {
    if (drawnLines_ == 0) {
        return;
    }
    // Up to the first line of the block, then erase to the end of the screen.
    write(QStringLiteral("\x1b[%1F\x1b[0J").arg(drawnLines_));
    drawnLines_ = 0;
}

// In live mode bursts of changes are merged: only the first change in an interval starts the
// timer, later ones just set dirty_.
void TerminalProgress::rowsChanged() {
    if (mode_ == Mode::Live) {
        dirty_ = true;
        if (!timer_.isActive()) {
            timer_.start(redrawIntervalMs);
        }
        return;
    }
    const int w = lineWidth();
    for (int row = 0; row < model_.count(); ++row) {
        const QString name = model_.name(row);
        const QStringList texts = model_.columnTexts(row);
        const QString state = texts.value(0);
        auto found = lastState_.find(name);
        // The first sight of a name writes "started", with the state appended when there is one;
        // later changes to an empty state write nothing.
        if (found == lastState_.end()) {
            lastState_.emplace(name, state);
            write(Cut(name + QStringLiteral(": started") +
                          (state.isEmpty() ? QString() : QStringLiteral(", ") + state),
                      w) +
                  QLatin1Char('\n'));
        } else if (found->second != state) {
            found->second = state;
            if (!state.isEmpty()) {
                write(Cut(name + QStringLiteral(": ") + state, w) + QLatin1Char('\n'));
            }
        }
    }
    std::fflush(out_);
}

void TerminalProgress::rowAboutToGo(int first, int last) {
    // The count check keeps a range that reaches past the model's rows from reading rows that are
    // not there.
    for (int row = first; row <= last && row < model_.count(); ++row) {
        lastState_.erase(model_.name(row));
    }
}

void TerminalProgress::redraw() {
    if (mode_ != Mode::Live || !dirty_) {
        return;
    }
    dirty_ = false;
    const int w = lineWidth();
    QString block;
    for (int row = 0; row < model_.count(); ++row) {
        const QModelIndex index = model_.index(row, 0);
        const QStringList texts = model_.columnTexts(row);
        const bool cut = model_.data(index, ProgressModel::CutRole).toBool();
        const bool receiving = model_.data(index, ProgressModel::ReceivingRole).toBool();
        qint64 done = 0;
        qint64 total = 0;
        // Rows marked as cut get no bar, since their totals stay 0. The others read the received
        // or the sent byte counts, whichever half of the transfer `receiving` names.
        if (!cut) {
            done =
                model_
                    .data(index, receiving ? ProgressModel::BytesReceivedRole : ProgressModel::BytesSentRole)
                    .toLongLong();
            total =
                model_.data(index, receiving ? ProgressModel::ReceiveSizeRole : ProgressModel::SendSizeRole)
                    .toLongLong();
        }
        block += FormatJobLine(model_.name(row), texts.value(0), texts.value(1), done, total, receiving, w) +
                 QLatin1Char('\n');
    }
    clearBlock();
    write(block);
    // Each row gave exactly one line ending in a newline, so this count tells clearBlock how many
    // lines to move up next time.
    drawnLines_ = model_.count();
    std::fflush(out_);
}

}  // namespace hirelark::submit
