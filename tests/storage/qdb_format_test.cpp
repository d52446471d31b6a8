// Byte-exact container layout: what the engine writes and what it accepts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "StorageTestUtil.h"
#include "storage/Compression.h"
#include "storage/ContainerFormat.h"
#include "storage/QDB.h"
#include "util/Coding.h"

namespace hirelark::storage {
namespace {

using test::Hex;
using test::ReadFileBytes;
using test::WriteFileBytes;

class ContainerFormatTest : public test::ScratchFolder {};

util::MemoryStream Stream(std::string bytes) {
    return util::MemoryStream(std::move(bytes));
}

TEST_F(ContainerFormatTest, NewFileIsTheEmptyContainerAndShrinksToTwentyBytesWhenWrittenBack) {
    const std::string name = Path("new.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        EXPECT_TRUE(q.Ready());
        EXPECT_EQ(q.RecordCount(), 0);
        EXPECT_EQ(Hex(ReadFileBytes(name)), "51 44 42 00 00 00 00 00 51 49 58 00 05 00 00 00 00 00 00 00 00");
    }
    EXPECT_EQ(Hex(ReadFileBytes(name)), "51 44 42 00 00 00 00 00 51 49 58 00 04 00 00 00 00 00 00 00");
}

TEST_F(ContainerFormatTest, WriterPutsAttributesThenRecordsEachInDescendingOrder) {
    const std::string name = Path("order.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        auto a = Stream("A"), b = Stream("BB");
        q.AddRecord("b", b);
        q.AddRecord("a", a);
        q.AddAttribute("x", "1", 1);
        q.WriteAttributeString("w", "");
        q.Pack();
    }
    std::string expected("QDB\0", 4);
    util::PutInt32(&expected, 5);
    expected += std::string(
        "\0"
        "1"
        "A"
        "BB",
        5);  // attributes w, x then records a, b (after Pack)
    expected += std::string("QIX\0", 4);
    std::string index;
    util::PutInt32(&index, 4);
    auto entry = [&](const std::string& key, int pos, int size, int flags) {
        index += key;
        index.push_back('\0');
        util::PutInt32(&index, pos);
        util::PutInt32(&index, size);
        util::PutInt32(&index, flags);
    };
    entry("x", 1, 1, 1);
    entry("w", 0, 1, 1);
    entry("b", 3, 2, 0);
    entry("a", 2, 1, 0);
    util::PutInt32(&expected, static_cast<int32_t>(index.size()));
    expected += index;
    EXPECT_EQ(Hex(ReadFileBytes(name)), Hex(expected));
}

TEST_F(ContainerFormatTest, ProtectedContainerKeepsLengthsAndEnciphersBothSections) {
    const std::string name = Path("prot.qdb");
    std::string plainFile;
    {
        TQDB q;
        q.SetFileName(name);
        auto v = Stream(std::string(3000, 'z'));
        q.AddRecord("key", v);
    }
    plainFile = ReadFileBytes(name);
    {
        TQDB q;
        q.SetFileName(name);
        q.Password = "Secret";
        q.SetFileName("");
    }
    const std::string prot = ReadFileBytes(name);
    ASSERT_EQ(prot.size(), plainFile.size() + 24);
    EXPECT_EQ(prot.substr(0, 8), std::string("QDB\0QPW\0", 8));
    const Digest check = PasswordCheck("Secret");
    EXPECT_EQ(prot.substr(8, 20), std::string(reinterpret_cast<const char*>(check.data()), 20));
    // D and I are the same; the sections are the plain ones under the keystream.
    EXPECT_EQ(prot.substr(28, 4), plainFile.substr(4, 4));
    const int32_t d = util::DecodeInt32(plainFile.data() + 4);
    std::string data = prot.substr(32, static_cast<size_t>(d));
    ApplyKeystreamToSection(data.data(), data.size(), PasswordDigest("Secret"));
    EXPECT_EQ(data, plainFile.substr(8, static_cast<size_t>(d)));
    std::string idx = prot.substr(32 + static_cast<size_t>(d) + 8);
    ApplyKeystreamToSection(idx.data(), idx.size(), PasswordDigest("Secret"));
    EXPECT_EQ(idx, plainFile.substr(8 + static_cast<size_t>(d) + 8));

    // And back: clearing the password removes the protection.
    {
        TQDB q;
        q.Password = "Secret";
        q.SetFileName(name);
        q.Password.clear();
        q.SetFileName("");
    }
    EXPECT_EQ(ReadFileBytes(name), plainFile);
}

TEST_F(ContainerFormatTest, RecordsStoredAscendingAreSortedAfterLoading) {
    // A file of another writer whose records are stored ascending (or in another collation's order)
    // is not trusted: the engine sorts them, so lookups work.
    std::string index;
    util::PutInt32(&index, 3);
    const char* keys[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        index += keys[i];
        index.push_back('\0');
        util::PutInt32(&index, i);
        util::PutInt32(&index, 1);
        util::PutInt32(&index, 0);
    }
    std::string file("QDB\0", 4);
    util::PutInt32(&file, 3);
    file += "ABC";
    file += std::string("QIX\0", 4);
    util::PutInt32(&file, static_cast<int32_t>(index.size()));
    file += index;
    WriteFileBytes(Path("asc.qdb"), file);
    TQDB q;
    q.SetFileName(Path("asc.qdb"));
    ASSERT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.KeyAt(0), "a");
    EXPECT_EQ(q.KeyAt(2), "c");
    ASSERT_TRUE(q.FindRecord("B"));
    util::MemoryStream out;
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), "B");
}

