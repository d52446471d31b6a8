// Record-value compression beside zlib (level 1) and LZ4 on the same 32 KB pieces.
//
// Workloads: "text" is generated agency-like data (form markup, Czech and English words in
// Windows-1250, repeated field names, length-prefixed parameter records); "random" is incompressible.
// Each benchmark reports the throughput over the uncompressed bytes and the counter `ratio`
// (stored bytes / uncompressed bytes). The keystream benchmark enciphers a 512 KB chunk.
//
// Figures (2 shared cores under load: medians of 9 randomly interleaved repetitions, "text",
// CPU time; before = main at cf9d789, whose expand figure also held a 32 KB string fill per block):
//   compress  before 396 MB/s beside LZ4 722 MB/s: 0.55x;  after 656 MB/s beside 811 MB/s: 0.81x
//   expand    before 1.44 GB/s beside LZ4 2.35 GB/s: 0.61x; after 3.14 GB/s beside 3.24 GB/s: 0.97x
// (an earlier set at a busier moment: after 0.79x and 0.87x).
// The bytes written are unchanged (compression_test pins them). Where the time went before: one
// hash-table probe per item whose outcome (literal or reference, and a reference's length) is as
// good as random in text, each mispredicted branch waiting on a chain of loads (input, hash, table,
// candidate). Now the hashes of a piece are computed up front in vector lanes, the table keeps the
// first 8 bytes of each position beside it, the length is found without branches, and the output
// limit is tested once per control word. The expander handles a whole control word without
// per-item tests when input and output have room for it, and copies 16 or 18 bytes per item (a
// word with few references a stretch of literals at once). On source-code-like text (more
// literals, shorter references) the ratios are lower: about 0.8x LZ4 compressing, 0.45-0.5x
// expanding.
//
// The whole qdbtool (32 MB: project notes and sources repeated; output to /dev/null; each run a
// process started directly, its wall time and its CPU time (user + system); medians of randomly
// interleaved rounds, x = the median of the pairwise ratios gzip / qdbtool). Earlier figures:
//   compress  before 0.175 s beside gzip -1 0.478 s: 2.7x;  after 0.145 s beside 0.483 s: 3.6x
//   expand    before 0.075 s beside gzip -d 0.223 s: 3.0x;  after 0.066 s beside 0.227 s: 3.6x
// (CPU seconds). Then the blocks went to worker threads (--threads, default the usable processors
// up to 4: 2 here) and the I/O buffers into 2 MB pages. Before = main at 6e597e2, t1 = --threads 1,
// default = 2 threads; wall / CPU:
//   machine mostly idle (load 1.7 from other work; 15 rounds):
//     expand    gzip -d 232 / 231 ms; before 61 / 61 ms: 3.8x / 3.7x; t1 50 / 49 ms: 5.1x / 5.0x;
//               default 43 / 55 ms: 5.3x / 4.3x
//     compress  gzip -1 500 / 499 ms; before 134 / 133 ms: 3.8x / 3.8x; t1 114 / 113 ms: 4.1x / 4.1x;
//               default 73 / 120 ms: 6.4x / 4.1x
//   machine busy (load 2.3: both cores mostly taken by other builds; 21 rounds):
//     expand    before 4.2x / 4.0x; t1 4.6x / 4.7x; default 4.6x / 4.4x
//     compress  before 3.6x / 3.7x; t1 3.8x / 3.9x; default 3.8x / 3.7x
// The single-thread gain is page faults: on this virtual machine the first touch of a 4 KB page
// costs about 12 us, and the two 1 MB buffers took 512 of them (about 1,000 faults per expand
// run before, 500 after, 430 of them start-up). Threads pay off only while a core is free: on 320 MB of output, 2 threads expand
// 1.73x as fast as one. Peak memory: before and t1 11 MB; default 15 MB expanding, 14 MB
// compressing; 4 threads 17 MB and 16 MB (gzip: 2 MB). About 8 ms of every run is loading Qt Core
// and the libraries it needs (an empty program linked with it takes 10-12 ms, without it 3 ms),
// which only dump and load use; ExpandInto is the rest of the CPU time that counts (24 ms of the
// 32 MB, ~1.4 GB/s on this literal-heavy text).
//
// Then close references (2 to 7 bytes back) went from byte-by-byte copies to overlapping 8-byte
// steps, and the words before a block's first 18 bytes to the whole-word path (for the small
// records of an upgrade; see bench_upgrade). Here, "text": ExpandBlockInto 6.20 M -> 6.03 M
// instructions for the 32 pieces (callgrind); times within the noise (load 5.5: Expand/0 median
// 303 / 353 us before, 301 / 317 us after, two alternate rounds); compressing unchanged.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/Compression.h"

