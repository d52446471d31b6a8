// Submission run over a generated agency database beside the curl command line sending the same
// requests.
//
// Workload: HIRELARK_BENCH_SUBMIT_AGENCIES web-form agencies (default 1,000): a third GET with two
// fields, a third URL-encoded POST with three fields, a third multipart POST with two fields and an
// upload of a 200 KB CV. The peer is PHP's built-in server on loopback (PHP_CLI_SERVER_WORKERS=8,
// request bodies not parsed) answering 200 with a short page.
//
//   SubmitRunBesideCurl  SubmissionRun with 16 simultaneous jobs, each on a fresh connection; then
//                        `curl --parallel --parallel-max 16` with a config of the same requests,
//                        each with "Connection: close" and --no-keepalive.
//
//   SubmitRunHistoryOnOff  the same run without a history and with every job's receipt written to
//                        a fresh history file, three times each, alternating: history_cost (with /
//                        without - 1), cpu_cost (the same of the process's CPU), the longest stalls;
//                        and a third run without a history on the schedule a history gives (the jobs
//                        handed out in one turn started together in the next: gathered_s,
//                        history_cost_same_schedule, cpu_cost_same_schedule).
//   SubmitRunHistorySide/0,1,2  one run without (0), with (1) the history, or without it on the
//                        history's schedule (2), for perf, callgrind and strace.
//   HistoryList100k      `hirelark-submit history` (JSON and table) over 100,000 receipts, beside
//                        SQLite's C API reading the same rows (sqlite_s).
//
// Pacing is off in every run: all agencies are on one loopback host.
//
// Counters: hirelark_s and curl_s (wall time), ratio (hirelark / curl), hirelark_cpu_s and
// curl_cpu_s (user + system CPU of each side: on a shared machine far steadier than the wall
// time, and what the client takes away from the server beside it), max_stall_ms (the longest
// gap between ticks of a 1 ms timer on the run's event loop), rss_growth_kb (peak resident size
// after the run minus before it, getrusage) and peak_rss_kb, failed (jobs that did not complete).
// Run with two sizes to see that the memory stays flat in the number of agencies.
//
//   HistoryWrites        1,000 receipts begun and completed as a run's jobs do, nothing else.
//
// History results (2 shared cores whose load moves every figure; before = main at 6a29faf):
//   HistoryList100k      json 3.1-3.9 s -> 0.27-0.31 s, table 1.3-1.4 s -> 0.35-0.37 s (sqlite_s
//                        0.11-0.13 s).
//                        As processes on the same 100,000 receipts: json 4.97 -> 0.31 s, table
//                        2.55 -> 0.51 s, csv 4.32 -> 0.50 s, peak resident 250 MB -> 21-43 MB; at load 10,
//                        old and new alternately, json 8-15 s -> 0.8-1.5 s, table 4.4-8.7 -> 1.1-1.9 s.
//                        Through Qt's JSON writer (a QJsonObject and compact QJsonDocument per
//                        receipt, copied from a shape of its members, repeated texts reused, two
//                        batches at a time on two threads), at load 3-4: json 1.7-2.3 s beside table
//                        0.45-0.51 s, sqlite_s 0.15 s; the tool on its own 1.2-1.7 s (user 1.3-1.7 s).
//                        The writer costs ~11 us of CPU per receipt (a QString and a QByteArray per
//                        text in toJson, a CBOR container per value): over the 1 s aim on this load.
//                        Through SQLite's JSON functions (json_object per receipt, json_group_array
//                        of its files, in the listing's query; one thread), at load 5, old and new
//                        alternately: json 1.95-2.52 s -> 0.47-1.05 s (table 0.48-0.89 s, sqlite_s
//                        0.16-0.27 s); the tool on its own 0.78-1.17 s wall, 0.45-0.67 s user.
//                        What is left is SQLite's own work (68 % of the tool's samples in perf).
//   SubmitRunHistoryOnOff  history_cost 0.33 at load 4 (0.54 in an earlier, quieter measurement)
//                        -> 0.20-0.25 at load 2 (without_s 0.51-0.60 s, with_s 0.64-0.72 s); without_s
//                        fell from 1.8 s to 1.0 s as SHA-256 went to OpenSSL (every job hashes what it
//                        sends, with or without a history), and to 0.5-0.6 s with the engine's changes
//                        merged from main meanwhile: the history's ~0.12 s is a larger share of less.
//                        Since the run hashes nothing without a history, with_s - without_s is mostly
//                        SHA-256 (each job's 200 KB body, and the 200 KB CV again for its file
//                        proof: 1.6 GB/s here). The CV's hash taken once per thread and reused for
//                        the same bytes: history_cost 1.03-1.09 (with_s 0.80-0.85 s) -> 0.80-0.96
//                        (with_s 0.67-0.68 s), three runs each, back to back at load 1.4.
//                        Where the difference went (main at 6e597e2; perf with DWARF call graphs at
//                        999 Hz, so a sample is about a millisecond; 1,000 agencies, load 2-3): the
//                        run's thread took 0.31 s of CPU without and 0.71 s with the history, and
//                        the wall time grew by about as much: that one thread is the critical path
//                        on two cores shared with eight PHP workers (~0.6 s of CPU per run), so
//                        whatever it does more, the run waits for. The 0.40 s:
//                          a commit per job start, the previous end riding along  125 ms: SQLite
//                            85 (WAL frames written with pwrite 45, ext4 allocating a fresh log's
//                            blocks, BEGIN's locks 15), Qt Sql around it 40 (a QString and a
//                            QVariant per value, converted back to UTF-8 by the driver);
//                          SHA-256 of the bodies (67 MB)  64 ms;
//                          the CV read again for its file proof  82 ms (readAll 29, toStdString's
//                            200 KB copy into fresh pages 53, page faults included), then compared
//                            with the last CV (the cached hash);
//                          the rest, ~100 ms, allocator and kernel work around those (brk, page
//                            faults, +18 syscalls per job).
//                        Not fsync: WAL with synchronous NORMAL, 8 fdatasync per run, all on the
//                        checkpointer's thread; strace -c -f per job: +12 pwrite64, +6 fcntl, +1
//                        open and read. max_stall_ms 16-61 with, 10-35 without (once 110).
//                        Changes: an upload's proof is its part of the body as sent (no second
//                        read, no copy); a body of 64 KB or more is hashed on Qt's thread pool while
//                        it is sent (the job takes the hashes when it ends); the job's statements go
//                        through SQLite's C API on the driver's handle (prepared once, values bound
//                        in place); ends are gathered 32 to a commit (at most 200 ms, and at the
//                        run's end); the starts of the jobs handed out in one turn of the event
//                        loop are committed together before any of them starts (3 to 8 a turn,
//                        about 5, in this run: glib dispatches every ready socket in one turn).
//                        After, perf as above at load 4: the run's thread 0.44 s with, 0.31 s without
//                        on the same schedule; SQLite 61 ms (BeginAll; its inserts 41, commits 28),
//                        the proof's set-up and receipt texts ~30 ms, the rest spread; the pool's
//                        hashing 51 ms on the other core.
//                        Main (before) and this (after) alternately, four times each, 1,000
//                        agencies, load 2.3-3.9 (other engineers' builds):
//                          before  history_cost 1.06 0.62 0.46 0.58, cpu_cost 1.25 0.98 0.99 1.01
//                                  (with_cpu_s 0.65-0.70 s beside 0.29-0.35 s)
//                          after   history_cost 0.15 0.00 0.03 0.11, cpu_cost 0.44 0.43 0.24 0.38
//                                  (with_cpu_s 0.43-0.52 s beside 0.31-0.38 s);
//                                  on the same schedule 0.10 0.26 0.17 0.67 (gathered_s 0.36-0.59 s:
//                                  the wall times move by 50 % from run to run at this load), CPU
//                                  +0.11 to +0.21 s; max_stall_ms 12-14 with, 15-25 without.
//                        Starting the jobs of a turn together is by itself no slower (gathered_s
//                        0.36-0.59 s beside without_s 0.51-0.74 s), which is why history_cost came
//                        out lower than history_cost_same_schedule in most rounds.
//                        5 % is out of reach on this machine: the history's floor is the SHA-256
//                        of what is sent (67 MB, ~45 ms of CPU at 1.5 GB/s) and the commits of the
//                        starts (~60 ms), ~0.1 s of CPU beside the run's own 0.3 s, on two cores
//                        that the run and its peer already fill; 5 % of a 0.5 s run is 25 ms. The
//                        wall cost measured now is 0-15 % (before 46-106 %), the CPU cost +25-45 %.
//   HistoryWrites        ~400 us (its first run, statements already prepared once) -> 76-79 us per
//                        receipt at load 2 (160-190 us at load 4-6). What is left is one commit
//                        per job on the run's thread (a job's start must be committed before it
//                        sends): about a dozen writes and a few locks of SQLite's log each.
//                        Through SQLite's C API with ends gathered 32 to a commit, main and this
//                        alternately at load 4: 109 and 113 -> 73 and 69 us per receipt (one start
//                        per commit here: nothing to gather).
//
// Profile of SubmitRunBesideCurl, history off (callgrind instructions inside RunHirelark, 300
// agencies; perf with DWARF call graphs for the kernel's share):
//   before  3,597 M instructions. SHA-256 of every body and again of the upload file for a receipt
//           that nobody records: 3,250 M (90 %). The 200 KB upload copied six times on its way to
//           the socket (file -> QByteArray -> part -> body, body regrown, QByteArray, libcurl's
//           COPYPOSTFIELDS): 148 M of memcpy, plus page faults for fresh buffers. iconv_open on every
//           row update (the row is found by the agency's name, converted from Windows-1250 anew
//           each time): 38 M. A libcurl multi handle made and cleaned up per request (socket pair,
//           caches): 25 M. Date and time of the start formatted through the system locale for
//           reports that are off; QSocketNotifiers made and deleted per socket, each registration
//           an event-loop wake-up (9 eventfd writes per job).
//   after     141 M instructions. libcurl's socket actions 64 M (its own copy into the upload
//           buffer included), reading the upload into the body 22 M, reading and expanding the
//           agency records 14 M, filling the jobs 7 M; the rest is the event loop. The kernel's
//           loopback TCP work under connect/send/close is the largest share of the wall time, the
//           same as curl's. 7 eventfd writes per job are left (glib wakes itself for every poll
//           registration).
//   1,000 agencies on this 2-core machine under load (medians of two sets of 5 alternating runs):
//   before hirelark_cpu_s 1.55 and 1.30 beside curl_cpu_s 0.30 and 0.31, ratio 3.55 and 2.33;
//   after hirelark_cpu_s 0.37 and 0.29 beside curl_cpu_s 0.40 and 0.29, ratio 1.12 (0.93 to
//   1.26) and 0.96 (0.76 to 1.35); max_stall_ms 33-68 before, 19-27 after.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "params/ControlModels.h"
#include "params/ParameterConstants.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "submit/FormEncoding.h"
#include "submit/FormSubmiter.h"
#include "submit/HistoryCommands.h"
#include "submit/HistoryStore.h"
#include "submit/ReceiptRecorder.h"
#include "submit/ProgressModel.h"
#include "submit/SubmissionRun.h"
#include "util/MemoryStream.h"

