// The agency database model beside the storage engine and beside the reopen-per-call dictionary.
//
// Workload: a generated database of 5,000 agencies in three trees (the agency tree under 26 letters,
// a field tree and a region tree whose items carry cached translations), with compressed records of
// about 400 bytes, a details database and a dictionary of 500 $-words in two languages.
//
//   OpenToTreesReady     AgencyDatabase::Open + LoadTreePages (all trees)      peer: BareEngineOpen
//   BareEngineOpen       TQDB::SetFileName of the same .mfd (same password)
//   TranslateShared      TranslateText of short $-texts, dictionary kept open  peer: TranslateReopen
//   TranslateReopen      the same texts, the dictionary opened afresh per text
//   SaveDatabaseState    rewriting definitions, shared texts and 15,000 tree items
//
// Closing (which rebuilds the container) is outside the timed part of the open benchmarks. Compare
// the items_per_second counters of the translation pair and the times of the open pair.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/Dictionary.h"
#include "storage/QDB.h"

namespace {

namespace fs = std::filesystem;
using namespace hirelark::model;

constexpr int kAgencies = 5000;
constexpr int kWords = 500;
constexpr int kTexts = 10000;

struct Fixture {
    std::string folder;
    std::string path;
    std::vector<std::string> texts;

    Fixture() {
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
        for (int a = 0; a < kAgencies; ++a) {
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

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_OpenToTreesReady(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        AgencyDatabase db;
        db.Open(data.path);
        db.LoadTreePages(true, "en", nullptr);
        benchmark::DoNotOptimize(db.Trees().pages.size());
        state.PauseTiming();
        db.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToTreesReady)->Unit(benchmark::kMillisecond);

void BM_BareEngineOpen(benchmark::State& state) {
    Fixture& data = Data();
    for (auto _ : state) {
        hirelark::storage::TQDB db;
        db.Compression = true;
        db.SetCacheSize(0);
        db.Password = std::string(kDefaultDatabasePassword);
        db.SetFileName(data.path);
        benchmark::DoNotOptimize(db.RecordCount());
        state.PauseTiming();
        db.SetFileName("");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareEngineOpen)->Unit(benchmark::kMillisecond);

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
    Fixture& data = Data();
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
BENCHMARK(BM_SaveDatabaseState)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
