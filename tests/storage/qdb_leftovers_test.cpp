// What a killed process leaves behind: working copies of protected containers never reach the disk
// in clear, and the next process removes the working copies of our own dead processes (and only
// those).
//
// The killed process is this test program itself, started again with a filter that runs only
// LeftoverChild.Run: it gets its own private working folder, as a real second process would.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "StorageTestUtil.h"
#include "storage/QDB.h"
#include "storage/TempFiles.h"

namespace hirelark::storage {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr const char* kSecret = "Curriculum-Vitae-Secret-7f3a";
constexpr const char* kSecretKey = "form-password-key-91c2";

// The child's part, run only when the parent starts it: open the container, write the secret as a
// record, bring the index working copy up to date, and die without any clean-up.
TEST(LeftoverChild, Run) {
    const char* mode = std::getenv("HIRELARK_LEFTOVER_MODE");
    const char* file = std::getenv("HIRELARK_LEFTOVER_FILE");
    if (mode == nullptr || file == nullptr)
        GTEST_SKIP() << "run by the kill tests only";
    const std::string how = mode;
    TQDB q;
    if (how == "protected")
        q.Password = "pw";
    q.SetFileName(file);
    if (how == "password-later")
        q.Password = "pw";
    util::MemoryStream value(std::string(kSecret) + std::string(5000, 'x') + kSecret);
    q.AddRecord(kSecretKey, value);
    q.Save();
    std::raise(SIGKILL);
}

class KillTest : public test::ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        tmp_ = Path("tmp");
        fs::create_directory(tmp_);
    }

    // Runs LeftoverChild.Run in a new process with TMPDIR in the scratch folder and waits for it to
    // be killed.
    void RunKilledChild(const std::string& mode, const std::string& file) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMPDIR", tmp_.c_str(), 1);
            ::setenv("HIRELARK_LEFTOVER_MODE", mode.c_str(), 1);
            ::setenv("HIRELARK_LEFTOVER_FILE", file.c_str(), 1);
            ::execl("/proc/self/exe", "storage_tests", "--gtest_filter=LeftoverChild.Run", nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }

    // Regular files under the scratch folder whose bytes contain `needle`.
    std::vector<std::string> FilesHolding(const std::string& needle) const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            if (e.is_regular_file() && ReadFileBytes(e.path()).find(needle) != std::string::npos)
                found.push_back(e.path().string());
        }
        return found;
    }

    std::vector<std::string> PrivateFolders() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(tmp_)) {
            if (e.path().filename().string().rfind("hirelark-", 0) == 0)
                found.push_back(e.path().filename());
        }
        return found;
    }

    std::string tmp_;
};

struct KillCase {
    const char* mode;
    bool secretMayRemain;  // the control case: an open container's working copies are on disk
};
void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.mode;
}

class KillWhileOpen : public KillTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KillWhileOpen, LeavesNothingReadableOfAProtectedContainer) {
    const KillCase c = GetParam();
    {
        TQDB q;
        if (std::string(c.mode) == "protected")
            q.Password = "pw";
        q.SetFileName(Path("cv.mcv"));
        util::MemoryStream other(std::string(100, 'o'));
        q.AddRecord("other", other);
        q.SetFileName("");
    }
    RunKilledChild(c.mode, Path("cv.mcv"));
    if (c.secretMayRemain) {
        // Shows that the search finds what a killed process leaves in clear.
        EXPECT_FALSE(FilesHolding(kSecret).empty());
        EXPECT_FALSE(FilesHolding(kSecretKey).empty());
    } else {
        EXPECT_EQ(FilesHolding(kSecret), std::vector<std::string>{});
        EXPECT_EQ(FilesHolding(kSecretKey), std::vector<std::string>{});
    }
    // The container itself is as it was before the killed process opened it.
    TQDB q;
    q.Password = "pw";
    q.SetReadOnly(true);
    q.SetFileName(Path("cv.mcv"));
    EXPECT_EQ(q.RecordCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, KillWhileOpen,
                         ::testing::Values(KillCase{"protected", false}, KillCase{"password-later", false},
                                           KillCase{"plain", true}),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST_F(KillTest, TheNextStartRemovesOurOwnLeftoversOnly) {
    RunKilledChild("plain", Path("db.qdb"));
    const std::vector<std::string> dead = PrivateFolders();
    ASSERT_EQ(dead.size(), 1u);
    ASSERT_FALSE(FilesHolding(kSecret).empty());  // the dead process's working copies

    // Folders that must survive: one without a lock file (an older version's, or one being made),
    // one whose owner still lives, a dead owner's folder that holds a file not of ours, a plain
    // file and a link of the same name shape.
    fs::create_directory(tmp_ + "/hirelark-nolock");
    WriteFileBytes(tmp_ + "/hirelark-nolock/QDBabcdef", "keep");
    fs::create_directory(tmp_ + "/hirelark-living");
    WriteFileBytes(tmp_ + "/hirelark-living/owner.lock", "1\n");
    WriteFileBytes(tmp_ + "/hirelark-living/QDBabcdef", "keep");
    const int living = ::open((tmp_ + "/hirelark-living/owner.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX), 0);
    fs::create_directory(tmp_ + "/hirelark-foreig");
    WriteFileBytes(tmp_ + "/hirelark-foreig/owner.lock", "1\n");
    WriteFileBytes(tmp_ + "/hirelark-foreig/QIXabcdef", "ours");
    WriteFileBytes(tmp_ + "/hirelark-foreig/notes.txt", "not ours");
    WriteFileBytes(tmp_ + "/hirelark-plainf", "a file");
    fs::create_directory(Path("elsewhere"));
    WriteFileBytes(Path("elsewhere/owner.lock"), "1\n");
    WriteFileBytes(Path("elsewhere/QDBabcdef"), "keep");
    fs::create_directory_symlink(Path("elsewhere"), tmp_ + "/hirelark-linked");

    EXPECT_EQ(RemoveLeftoverFolders(tmp_), 1);
    ::close(living);

    EXPECT_FALSE(fs::exists(tmp_ + "/" + dead[0]));
    EXPECT_EQ(FilesHolding(kSecret), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(tmp_ + "/hirelark-nolock/QDBabcdef"));
    EXPECT_TRUE(fs::exists(tmp_ + "/hirelark-living/QDBabcdef"));
    EXPECT_FALSE(fs::exists(tmp_ + "/hirelark-foreig/QIXabcdef"));
    EXPECT_TRUE(fs::exists(tmp_ + "/hirelark-foreig/notes.txt"));
    EXPECT_TRUE(fs::exists(tmp_ + "/hirelark-plainf"));
    EXPECT_TRUE(fs::exists(Path("elsewhere/QDBabcdef")));
    EXPECT_TRUE(fs::exists(Path("elsewhere/owner.lock")));
}

TEST_F(KillTest, AStartingProcessClearsWhatADeadOneLeft) {
    RunKilledChild("plain", Path("db.qdb"));
    const std::vector<std::string> first = PrivateFolders();
    ASSERT_EQ(first.size(), 1u);
    // The second process cleans up when it first needs a working folder, then dies itself: its
    // own folder is the only one left.
    RunKilledChild("plain", Path("db.qdb"));
    const std::vector<std::string> second = PrivateFolders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

}  // namespace
}  // namespace hirelark::storage
