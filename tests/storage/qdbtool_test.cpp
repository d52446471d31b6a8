// qdbtool as a user runs it: exit codes, messages on stderr, and load/dump round trips.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "StorageTestUtil.h"
#include "storage/Compression.h"
#include "storage/QDB.h"
#include "util/Coding.h"

namespace hirelark::storage {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

class QdbToolTest : public test::ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        tool_ = std::string(HIRELARK_BINARY_DIR) + "/tools/qdbtool";
        if (!std::filesystem::exists(tool_))
            GTEST_SKIP() << "qdbtool is not built";
    }
    // Runs qdbtool with the arguments (shell words); returns the exit code. stdout and stderr go to
    // out.txt and err.txt in the scratch folder.
    // `env` is put before the command (NAME=value words).
    int Run(const std::string& args, const std::string& stdinFile = "/dev/null",
            const std::string& env = "") {
        const std::string cmd = "cd '" + dir_ + "' && " + env + " '" + tool_ + "' " + args + " <'" +
                                stdinFile + "' >out.txt 2>err.txt";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() { return ReadFileBytes(Path("out.txt")); }
    std::string Err() { return ReadFileBytes(Path("err.txt")); }

    std::string tool_;
};

constexpr const char* kDump = R"({"protected": false, "case_sensitive": false,
 "attributes": [{"key": "title", "value": "SGVsbG8A"}, {"key": "\u010de\u0161tina", "value": "AQ=="}],
 "records": [{"key": "b", "value": "QkJC", "compressed": true},
             {"key": "a", "value": "QUFBQUFBQUFBQUFBQUFBQUFBQUE=", "compressed": false},
             {"key": "\u017d", "value": "", "compressed": true}]})";

TEST_F(QdbToolTest, LoadThenDumpThenLoadGivesTheSameContainer) {
    WriteFileBytes(Path("in.json"), kDump);
    ASSERT_EQ(Run("load in.json one.qdb --password pw"), 0) << Err();
    ASSERT_EQ(Run("dump one.qdb --password pw"), 0) << Err();
    const std::string dump = Out();
    EXPECT_NE(dump.find("\"protected\": true"), std::string::npos);
    // Records come out in ascending key order: a, b, then Ž (8E upper-cased stays above ASCII).
    EXPECT_LT(dump.find("\"a\""), dump.find("\"b\""));
    EXPECT_LT(dump.find("\"b\""), dump.find("\"Ž\""));
    WriteFileBytes(Path("dump.json"), dump);
    ASSERT_EQ(Run("load dump.json two.qdb --password pw"), 0) << Err();
    EXPECT_EQ(ReadFileBytes(Path("one.qdb")), ReadFileBytes(Path("two.qdb")));

    TQDB q;
    q.Password = "pw";
    q.SetFileName(Path("one.qdb"));
    ASSERT_TRUE(q.FindRecord("b"));
    EXPECT_TRUE(q.IsCompressedAt(q.CurrentIndex()));
    util::MemoryStream out;
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), "BBB");
    EXPECT_EQ(q.ReadAttributeString("title"), "Hello");
}

TEST_F(QdbToolTest, FailuresExitOneWithTheEngineMessage) {
    EXPECT_EQ(Run("dump missing.qdb"), 1);
    EXPECT_EQ(Err(), "Could not find the file missing.qdb\n");
    EXPECT_FALSE(std::filesystem::exists(Path("missing.qdb")));

    WriteFileBytes(Path("in.json"), kDump);
    ASSERT_EQ(Run("load in.json p.qdb --password right"), 0);
    const std::string before = ReadFileBytes(Path("p.qdb"));
    EXPECT_EQ(Run("dump p.qdb", "/dev/null", "QDBTOOL_PASSWORD=wrong"), 1);
    EXPECT_EQ(Err(), "The password you have provided is invalid\n");
    EXPECT_EQ(Run("load in.json p.qdb"), 1);
    EXPECT_EQ(Err(), "p.qdb already exists\n");
    EXPECT_EQ(ReadFileBytes(Path("p.qdb")), before);

    WriteFileBytes(Path("bad.qdb"), "QDB\0junk");
    EXPECT_EQ(Run("dump bad.qdb"), 1);
    EXPECT_NE(Err().find("is not a valid QDB file"), std::string::npos);
    EXPECT_EQ(Run("frobnicate"), 2);
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(Out().find("dump FILE"), std::string::npos);
}

TEST_F(QdbToolTest, DumpNeverChangesTheFile) {
    WriteFileBytes(Path("empty.qdb"), std::string("QDB\0\0\0\0\0QIX\0\x05\0\0\0\0\0\0\0\0", 21));
    ASSERT_EQ(Run("dump empty.qdb"), 0) << Err();
    EXPECT_EQ(ReadFileBytes(Path("empty.qdb")).size(), 21u);  // not rewritten to 20 bytes
}

