// Interrupted rebuilds: the container is replaced atomically, so an error or a crash at any byte of
// the rebuild leaves the destination holding exactly the old or exactly the new container.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "StorageTestUtil.h"
#include "storage/Container.h"
#include "storage/QDB.h"

namespace hirelark::storage {
namespace {

using test::ReadFileBytes;

struct InjectedFault : std::runtime_error {
    InjectedFault() : std::runtime_error("injected fault") {}
};

class FaultTest : public test::ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        // Working copies go to a folder of the test, so those of crashed children go with it.
        const std::string work = dir_ + "-work";
        std::filesystem::create_directory(work);
        SetTempDirectory(work);
        TQDB q;
        q.SetFileName(Path("db.qdb"));
        for (int i = 0; i < 5; ++i) {
            util::MemoryStream s(std::string(40, static_cast<char>('A' + i)));
            q.AddRecord("old" + std::to_string(i), s);
        }
        q.SetFileName("");
        old_ = ReadFileBytes(Path("db.qdb"));
        // The new content, made once without faults on a copy.
        std::filesystem::copy_file(Path("db.qdb"), Path("reference.qdb"));
        Change(Path("reference.qdb"));
        new_ = ReadFileBytes(Path("reference.qdb"));
        std::filesystem::remove(Path("reference.qdb"));
        ASSERT_NE(old_, new_);
    }
    void TearDown() override {
        seams::SetContainerWriteHook(nullptr);
        SetTempDirectory("");
        std::filesystem::remove_all(dir_ + "-work");
        ScratchFolder::TearDown();
    }

    // Opens the file, changes it (with a password, so every byte changes) and closes it.
    static void Change(const std::string& name) {
        TQDB q;
        q.SetFileName(name);
        util::MemoryStream s(std::string(300, 'n'));
        q.AddRecord("new", s);
        q.Password = "pw";
        q.SetFileName("");
    }

    std::string old_, new_;
};

TEST_F(FaultTest, AnErrorAtAnyByteLeavesTheOldContainerAndNoTemporaryFile) {
    for (uint64_t limit = 0; limit <= new_.size() + 61; limit += 7) {
        seams::SetContainerWriteHook([limit](uint64_t written) {
            if (written >= limit)
                throw InjectedFault();
        });
        EXPECT_THROW(Change(Path("db.qdb")), InjectedFault) << limit;
        seams::SetContainerWriteHook(nullptr);
        ASSERT_EQ(ReadFileBytes(Path("db.qdb")), old_) << "interrupted at " << limit;
        EXPECT_EQ(Listing(), std::vector<std::string>{"db.qdb"});
    }
    // Interrupted before the flush and right before the rename.
    for (uint64_t point : {std::numeric_limits<uint64_t>::max() - 1, std::numeric_limits<uint64_t>::max()}) {
        seams::SetContainerWriteHook([point](uint64_t at) {
            if (at == point)
                throw InjectedFault();
        });
        EXPECT_THROW(Change(Path("db.qdb")), InjectedFault);
        seams::SetContainerWriteHook(nullptr);
        ASSERT_EQ(ReadFileBytes(Path("db.qdb")), old_);
    }
    Change(Path("db.qdb"));
    EXPECT_EQ(ReadFileBytes(Path("db.qdb")), new_);
}

TEST_F(FaultTest, ACrashAtAnyByteLeavesOldOrNewContent) {
    int sawOld = 0, sawNew = 0;
    for (uint64_t limit = 0; limit <= new_.size() + 61; limit += 29) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child dies abruptly in the middle of the rebuild: no clean-up of any kind runs.
            seams::SetContainerWriteHook([limit](uint64_t written) {
                if (written >= limit)
                    ::_exit(0);
            });
            try {
                Change(Path("db.qdb"));
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        const std::string now = ReadFileBytes(Path("db.qdb"));
        ASSERT_TRUE(now == old_ || now == new_) << "crash at " << limit;
        (now == old_ ? sawOld : sawNew)++;
        // The new container has no name until it is complete: nothing is left beside the old one.
        EXPECT_EQ(Listing(), std::vector<std::string>{"db.qdb"}) << "crash at " << limit;
        TQDB q;
        q.Password = "pw";
        q.SetReadOnly(true);
        q.SetFileName(Path("db.qdb"));
        EXPECT_EQ(q.RecordCount(), now == old_ ? 5 : 6);
    }
    EXPECT_GT(sawOld, 0);
}

}  // namespace
}  // namespace hirelark::storage