namespace {

using hirelark::storage::kPieceSize;

constexpr size_t kCorpusSize = 1 << 20;  // 32 pieces

void PutRecord(std::string& out, std::string_view text) {
    const auto length = static_cast<uint32_t>(text.size());
    char prefix[4];
    std::memcpy(prefix, &length, 4);  // little-endian hosts only, as the benchmark machine is
    out.append(prefix, 4);
    out.append(text);
}

std::string AgencyLikeCorpus(size_t size) {
    static const char* const fields[] = {
        "jmeno", "prijmeni", "email",    "telefon",        "adresa",
        "mesto", "psc",      "vzdelani", "praxe",          "jazyky",
        "plat",  "pozice",   "cv_file",  "datum_narozeni", "ridicsky_prukaz"};
    static const char* const words[] = {"Praha",
                                        "Brno",
                                        "Ostrava",
                                        "pr\xE1"
                                        "ce",
                                        "zam\xECstn\xE1n\xED",
                                        "v\xFD"
                                        "b\xECrov\xE9",
                                        "\xF8\xEDzen\xED",
                                        "obchodn\xED",
                                        "z\xE1stupce",
                                        "\xFA\xE8"
                                        "etn\xED",
                                        "program\xE1tor",
                                        "job",
                                        "agency",
                                        "registration",
                                        "candidate",
                                        "experience",
                                        "position",
                                        "salary",
                                        "full-time",
                                        "part-time",
                                        "English",
                                        "German",
                                        "Czech",
                                        "the",
                                        "and",
                                        "of",
                                        "for",
                                        "with",
                                        "your",
                                        "$Name",
                                        "$Surname",
                                        "$Email",
                                        "\x9A"
                                        "kola",
                                        "\x9Eivotopis",
                                        "nab\xED"
                                        "dka",
                                        "person\xE1ln\xED"};
    std::mt19937 rng(12345);
    auto word = [&] { return std::string(words[rng() % (sizeof words / sizeof *words)]); };
    auto field = [&] { return std::string(fields[rng() % (sizeof fields / sizeof *fields)]); };
    std::string out;
    while (out.size() < size) {
        switch (rng() % 4) {
            case 0: {  // form description markup
                out += "<tr><td class=\"label\">";
                out += word();
                out += ' ';
                out += word();
                out += ":</td><td><input type=\"text\" name=\"";
                out += field();
                out += "\" size=\"";
                out += std::to_string(20 + rng() % 40);
                out += "\" value=\"\"></td></tr>\r\n";
                break;
            }
            case 1: {  // parameter-stream-like record: tag, then length-prefixed texts
                out += "TEDP";
                PutRecord(out, field());
                std::string choices = word();
                for (int i = 0; i < 2; ++i) {
                    choices += '\x07';
                    choices += word();
                }
                PutRecord(out, choices);
                PutRecord(out, std::string(1, '$') += word());
                const uint32_t flags = rng() % 4;
                out.append(reinterpret_cast<const char*>(&flags), 4);
                break;
            }
            case 2: {  // prose
                const int n = 5 + static_cast<int>(rng() % 12);
                for (int i = 0; i < n; ++i) {
                    out += word();
                    out += ' ';
                }
                out += ".\r\n";
                break;
            }
            default: {  // select options
                out += "<select name=\"";
                out += field();
                out += "\">";
                const int n = 2 + static_cast<int>(rng() % 5);
                for (int i = 0; i < n; ++i) {
                    out += "<option value=\"";
                    out += std::to_string(i);
                    out += "\">";
                    out += word();
                    out += "</option>";
                }
                out += "</select>\r\n";
                break;
            }
        }
    }
    out.resize(size);
    return out;
}

std::string RandomCorpus(size_t size) {
    std::mt19937_64 rng(777);
    std::string out(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t v = rng();
        std::memcpy(out.data() + i, &v, std::min<size_t>(8, size - i));
    }
    return out;
}

const std::string& Corpus(int kind) {
    static const std::string text = AgencyLikeCorpus(kCorpusSize);
    static const std::string random = RandomCorpus(kCorpusSize);
    return kind == 0 ? text : random;
}

void Label(benchmark::State& state, size_t stored) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    state.SetLabel(state.range(0) == 0 ? "text" : "random");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus.size()));
    state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(corpus.size());
}

