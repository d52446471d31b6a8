// The storage engine beside its peers on the same data:
//   - OpenClose: assigning and closing a container (it is copied in to working copies and rebuilt
//     atomically: copy, fsync, rename) beside two plain copies of the same file, with and without a
//     final fsync.
//   - WriteBack: one changed record of an open container written back (the open file stays open),
//     as the window does a few seconds after the user stops typing, beside one plain copy of the
//     file with fsync (the least an atomic rewrite costs), for a plain and a protected container.
//   - RandomRead: FindRecord + ReadRecord of random keys (cache off, as the agency database runs)
//     from a plain and from a compressed container, beside SQLite reading the same blobs by
//     primary key.
//
// Size: QDB_BENCH_RECORDS records (default 20,000) of about QDB_BENCH_VALUE bytes (default 10,000,
// so about 200 MB); CI runs a small version by setting both. Files go to $TMPDIR (or /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/QDB.h"

namespace {

using hirelark::storage::TQDB;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

struct Fixture {
    std::string folder;
    std::string plain, compressed, sqlite;
    std::vector<std::string> keys;
    std::vector<int> order;  // random read order

    Fixture() {
        const int records = EnvInt("QDB_BENCH_RECORDS", 20000);
        const int valueSize = EnvInt("QDB_BENCH_VALUE", 10000);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qdbbench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        folder = pattern;
        plain = folder + "/plain.qdb";
        compressed = folder + "/compressed.qdb";
        sqlite = folder + "/peer.sqlite";

        // Text-like values: words from a small vocabulary, so compression has something to do.
        static const char* const words[] = {"Praha ",   "Brno ",   "agentura ",      "životopis ",
                                            "praxe ",   "jazyky ", "<input name=\"", "\" value=\"",
                                            "\r\n",     "1999 ",   "programátor ",   "účetní ",
                                            "Ostrava ", "plat ",   "e-mail "};
        std::mt19937 rng(42);
        auto value = [&] {
            std::string v;
            v.reserve(static_cast<size_t>(valueSize) + 16);
            while (static_cast<int>(v.size()) < valueSize)
                v += words[rng() % std::size(words)];
            v.resize(static_cast<size_t>(valueSize));
            return v;
        };
        for (int i = 0; i < records; ++i)
            keys.push_back("agency-" + std::to_string(1000000 + i * 7));

        sqlite3* db = nullptr;
        sqlite3_open(sqlite.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; CREATE TABLE kv(key TEXT PRIMARY KEY, value BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO kv VALUES(?, ?)", -1, &insert, nullptr);
        {
            TQDB p, c;
            c.Compression = true;
            p.SetFileName(plain);
            c.SetFileName(compressed);
            for (const auto& key : keys) {
                const std::string v = value();
                hirelark::util::MemoryStream s(v);
                p.AddRecord(key, s);
                c.AddRecord(key, s);
                sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
                sqlite3_bind_blob(insert, 2, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        for (int i = 0; i < 100000; ++i)
            order.push_back(static_cast<int>(rng() % keys.size()));
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void CopyFile(const std::string& from, const std::string& to, bool sync) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    if (sync) {
        const int fd = ::open(to.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_OpenClose_Engine(benchmark::State& state) {
    Fixture& f = Data();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(f.plain));
    for (auto _ : state) {
        TQDB q;
        q.SetCacheSize(0);
        q.SetFileName(f.plain);
        q.SetFileName("");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OpenClose_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenClose_TwoPlainCopies(benchmark::State& state) {
    Fixture& f = Data();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(f.plain));
    const bool sync = state.range(0) != 0;
    for (auto _ : state) {
        CopyFile(f.plain, f.folder + "/copy1", false);
        CopyFile(f.folder + "/copy1", f.folder + "/copy2", sync);
    }
    state.SetLabel(sync ? "second copy fsynced" : "no fsync");
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_OpenClose_TwoPlainCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteBack(benchmark::State& state, const std::string& password) {
    Fixture& f = Data();
    const std::string file = f.folder + "/writeback.qdb";
    CopyFile(f.plain, file, false);
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
    TQDB q;
    q.SetCacheSize(0);
    q.Password = password;
    q.SetFileName(file);
    std::string typed(200, 'x');
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // What a user's pause follows: one value typed into one agency.
        q.FindRecord(f.keys[static_cast<size_t>(n++) % f.keys.size()]);
        typed[n % typed.size()] = static_cast<char>('a' + n % 26);
        hirelark::util::MemoryStream s(typed);
        q.ReplaceRecord(s);
        state.ResumeTiming();
        q.WriteBack();
    }
    q.SetFileName("");
    std::filesystem::remove(file);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_WriteBack_EnginePlain(benchmark::State& state) {
    WriteBack(state, "");
}
BENCHMARK(BM_WriteBack_EnginePlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBack_EngineProtected(benchmark::State& state) {
    WriteBack(state, "pw");
}
BENCHMARK(BM_WriteBack_EngineProtected)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteBack_PlainCopyFsynced(benchmark::State& state) {
    Fixture& f = Data();
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(f.plain));
    for (auto _ : state)
        CopyFile(f.plain, f.folder + "/copy1", true);
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteBack_PlainCopyFsynced)->Unit(benchmark::kMillisecond)->UseRealTime();

void RandomRead(benchmark::State& state, const std::string& file) {
    Fixture& f = Data();
    TQDB q;
    q.SetCacheSize(0);
    q.SetReadOnly(true);
    q.SetFileName(file);
    hirelark::util::MemoryStream out;
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        if (!q.FindRecord(f.keys[static_cast<size_t>(f.order[i++ % f.order.size()])]))
            state.SkipWithError("missing");
        out.clear();
        q.ReadRecord(out);
        bytes += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetBytesProcessed(bytes);
}

void BM_RandomRead_EnginePlain(benchmark::State& state) {
    RandomRead(state, Data().plain);
}
BENCHMARK(BM_RandomRead_EnginePlain);

void BM_RandomRead_EngineCompressed(benchmark::State& state) {
    RandomRead(state, Data().compressed);
}
BENCHMARK(BM_RandomRead_EngineCompressed);

void BM_RandomRead_SQLite(benchmark::State& state) {
    Fixture& f = Data();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?", -1, &select, nullptr);
    size_t i = 0;
    int64_t bytes = 0;
    std::string out;
    for (auto _ : state) {
        const std::string& key = f.keys[static_cast<size_t>(f.order[i++ % f.order.size()])];
        sqlite3_bind_text(select, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_ROW)
            state.SkipWithError("missing");
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(select, 0));
        out.assign(blob, static_cast<size_t>(sqlite3_column_bytes(select, 0)));
        bytes += static_cast<int64_t>(out.size());
        benchmark::DoNotOptimize(out.data());
        sqlite3_reset(select);
    }
    state.SetBytesProcessed(bytes);
    sqlite3_finalize(select);
    sqlite3_close(db);
}
BENCHMARK(BM_RandomRead_SQLite);

}  // namespace

BENCHMARK_MAIN();