namespace {

using namespace hirelark;

constexpr int kSimultaneous = 16;
constexpr int kCvBytes = 200 * 1024;

int AgencyCount() {
    const char* text = std::getenv("HIRELARK_BENCH_SUBMIT_AGENCIES");
    const int n = text != nullptr ? std::atoi(text) : 1000;
    return n > 0 ? n : 1000;
}

// User plus system CPU seconds of this process (RUSAGE_SELF) or of its reaped children.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long PeakRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

template <typename Model>
std::unique_ptr<Model> Control(const std::string& field, const std::string& value) {
    auto c = std::make_unique<Model>();
    c->name = field + "Control";
    c->parentField = std::string(model::kMainAreaName);
    c->parent = std::string(model::kMainAreaName);
    c->visible = true;
    c->enabled = true;
    c->param.FFieldName = field;
    c->param.FShownValue = value;
    c->param.FSentValue = value;
    return c;
}

std::string Stream(const std::vector<std::pair<std::string, std::string>>& edits, const std::string& upload) {
    model::TParameterPageModel page;
    for (const auto& [name, value] : edits) {
        auto edit = Control<model::TEditModel>(name, value);
        edit->text = value;
        page.FParameters.push_back({std::string(model::ListKey(model::ControlKind::Edit)), std::move(edit)});
    }
    if (!upload.empty()) {
        auto file = Control<model::TFileNameModel>("cv", upload);
        page.FParameters.push_back(
            {std::string(model::ListKey(model::ControlKind::FileName)), std::move(file)});
    }
    util::MemoryStream stream;
    model::WriteParameterStream(page, stream);
    return stream.take();
}

struct Fixture {
    QTemporaryDir dir;
    QString dbPath;
    QString cvPath;
    QString curlConfig;
    QString router;
    quint16 port = 0;
    int agencies = 0;

