// qdbtool as a user runs it: exit codes, messages on stderr, and load/dump round trips.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "StorageTestUtil.h"
#include "storage/QDB.h"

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
    int Run(const std::string& args, const std::string& stdinFile = "/dev/null") {
        const std::string cmd =
            "cd '" + dir_ + "' && '" + tool_ + "' " + args + " <'" + stdinFile + "' >out.txt 2>err.txt";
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
    EXPECT_EQ(Run("dump p.qdb --password wrong"), 1);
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

}  // namespace
}  // namespace hirelark::storage