// ---- Hirelark block compressor --------------------------------------------------------------------

// Into a buffer of the caller's, as the LZ4 peer works (and as qdbtool does).
void BM_Hirelark_Compress(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::vector<char> block(hirelark::storage::kCompressRoom);
    size_t stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
            stored += hirelark::storage::CompressBlockInto(std::string_view(corpus).substr(at, kPieceSize),
                                                           block.data()) +
                      2;
            benchmark::DoNotOptimize(block.data());
        }
    }
    Label(state, stored);
}

// Appending to a string, as the engine's CompressValue does.
void BM_Hirelark_CompressAppend(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::string block;
    block.reserve(hirelark::storage::kCompressRoom);
    size_t stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
            block.clear();
            hirelark::storage::CompressBlock(std::string_view(corpus).substr(at, kPieceSize), block);
            stored += block.size() + 2;
            benchmark::DoNotOptimize(block.data());
        }
    }
    Label(state, stored);
}

// Into a buffer of the caller's, as the LZ4 peer works (and as qdbtool does).
void BM_Hirelark_Expand(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::vector<std::string> blocks;
    size_t stored = 0;
    for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
        blocks.emplace_back();
        hirelark::storage::CompressBlock(std::string_view(corpus).substr(at, kPieceSize), blocks.back());
        stored += blocks.back().size() + 2;
    }
    std::vector<char> piece(hirelark::storage::kExpandRoom);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            const size_t n = hirelark::storage::ExpandBlockInto(b, piece.data());
            benchmark::DoNotOptimize(n);
            benchmark::DoNotOptimize(piece.data());
        }
    }
    Label(state, stored);
}

// The whole value at once, as the engine reads a record.
void BM_Hirelark_ExpandValue(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::string stored;
    hirelark::storage::CompressValue(corpus, stored);
    for (auto _ : state) {
        std::string value = hirelark::storage::ExpandValue(stored);
        benchmark::DoNotOptimize(value.data());
    }
    Label(state, stored.size());
}

// ---- zlib, level 1, one stream reset for every piece ------------------------------------------------

void BM_Zlib1_Compress(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) {
        throw std::runtime_error("deflateInit");
    }
    std::vector<unsigned char> out(compressBound(kPieceSize));
    size_t stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
            deflateReset(&z);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(corpus.data() + at));
            z.avail_in = static_cast<uInt>(std::min(kPieceSize, corpus.size() - at));
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FINISH);
            stored += z.total_out;
            benchmark::DoNotOptimize(out.data());
        }
    }
    deflateEnd(&z);
    Label(state, stored);
}

