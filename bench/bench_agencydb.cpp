// The agency database model beside the storage engine and beside the reopen-per-call dictionary.
//
// Workload: a generated database of N agencies (the benchmark's argument: 5,000, 20,000, 50,000) in
// three trees (the agency tree under 26 letters, a field tree and a region tree whose items carry
// cached translations), with compressed records of about 400 bytes, a details database and a
// dictionary of 500 $-words in two languages.
//
//   OpenToTreesReady/N   AgencyDatabase::Open + LoadTreePages (all trees)      peer: BareEngineOpen/N
//   BareEngineOpen/N     TQDB::SetFileName of the same .mfd (same password)
//   TranslateShared      TranslateText of short $-texts, dictionary kept open  peer: TranslateReopen
//   TranslateReopen      the same texts, the dictionary opened afresh per text
//   SaveDatabaseState/N  rewriting definitions, shared texts and 3 x N tree items
//
// Closing (which rebuilds the container) is outside the timed part of the open benchmarks. Compare
// the items_per_second counters of the translation pair and the times of the open pair; across the
// sizes, the time per agency (ns_per_agency) and the memory per agency (peak_bytes_per_agency: the
// peak resident size while opening, above the resident size before it) stay flat when both grow
// linearly. peak_rss_growth_kb is that peak in kB.
//
// What was superlinear (perf, DWARF call graphs; wall times on this shared 2-core machine):
//   - Opening a container inserted every attribute at its sorted place, each insert moving all the
//     entries after it: quadratic in the tree items (3 per agency). BareEngineOpen 288 ms, 4.1 s and
//     31 s for 5k, 20k, 50k agencies. Now the attributes are appended as stored and put in order
//     once: 35 ms, 127 ms, 329 ms.
//   - LoadTreePages read every tree item's value twice, one pread each (most of its time once the
//     engine opened in linear time). Now the values are read once, in a few large reads.
//     OpenToTreesReady 433 ms, 4.7 s, 27 s before; 65 ms, 262 ms, 650 ms after (13 us per agency
//     at every size).
//   - SaveDatabaseState wrote each tree item through an insert at its sorted place and a write of
//     its own: 164 ms, 1.9 s, 5.3 s. Now in batches (one write and one merge each): 33 ms, 185 ms,
//     272 ms.
//   Peak memory while opening: 1.0 to 1.3 kB per agency at every size, before and after.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/Dictionary.h"
#include "storage/QDB.h"

namespace {

namespace fs = std::filesystem;
using namespace hirelark::model;

constexpr int kAgencies = 5000;  // the size of the translation benchmarks
constexpr int kWords = 500;
constexpr int kTexts = 10000;

struct Fixture {
    std::string folder;
    std::string path;
    std::vector<std::string> texts;