    explicit Fixture(int n) : agencies(n) {
        dbPath = dir.path() + QStringLiteral("/bench.mfd");
        cvPath = dir.path() + QStringLiteral("/cv.pdf");
        router = dir.path() + QStringLiteral("/sink.php");
        curlConfig = dir.path() + QStringLiteral("/curl.cfg");
        port = FreePort();
        {
            QFile cv(cvPath);
            cv.open(QIODevice::WriteOnly);
            QByteArray bytes(kCvBytes, 'x');
            for (int i = 0; i < kCvBytes; ++i) {
                bytes[i] = static_cast<char>('A' + (i * 7) % 26);
            }
            cv.write(bytes);
            QFile sink(router);
            sink.open(QIODevice::WriteOnly);
            sink.write(
                "<?php\nheader('Content-Type: text/html');\necho '<html><body>Thank you</body></html>';\n");
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/form.php";
        model::AgencyDatabase db;
        db.Create(dbPath.toStdString(), {"bench-details.qdb", "bench-words.qdb", "bench-languages.qdb"});
        QFile config(curlConfig);
        config.open(QIODevice::WriteOnly);
        for (int i = 0; i < n; ++i) {
            const std::string id = std::to_string(i);
            model::AgencyRecord r;
            const int kind = i % 3;
            r.header.SetValue(0, base + "?a=" + id, "Form: ");
            r.header.SetValue(1, kind == 0 ? "Get" : "Post", "Method: ");
            r.header.SetValue(2, "Agency " + id, "Name: ");
            r.header.SetChecked(true);
            std::vector<std::pair<std::string, std::string>> fields = {{"name", "Jana Novakova " + id},
                                                                       {"city", "Brno"}};
            if (kind == 1) {
                fields.emplace_back("note", "looking for work & more");
            }
            r.parameterStream = Stream(fields, kind == 2 ? cvPath.toStdString() : std::string());
            char key[16];
            std::snprintf(key, sizeof key, "K%06d", i);
            db.WriteAgency(key, r);

            // The same request for curl.
            std::string entry;
            if (kind == 0) {
                entry += "url = \"" + base + "?a=" + id + "&name=" + submit::UrlEncode(fields[0].second) +
                         "&city=Brno\"\n";
            } else {
                entry += "url = \"" + base + "?a=" + id + "\"\n";
                if (kind == 1) {
                    entry += "data = \"name=" + submit::UrlEncode(fields[0].second) +
                             "&city=Brno&note=" + submit::UrlEncode(fields[2].second) + "\"\n";
                } else {
                    entry += "form = \"name=" + fields[0].second + "\"\nform = \"city=Brno\"\n";
                    entry += "form = \"cv=@" + cvPath.toStdString() + ";type=application/pdf\"\n";
                }
            }
            entry +=
                "http1.0\nno-keepalive\nheader = \"Connection: close\"\noutput = \"/dev/null\"\nsilent\n";
            if (i + 1 < n) {
                entry += "next\n";
            }
            config.write(entry.c_str());
        }
        db.Close();
    }
};

class PhpSink {
public:
    PhpSink(const Fixture& f) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PHP_CLI_SERVER_WORKERS"), QStringLiteral("8"));
        process_.setProcessEnvironment(env);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        // The server and its workers in a group of their own, stopped together.
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.start(QStringLiteral("php"),
                       {QStringLiteral("-d"), QStringLiteral("enable_post_data_reading=0"),
                        QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(f.port), f.router});
        for (int i = 0; i < 100 && !ready_; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, f.port);
            ready_ = probe.waitForConnected(100);
            if (!ready_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~PhpSink() {
        if (process_.processId() > 0) {
            ::kill(-static_cast<pid_t>(process_.processId()), SIGTERM);
        }
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

struct RunResult {
    double seconds = 0;
    double cpuSeconds = 0;
    double maxStallMs = 0;
    int failed = 0;
    int ended = 0;
};

// `history`: the history file the run's receipts go to; empty, no receipts. `gathered`: without a
// history, the jobs handed out in one turn start together in the next, as they do with one.
RunResult RunHirelark(const Fixture& f, const QString& history = {}, bool gathered = false) {
    RunResult result;
    model::AgencyDatabase db;
    db.Open(f.dbPath.toStdString());
    submit::HistoryStore store;
    std::unique_ptr<submit::ReceiptRecorder> recorder;
    submit::ProgressModel progress;
    submit::SubmissionRun run(db, progress);
    run.gatherStarts = gathered;
    if (!history.isEmpty()) {
        store.Open(history);
        recorder = std::make_unique<submit::ReceiptRecorder>(store, db.FilePath(), db.FileName());
        run.recorder = recorder.get();
    }
    submit::SubmitSettings settings;
    settings.simultaneous = kSimultaneous;
    settings.pacing.enabled = false;
    run.settings = [settings] { return settings; };
    QObject::connect(&run, &submit::SubmissionRun::jobEnded, &run, [&](submit::TFormSubmitter* job) {
        ++result.ended;
        result.failed += job->failed() ? 1 : 0;
    });
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&run, &submit::SubmissionRun::runFinished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QElapsedTimer tick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const double gap = static_cast<double>(tick.nsecsElapsed()) / 1e6;
        result.maxStallMs = std::max(result.maxStallMs, gap);
        tick.restart();
    });
    QElapsedTimer wall;
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    wall.start();
    tick.start();
    ticker.start();
    run.SubmitButtonClick();
    // Time spent inside SubmitButtonClick (starting the first jobs) is a stall as well.
    result.maxStallMs = std::max(result.maxStallMs, static_cast<double>(tick.nsecsElapsed()) / 1e6);
    tick.restart();
    if (!finished) {
        loop.exec();
    }
    result.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    result.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    ticker.stop();
    QCoreApplication::processEvents();
    db.Close();
    return result;
}

struct CurlResult {
    double seconds = 0;
    double cpuSeconds = 0;  // curl's own, counted once QProcess has reaped it
};

CurlResult RunCurl(const Fixture& f) {
    QProcess curl;
    const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
    curl.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer wall;
    wall.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                QString::number(kSimultaneous), QStringLiteral("--config"), f.curlConfig});
    curl.waitForFinished(-1);
    CurlResult result;
    result.seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    result.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return result;
}

void SubmitRunBesideCurl(benchmark::State& state) {
    const int n = AgencyCount();
    Fixture fixture(n);
    PhpSink sink(fixture);
    if (!sink.ready()) {
        state.SkipWithError("php -S did not start");
        return;
    }
    for (auto _ : state) {
        const long rssBefore = PeakRssKb();
        const RunResult run = RunHirelark(fixture);
        const long rssAfter = PeakRssKb();
        const CurlResult curl = RunCurl(fixture);
        state.SetIterationTime(run.seconds);
        state.counters["agencies"] = n;
        state.counters["hirelark_s"] = run.seconds;
        state.counters["curl_s"] = curl.seconds;
        state.counters["ratio"] = run.seconds / curl.seconds;
        state.counters["hirelark_cpu_s"] = run.cpuSeconds;
        state.counters["curl_cpu_s"] = curl.cpuSeconds;
        state.counters["max_stall_ms"] = run.maxStallMs;
        state.counters["peak_rss_kb"] = static_cast<double>(rssAfter);
        state.counters["rss_growth_kb"] = static_cast<double>(rssAfter - rssBefore);
        state.counters["failed"] = run.failed + (n - run.ended);
    }
}
BENCHMARK(SubmitRunBesideCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void SubmitRunHistoryOnOff(benchmark::State& state) {
    const int n = AgencyCount();
    Fixture fixture(n);
    PhpSink sink(fixture);
    if (!sink.ready()) {
        state.SkipWithError("php -S did not start");
        return;
    }
    QTemporaryDir dir;
    int round = 0;
    for (auto _ : state) {
        // Alternating, so that a slow moment of the machine falls on both sides alike.
        RunResult off;
        RunResult on;
        RunResult gathered;
        // The mean times of the three runs of a side, its longest stall and every job that failed.
        auto add = [n](RunResult& side, const RunResult& run) {
            side.seconds += run.seconds / 3;
            side.cpuSeconds += run.cpuSeconds / 3;
            side.maxStallMs = std::max(side.maxStallMs, run.maxStallMs);
            side.failed += run.failed + (n - run.ended);
        };
        for (int i = 0; i < 3; ++i) {
            add(off, RunHirelark(fixture));
            add(on, RunHirelark(fixture, dir.filePath(QStringLiteral("history-%1.sqlite").arg(round++))));
            add(gathered, RunHirelark(fixture, {}, true));
        }
        state.SetIterationTime(on.seconds);
        state.counters["agencies"] = n;
        state.counters["without_s"] = off.seconds;
        state.counters["with_s"] = on.seconds;
        state.counters["history_cost"] = on.seconds / off.seconds - 1.0;
        state.counters["without_cpu_s"] = off.cpuSeconds;
        state.counters["with_cpu_s"] = on.cpuSeconds;
        state.counters["cpu_cost"] = on.cpuSeconds / off.cpuSeconds - 1.0;
        // Against a run without a history on the schedule a history gives (jobs started together).
        state.counters["gathered_s"] = gathered.seconds;
        state.counters["gathered_cpu_s"] = gathered.cpuSeconds;
        state.counters["history_cost_same_schedule"] = on.seconds / gathered.seconds - 1.0;
        state.counters["cpu_cost_same_schedule"] = on.cpuSeconds / gathered.cpuSeconds - 1.0;
        state.counters["without_stall_ms"] = off.maxStallMs;
        state.counters["with_stall_ms"] = on.maxStallMs;
        state.counters["failed"] = off.failed + on.failed;
    }
}
BENCHMARK(SubmitRunHistoryOnOff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// One run with (1) or without the history (0; 2 with the jobs of a turn started together as a
// history starts them), for profilers and strace: the same workload as a side of
// SubmitRunHistoryOnOff, with nothing else of the benchmark in the process's time.
void SubmitRunHistorySide(benchmark::State& state) {
    const int n = AgencyCount();
    Fixture fixture(n);
    PhpSink sink(fixture);
    if (!sink.ready()) {
        state.SkipWithError("php -S did not start");
        return;
    }
    QTemporaryDir dir;
    for (auto _ : state) {
        const RunResult run = state.range(0) == 1 ? RunHirelark(fixture, dir.filePath(QStringLiteral("history.sqlite")))
                                                  : RunHirelark(fixture, {}, state.range(0) == 2);
        state.SetIterationTime(run.seconds);
        state.counters["cpu_s"] = run.cpuSeconds;
        state.counters["max_stall_ms"] = run.maxStallMs;
        state.counters["failed"] = run.failed + (n - run.ended);
    }
}
BENCHMARK(SubmitRunHistorySide)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the history adds to each job on the run's thread, without the run around it: 1,000 receipts
// begun and completed (one file each) as jobs do, into a fresh history file.
void HistoryWrites(benchmark::State& state) {
    constexpr int kReceipts = 1000;
    QTemporaryDir dir;
    int round = 0;
    for (auto _ : state) {
        submit::HistoryStore store;
        store.Open(dir.filePath(QStringLiteral("writes-%1.sqlite").arg(round++)));
        submit::ReceiptRecorder recorder(store, "/home/jana/agencies.mfd", "agencies.mfd");
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kReceipts; ++i) {
            submit::Receipt r;
            r.agencyKey = "K" + std::to_string(i);
            r.agency = "Agency number " + std::to_string(i);
            r.way = submit::ReceiptWay::WebPostMultipart;
            r.target = "https://agency.example/register.php";
            recorder.JobStarted(r);
            r.httpStatus = 200;
            r.finalUrl = "https://agency.example/thanks.php";
            r.sentSha256 = std::string(64, 'a');
            r.sentSize = 4711;
            r.files.push_back({"cv.pdf", std::string(64, 'b'), 204800});
            r.outcome = submit::ReceiptOutcome::Sent;
            recorder.JobEnded(r);
        }
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        store.Close();
        state.SetIterationTime(seconds);
        state.counters["receipts"] = kReceipts;
        state.counters["us_per_receipt"] = seconds * 1e6 / kReceipts;
    }
}
BENCHMARK(HistoryWrites)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A history of `count` receipts, each with one file, written through SQLite's C API in one
// transaction (the store's own path commits one receipt at a time, as jobs end).
void FillHistory(const QString& path, int count) {
    {
        submit::HistoryStore store;
        store.Open(path);
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* receipt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO receipts (id, run_id, started, finished, database_file, database_identity,"
                       " agency_key, agency, way, target, http_status, final_url, sent_sha256, sent_size, outcome)"
                       " VALUES (?1, 'run', ?2, ?2, '/home/jana/agencies.mfd', 'agencies.mfd', ?3, ?4,"
                       " 'web-post-multipart', 'https://agency.example/register.php', 200,"
                       " 'https://agency.example/thanks.php', ?5, 4711, 'sent')",
                       -1, &receipt, nullptr);
    sqlite3_stmt* file = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO receipt_files VALUES (?1, 0, 'cv.pdf', ?2, 204800)", -1, &file, nullptr);
    const std::string hash(64, 'a');
    for (int i = 1; i <= count; ++i) {
        const std::string started =
            QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
        const std::string key = "K" + std::to_string(i);
        const std::string agency = "Agency number " + std::to_string(i);
        sqlite3_bind_int(receipt, 1, i);
        sqlite3_bind_text(receipt, 2, started.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(receipt, 3, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(receipt, 4, agency.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(receipt, 5, hash.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(receipt);
        sqlite3_reset(receipt);
        sqlite3_bind_int(file, 1, i);
        sqlite3_bind_text(file, 2, hash.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(file);
        sqlite3_reset(file);
    }
    sqlite3_finalize(receipt);
    sqlite3_finalize(file);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// The peer: every receipt row and file row read through SQLite's C API, nothing formatted.
double ReadWithSqlite(const QString& path) {
    QElapsedTimer wall;
    wall.start();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    long long bytes = 0;
    for (const char* sql : {"SELECT * FROM receipts ORDER BY started, id", "SELECT * FROM receipt_files"}) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                bytes += sqlite3_column_bytes(st, c);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    benchmark::DoNotOptimize(bytes);
    return static_cast<double>(wall.nsecsElapsed()) / 1e9;
}

void HistoryList100k(benchmark::State& state) {
    constexpr int kReceipts = 100'000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    FillHistory(path, kReceipts);
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        submit::RunHistoryCommand({QStringLiteral("--json"), QStringLiteral("--history"), path}, sink, stderr);
        const double json = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        wall.restart();
        submit::RunHistoryCommand({QStringLiteral("--history"), path}, sink, stderr);
        const double table = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double sqlite = ReadWithSqlite(path);
        state.SetIterationTime(json);
        state.counters["receipts"] = kReceipts;
        state.counters["json_s"] = json;
        state.counters["table_s"] = table;
        state.counters["sqlite_s"] = sqlite;
        state.counters["ratio"] = json / sqlite;
    }
    std::fclose(sink);
}
BENCHMARK(HistoryList100k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