TEST_F(QdbToolTest, CompressAndExpandRoundTrip) {
    std::string value;
    for (int i = 0; i < 5000; ++i)
        value += "value " + std::to_string(i % 97) + "\n";
    WriteFileBytes(Path("value.bin"), value);
    ASSERT_EQ(Run("compress", Path("value.bin")), 0) << Err();
    const std::string stored = Out();
    EXPECT_LT(stored.size(), value.size());
    WriteFileBytes(Path("stored.bin"), stored);
    ASSERT_EQ(Run("expand", Path("stored.bin")), 0) << Err();
    EXPECT_EQ(Out(), value);
    WriteFileBytes(Path("cut.bin"), stored.substr(0, stored.size() / 2));
    EXPECT_EQ(Run("expand", Path("cut.bin")), 1);
}

// compress and expand work block by block as the input arrives: the output is exactly that of the
// whole value compressed at once, a damaged block is named by its offset, and the memory used does
// not grow with the input.
TEST_F(QdbToolTest, CompressAndExpandStreamBlockByBlock) {
    std::string value;
    for (int i = 0; i < 12000; ++i)
        value += "agency " + std::to_string(i * 7919 % 1000) + " form field\n";
    ASSERT_GT(value.size(), 3 * kPieceSize);
    WriteFileBytes(Path("value.bin"), value);
    ASSERT_EQ(Run("compress", Path("value.bin")), 0) << Err();
    std::string whole;
    CompressValue(value, whole);
    EXPECT_EQ(Out(), whole);
    // The second block's length field made too large: the first block is written, then the error.
    std::string damaged = whole;
    const size_t second = 2 + util::DecodeFixed16(whole.data());
    damaged[second] = '\xFF';
    damaged[second + 1] = '\xFF';
    WriteFileBytes(Path("damaged.bin"), damaged);
    EXPECT_EQ(Run("expand", Path("damaged.bin")), 1);
    EXPECT_EQ(Out(), value.substr(0, kPieceSize));
    EXPECT_EQ(Err(),
              "The compressed value is damaged: block cut short at offset " + std::to_string(second) + "\n");

    // 128 MB through a pipe, compressed and expanded again, in a small fraction of that memory.
    // The pipeline is started and measured by a small Python process: a child forked from this
    // test program is charged with the program's own resident size until it execs, which under
    // the sanitizers' quarantine is far above the limit.
    const std::string pipeline = "head -c 134217728 /dev/zero | '" + tool_ + "' compress | '" + tool_ +
                                 "' expand | wc -c >'" + Path("count.txt") + "'";
    WriteFileBytes(Path("pipeline.sh"), pipeline);
    const std::string cmd = "/usr/bin/python3 -c 'import resource, subprocess, sys; "
                            "subprocess.run([\"/bin/sh\", sys.argv[1]], check=True); "
                            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' '" +
                            Path("pipeline.sh") + "' >'" + Path("maxrss.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFileBytes(Path("count.txt")), "134217728\n");
    const long maxrssKb = std::stol(ReadFileBytes(Path("maxrss.txt")));
    EXPECT_GT(maxrssKb, 0);
    EXPECT_LT(maxrssKb, 64 * 1024) << "largest process of the pipeline, in KB";
}

// A value of `size` bytes as records hold them: form text, with every fifth piece noise, so that
// the block sequence mixes compressed and stored blocks.
std::string MixedValue(size_t size) {
    std::mt19937 rng(static_cast<unsigned>(size));
    std::string value;
    for (size_t piece = 0; value.size() < size; ++piece) {
        const size_t end = value.size() + kPieceSize;
        while (value.size() < end) {
            if (piece % 5 == 3)
                value.push_back(static_cast<char>(rng()));
            else
                value += "agency " + std::to_string(rng() % 1000) + " field " + std::to_string(rng() % 40) + "\n";
        }
    }
    value.resize(size);
    return value;
}

// The start offset of every block's length field in a block sequence.
std::vector<size_t> BlockOffsets(const std::string& stored) {
    std::vector<size_t> offsets;
    for (size_t at = 0; at < stored.size(); at += 2 + util::DecodeFixed16(stored.data() + at))
        offsets.push_back(at);
    return offsets;
}

// Any number of threads gives the bytes of the whole value compressed at once, and expands them
// back, for sizes around the block and batch boundaries: none, less than a block, exactly one,
// one byte more, exactly one batch of 16 blocks, and more than several threads hold in flight
// ending inside a batch.
TEST_F(QdbToolTest, EveryThreadCountGivesTheSameBytes) {
    const size_t sizes[] = {0, 1, kPieceSize, kPieceSize + 1, 16 * kPieceSize, 7 * 16 * kPieceSize + 12345};
    for (const size_t size : sizes) {
        const std::string value = MixedValue(size);
        std::string stored;
        CompressValue(value, stored);
        WriteFileBytes(Path("value.bin"), value);
        WriteFileBytes(Path("stored.bin"), stored);
        for (const char* threads : {"1", "2", "3", "7"}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", --threads " + threads);
            ASSERT_EQ(Run(std::string("compress --threads ") + threads, Path("value.bin")), 0) << Err();
            EXPECT_TRUE(Out() == stored) << "compressed bytes differ";
            ASSERT_EQ(Run(std::string("expand --threads ") + threads, Path("stored.bin")), 0) << Err();
            EXPECT_TRUE(Out() == value) << "expanded bytes differ";
            EXPECT_EQ(Err(), "");
        }
    }
}

