// One set of checks run over every kind of container: plain, compressed records, protected, and
// protected with compressed records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "storage/QDB.h"

namespace hirelark::storage {
namespace {

// One kind of container under test: the name becomes the test-name suffix, and the instantiation
// below gives the two plain kinds an empty password.
struct Variant {
    const char* name;
    bool compression;
    const char* password;
};
// Lets gtest print a parameter by its name alone, so the password bytes of the last variant never
// appear in test output.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class ContainerVariantTest : public test::ScratchFolder, public ::testing::WithParamInterface<Variant> {
protected:
    // Compression and Password are set before SetFileName because that is the call that opens or
    // creates the file; OpenFailure below catches open errors from it.
    void Open(TQDB& q, const std::string& name) {
        q.Compression = GetParam().compression;
        q.Password = GetParam().password;
        q.SetFileName(name);
    }
    // Gives the same value for the same i. The size is taken from the table by i mod 9; odd i
    // gives random bytes and even i gives letters that change every 7 bytes. For example, Value(5)
    // is 32767 random bytes, and Value(6) is 32768 bytes of "aaaaaaabbbbbbb…".
    static std::string Value(int i) {
        std::mt19937 rng(static_cast<unsigned>(i));
        // Sizes around the block boundaries of compressed values, text-like and random content.
        static const size_t sizes[] = {0, 1, 2, 15, 40, 32767, 32768, 32769, 100000};
        // Because 9 is odd, i and i+9 differ in parity, so the 18 keys below cover every size once
        // as text and once as random bytes.
        std::string v(sizes[static_cast<size_t>(i) % std::size(sizes)], '\0');
        for (size_t k = 0; k < v.size(); ++k) {
            v[k] = (i % 2) ? static_cast<char>(rng()) : static_cast<char>('a' + (k / 7) % 26);
        }
        return v;
    }
    static std::string Key(int i) { return "key" + std::to_string(i); }
};

TEST_P(ContainerVariantTest, ValuesSurviveCloseReopenReplaceDeleteAndPack) {
    const std::string name = Path("v.qdb");
    constexpr int kCount = 18;
    {
        TQDB q;
        Open(q, name);
        for (int i = 0; i < kCount; ++i) {
            util::MemoryStream s(Value(i));
            q.AddRecord(Key(i), s);
        }
        q.WriteAttributeString("title", "Variant");
        // A record written by this engine reports itself compressed exactly when the variant turns
        // compression on.
        EXPECT_EQ(q.IsCompressedAt(0), GetParam().compression);
    }
    {
        // The first engine has gone out of scope, so anything found here was written to the file
        // when that engine was destroyed.
        TQDB q;
        Open(q, name);
        ASSERT_EQ(q.RecordCount(), kCount);
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(q.FindRecord(Key(i)));
            util::MemoryStream out;
            q.ReadRecord(out);
            ASSERT_EQ(out.bytes(), Value(i)) << Key(i);
        }
        // FindRecord makes the found record current, and ReplaceRecord and DeleteRecord act on
        // that current record.
        ASSERT_TRUE(q.FindRecord(Key(3)));
        util::MemoryStream replacement(Value(8));
        q.ReplaceRecord(replacement);
        ASSERT_TRUE(q.FindRecord(Key(4)));
        q.DeleteRecord();
        q.Pack();
        // Attributes must outlive a Pack that drops the deleted record and the replaced bytes.
        EXPECT_EQ(q.ReadAttributeString("title"), "Variant");
    }
    TQDB q;
    Open(q, name);
    ASSERT_EQ(q.RecordCount(), kCount - 1);
    EXPECT_FALSE(q.FindRecord(Key(4)));
    ASSERT_TRUE(q.FindRecord(Key(3)));
    util::MemoryStream out;
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), Value(8));
    ASSERT_TRUE(q.FindRecord(Key(17)));
    // The stream is reused, so this check passes only if ReadRecord replaces its contents.
    // Value(8) and Value(17) both use sizes[8], 100000 bytes, so appending would give 200000.
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), Value(17));
}

