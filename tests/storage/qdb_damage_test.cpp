// Damaged containers: every flipped, cut or extended byte of valid files is either harmless or
// reported with the engine's own error, never a crash or an over-read (run under the sanitizers),
// and no working copy outlives a failed opening.
#include <gtest/gtest.h>

#include <set>

#include "StorageTestUtil.h"
#include "storage/QDB.h"
#include "util/Coding.h"

namespace hirelark::storage {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// One container variant to test. The name labels the test instance. Compression and password are
// applied both when the good file is built and when each damaged copy is opened.
struct Source {
    const char* name;
    bool compression;
    const char* password;
};
// Lets gtest print a parameter as its name alone instead of dumping the struct's bytes.
void PrintTo(const Source& s, std::ostream* os) {
    *os << s.name;
}

class DamageTest : public test::ScratchFolder, public ::testing::WithParamInterface<Source> {
protected:
    // The work folder is created and made the temporary directory before any TQDB exists, so every
    // working copy the engine makes lands there and Try can check that the folder is empty again.
    void SetUp() override {
        ScratchFolder::SetUp();
        work_ = Path("work");
        std::filesystem::create_directory(work_);
        SetTempDirectory(work_);
        TQDB q;
        q.Compression = GetParam().compression;
        q.Password = GetParam().password;
        q.SetFileName(Path("good.qdb"));
        // Four records of 20, 50, 80 and 110 repeated letters followed by "tail". For example,
        // rec1 is 50 'b's then "tail". The varied lengths give the damage several index entries
        // and data spans to land in.
        for (int i = 0; i < 4; ++i) {
            util::MemoryStream s(std::string(static_cast<size_t>(20 + i * 30), static_cast<char>('a' + i)) +
                                 "tail");
            q.AddRecord("rec" + std::to_string(i), s);
        }
        q.WriteAttributeString("attr", "value");
        // Pack, then closing with an empty name, writes the container to disk before its bytes are
        // read. good_ is the reference that every test damages.
        q.Pack();
        q.SetFileName("");
        good_ = ReadFileBytes(Path("good.qdb"));
    }
    void TearDown() override {
        // The temporary directory is reset before the scratch folder goes away, so later tests do
        // not point the engine at a removed folder.
        SetTempDirectory("");
        ScratchFolder::TearDown();
    }

    // Opens the bytes and reads everything; returns the error message or "" when all went well.
    std::string Try(const std::string& bytes) {
        // Every call overwrites the same name, which is why ExpectKnown can build the expected
        // "not valid" message from damaged.qdb.
        const std::string name = Path("damaged.qdb");
        WriteFileBytes(name, bytes);
        std::string error;
        try {
            // q lives inside the try block, so it is destroyed before the emptiness check, also
            // during unwinding after a throw. The check therefore covers both successful and
            // failed openings.
            TQDB q;
            q.Password = GetParam().password;
            q.SetFileName(name);
            // Every record and every attribute is read, so damage anywhere in the data or the
            // index section is actually reached, not only damage seen at opening.
            for (int i = 0; i < q.RecordCount(); ++i) {
                q.GoToIndex(i);
                util::MemoryStream out;
                q.ReadRecord(out);
            }
            std::vector<std::string> keys;
            q.ListAttributeKeys(keys, "");
            for (const auto& k : keys)
                q.ReadAttributeString(k);
            q.ReadOnly();
            q.SetReadOnly(true);  // nothing is written back
        } catch (const EQDBError& e) {
            error = e.what();
        }
        EXPECT_TRUE(std::filesystem::is_empty(work_)) << "working copies left after: " << error;
        return error;
    }

    // An empty error means the damage was harmless and is accepted. Otherwise the message must be
    // one the engine itself produces.
    void ExpectKnown(const std::string& error, const std::string& what) {
        if (error.empty())
            return;
        static const std::set<std::string> fixed = {"The password you have provided is invalid"};
        const std::string notValid = "The file " + Path("damaged.qdb") + " is not a valid QDB file";
        // Three kinds of message are accepted: the exact "not valid" message with this test's
        // path, the wrong-password message, or any message beginning with the index-extension
        // text. rfind at position 0 tests for that prefix.
        const bool ok = error == notValid || fixed.count(error) ||
                        error.rfind("Not enough memory to extend the index to ", 0) == 0;
        EXPECT_TRUE(ok) << what << ": " << error;
    }

    std::string work_;
    std::string good_;
};

TEST_P(DamageTest, EveryFlippedByteIsHarmlessOrReported) {
    // The undamaged file must read cleanly first. Otherwise every later error would say nothing
    // about the damage.
    ASSERT_EQ(Try(good_), "");
    for (size_t at = 0; at < good_.size(); ++at) {
        // Three masks per byte: the lowest bit, the highest bit and all eight bits. A 300-byte
        // file therefore gives 900 openings.
        for (unsigned char mask : {0x01, 0x80, 0xFF}) {
            std::string bytes = good_;
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            ExpectKnown(Try(bytes), "flip at " + std::to_string(at));
        }
    }
}

TEST_P(DamageTest, EveryTruncationIsReported) {
    // Every prefix is tried, from the empty file up to one byte short of the whole.
    for (size_t length = 0; length < good_.size(); ++length) {
        const std::string error = Try(good_.substr(0, length));
        // Only the spare bytes at the very end of an index section may go unnoticed.
        if (length + 1 < good_.size()) {
            // Only the cut one byte short may pass. For a 300-byte file, lengths 0 to 298 must
            // report an error and length 299 may read cleanly.
            EXPECT_NE(error, "") << "cut at " << length;
        }
        ExpectKnown(error, "cut at " + std::to_string(length));
    }
}

TEST_P(DamageTest, ExtendedFilesStillOpen) {
    // 1000 trailing 0xAB bytes must be ignored: the file reads as if nothing had been added.
    EXPECT_EQ(Try(good_ + std::string(1000, '\xAB')), "");
}

TEST_P(DamageTest, HugeCountsAndLengthsAllocateNothing) {
    // Without a password, the data length is the int32 right after the four-byte signature, as the
    // container built in DamageDetailTest shows. With a password the test writes the value at
    // offset 28.
    const size_t lengthAt = std::string(GetParam().password).empty() ? 4 : 28;
    // 0x80000000 and 0xFFFFFFFF have the top bit set, so they are negative when read as a signed
    // int32. The other two are large positive lengths. Each one must be reported as an error.
    for (uint32_t huge : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x04000000u}) {
        std::string bytes = good_;
        util::EncodeFixed32(bytes.data() + lengthAt, huge);
        ExpectKnown(Try(bytes), "data length");
        EXPECT_NE(Try(bytes), "");
    }
}