// A damaged block stops expansion at the first damaged block in input order, whatever the number of
// threads and however the blocks fall into batches: everything before it is written, nothing after
// it, and the message names that block's offset.
TEST_F(QdbToolTest, TheFirstDamagedBlockStopsExpansionWithAnyThreadCount) {
    const std::string value = MixedValue(100 * kPieceSize + 777);
    std::string stored;
    CompressValue(value, stored);
    const std::vector<size_t> blocks = BlockOffsets(stored);
    ASSERT_EQ(blocks.size(), 101u);

    // A block whose first item refers back before the start of its output.
    auto damage = [](std::string& s, size_t block) {
        const char bad[] = {'\x40', '\xFF', '\xFF', '\x7F', '\xF0'};
        std::memcpy(s.data() + block + 2, bad, sizeof bad);
    };
    std::string what;
    try {
        std::string scratch;
        ExpandBlock(std::string_view("\x40\xFF\xFF\x7F\xF0", 5), scratch);
    } catch (const CompressionError& e) {
        what = e.what();
    }
    ASSERT_FALSE(what.empty());

    struct Case {
        const char* name;
        std::string input;
        size_t good;  // blocks expanded before the first damage
        std::string message;
    };
    std::vector<Case> cases;
    for (const size_t k : {size_t{0}, size_t{37}, size_t{100}}) {
        std::string s = stored;
        damage(s, blocks[k]);
        cases.push_back({"one damaged block", s, k, what + " at offset " + std::to_string(blocks[k])});
    }
    {
        // A later block damaged too, in a batch that a free thread may well finish first.
        std::string s = stored;
        damage(s, blocks[40]);
        damage(s, blocks[90]);
        damage(s, blocks[41]);
        cases.push_back({"several damaged blocks", s, 40, what + " at offset " + std::to_string(blocks[40])});
    }
    {
        // Damage in a block, and the input cut short after it.
        std::string s = stored.substr(0, blocks[95] + 5);
        damage(s, blocks[60]);
        cases.push_back({"damage before a cut", s, 60, what + " at offset " + std::to_string(blocks[60])});
    }
    cases.push_back({"cut inside the last block", stored.substr(0, stored.size() - 1), 100,
                     "block cut short at offset " + std::to_string(blocks[100])});
    cases.push_back({"cut inside a length field", stored.substr(0, blocks[50] + 1), 50,
                     "block length cut short at offset " + std::to_string(blocks[50])});

    for (const Case& c : cases) {
        WriteFileBytes(Path("damaged.bin"), c.input);
        for (const char* threads : {"1", "2", "3", "7"}) {
            SCOPED_TRACE(std::string(c.name) + ", --threads " + threads);
            EXPECT_EQ(Run(std::string("expand --threads ") + threads, Path("damaged.bin")), 1);
            EXPECT_EQ(Err(), "The compressed value is damaged: " + c.message + "\n");
            const std::string out = Out();
            EXPECT_EQ(out.size(), c.good * kPieceSize);
            EXPECT_TRUE(out == value.substr(0, c.good * kPieceSize)) << "the output before the damage differs";
        }
    }
}

// --threads takes a whole number of threads, and only compress and expand take it.
TEST_F(QdbToolTest, ThreadCountsOutsideTheRangeAreRefused) {
    for (const char* args : {"expand --threads 0", "compress --threads 65", "expand --threads two",
                             "expand --threads -1", "compress --threads", "dump x.qdb --threads 2"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Run(args), 2);
        EXPECT_NE(Err().find("(see qdbtool --help)"), std::string::npos) << Err();
        EXPECT_EQ(Out(), "");
    }
    EXPECT_EQ(Run("expand --threads 64"), 0) << Err();
    EXPECT_EQ(Run("--help"), 0);
    EXPECT_NE(Out().find("--threads N"), std::string::npos);
}