    explicit Fixture(int agencies) {
        std::string pattern = (fs::temp_directory_path() / "bench-agencydb-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        path = folder + "/agencies.mfd";
        AgencyDatabase db;
        db.Create(path, {"agencies-details.qdb", "agencies-words.qdb", "agencies-languages.qdb"});
        for (int w = 0; w < kWords; ++w) {
            std::string n = std::to_string(w);
            db.WriteDictionaryRecord("$W" + n, {{"en", "word" + n}, {"cs", "slovo" + n}});
        }
        db.CloseDictionaryWriter();
        db.SetIdentityName("agencies.mfd");
        std::vector<std::string> definitions;
        for (int d = 0; d < 60; ++d) {
            definitions.push_back("$W" + std::to_string(d) +
                                  "\x07"
                                  "definition text of parameter " +
                                  std::to_string(d));
        }
        db.SetCommonDefinitions(definitions);

        TreeModel& trees = db.Trees();
        trees.AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
        trees.AddPage("Tree2", "Fields", "$W1");
        trees.AddPage("Tree3", "Regions", "$W2");
        TreePage& agencyTree = trees.pages[0];
        TreePage& fields = trees.pages[1];
        TreePage& regions = trees.pages[2];
        std::vector<TreeItem*> letters, fieldItems, regionItems;
        for (char c = 'A'; c <= 'Z'; ++c) {
            letters.push_back(&agencyTree.AddTopLevel(std::string(1, c)));
        }
        for (int f = 0; f < 40; ++f) {
            std::string word = "$W" + std::to_string(100 + f);
            std::string shown = "word" + std::to_string(100 + f);
            fieldItems.push_back(&fields.AddTopLevel(shown, word +
                                                                "\x08"
                                                                "en\x08" +
                                                                shown));
        }
        for (int r = 0; r < 14; ++r) {
            std::string word = "$W" + std::to_string(200 + r);
            std::string shown = "word" + std::to_string(200 + r);
            regionItems.push_back(&regions.AddTopLevel(shown, word +
                                                                  "\x08"
                                                                  "en\x08" +
                                                                  shown));
        }
        for (int a = 0; a < agencies; ++a) {
            std::string name = std::string(1, static_cast<char>('A' + a % 26)) + "gency " + std::to_string(a);
            letters[static_cast<size_t>(a % 26)]->AddChild(name, name, a % 7 == 0);
            fieldItems[static_cast<size_t>(a % 40)]->AddChild(name, name, false);
            regionItems[static_cast<size_t>(a % 14)]->AddChild(name, name, false);

            AgencyRecord record;
            record.categoryText = "Tree2\x07$W" + std::to_string(100 + a % 40) + "\r\nTree3\x07$W" +
                                  std::to_string(200 + a % 14);
            record.header.Parse("URL: http://agency" + std::to_string(a) +
                                ".example/register\r\nMethod: Post\r\nSubject: " + name);
            record.header.SetChecked(a % 7 == 0);
            record.parameterStream = std::string(300, static_cast<char>('a' + a % 26));
            db.WriteAgency(name, record);
        }
        db.SaveDatabaseState("en");
        db.Close();

        for (int t = 0; t < kTexts; ++t) {
            texts.push_back("Apply $W" + std::to_string(t % kWords) + " now $W" +
                            std::to_string((t * 7) % kWords));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

// One generated database per size, made when a benchmark first asks for it.
Fixture& Data(int agencies = kAgencies) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& fixture = fixtures[agencies];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(agencies);
    }
    return *fixture;
}

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long StatusKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// The peak resident size from now on, above the resident size now: freed memory is handed back to
// the system first and the kernel's high-water mark is reset (clear_refs 5).
class PeakMemory {
public:
    PeakMemory() {
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        before_ = StatusKb("VmRSS");
    }
    long GrowthKb() const { return StatusKb("VmHWM") - before_; }

private:
    long before_ = 0;
};

void SetSizeCounters(benchmark::State& state, int agencies, long peakGrowthKb, double seconds) {
    state.counters["agencies"] = agencies;
    state.counters["peak_rss_growth_kb"] = static_cast<double>(peakGrowthKb);
    state.counters["peak_bytes_per_agency"] = static_cast<double>(peakGrowthKb) * 1024.0 / agencies;
    state.counters["ns_per_agency"] = seconds * 1e9 / agencies;
}

void BM_OpenToTreesReady(benchmark::State& state) {
    const int agencies = static_cast<int>(state.range(0));
    Fixture& data = Data(agencies);
    long peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const PeakMemory memory;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        AgencyDatabase db;
        db.Open(data.path);
        db.LoadTreePages(true, "en", nullptr);
        benchmark::DoNotOptimize(db.Trees().pages.size());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peak = std::max(peak, memory.GrowthKb());
        db.Close();
        state.ResumeTiming();
    }
    SetSizeCounters(state, agencies, peak, seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OpenToTreesReady)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_BareEngineOpen(benchmark::State& state) {
    const int agencies = static_cast<int>(state.range(0));
    Fixture& data = Data(agencies);
    long peak = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const PeakMemory memory;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        hirelark::storage::TQDB db;
        db.Compression = true;
        db.SetCacheSize(0);
        db.Password = std::string(kDefaultDatabasePassword);
        db.SetFileName(data.path);
        benchmark::DoNotOptimize(db.RecordCount());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        peak = std::max(peak, memory.GrowthKb());
        db.SetFileName("");
        state.ResumeTiming();
    }
    SetSizeCounters(state, agencies, peak, seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_BareEngineOpen)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_TranslateShared(benchmark::State& state) {
    Fixture& data = Data();
    AgencyDatabase db;
    db.Open(data.path);
    for (auto _ : state) {
        for (const auto& text : data.texts) {
            benchmark::DoNotOptimize(db.TranslateText(text, "cs"));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.texts.size()));
}
BENCHMARK(BM_TranslateShared)->Unit(benchmark::kMillisecond);

void BM_TranslateReopen(benchmark::State& state) {
    Fixture& data = Data();
    AgencyDatabase db;
    db.Open(data.path);
    const std::string dictionaryPath = db.CompanionPath(kDictionaryFileKey);
    const size_t sample = data.texts.size() / 50;  // the peer is slow: a fiftieth of the texts
    for (auto _ : state) {
        for (size_t t = 0; t < sample; ++t) {
            Dictionary dictionary;
            dictionary.Open(dictionaryPath, std::string(kDefaultCompanionPassword));
            benchmark::DoNotOptimize(TranslateText(data.texts[t], "cs", dictionary));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample));
}
BENCHMARK(BM_TranslateReopen)->Unit(benchmark::kMillisecond);

void BM_SaveDatabaseState(benchmark::State& state) {
    Fixture& data = Data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        AgencyDatabase db;
        db.Open(data.path);
        db.LoadTreePages(true, "en", nullptr);
        state.ResumeTiming();
        db.SaveDatabaseState("en");
        state.PauseTiming();
        db.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveDatabaseState)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