TEST_F(ContainerFormatTest, CollationIsFixedWindows1250UpperCaseByteOrder) {
    const std::string name = Path("coll.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        // Š (8A) and š (9A) are one key; "_" (5F) sorts after "Z" because letters are upper-cased.
        for (const char* key : {"b", "_", "Z", "a",
                                "\x9A"
                                "x",
                                "\xE8"
                                "a"}) {
            auto v = Stream(key);
            q.AddRecord(key, v);
        }
        auto dup = Stream("dup");
        EXPECT_THROW(q.AddRecord("\x8A"
                                 "X",
                                 dup),
                     EQDBIndexError);
        EXPECT_TRUE(
            q.FindRecord("\xC8"
                         "A"));  // Č finds č
    }
    TQDB q;
    q.SetFileName(name);
    std::vector<std::string> keys;
    for (int i = 0; i < q.RecordCount(); ++i)
        keys.push_back(q.KeyAt(i));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "Z", "_",
                                              "\x9A"
                                              "x",
                                              "\xE8"
                                              "a"}));
}

TEST_F(ContainerFormatTest, CaseSensitiveFileKeepsKeysThatDifferOnlyInCase) {
    const std::string name = Path("cs.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        q.AddAttribute(std::string(format::kCaseSensitiveAttribute), "\x01", 1);
    }
    {
        TQDB q;
        q.SetFileName(name);
        auto a = Stream("lower"), b = Stream("upper");
        q.AddRecord("a", a);
        q.AddRecord("A", b);
        EXPECT_EQ(q.RecordCount(), 2);
        EXPECT_EQ(q.KeyAt(0), "A");  // byte order
    }
    TQDB q;
    q.SetFileName(name);
    ASSERT_EQ(q.RecordCount(), 2);
    ASSERT_TRUE(q.FindRecord("a"));
    util::MemoryStream out;
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), "lower");
}

TEST_F(ContainerFormatTest, TrailingBytesAfterTheIndexAreIgnored) {
    const std::string name = Path("tail.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        auto v = Stream("value");
        q.AddRecord("k", v);
    }
    WriteFileBytes(name, ReadFileBytes(name) + "garbage");
    TQDB q;
    q.SetFileName(name);
    EXPECT_EQ(q.RecordCount(), 1);
}

}  // namespace
}  // namespace hirelark::storage