TEST_P(ContainerVariantTest, PackedContainerIsCanonical) {
    // Two different histories that end in the same content give the same bytes after Pack.
    auto build = [&](const std::string& name, bool withHistory) {
        TQDB q;
        Open(q, name);
        if (withHistory) {
            util::MemoryStream junk(Value(6));
            q.AddRecord("junk", junk);
            // The long title, later overwritten, and the deleted "junk" record leave dead bytes
            // that Pack must remove.
            q.WriteAttributeString("title", "a much longer title than the final one");
        }
        // Keys are added in descending order, so insertion order differs from key order.
        for (int i = 5; i >= 0; --i) {
            util::MemoryStream s(Value(i));
            q.AddRecord(Key(i), s);
        }
        q.WriteAttributeString("title", "T");
        if (withHistory) {
            ASSERT_TRUE(q.FindRecord("junk"));
            q.DeleteRecord();
        }
        q.Pack();
    };
    build(Path("a.qdb"), false);
    build(Path("b.qdb"), true);
    EXPECT_EQ(test::ReadFileBytes(Path("a.qdb")), test::ReadFileBytes(Path("b.qdb")));
}

TEST_P(ContainerVariantTest, CacheServesRepeatedReads) {
    const std::string name = Path("c.qdb");
    {
        TQDB q;
        Open(q, name);
        util::MemoryStream s(Value(4));
        q.AddRecord("k", s);
    }
    TQDB q;
    // The cache size is set before opening.
    q.SetCacheSize(1 << 20);
    Open(q, name);
    util::MemoryStream out;
    // No FindRecord is called first: right after opening, the only record is the current one.
    q.ReadRecord(out);
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), Value(4));
    // Two reads of one record with one of them answered from the cache gives 50.
    EXPECT_EQ(q.CacheFrequency(), 50);
}

