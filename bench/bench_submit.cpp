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
// Counters: hirelark_s and curl_s (wall time), ratio (hirelark / curl), max_stall_ms (the longest
// gap between ticks of a 1 ms timer on the run's event loop), rss_growth_kb (peak resident size
// after the run minus before it, getrusage) and peak_rss_kb, failed (jobs that did not complete).
// Run with two sizes to see that the memory stays flat in the number of agencies.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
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
    double maxStallMs = 0;
    int failed = 0;
    int ended = 0;
};

RunResult RunHirelark(const Fixture& f) {
    RunResult result;
    model::AgencyDatabase db;
    db.Open(f.dbPath.toStdString());
    submit::ProgressModel progress;
    submit::SubmissionRun run(db, progress);
    submit::SubmitSettings settings;
    settings.simultaneous = kSimultaneous;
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
    ticker.stop();
    QCoreApplication::processEvents();
    db.Close();
    return result;
}

double RunCurl(const Fixture& f) {
    QProcess curl;
    curl.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer wall;
    wall.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"),
                QString::number(kSimultaneous), QStringLiteral("--config"), f.curlConfig});
    curl.waitForFinished(-1);
    return static_cast<double>(wall.nsecsElapsed()) / 1e9;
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
        const double curlSeconds = RunCurl(fixture);
        state.SetIterationTime(run.seconds);
        state.counters["agencies"] = n;
        state.counters["hirelark_s"] = run.seconds;
        state.counters["curl_s"] = curlSeconds;
        state.counters["ratio"] = run.seconds / curlSeconds;
        state.counters["max_stall_ms"] = run.maxStallMs;
        state.counters["peak_rss_kb"] = static_cast<double>(rssAfter);
        state.counters["rss_growth_kb"] = static_cast<double>(rssAfter - rssBefore);
        state.counters["failed"] = run.failed + (n - run.ended);
    }
}
BENCHMARK(SubmitRunBesideCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