// Every way of giving the password opens the container; only the command-line one warns, since
// every user sees it in the process list.
TEST_F(QdbToolTest, ThePasswordComesFromAFileStandardInputOrTheEnvironment) {
    WriteFileBytes(Path("in.json"), kDump);
    WriteFileBytes(Path("pw.txt"), "s3cret word\r\n");
    ASSERT_EQ(Run("load in.json p.qdb --password-file pw.txt"), 0) << Err();
    EXPECT_EQ(Err(), "");
    struct Way {
        std::string args, stdinFile, env;
        bool warns;
    };
    const Way ways[] = {
        {"--password-file pw.txt", "/dev/null", "", false},
        {"--password-file -", Path("pw.txt"), "", false},
        {"", "/dev/null", "QDBTOOL_PASSWORD='s3cret word'", false},
        {"--password-file pw.txt", "/dev/null", "QDBTOOL_PASSWORD=wrong", false},  // the option wins
        {"--password 's3cret word'", "/dev/null", "", true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.args + " " + way.env);
        ASSERT_EQ(Run("dump p.qdb " + way.args, way.stdinFile, way.env), 0) << Err();
        EXPECT_NE(Out().find("\"protected\": true"), std::string::npos);
        EXPECT_EQ(Err().find("warning:") != std::string::npos, way.warns) << Err();
    }
    // Without any password (and no terminal to ask on) the protected container stays closed.
    EXPECT_EQ(Run("dump p.qdb"), 1);
    EXPECT_EQ(Err(), "The password you have provided is invalid\n");
    EXPECT_EQ(Run("dump p.qdb --password-file missing.txt"), 1);
    EXPECT_NE(Err().find("missing.txt"), std::string::npos);
    EXPECT_EQ(Run("dump p.qdb --password-file pw.txt --password x"), 1);
}

// On a terminal the tool asks for the password of a protected container and does not echo it.
TEST_F(QdbToolTest, AsksOnTheTerminalWithoutEcho) {
    WriteFileBytes(Path("in.json"), kDump);
    ASSERT_EQ(Run("load in.json p.qdb", "/dev/null", "QDBTOOL_PASSWORD=Zq9typed"), 0) << Err();
    for (const char* args : {"", "--ask-password"}) {
        SCOPED_TRACE(args);
        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::unsetenv("QDBTOOL_PASSWORD");
            if (*args != '\0')
                ::execl(tool_.c_str(), "qdbtool", "dump", Path("p.qdb").c_str(), args, nullptr);
            else
                ::execl(tool_.c_str(), "qdbtool", "dump", Path("p.qdb").c_str(), nullptr);
            ::_exit(127);
        }
        std::string seen;
        bool answered = false;
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            seen.append(buffer, static_cast<size_t>(got));
            if (!answered && seen.find("Password for ") != std::string::npos &&
                seen.find(": ", seen.find("Password for ")) != std::string::npos) {
                ASSERT_EQ(::write(master, "Zq9typed\n", 9), 9);
                answered = true;
            }
        }
        ::close(master);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(answered) << seen;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
        EXPECT_NE(seen.find("\"protected\": true"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("Zq9typed"), std::string::npos) << "the password was echoed: " << seen;
    }
}

// An endless or oversized source is refused at the limit instead of being read into memory.
TEST_F(QdbToolTest, LoadRefusesASourceLargerThanTheLimit) {
    EXPECT_EQ(Run("load /dev/zero z.qdb --max-input-size 1M"), 1);
    EXPECT_EQ(Err(), "/dev/zero: larger than the limit of 1048576 bytes (raise it with --max-input-size)\n");
    EXPECT_FALSE(std::filesystem::exists(Path("z.qdb")));
    EXPECT_EQ(Run("load - z.qdb --max-input-size 1M", "/dev/zero"), 1);
    EXPECT_NE(Err().find("standard input: larger than the limit"), std::string::npos);

    // The limit counts bytes exactly: a source of exactly the limit loads, one byte more does not.
    const std::string json = kDump;
    WriteFileBytes(Path("in.json"), json);
    const std::string size = std::to_string(json.size());
    EXPECT_EQ(Run("load in.json a.qdb --max-input-size " + std::to_string(json.size() - 1)), 1);
    EXPECT_FALSE(std::filesystem::exists(Path("a.qdb")));
    EXPECT_EQ(Run("load in.json a.qdb --max-input-size " + size), 0) << Err();
    EXPECT_EQ(Run("load in.json b.qdb --max-input-size 0"), 2);
    EXPECT_EQ(Run("load in.json b.qdb --max-input-size 3X"), 2);
}

}  // namespace
}  // namespace hirelark::storage