// The working copies the process holds open: descriptors on QDB/QIX files or memory files.
int OpenWorkingCopies() {
    int count = 0;
    // Each entry is a symlink to what the descriptor refers to. A descriptor that closes during
    // the walk makes read_symlink fail into ec, which leaves an empty target that matches nothing.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (target.find("/QDB") != std::string::npos || target.find("memfd:QDB") != std::string::npos ||
            target.find("memfd:QIX") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

// What opening `name` throws (type and message), or "" when it opens.
std::string OpenFailure(const std::string& name, const char* password, bool readOnly) {
    TQDB q;
    q.Password = password;
    q.SetReadOnly(readOnly);
    // Exceptions of any other type are not caught here, so they propagate and fail the test.
    try {
        q.SetFileName(name);
    } catch (const EQDBInvalidPW& e) {
        return std::string("EQDBInvalidPW: ") + e.what();
    } catch (const EQDBIndexError& e) {
        return std::string("EQDBIndexError: ") + e.what();
    } catch (const EQDBFileError& e) {
        return std::string("EQDBFileError: ") + e.what();
    }
    return "";
}

TEST_P(ContainerVariantTest, AFileOpenedReadOnlyIsReadInPlaceAsANormalOpenReadsIt) {
    // Enough values for a data section of more than one cipher chunk, with dead bytes between them.
    const std::string name = Path("r.qdb");
    // Sixty values, added with one attribute each, make the file larger than the 524288 + 1024
    // bytes checked below.
    constexpr int kCount = 60;
    {
        TQDB q;
        Open(q, name);
        for (int i = 0; i < kCount; ++i) {
            util::MemoryStream s(Value(i));
            q.AddRecord(Key(i), s);
            // The attribute holds 7 × i, so "attribute42" holds "294".
            q.WriteAttributeString("attribute" + std::to_string(i), std::to_string(i * 7));
        }
        ASSERT_TRUE(q.FindRecord(Key(5)));
        util::MemoryStream replacement(Value(13));
        // The replacement leaves the old bytes of key 5 dead inside the data section.
        q.ReplaceRecord(replacement);
    }
    const std::string before = test::ReadFileBytes(name);
    ASSERT_GT(before.size(), 524288u + 1024u);
    const int copiesBefore = OpenWorkingCopies();

    TQDB normal;
    Open(normal, name);
    const int copiesOfNormal = OpenWorkingCopies();
    // A normal open adds descriptors for working copies.
    EXPECT_GT(copiesOfNormal, copiesBefore);
    TQDB inPlace;
    inPlace.SetReadOnly(true);
    Open(inPlace, name);
    EXPECT_EQ(OpenWorkingCopies(), copiesOfNormal) << "a read-only open makes no working copies";
    ASSERT_EQ(inPlace.RecordCount(), normal.RecordCount());
    for (int i = 0; i < normal.RecordCount(); ++i) {
        normal.GoToIndex(i);
        inPlace.GoToIndex(i);
        ASSERT_EQ(inPlace.CurrentKey(), normal.CurrentKey());
        util::MemoryStream a, b;
        normal.ReadRecord(a);
        inPlace.ReadRecord(b);
        ASSERT_EQ(b.bytes(), a.bytes()) << normal.CurrentKey();
        // ReadRecord gives the expanded value, while ReadStoredRecord gives the record as the
        // container holds it; both must match.
        ASSERT_EQ(inPlace.ReadStoredRecord(), normal.ReadStoredRecord()) << normal.CurrentKey();
    }
    // Many at once: in data order (one read of a stretch) and in key order (reads of pieces).
    const std::vector<int> inDataOrder = normal.IndexesInDataOrder();
    // Index order 0..n-1 is key order, which after the replacement of key 5 differs from data
    // order.
    std::vector<int> inKeyOrder(static_cast<size_t>(normal.RecordCount()));
    for (size_t i = 0; i < inKeyOrder.size(); ++i)
        inKeyOrder[i] = static_cast<int>(i);
    for (const std::vector<int>& indexes : {inDataOrder, inKeyOrder}) {
        // The data-order list exercises one read of a contiguous stretch, and the key-order list
        // exercises reads of separate pieces.
        EXPECT_EQ(inPlace.ReadStoredRecords(indexes), normal.ReadStoredRecords(indexes));
    }
    const auto all = [](std::string_view) { return true; };
    EXPECT_EQ(inPlace.ReadAttributes(all), normal.ReadAttributes(all));
    EXPECT_EQ(inPlace.ReadAttributeString("attribute42"), "294");
    // Closing the normal engine releases its working copies before the file is replaced.
    normal.SetFileName("");

    // Never written while read-only; its file replaced on disk meanwhile, it reads the file as opened.
    util::MemoryStream extra(std::string("extra"));
    EXPECT_THROW(inPlace.AddRecord("extra", extra), EQDBReadOnly);
    EXPECT_THROW(inPlace.Pack(), EQDBReadOnly);
    const std::string other = Path("other.qdb");
    {
        TQDB q;
        Open(q, other);
        q.WriteAttributeString("attribute42", "replaced");
    }
    // The rename swaps a different container in under the same name. The read-only engine keeps
    // what it opened, so it still reads "294".
    ASSERT_EQ(std::rename(other.c_str(), name.c_str()), 0);
    EXPECT_EQ(inPlace.ReadAttributeString("attribute42"), "294");
    inPlace.SetFileName("");
    // After both engines are closed, the descriptor count is back to its starting value.
    EXPECT_EQ(OpenWorkingCopies(), copiesBefore);
}

TEST_P(ContainerVariantTest, ClearingReadOnlyMakesTheWorkingCopiesForWriting) {
    const std::string name = Path("w.qdb");
    {
        TQDB q;
        Open(q, name);
        for (int i = 0; i < 12; ++i) {
            util::MemoryStream s(Value(i));
            q.AddRecord(Key(i), s);
        }
        q.WriteAttributeString("title", "before");
    }
    {
        TQDB q;
        // With SaveOnClose off, only the explicit Save reaches the file.
        q.SaveOnClose = false;
        q.SetReadOnly(true);
        Open(q, name);
        // Clearing read-only after the open is what creates the working copies that AddRecord
        // needs.
        q.SetReadOnly(false);
        util::MemoryStream s(Value(20));
        q.AddRecord(Key(20), s);
        q.Save();
        // This change comes after Save, and since nothing is saved on close, the file keeps
        // "before".
        q.WriteAttributeString("title", "not saved");
    }
    TQDB q;
    Open(q, name);
    // The 12 original records plus key 20 make 13.
    ASSERT_EQ(q.RecordCount(), 13);
    for (int i : {0, 5, 8, 11, 20}) {
        ASSERT_TRUE(q.FindRecord(Key(i)));
        util::MemoryStream out;
        q.ReadRecord(out);
        EXPECT_EQ(out.bytes(), Value(i)) << Key(i);
    }
    EXPECT_EQ(q.ReadAttributeString("title"), "before");
}

TEST_P(ContainerVariantTest, ADamagedFileOpenedReadOnlyFailsAsANormalOpen) {
    const std::string name = Path("d.qdb");
    {
        TQDB q;
        Open(q, name);
        for (int i = 0; i < 9; ++i) {
            util::MemoryStream s(Value(i));
            q.AddRecord(Key(i), s);
        }
        q.WriteAttributeString("title", "T");
    }
    const std::string whole = test::ReadFileBytes(name);
    // The header is 8 bytes, or 32 when a password is set.
    const size_t head = std::string_view(GetParam().password).empty() ? 8 : 32;  // up to the data
    const std::string cut = Path("cut.qdb");
    // The lengths cut inside the signature, just before, at and after the header end, inside the
    // data, and one byte short of the whole file. Every cut must fail the same way, with the same
    // type and message, read-only or not.
    for (const size_t length : {size_t{0}, size_t{3}, size_t{6}, size_t{20}, head - 1, head, head + 1000,
                                whole.size() - 30, whole.size() - 1}) {
        test::WriteFileBytes(cut, whole.substr(0, length));
        const std::string failure = OpenFailure(cut, GetParam().password, false);
        EXPECT_NE(failure, "") << length;
        EXPECT_EQ(OpenFailure(cut, GetParam().password, true), failure) << length;
    }
    if (!std::string_view(GetParam().password).empty()) {
        test::WriteFileBytes(cut, whole);
        // A wrong password must also fail identically in both modes.
        EXPECT_EQ(OpenFailure(cut, "wrong", true), OpenFailure(cut, "wrong", false));
    }

    // A file cut short while it is open in place: reading past its end is an error naming it.
    test::WriteFileBytes(cut, whole);
    TQDB q;
    q.SetReadOnly(true);
    Open(q, cut);
    // The truncation happens after the open. Because the read-only engine reads the file in place,
    // the later read sees the shortened file.
    ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(head + 10)), 0);
    // The key is still found because the index was read at open; only reading the value reaches
    // past the new end.
    ASSERT_TRUE(q.FindRecord(Key(8)));
    util::MemoryStream out;
    try {
        q.ReadRecord(out);
        ADD_FAILURE() << "read past the end of the file";
    } catch (const EQDBIndexError& e) {
        EXPECT_EQ(std::string(e.what()), "The file " + q.GetFileName() + " is not a valid QDB file");
    }
    // Nor can its working copies be made from it any more: it stays read-only.
    EXPECT_THROW(q.SetReadOnly(false), EQDBIndexError);
    EXPECT_TRUE(q.ReadOnly());
    EXPECT_THROW(q.AddRecord("extra", out), EQDBReadOnly);
}

// The lambda turns each variant's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Containers, ContainerVariantTest,
                         ::testing::Values(Variant{"Plain", false, ""}, Variant{"Compressed", true, ""},
                                           Variant{"Protected", false, "pass word"},
                                           Variant{"ProtectedCompressed", true, "\xE8\x9A pw"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hirelark::storage
