// Writing an open file back without closing it: what was written before a crash is in the container,
// and the container a later close writes is the same as without the write-back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "StorageTestUtil.h"
#include "storage/QDB.h"

namespace hirelark::storage {
namespace {

using test::ReadFileBytes;

struct Variant {
    const char* name;
    const char* password;
    bool compression;
};
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class WriteBackTest : public test::ScratchFolder, public ::testing::WithParamInterface<Variant> {
protected:
    void Open(TQDB& q, const std::string& name) {
        q.Password = GetParam().password;
        q.Compression = GetParam().compression;
        q.SetFileName(Path(name));
    }
    static void Add(TQDB& q, const std::string& key, const std::string& value) {
        util::MemoryStream s(value);
        q.AddRecord(key, s);
    }
    // The first change, the second change, each applied to an open engine.
    static void FirstChanges(TQDB& q) {
        Add(q, "a", "typed first");
        q.WriteAttributeString("state", "one");
    }
    static void SecondChanges(TQDB& q) {
        if (q.FindRecord("b")) {
            util::MemoryStream s(std::string(2000, 'B'));
            q.ReplaceRecord(s);
        } else {
            Add(q, "b", std::string(3000, 'b'));
        }
        q.FindRecord("a");
        util::MemoryStream s(std::string("typed again"));
        q.ReplaceRecord(s);
        q.WriteAttributeString("state", "two, longer");
    }
    std::vector<std::string> Keys(const std::string& name) {
        TQDB q;
        q.SetReadOnly(true);
        Open(q, name);
        std::vector<std::string> keys;
        for (int i = 0; i < q.RecordCount(); ++i)
            keys.push_back(q.KeyAt(i));
        return keys;
    }
};

// Values written back survive kill -9; values changed after the last write-back do not (the
// container is the old one or the new one, never damaged).
TEST_P(WriteBackTest, WhatWasWrittenBackSurvivesAKill) {
    for (bool writeBack : {true, false}) {
        SCOPED_TRACE(writeBack ? "written back" : "not written back");
        std::filesystem::remove(Path("db.qdb"));
        {
            TQDB q;
            Open(q, "db.qdb");
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TQDB q;
            Open(q, "db.qdb");
            FirstChanges(q);
            if (writeBack)
                q.WriteBack();
            Add(q, "late", "after the write-back");
            std::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        TQDB q;
        q.SetReadOnly(true);
        Open(q, "db.qdb");
        if (writeBack) {
            ASSERT_EQ(q.RecordCount(), 1);
            util::MemoryStream out;
            q.FindRecord("a");
            q.ReadRecord(out);
            EXPECT_EQ(out.bytes(), "typed first");
            EXPECT_EQ(q.ReadAttributeString("state"), "one");
        } else {
            EXPECT_EQ(q.RecordCount(), 0);
        }
    }
}

// A write-back leaves the engine open and changes nothing of what closing writes later.
TEST_P(WriteBackTest, ClosingAfterAWriteBackWritesTheSameContainer) {
    {
        TQDB q;
        Open(q, "plain.qdb");
        FirstChanges(q);
        SecondChanges(q);
    }
    {
        TQDB q;
        Open(q, "written.qdb");
        FirstChanges(q);
        q.WriteBack();
        EXPECT_TRUE(q.Ready());
        EXPECT_FALSE(q.ChangedSinceWriteBack());
        SecondChanges(q);
        EXPECT_TRUE(q.ChangedSinceWriteBack());
        q.WriteBack();
        SecondChanges(q);  // the second time replaces b in place
    }
    {
        TQDB q;
        Open(q, "plain2.qdb");
        FirstChanges(q);
        SecondChanges(q);
        SecondChanges(q);
    }
    EXPECT_EQ(ReadFileBytes(Path("written.qdb")), ReadFileBytes(Path("plain2.qdb")));
    EXPECT_EQ(Keys("written.qdb"), (std::vector<std::string>{"a", "b"}));
}

// Nothing changed since the last write-back: the file is not touched (no new inode, same bytes).
TEST_P(WriteBackTest, AnUnchangedFileIsNotRewritten) {
    TQDB q;
    Open(q, "db.qdb");
    FirstChanges(q);
    q.WriteBack();
    struct stat before, after;
    ASSERT_EQ(::stat(Path("db.qdb").c_str(), &before), 0);
    q.WriteBack();
    util::MemoryStream out;
    q.FindRecord("a");
    q.ReadRecord(out);  // reading changes nothing
    q.WriteBack();
    ASSERT_EQ(::stat(Path("db.qdb").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    // A deletion alone counts as a change.
    q.DeleteRecord();
    q.WriteBack();
    EXPECT_EQ(Keys("db.qdb"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Variants, WriteBackTest,
                         ::testing::Values(Variant{"plain", "", false}, Variant{"compressed", "", true},
                                           Variant{"protected", "pw", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hirelark::storage