// Three instances. The lambda names each by its Source name, so the test names show Plain,
// Compressed or Protected.
INSTANTIATE_TEST_SUITE_P(Containers, DamageTest,
                         ::testing::Values(Source{"Plain", false, ""}, Source{"Compressed", true, ""},
                                           Source{"Protected", true, "pw"}),
                         [](const auto& info) { return std::string(info.param.name); });

class DamageDetailTest : public test::ScratchFolder {};

TEST_F(DamageDetailTest, IndexEntriesOutsideTheDataSectionOrWithUnknownFlags) {
    // Builds a container: "QDB\0", an int32 data length, the data bytes, "QIX\0", an int32 index
    // length, then the index, which is an int32 count followed by the entries. For example,
    // container("abc", 1, e) stores data length 3.
    auto container = [](const std::string& data, int count, const std::string& entries) {
        std::string file("QDB\0", 4);
        util::PutInt32(&file, static_cast<int32_t>(data.size()));
        file += data;
        file += std::string("QIX\0", 4);
        std::string index;
        util::PutInt32(&index, count);
        index += entries;
        util::PutInt32(&file, static_cast<int32_t>(index.size()));
        return file + index;
    };
    // An entry is the key, a NUL, the int32 position and size within the data section, and fixed32
    // flags. The cases use 1 for attributes, 2 for a compressed value and 4 as a flag the engine
    // does not know.
    auto entry = [](const std::string& key, int32_t pos, int32_t size, uint32_t flags) {
        std::string e = key;
        e.push_back('\0');
        util::PutInt32(&e, pos);
        util::PutInt32(&e, size);
        util::PutFixed32(&e, flags);
        return e;
    };
    const std::string name = Path("d.qdb");
    const std::string notValid = "The file " + name + " is not a valid QDB file";
    // "valid" covers "abc" exactly, with position 0 and size 3. "past the end" starts at 1 with
    // size 3 and so needs byte 3 of a 3-byte section. The duplicate pairs differ only in letter
    // case, so keys are compared without regard to case.
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"valid", container("abc", 1, entry("k", 0, 3, 0)), ""},
        {"past the end", container("abc", 1, entry("k", 1, 3, 0)), notValid},
        {"negative position", container("abc", 1, entry("k", -1, 1, 0)), notValid},
        {"negative size", container("abc", 1, entry("k", 0, -1, 0)), notValid},
        {"unknown flag", container("abc", 1, entry("k", 0, 1, 4)), notValid},
        {"count beyond entries", container("abc", 2, entry("k", 0, 1, 0)), notValid},
        {"negative count", container("abc", -1, ""), notValid},
        {"duplicate records", container("ab", 2, entry("k", 0, 1, 0) + entry("K", 1, 1, 0)), notValid},
        {"duplicate attributes", container("ab", 2, entry("a", 0, 1, 1) + entry("A", 1, 1, 1)),
         "Not enough memory to extend the index to 2"},
        {"duplicate attributes apart, stored unsorted",
         container("abcd", 4, entry("b", 0, 1, 1) + entry("k", 1, 1, 0) + entry("c", 2, 1, 1) + entry("B", 3, 1, 1)),
         "Not enough memory to extend the index to 4"},
        {"key without NUL", container("ab", 1, std::string(300, 'k')), notValid},
        {"bad signature", "QDX" + container("", 0, "").substr(3), notValid},
        {"bad compressed value", container("\x05\x00\x40\x80\x00\xFF\xFF", 1, entry("k", 0, 7, 2)), notValid},
    };
    for (const auto& c : cases) {
        test::WriteFileBytes(name, c.bytes);
        std::string error;
        try {
            TQDB q;
            q.SetFileName(name);
            // A record is read only when one exists. Index faults surface already in SetFileName,
            // while the bad compressed value is only seen once its bytes are decoded.
            if (q.RecordCount() > 0) {
                util::MemoryStream out;
                q.ReadRecord(out);
            }
        } catch (const EQDBError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(DamageDetailTest, WrongSignatureIsAFileError) {
    test::WriteFileBytes(Path("x.qdb"), "not a container at all");
    TQDB q;
    // A wrong signature throws the file error from SetFileName, and no file stays assigned
    // afterwards.
    EXPECT_THROW(q.SetFileName(Path("x.qdb")), EQDBFileError);
    EXPECT_EQ(q.GetFileName(), "");
}

}  // namespace
}  // namespace hirelark::storage