void BM_Zlib1_Expand(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::vector<std::vector<unsigned char>> blocks;
    size_t stored = 0;
    for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
        uLongf length = compressBound(kPieceSize);
        std::vector<unsigned char> b(length);
        compress2(b.data(), &length, reinterpret_cast<const Bytef*>(corpus.data() + at),
                  std::min(kPieceSize, corpus.size() - at), 1);
        b.resize(length);
        stored += length;
        blocks.push_back(std::move(b));
    }
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        throw std::runtime_error("inflateInit");
    }
    std::vector<unsigned char> piece(kPieceSize);
    for (auto _ : state) {
        for (auto& b : blocks) {
            inflateReset(&z);
            z.next_in = b.data();
            z.avail_in = static_cast<uInt>(b.size());
            z.next_out = piece.data();
            z.avail_out = static_cast<uInt>(piece.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
                throw std::runtime_error("inflate");
            }
            benchmark::DoNotOptimize(piece.data());
        }
    }
    inflateEnd(&z);
    Label(state, stored);
}

// ---- LZ4 ------------------------------------------------------------------------------------------

void BM_LZ4_Compress(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::vector<char> out(static_cast<size_t>(LZ4_compressBound(static_cast<int>(kPieceSize))));
    size_t stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
            const int n = LZ4_compress_default(corpus.data() + at, out.data(),
                                               static_cast<int>(std::min(kPieceSize, corpus.size() - at)),
                                               static_cast<int>(out.size()));
            stored += static_cast<size_t>(n);
            benchmark::DoNotOptimize(out.data());
        }
    }
    Label(state, stored);
}

void BM_LZ4_Expand(benchmark::State& state) {
    const std::string& corpus = Corpus(static_cast<int>(state.range(0)));
    std::vector<std::vector<char>> blocks;
    size_t stored = 0;
    for (size_t at = 0; at < corpus.size(); at += kPieceSize) {
        std::vector<char> b(static_cast<size_t>(LZ4_compressBound(static_cast<int>(kPieceSize))));
        const int n = LZ4_compress_default(corpus.data() + at, b.data(),
                                           static_cast<int>(std::min(kPieceSize, corpus.size() - at)),
                                           static_cast<int>(b.size()));
        b.resize(static_cast<size_t>(n));
        stored += b.size();
        blocks.push_back(std::move(b));
    }
    std::vector<char> piece(kPieceSize);
    for (auto _ : state) {
        for (const auto& b : blocks) {
            const int n = LZ4_decompress_safe(b.data(), piece.data(), static_cast<int>(b.size()),
                                              static_cast<int>(piece.size()));
            benchmark::DoNotOptimize(n);
        }
    }
    Label(state, stored);
}

// ---- Keystream beside a plain copy of the same chunk -------------------------------------------------

void BM_Hirelark_Keystream(benchmark::State& state) {
    std::string chunk = Corpus(0).substr(0, 524288);
    const auto digest = hirelark::storage::PasswordDigest("password");
    for (auto _ : state) {
        hirelark::storage::ApplyKeystream(chunk.data(), chunk.size(), digest);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}

void BM_Memcpy_Chunk(benchmark::State& state) {
    const std::string chunk = Corpus(0).substr(0, 524288);
    std::string copy(chunk.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}

}  // namespace

BENCHMARK(BM_Hirelark_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_Hirelark_CompressAppend)->Arg(0)->Arg(1);
BENCHMARK(BM_Zlib1_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_LZ4_Compress)->Arg(0)->Arg(1);
BENCHMARK(BM_Hirelark_Expand)->Arg(0)->Arg(1);
BENCHMARK(BM_Hirelark_ExpandValue)->Arg(0)->Arg(1);
BENCHMARK(BM_Zlib1_Expand)->Arg(0)->Arg(1);
BENCHMARK(BM_LZ4_Expand)->Arg(0)->Arg(1);
BENCHMARK(BM_Hirelark_Keystream);
BENCHMARK(BM_Memcpy_Chunk);

BENCHMARK_MAIN();