namespace hirelark::storage {
namespace {

// One index entry as stored: its key, where its value lies, and whether it is an attribute.
struct StoredEntry {
    std::string key;
    int32_t position = 0;
    int32_t size = 0;
    bool attribute = false;
};

// A container whose data section is `data` and whose index holds `entries` in this order.
std::string ContainerOf(const std::string& data, const std::vector<StoredEntry>& entries) {
    std::string out(format::kFileSignature);
    util::PutInt32(&out, static_cast<int32_t>(data.size()));
    out += data;
    out.append(format::kIndexSignature);
    std::string index;
    util::PutInt32(&index, static_cast<int32_t>(entries.size()));
    for (const StoredEntry& e : entries) {
        index += e.key;
        index.push_back('\0');
        util::PutInt32(&index, e.position);
        util::PutInt32(&index, e.size);
        util::PutFixed32(&index, e.attribute ? format::kFlagAttribute : 0);
    }
    util::PutInt32(&out, static_cast<int32_t>(index.size()));
    out += index;
    return out;
}

// A container of `dataLength` bytes of data whose index holds one entry (a record, or an attribute
// when `attribute`) at `position` with `size` bytes.
std::string OneEntryContainer(int32_t dataLength, int32_t position, int32_t size, bool attribute) {
    return ContainerOf(std::string(static_cast<size_t>(dataLength), 'd'), {{"k", position, size, attribute}});
}

// Every entry must lie inside the data section, and a file whose entry does not is refused when it
// is opened, before any value is read: an empty entry just past the end would otherwise open as an
// empty value.
TEST_F(ContainerFormatTest, AnIndexEntryMustLieInsideTheDataSectionWhenTheFileOpens) {
    struct Case {
        const char* name;
        int32_t position, size;
        bool opens;
    };
    const Case cases[] = {
        {"empty value at the very end", 10, 0, true},
        {"empty value one past the end", 11, 0, false},
        {"last byte", 9, 1, true},
        {"one byte over the end", 9, 2, false},
        {"the whole section", 0, 10, true},
        {"one longer than the section", 0, 11, false},
        {"negative position", -1, 1, false},
        {"negative size", 0, -1, false},
    };
    for (bool attribute : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (attribute ? " (attribute)" : " (record)"));
            const std::string file = Path("entry.qdb");
            test::WriteFileBytes(file, OneEntryContainer(10, c.position, c.size, attribute));
            TQDB q;
            q.SetReadOnly(true);
            if (c.opens) {
                ASSERT_NO_THROW(q.SetFileName(file));
                EXPECT_EQ(q.RecordCount(), attribute ? 0 : 1);
                EXPECT_EQ(q.AttributeExists("k"), attribute);
            } else {
                try {
                    q.SetFileName(file);
                    ADD_FAILURE() << "opened";
                } catch (const EQDBError& e) {
                    EXPECT_EQ(std::string(e.what()), "The file " + file + " is not a valid QDB file");
                }
                EXPECT_FALSE(q.Ready());
            }
        }
    }
}


// A container whose index holds `entries` in this order: (key, attribute?), each a one-byte value
// ('0' + its position in the list).
std::string ContainerWithEntries(const std::vector<std::pair<std::string, bool>>& entries) {
    std::string data;
    std::vector<StoredEntry> stored;
    for (size_t i = 0; i < entries.size(); ++i) {
        data.push_back(static_cast<char>('0' + i));
        stored.push_back({entries[i].first, static_cast<int32_t>(i), 1, entries[i].second});
    }
    return ContainerOf(data, stored);
}

// Attributes open in whatever order they are stored (the writer's is descending); a key stored
// twice (letter case does not count) is refused naming the entry, records counted, at which it
// repeats.
TEST_F(ContainerFormatTest, AttributesOpenInAnyStoredOrderAndARepeatedKeyIsRefusedNamingItsEntry) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, bool>> entries;
        int repeatAt;  // 0: opens
    };
    const Case cases[] = {
        {"descending, as written", {{"c", true}, {"r", false}, {"b", true}, {"a", true}}, 0},
        {"ascending", {{"a", true}, {"b", true}, {"r", false}, {"c", true}}, 0},
        {"mixed", {{"b", true}, {"c", true}, {"a", true}, {"r", false}}, 0},
        {"repeat in another letter case", {{"c", true}, {"r", false}, {"b", true}, {"B", true}}, 4},
        {"two repeats, the earlier named", {{"a", true}, {"b", true}, {"r", false}, {"b", true}, {"a", true}}, 4},
        {"same key as a record is no repeat", {{"k", true}, {"k", false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("attributes.qdb");
        test::WriteFileBytes(file, ContainerWithEntries(c.entries));
        TQDB q;
        q.SetReadOnly(true);
        if (c.repeatAt == 0) {
            ASSERT_NO_THROW(q.SetFileName(file));
            for (size_t i = 0; i < c.entries.size(); ++i) {
                if (c.entries[i].second) {
                    ASSERT_TRUE(q.AttributeExists(c.entries[i].first)) << c.entries[i].first;
                    EXPECT_EQ(q.ReadAttributeString(c.entries[i].first), std::string(1, static_cast<char>('0' + i)));
                }
            }
        } else {
            try {
                q.SetFileName(file);
                ADD_FAILURE() << "opened";
            } catch (const EQDBIndexError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Not enough memory to extend the index to " + std::to_string(c.repeatAt));
            }
            EXPECT_FALSE(q.Ready());
        }
    }
}

}  // namespace
}  // namespace hirelark::storage
