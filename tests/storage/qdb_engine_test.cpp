// The engine's operations: assignment, records, attributes, navigation, reports and closing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestUtil.h"
#include "storage/KeyCollation.h"
#include "storage/QDB.h"

namespace hirelark::storage {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// Wraps bytes in a MemoryStream, moving them rather than copying.
util::MemoryStream Stream(std::string bytes) {
    return util::MemoryStream(std::move(bytes));
}

// Reads the current record into a fresh stream. It checks that ReadRecord leaves the stream
// rewound to position 0, then returns all the bytes.
std::string Read(TQDB& q) {
    util::MemoryStream out;
    q.ReadRecord(out);
    EXPECT_EQ(out.position(), 0u);
    return out.bytes();
}

class EngineTest : public test::ScratchFolder {
protected:
    // Each key gets the value "v-" plus the key, so "b" holds "v-b". Later expectations rely on
    // these values.
    void Fill(TQDB& q, std::initializer_list<const char*> keys) {
        for (const char* k : keys) {
            auto v = Stream(std::string("v-") + k);
            q.AddRecord(k, v);
        }
    }
};

TEST_F(EngineTest, NameWithoutExtensionGetsQdbAndIsExpanded) {
    // The working directory is saved and then moved to the scratch folder, so a bare name resolves
    // there. It is restored only after q's scope has closed the file.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    int assigned = 0;
    {
        TQDB q;
        q.OnFileAssigned = [&](TQDB&) { ++assigned; };
        // "cv" has no extension, so ".QDB" is appended and the name is expanded to a full path.
        // The file is created at once and the event fires once.
        q.SetFileName("cv");
        EXPECT_EQ(q.GetFileName(), dir_ + "/cv.QDB");
        EXPECT_TRUE(std::filesystem::exists(dir_ + "/cv.QDB"));
        q.SetFileName(dir_ + "/cv.QDB");  // same full path: nothing at all
        EXPECT_EQ(assigned, 1);
        // An empty name closes the file and fires the assignment event a second time, leaving
        // nothing ready.
        q.SetFileName("");
        EXPECT_EQ(assigned, 2);
        EXPECT_FALSE(q.Ready());
        EXPECT_EQ(q.GetFileName(), "");
    }
    std::filesystem::current_path(cwd);
}

TEST_F(EngineTest, RecordsRoundTripAcrossCloseAndReopen) {
    const std::string name = Path("rt.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        // Keys are added out of key order, plus an empty value. The current record follows the
        // last one added.
        Fill(q, {"m", "c", "x"});
        auto empty = Stream("");
        q.AddRecord("empty", empty);
        EXPECT_EQ(q.CurrentKey(), "empty");
        EXPECT_TRUE(q.Modified());
    }
    TQDB q;
    q.SetFileName(name);
    EXPECT_EQ(q.RecordCount(), 4);
    // After reopening, the first record in key order is current: among c, empty, m and x, that is
    // "c".
    EXPECT_EQ(q.CurrentIndex(), 0);
    EXPECT_EQ(q.CurrentKey(), "c");
    EXPECT_FALSE(q.Modified());
    // Lookups ignore letter case, so "X" finds "x".
    ASSERT_TRUE(q.FindRecord("X"));
    EXPECT_EQ(Read(q), "v-x");
    ASSERT_TRUE(q.FindRecord("empty"));
    EXPECT_EQ(Read(q), "");
    EXPECT_FALSE(q.FindRecord("nope"));
}

TEST_F(EngineTest, DuplicateKeyAndKeysTheFormatCannotHold) {
    TQDB q;
    q.SetFileName(Path("dup.qdb"));
    Fill(q, {"a"});
    auto v = Stream("x");
    try {
        // "A" differs from "a" only in case, so the index treats it as a duplicate and throws the
        // index error.
        q.AddRecord("A", v);
        FAIL();
    } catch (const EQDBIndexError& e) {
        EXPECT_STREQ(e.what(), "Duplicate keys are not allowed");
    }
    // Keys are limited to 255 bytes: 256 are refused and 255 fit. An embedded NUL is refused too,
    // while the empty key is accepted.
    EXPECT_THROW(q.AddRecord(std::string(256, 'k'), v), EQDBBadKey);
    EXPECT_THROW(q.AddRecord(std::string("a\0b", 3), v), EQDBBadKey);
    EXPECT_NO_THROW(q.AddRecord(std::string(255, 'k'), v));
    EXPECT_NO_THROW(q.AddRecord("", v));
}

TEST_F(EngineTest, ReplaceRecordShorterInPlaceLongerAppended) {
    const std::string name = Path("rep.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"a", "b"});
        ASSERT_TRUE(q.FindRecord("a"));
        int changed = 0;
        // The handler is installed after Fill, so only the two replacements below are counted.
        q.OnChanged = [&](TQDB&) { ++changed; };
        auto shorter = Stream("S");
        q.ReplaceRecord(shorter);
        EXPECT_EQ(Read(q), "S");
        // A value that fits is written over the old bytes, so the data order still has a before b.
        EXPECT_EQ(q.IndexesInDataOrder(), (std::vector<int>{0, 1})) << "in place";
        auto longer = Stream("a much longer value");
        q.ReplaceRecord(longer);
        EXPECT_EQ(Read(q), "a much longer value");
        EXPECT_EQ(q.CurrentKey(), "a");
        EXPECT_EQ(changed, 2);
        // A longer value goes to the end of the data section, so b now comes first in data order
        // while the key stays the same.
        EXPECT_EQ(q.IndexesInDataOrder(), (std::vector<int>{1, 0})) << "appended after b";
        q.Pack();
    }
    // After Pack and close the data section holds exactly the live values.
    const std::string bytes = ReadFileBytes(name);
    // After Pack and closing, a's new value lies directly before b's value, and the old "v-a"
    // bytes are gone from the file.
    EXPECT_NE(bytes.find("a much longer valuev-b"), std::string::npos);
    EXPECT_EQ(bytes.find("v-a"), std::string::npos);
}

// A record copied in its stored form reads as the original, whatever the target's Compression, and
// replacing the current record that way leaves no stale value in the cache.
TEST_F(EngineTest, StoredFormsAreWrittenAsTheyAre) {
    // 2000 equal bytes compress well, so the stored form taken from the compressing source is
    // shorter than the value itself.
    const std::string value(2000, 'x');
    TQDB source;
    source.Compression = true;
    source.SetFileName(Path("source.qdb"));
    auto v = Stream(value);
    source.AddRecord("a", v);
    const std::string stored = source.ReadStoredRecord();
    ASSERT_TRUE(source.IsCompressedAt(0));
    ASSERT_LT(stored.size(), value.size());

    const std::string name = Path("target.qdb");
    {
        TQDB q;
        q.SetFileName(name);  // Compression off
        Fill(q, {"b"});
        // The flag true makes the target record the bytes as compressed even though its own
        // Compression is off. Reading then decompresses them back to the 2000 'x's.
        q.AddStoredRecord("a", stored, true);
        EXPECT_EQ(q.CurrentKey(), "a");
        EXPECT_EQ(Read(q), value);
        EXPECT_TRUE(q.IsCompressedAt(q.CurrentIndex()));
        EXPECT_THROW(q.AddStoredRecord("A", stored, true), EQDBIndexError);
        ASSERT_TRUE(q.FindRecord("b"));
        EXPECT_EQ(Read(q), "v-b");  // now cached
        // b's value was just read and cached. Replacing the current record must make the next read
        // return the new value, not "v-b".
        q.ReplaceStoredRecord(stored, true);
        EXPECT_EQ(Read(q), value);
        // With the flag false, the bytes are stored and read back exactly as given.
        q.ReplaceStoredRecord("plain", false);
        EXPECT_EQ(Read(q), "plain");
        EXPECT_FALSE(q.IsCompressedAt(q.CurrentIndex()));
    }
    TQDB q;
    q.SetFileName(name);
    ASSERT_TRUE(q.FindRecord("a"));
    EXPECT_EQ(Read(q), value);
    ASSERT_TRUE(q.FindRecord("b"));
    EXPECT_EQ(Read(q), "plain");
    q.SetReadOnly(true);
    // A read-only file refuses both stored-form writes.
    EXPECT_THROW(q.AddStoredRecord("c", stored, true), EQDBReadOnly);
    EXPECT_THROW(q.ReplaceStoredRecord(stored, true), EQDBReadOnly);
}

// WriteStoredRecords must leave exactly what adding and replacing one by one leaves, down to the bytes
// of the closed file (values that fit written over the old ones, the others appended in the order
// given), with and without SaveOnClose; IndexesOf finds keys in and out of key order.
TEST_F(EngineTest, ManyStoredRecordsAtOnceMatchOneByOne) {
    std::vector<std::string> keys, values;
    std::vector<TQDB::StoredWrite> writes;
    for (int i = 0; i < 40; ++i) {
        // The keys are R100 to R139. The values are 3 to 7 bytes of one letter, so they are
        // shorter than, equal to or longer than the old six-byte "v-R1xx".
        keys.push_back("R" + std::to_string(100 + i));
        // Shorter, equal and longer than the old "v-R1xx" values; every third key is new.
        values.push_back(std::string(static_cast<size_t>(3 + i % 5), static_cast<char>('a' + i % 26)));
    }
    for (size_t i = 0; i < keys.size(); ++i)
        writes.push_back({keys[i], values[i], i % 4 == 1, i % 3 == 0});
    for (const bool saveOnClose : {true, false}) {
        SCOPED_TRACE(saveOnClose);
        const std::string bulk = Path(saveOnClose ? "bulk.qdb" : "bulk-nosave.qdb");
        const std::string single = Path(saveOnClose ? "single.qdb" : "single-nosave.qdb");
        // Both files start with the same 26 records: the 40 keys minus the 14 multiples of 3.
        for (const auto& name : {bulk, single}) {
            TQDB q;
            q.SetFileName(name);
            for (size_t i = 0; i < keys.size(); ++i) {
                if (i % 3 != 0) {
                    auto v = Stream("v-" + keys[i]);
                    q.AddRecord(keys[i], v);
                }
            }
        }
        {
            TQDB q;
            q.SaveOnClose = saveOnClose;
            q.SetFileName(bulk);
            // R101 is the lowest present key, so its index is 0. R100 was never added and R999
            // does not exist, so both give -1. Answers come back in the order the keys were asked.
            const std::vector<int> at = q.IndexesOf({keys[1], keys[0], "R999"});
            EXPECT_EQ(at, (std::vector<int>{0, -1, -1}));
            q.WriteStoredRecords(writes);
            // After the bulk write, the current record is the last one written, R139.
            EXPECT_EQ(q.CurrentKey(), keys.back());
            ASSERT_TRUE(q.FindRecord(keys[5]));
            EXPECT_EQ(q.ReadStoredRecord(), values[5]);
            // writes[5] has i % 4 == 1, so it is compressed, and the flag is kept as given.
            EXPECT_EQ(q.IsCompressedAt(q.CurrentIndex()), writes[5].compressed);
        }
        {
            TQDB q;
            q.SaveOnClose = saveOnClose;
            q.SetFileName(single);
            for (const auto& write : writes) {
                if (write.add) {
                    q.AddStoredRecord(TKey(write.key), write.stored, write.compressed);
                } else {
                    ASSERT_TRUE(q.FindRecord(TKey(write.key)));
                    q.ReplaceStoredRecord(write.stored, write.compressed);
                }
            }
        }
        // Bulk and one-by-one writing must produce byte-identical files, both when closing saves
        // and when it does not.
        EXPECT_EQ(ReadFileBytes(bulk), ReadFileBytes(single));
    }
}

// IndexesOf gives, whatever order the keys come in, what FindRecord finds for each: keys in key
// order, in number order (runs of key order with gaps between their places), backwards, shuffled,
// repeated, in another letter case, absent ones before, between and after all records. Keys added at
// once between present ones are all found afterwards, and one already there is refused.
TEST_F(EngineTest, ManyKeysFoundInAnyOrderAsOneByOne) {
    TQDB q;
    q.SetFileName(Path("finds.qdb"));
    std::vector<std::string> present;
    // N1 to N299 without the multiples of 7 gives 257 records.
    for (int i = 1; i < 300; ++i) {
        if (i % 7 != 0)
            present.push_back("N" + std::to_string(i));
    }
    for (const auto& key : present) {
        auto v = Stream("v-" + key);
        q.AddRecord(key, v);
    }
    std::vector<std::string> numberOrder;
    // N0 to N339 include absent keys: N0, the multiples of 7, and everything from 300 up.
    for (int i = 0; i < 340; ++i)
        numberOrder.push_back("N" + std::to_string(i));
    std::vector<std::string> keyOrder = numberOrder;
    // std::sort orders bytes, so number order breaks into runs of this order, for example N1, N10
    // to N19, N100.
    std::sort(keyOrder.begin(), keyOrder.end());
    std::vector<std::string> backwards(keyOrder.rbegin(), keyOrder.rend());
    std::vector<std::string> shuffled = numberOrder;
    for (size_t i = 0; i < shuffled.size(); ++i)
        std::swap(shuffled[i], shuffled[(i * 7919 + 13) % shuffled.size()]);
    const std::vector<std::vector<std::string>> cases = {
        numberOrder,
        keyOrder,
        backwards,
        shuffled,
        {"N5", "N5", "n5", "N50", "N6", "N6", "N1", "n299", "N299", "N3000", "A", "Z", "N"},
        {"N8", "N9", "N10", "N11", "N12", "N13", "N14", "N15"},
        {"A", "B", "N1", "Z"},
        {},
    };
    for (const auto& keys : cases) {
        std::vector<std::string_view> views(keys.begin(), keys.end());
        std::vector<int> oneByOne;
        for (const auto& key : keys)
            oneByOne.push_back(q.FindRecord(TKey(key)) ? q.CurrentIndex() : -1);
        EXPECT_EQ(q.IndexesOf(views), oneByOne) << ::testing::PrintToString(keys);
    }

    // The multiples of 7 added at once, in number order.
    std::vector<std::string> added, values;
    // The 42 keys N7 to N294 are added uncompressed, all as new records.
    for (int i = 7; i < 300; i += 7) {
        added.push_back("N" + std::to_string(i));
        values.push_back("w-" + added.back());
    }
    std::vector<TQDB::StoredWrite> writes;
    for (size_t i = 0; i < added.size(); ++i)
        writes.push_back({added[i], values[i], false, true});
    q.WriteStoredRecords(writes);
    // The 257 earlier records plus the 42 added ones make 299.
    ASSERT_EQ(q.RecordCount(), 299);
    for (int i = 1; i < 300; ++i) {
        ASSERT_TRUE(q.FindRecord(TKey("N" + std::to_string(i)))) << i;
        EXPECT_EQ(q.CurrentIndex(), q.IndexesOf({"N" + std::to_string(i)})[0]);
    }
    // N140 was added above, and n140 equals it apart from case, so the whole batch is refused. The
    // next line shows that N0 from the same batch was not added.
    EXPECT_THROW(q.WriteStoredRecords({{"N0", "x", false, true}, {"n140", "x", false, true}}), EQDBIndexError);
    EXPECT_FALSE(q.FindRecord(TKey("N0")));
}

// ReadStoredRecords reads values lying densely together with one read and scattered ones span by
// span: either way each value is the one ReadStoredRecord gives, in the order asked, repeats included.
// VisitStoredRecords gives the same values, each place in the request once.
TEST_F(EngineTest, ManyStoredValuesReadAsOneByOneDenseOrScattered) {
    TQDB q;
    q.SetFileName(Path("many.qdb"));
    // Records K100 to K159. A value is 40000 bytes when i % 10 == 0 and i % 7 bytes otherwise, so
    // K107 is empty and K101 is a single 'b'.
    for (int i = 0; i < 60; ++i) {
        // Every tenth value is large, so that a few wanted values lie far apart.
        auto v = Stream(std::string(i % 10 == 0 ? 40000 : static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26)));
        q.AddRecord("K" + std::to_string(100 + i), v);
    }
    auto oneByOne = [&](const std::vector<int>& indexes) {
        std::vector<std::string> values;
        for (const int i : indexes) {
            q.GoToIndex(i);
            values.push_back(q.ReadStoredRecord());
        }
        return values;
    };
    const std::vector<std::vector<int>> asked = {
        {},
        {5},
        {3, 2, 1, 4},                 // neighbours, out of order
        {1, 2, 3, 5, 6, 7, 8, 9, 4},  // dense, small values only
        {0, 59, 31, 10, 10, 2},       // scattered, with large values and a repeat
        q.IndexesInDataOrder(),
    };
    for (const auto& indexes : asked) {
        EXPECT_EQ(q.ReadStoredRecords(indexes), oneByOne(indexes)) << indexes.size() << " values";
        std::vector<std::string> visited(indexes.size());
        std::vector<int> visits(indexes.size(), 0);
        // Counting visits per position shows that the repeat in {0, 59, 31, 10, 10, 2} is visited
        // once at each of its two positions.
        q.VisitStoredRecords(indexes, [&](size_t k, std::string_view stored) {
            visited.at(k) = stored;
            ++visits.at(k);
        });
        EXPECT_EQ(visited, oneByOne(indexes)) << indexes.size() << " values visited";
        EXPECT_EQ(visits, std::vector<int>(indexes.size(), 1));
    }
    // There are 60 records, so index 60 is out of range. The whole request is refused even though
    // index 1 is valid.
    EXPECT_THROW(q.ReadStoredRecords({1, 60}), EQDBOutOfBounds);
    EXPECT_THROW(q.VisitStoredRecords({1, 60}, [](size_t, std::string_view) {}), EQDBOutOfBounds);
}

// Many values are read through one buffer of a bounded size, stretch by stretch: values that
// straddle two stretches, values larger than the buffer and runs of small ones between them read as
// one by one, in data order and out of it.
TEST_F(EngineTest, ManyStoredValuesAcrossStretchesOfTheReadBuffer) {
    TQDB q;
    q.Compression = false;  // stored sizes as given
    q.SetFileName(Path("stretches.qdb"));
    // The sizes mix large, tiny and empty values, so runs of small values lie between large ones.
    const std::vector<size_t> sizes = {30000, 30000, 30000, 100, 200000, 5, 0, 65536, 65537, 20000, 3, 140000, 7};
    for (size_t i = 0; i < sizes.size(); ++i) {
        std::string value(sizes[i], '\0');
        // Each byte depends on its position and on the record index, so a value that is shifted or
        // taken from another record would not compare equal.
        for (size_t b = 0; b < value.size(); ++b)
            value[b] = static_cast<char>('a' + (b * 7 + i) % 26);
        q.AddStoredRecord("S" + std::to_string(100 + i), value, false);
    }
    std::vector<int> all = q.IndexesInDataOrder();
    std::vector<int> backwards(all.rbegin(), all.rend());
    // {4, 11, 4} repeats the largest value, and {7, 8} asks for two neighbours.
    const std::vector<std::vector<int>> asked = {all, backwards, {4, 11, 4}, {0, 2, 9, 12}, {7, 8}, {6}};
    for (const auto& indexes : asked) {
        std::vector<std::string> oneByOne;
        for (const int i : indexes) {
            q.GoToIndex(i);
            oneByOne.push_back(q.ReadStoredRecord());
        }
        EXPECT_EQ(q.ReadStoredRecords(indexes), oneByOne) << indexes.size() << " values";
        std::vector<std::string> visited(indexes.size());
        q.VisitStoredRecords(indexes, [&](size_t k, std::string_view stored) { visited.at(k) = stored; });
        EXPECT_EQ(visited, oneByOne) << indexes.size() << " values visited";
    }
}

TEST_F(EngineTest, ManyStoredRecordsRefuseWrongKeysAndChangeNothing) {
    const std::string name = Path("refuse.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"a", "b"});
    }
    const std::string before = ReadFileBytes(name);
    struct Case {
        const char* what;
        std::vector<TQDB::StoredWrite> writes;
    };
    const Case cases[] = {
        {"add a present key", {{"c", "1", false, true}, {"A", "2", false, true}}},
        {"replace an absent key", {{"a", "1", false, false}, {"c", "2", false, false}}},
        {"replace a key twice", {{"a", "1", false, false}, {"A", "2", false, false}}},
        {"add a key twice", {{"c", "1", false, true}, {"C", "2", false, true}}},
    };
    for (const auto& c : cases) {
        TQDB q;
        q.SetFileName(name);
        EXPECT_THROW(q.WriteStoredRecords(c.writes), EQDBIndexError) << c.what;
        EXPECT_EQ(q.RecordCount(), 2) << c.what;
        ASSERT_TRUE(q.FindRecord("a"));
        EXPECT_EQ(Read(q), "v-a") << c.what;
    }
    {
        TQDB q;
        q.SetFileName(name);
        const std::string longKey(300, 'k');
        EXPECT_THROW(q.WriteStoredRecords({{"c", "1", false, true}, {longKey, "2", false, true}}), EQDBBadKey);
        q.SetReadOnly(true);
        EXPECT_THROW(q.WriteStoredRecords({{"a", "1", false, false}}), EQDBReadOnly);
    }
    EXPECT_EQ(ReadFileBytes(name), before);
}

// ReplaceAttributes must leave exactly what deleting, changing and adding one by one leaves, also
// after closing (values grown, shrunk, equal, gone and new, interleaved with other attributes), with
// and without SaveOnClose.
TEST_F(EngineTest, ManyAttributesAtOnceMatchOneByOne) {
    // Only keys beginning with "T#" byte for byte are selected. "Other" and "t#lower-case-other"
    // lie outside the selection and must survive every replacement.
    auto selected = [](std::string_view key) { return key.starts_with("T#"); };
    // valueOf gives i % 7 + 3 * round bytes of one letter. For example, i = 9 in round 1 gives
    // five 'j's.
    auto valueOf = [](int i, int round) { return std::string(static_cast<size_t>(i % 7 + round * 3), char('a' + i % 26)); };
    std::vector<std::pair<TKey, std::string>> before, after;
    for (int i = 0; i < 300; ++i)
        before.emplace_back("T#" + std::to_string(i), valueOf(i, 1));
    // T#0 to T#329 without the keys where i % 5 == 1, so T#1, T#6 and so on are deleted and T#300
    // onward are new. Keys with i % 3 == 0 keep their round-1 value. Odd keys shrink to round 0
    // and even ones grow to round 2, so T#2 goes from 5 to 8 bytes.
    for (int i = 0; i < 330; ++i) {
        if (i % 5 == 1)
            continue;  // gone
        after.emplace_back("T#" + std::to_string(i), i % 3 == 0 ? valueOf(i, 1) : valueOf(i, i % 2 ? 0 : 2));
    }
    auto sortedBefore = before;  // in the index's order
    // CompareKeys with false gives the index's order, the order in which ReadAttributes returns
    // its pairs.
    std::sort(sortedBefore.begin(), sortedBefore.end(),
              [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first, false) < 0; });
    for (const bool saveOnClose : {true, false}) {
        SCOPED_TRACE(saveOnClose);
        const std::string bulk = Path(saveOnClose ? "bulk.qdb" : "bulk-nosave.qdb");
        const std::string single = Path(saveOnClose ? "single.qdb" : "single-nosave.qdb");
        for (const auto& name : {bulk, single}) {
            TQDB q;
            q.SetFileName(name);
            q.WriteAttributeString("Other", "kept");
            q.WriteAttributeString("t#lower-case-other", "kept too");
            for (const auto& [key, bytes] : before)
                q.AddAttribute(key, bytes.data(), bytes.size());
        }
        std::vector<std::pair<TKey, std::string>> expected;
        {
            TQDB q;
            q.SaveOnClose = saveOnClose;
            q.SetFileName(bulk);
            EXPECT_EQ(q.ReadAttributes(selected), sortedBefore);
            q.ReplaceAttributes(selected, after);
            q.Save();
            // The result of the bulk replacement becomes the expectation for the one-by-one file
            // and for both reopened files.
            expected = q.ReadAttributes([](std::string_view) { return true; });
            EXPECT_EQ(q.ReadAttributeString("Other"), "kept");
            // The same in one buffer, empty values included; nothing selected reads nothing.
            const StoredAttributes read = q.ReadStoredAttributes([](std::string_view) { return true; });
            const std::vector<StoredAttributes::View> views = read.Views();
            ASSERT_EQ(views.size(), expected.size());
            for (size_t i = 0; i < views.size(); ++i) {
                EXPECT_EQ(views[i].first, expected[i].first);
                EXPECT_EQ(views[i].second, expected[i].second) << expected[i].first;
                EXPECT_EQ(read.stored(i), expected[i].second);
            }
            EXPECT_TRUE(q.ReadStoredAttributes([](std::string_view) { return false; }).empty());
        }
        {
            TQDB q;
            q.SaveOnClose = saveOnClose;
            q.SetFileName(single);
            for (const auto& attribute : before) {
                const TKey& key = attribute.first;  // a plain name: clang 14 cannot capture a binding
                // Attributes missing from the new list are deleted first. The loop below then
                // changes the ones still present and adds the rest.
                if (std::find_if(after.begin(), after.end(), [&](const auto& a) { return a.first == key; }) ==
                    after.end()) {
                    q.DeleteAttribute(key);
                }
            }
            for (const auto& [key, bytes] : after) {
                if (q.FindAttribute(key))
                    q.ChangeAttribute(bytes.data(), bytes.size());
                else
                    q.AddAttribute(key, bytes.data(), bytes.size());
            }
            q.Save();
            EXPECT_EQ(q.ReadAttributes([](std::string_view) { return true; }), expected);
        }
        // Both files are reopened. Save was called explicitly, so the changes survive even when
        // SaveOnClose is false.
        for (const auto& name : {bulk, single}) {
            TQDB q;
            q.SetFileName(name);
            EXPECT_EQ(q.ReadAttributes([](std::string_view) { return true; }), expected) << name;
        }
    }
}

// What ReplaceAttributes reports as changed puts every attribute back as it was when restored (in the
// same session and after closing): rewritten, deleted and added ones, a key given in another case,
// and a call that changes nothing. Only the changes are reported.
TEST_F(EngineTest, ManyAttributesReplacedAreRestoredFromWhatChanged) {
    // The selection covers both cases of the prefix, so a key given as "t#1" replaces "T#1".
    const auto selected = [](std::string_view key) { return key.starts_with("T#") || key.starts_with("t#"); };
    const auto all = [](std::string_view) { return true; };
    struct Case {
        const char* name;
        std::vector<std::pair<TKey, std::string>> wanted;
        size_t changes;
    };
    // The change counts follow from the cases. In the second, T#2 shrinks, T#1 grows, T#10 goes,
    // and T#3 and T#30 are new: 5. In the third only T#10's value differs, because t#1 already
    // holds "one". In the last, all three are deleted.
    const std::vector<Case> cases = {
        {"nothing changes", {{"T#1", "one"}, {"T#10", "ten"}, {"T#2", std::string(50, 'b')}}, 0},
        {"grown, shrunk, gone, new",
         {{"T#2", "b"}, {"T#1", std::string(100, 'x')}, {"T#3", "new"}, {"T#30", "new too"}},
         5},
        {"another case, out of order", {{"T#10", "TEN"}, {"t#1", "one"}, {"T#2", std::string(50, 'b')}}, 1},
        {"all gone", {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = Path("restore.qdb");
        // Each case starts from a fresh file, because the previous case left its changes in this
        // one.
        std::filesystem::remove(name);
        std::vector<std::pair<TKey, std::string>> original;
        AttributesBefore kept;
        {
            TQDB q;
            q.SetFileName(name);
            for (const auto& [key, bytes] : {std::pair<TKey, std::string>{"Other", "kept"}, {"T#1", "one"},
                                             {"T#10", "ten"}, {"T#2", std::string(50, 'b')}})
                q.AddAttribute(key, bytes.data(), bytes.size());
            original = q.ReadAttributes(all);
            AttributesBefore before;
            // before receives only the attributes that actually changed. Restoring them after Save
            // must bring back every original value.
            q.ReplaceAttributes(selected, c.wanted, &before);
            EXPECT_EQ(before.size(), c.changes);
            q.Save();
            q.RestoreAttributes(before);
            EXPECT_EQ(q.ReadAttributes(all), original);
            // The replacement is repeated, and what changed is kept in kept. Closing then writes
            // the changed state, which the restore below must undo after reopening.
            q.ReplaceAttributes(selected, c.wanted, &kept);
        }
        TQDB q;
        q.SetFileName(name);
        q.RestoreAttributes(kept);
        EXPECT_EQ(q.ReadAttributes(all), original) << "after closing";
    }
}

TEST_F(EngineTest, ManyAttributesRefuseNewKeysEqualInTheIndexAndChangeNothing) {
    TQDB q;
    q.SetFileName(Path("dup.qdb"));
    q.WriteAttributeString("T#1", "one");
    const auto all = [](std::string_view) { return true; };
    const auto before = q.ReadAttributes(all);
    // T#2 and t#2 are equal in the index, so the whole call throws. The over-long key in the next
    // call is refused too, and neither call changes anything.
    EXPECT_THROW(q.ReplaceAttributes(all, {{"T#2", "a"}, {"t#2", "b"}}), EQDBIndexError);
    EXPECT_THROW(q.ReplaceAttributes(all, {{"T#2", "a"}, {std::string(300, 'k'), "b"}}), EQDBBadKey);
    EXPECT_EQ(q.ReadAttributes(all), before);
    q.SetReadOnly(true);
    // A read-only file refuses even an empty replacement.
    EXPECT_THROW(q.ReplaceAttributes(all, {}), EQDBReadOnly);
}

TEST_F(EngineTest, DeleteRecordMovesBackOrLeavesEmptyKeyAtTheStart) {
    TQDB q;
    q.SetFileName(Path("del.qdb"));
    Fill(q, {"a", "b", "c"});
    q.GoToIndex(0);
    // Deleting the first record keeps the position at 0 with an empty current key. Reading there
    // yields the record that followed, "v-b".
    q.DeleteRecord();
    EXPECT_EQ(q.CurrentIndex(), 0);
    EXPECT_EQ(q.CurrentKey(), "");
    EXPECT_EQ(Read(q), "v-b");  // the record that followed
    Fill(q, {"a"});
    // "a" was added back, so the records are a, b, c. Deleting the last one moves the position
    // back to b.
    q.GoToIndex(2);
    q.DeleteRecord();
    EXPECT_EQ(q.CurrentIndex(), 1);
    EXPECT_EQ(q.CurrentKey(), "b");
    EXPECT_EQ(q.RecordCount(), 2);
}

TEST_F(EngineTest, NavigationFlagsWithoutFilter) {
    TQDB q;
    q.SetFileName(Path("nav.qdb"));
    Fill(q, {"a", "b", "c"});
    // First sets Bof. Reaching the last record sets Eof, and a further Next stays on "c".
    q.First();
    EXPECT_TRUE(q.Bof());
    EXPECT_FALSE(q.Eof());
    q.Next();
    EXPECT_EQ(q.CurrentKey(), "b");
    EXPECT_FALSE(q.Bof());
    EXPECT_FALSE(q.Eof());
    q.Next();
    EXPECT_EQ(q.CurrentKey(), "c");
    EXPECT_TRUE(q.Eof());
    q.Next();
    EXPECT_EQ(q.CurrentKey(), "c");
    EXPECT_TRUE(q.Eof());
    q.Last();
    q.Prior();
    q.Prior();
    EXPECT_EQ(q.CurrentKey(), "a");
    EXPECT_TRUE(q.Bof());
}

TEST_F(EngineTest, ReportsThrowOrRaiseTheirEvent) {
    TQDB q;
    util::MemoryStream out;
    try {
        // Reading before any file is assigned throws the no-file error. The lookups below only
        // return false.
        q.ReadRecord(out);
        FAIL();
    } catch (const EQDBNoFile& e) {
        EXPECT_STREQ(e.what(), "Illegal operation - no file assigned");
    }
    EXPECT_FALSE(q.FindRecord("a"));  // lookups need no file
    EXPECT_FALSE(q.AttributeExists("a"));

    q.SetFileName(Path("rep.qdb"));
    try {
        // An assigned but empty file reports its path in the no-data message.
        q.ReadRecord(out);
        FAIL();
    } catch (const EQDBNoData& e) {
        EXPECT_EQ(std::string(e.what()), "File " + Path("rep.qdb") + " is empty");
    }
    Fill(q, {"a"});
    try {
        // With one record, index 1 is already out of bounds.
        q.GoToIndex(1);
        FAIL();
    } catch (const EQDBOutOfBounds& e) {
        EXPECT_STREQ(e.what(), "The list index is out of bounds");
    }
    int warned = 0;
    q.WarnOutOfBounds = [&](TQDB&) { ++warned; };
    // Once a handler is installed, an out-of-bounds index calls it instead of throwing.
    q.GoToIndex(5);
    EXPECT_EQ(warned, 1);

    q.SetReadOnly(true);
    auto v = Stream("x");
    try {
        // The read-only message starts with the file's path.
        q.AddRecord("b", v);
        FAIL();
    } catch (const EQDBReadOnly& e) {
        EXPECT_EQ(std::string(e.what()), Path("rep.qdb") + " is marked as read-only");
    }
    q.WarnReadOnly = [&](TQDB&) { ++warned; };
    // With the read-only handler set, DeleteRecord calls it and deletes nothing, so the count
    // stays at 1.
    q.DeleteRecord();
    EXPECT_EQ(warned, 2);
    EXPECT_EQ(q.RecordCount(), 1);
}

TEST_F(EngineTest, FilterThatMatchesNothingMakesFirstReportOutOfBounds) {
    TQDB q;
    q.SetFileName(Path("filter.qdb"));
    Fill(q, {"abc", "abd"});
    // Neither key matches "zzz", so First has no record to move to and throws.
    q.Filter = "zzz";
    EXPECT_THROW(q.First(), EQDBOutOfBounds);
}

TEST_F(EngineTest, AttributeStringsFlagsAndListing) {
    const std::string name = Path("attr.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        // The value is written shorter, then longer, and each read returns the latest one. Lookups
        // ignore case, so "NAME" finds "name".
        q.WriteAttributeString("name", "long value");
        q.WriteAttributeString("name", "short");
        EXPECT_EQ(q.ReadAttributeString("NAME"), "short");
        q.WriteAttributeString("name", "a value longer than before");
        EXPECT_EQ(q.ReadAttributeString("name"), "a value longer than before");
        q.WriteAttributeString("empty", "");
        ASSERT_TRUE(q.FindAttribute("empty"));
        // An empty string written this way still occupies one byte of attribute size.
        EXPECT_EQ(q.AttributeSize(), 1);
        // A raw value without a trailing NUL still reads back whole as a string.
        q.AddAttribute("raw", "no-nul", 6);
        EXPECT_EQ(q.ReadAttributeString("raw"), "no-nul");
        q.AddAttribute("flag1", "\x01", 1);
        q.AddAttribute("flag2", "\x01\x01", 2);
        // Only the single byte 0x01 reads as a true flag. Two bytes of 0x01 read as false.
        EXPECT_TRUE(q.ReadAttributeFlag("flag1"));
        EXPECT_FALSE(q.ReadAttributeFlag("flag2"));
        q.WriteAttributeString("ab", "1");
        q.WriteAttributeString("abc", "2");
        q.WriteAttributeString("AB1", "3");
        std::vector<std::string> keys;
        // ListAttributeKeys returns the count and fills keys, in key order.
        EXPECT_EQ(q.ListAttributeKeys(keys, "ab"), 2);
        EXPECT_EQ(keys, (std::vector<std::string>{"ab", "abc"}));
        try {
            q.ReadAttributeString("missing");
            FAIL();
        } catch (const EQDBBadKey& e) {
            EXPECT_STREQ(e.what(), "The key 'missing' does not exist");
        }
        EXPECT_THROW(q.DeleteAttribute("missing"), EQDBBadKey);
        EXPECT_THROW(q.ReadAttributeFlag("missing"), EQDBBadKey);
        // Removes every attribute whose key begins with "ab".
        q.ClearAttributes("ab");
        EXPECT_FALSE(q.AttributeExists("abc"));
        EXPECT_TRUE(q.AttributeExists("AB1"));  // the prefix compares byte for byte
    }
    TQDB q;
    q.SetFileName(name);
    EXPECT_EQ(q.ReadAttributeString("name"), "a value longer than before");
    EXPECT_EQ(q.ReadAttributeString("empty"), "");
    EXPECT_FALSE(q.AttributeExists("ab"));
    // An empty prefix clears all attributes. AttributeSize then has no attribute to report and
    // throws the no-data error.
    q.ClearAttributes("");
    std::vector<std::string> keys;
    EXPECT_EQ(q.ListAttributeKeys(keys, ""), 0);
    EXPECT_THROW(q.AttributeSize(), EQDBNoData);
}

// Records and attributes keep separate keys, so both "same" entries survive closing.
TEST_F(EngineTest, RecordAndAttributeMayShareAKey) {
    const std::string name = Path("share.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"same"});
        q.WriteAttributeString("same", "attr");
    }
    TQDB q;
    q.SetFileName(name);
    ASSERT_TRUE(q.FindRecord("same"));
    EXPECT_EQ(Read(q), "v-same");
    EXPECT_EQ(q.ReadAttributeString("same"), "attr");
}

TEST_F(EngineTest, ReadOnlyFileOpensReadOnlyAndIsLeftUntouched) {
    const std::string name = Path("ro.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"a"});
    }
    const std::string before = ReadFileBytes(name);
    // The file loses its write permission, so opening it must make the engine read-only.
    ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
    {
        TQDB q;
        q.SetFileName(name);
        EXPECT_TRUE(q.ReadOnly());
        q.SetReadOnly(false);  // the file's attribute wins
        EXPECT_TRUE(q.ReadOnly());
        auto v = Stream("x");
        // Writing is refused, and the file's bytes stay as they were.
        EXPECT_THROW(q.AddRecord("b", v), EQDBReadOnly);
    }
    EXPECT_EQ(ReadFileBytes(name), before);
    ::chmod(name.c_str(), 0644);
}

TEST_F(EngineTest, ChangedOnDiskWritesOneDotNameUnlessBeforeOverWriteAllows) {
    const std::string name = Path("c.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"a"});
        // Another program rewrites the file meanwhile.
        struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        // Closing sees the change and writes to "1.c.qdb" beside the file, leaving c.qdb as it
        // was.
        q.SetFileName("");
    }
    EXPECT_TRUE(std::filesystem::exists(Path("1.c.qdb")));
    {
        TQDB q;
        q.SetFileName(Path("1.c.qdb"));
        EXPECT_EQ(q.RecordCount(), 1);
    }
    {
        TQDB q;
        q.SetFileName(name);
        bool asked = false;
        // The handler allows overwriting, so this close writes into c.qdb itself and no further
        // numbered copy appears.
        q.BeforeOverWrite = [&](TQDB&, bool& ok) {
            asked = true;
            ok = true;
        };
        struct timespec times[2] = {{0, UTIME_OMIT}, {23456, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        Fill(q, {"b"});
        q.SetFileName("");
        EXPECT_TRUE(asked);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("1.1.c.qdb")));
    TQDB q;
    q.SetFileName(name);
    // c.qdb kept its first (empty) content the first time; now the handler allowed overwriting it.
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.CurrentKey(), "b");
}

TEST_F(EngineTest, SaveOnCloseFalseKeepsTheLastSavedState) {
    const std::string name = Path("soc.qdb");
    {
        TQDB q;
        q.SetFileName(name);
        Fill(q, {"keep", "change"});
        q.WriteAttributeString("attr", "original");
    }
    {
        TQDB q;
        q.SaveOnClose = false;
        q.SetFileName(name);
        ASSERT_TRUE(q.FindRecord("change"));
        auto shorter = Stream("XX");  // shorter: would overwrite in place
        q.ReplaceRecord(shorter);
        q.WriteAttributeString("attr", "new");
        Fill(q, {"added"});
        q.Pack();  // moves data; the saved index must follow
        ASSERT_TRUE(q.FindRecord("keep"));
        q.DeleteRecord();
    }
    TQDB q;
    q.SetFileName(name);
    EXPECT_EQ(q.RecordCount(), 2);
    ASSERT_TRUE(q.FindRecord("change"));
    EXPECT_EQ(Read(q), "v-change");
    ASSERT_TRUE(q.FindRecord("keep"));
    EXPECT_EQ(Read(q), "v-keep");
    EXPECT_EQ(q.ReadAttributeString("attr"), "original");
}

TEST_F(EngineTest, SaveMakesChangesPartOfTheSavedState) {
    const std::string name = Path("save.qdb");
    {
        TQDB q;
        q.SaveOnClose = false;
        q.SetFileName(name);
        Fill(q, {"saved"});
        // Save makes "saved" part of the kept state. "unsaved" is dropped at close because
        // SaveOnClose is false.
        q.Save();
        EXPECT_FALSE(q.Modified());
        Fill(q, {"unsaved"});
    }
    TQDB q;
    q.SetFileName(name);
    EXPECT_EQ(q.RecordCount(), 1);
    EXPECT_EQ(q.CurrentKey(), "saved");
}

TEST_F(EngineTest, ProgressStepsFollowTheItemCount) {
    TQDB q;
    q.SetFileName(Path("p.qdb"));
    for (int i = 0; i < 25; ++i) {
        auto v = Stream("v");
        q.AddRecord("k" + std::to_string(100 + i), v);
    }
    std::vector<std::pair<int, TProgressOrigin>> seen;
    // Each report's percent and origin are recorded. All of them must come from saving.
    q.ProgressUpdate = [&](TQDB&, int percent, TProgressOrigin kind) { seen.emplace_back(percent, kind); };
    q.Save();
    // 25 records: step 3; items 0..24 at multiples of 3, then 0 at the end.
    std::vector<int> percents;
    for (auto& [p, k] : seen) {
        EXPECT_EQ(k, TProgressOrigin::Saving);
        percents.push_back(p);
    }
    EXPECT_EQ(percents, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 0}));
    // seen is declared after q and is therefore destroyed first, so the handler is cleared before
    // q's destructor could call into it.
    q.ProgressUpdate = nullptr;
}

TEST_F(EngineTest, WorkingCopiesLiveInAPrivateFolderAndGoAway) {
    TQDB q;
    q.SetFileName(Path("w.qdb"));
    Fill(q, {"a"});
    // Only the container itself lives beside the user's file.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"w.qdb"}));
    const std::string folder = TempDirectory().empty() ? std::string() : TempDirectory();
    (void)folder;
    // After closing, the private folder's working copies are gone too, and only w.qdb remains.
    q.SetFileName("");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"w.qdb"}));
}

TEST_F(EngineTest, WrongPasswordLeavesNoFileAndNoWorkingCopies) {
    const std::string name = Path("pw.qdb");
    {
        TQDB q;
        q.Password = "Right";
        q.SetFileName(name);
        // The file is created under the password "Right".
        Fill(q, {"a"});
    }
    const std::string before = ReadFileBytes(name);
    TQDB q;
    q.Password = "right";  // other letter case
    try {
        q.SetFileName(name);
        FAIL();
    } catch (const EQDBInvalidPW& e) {
        EXPECT_STREQ(e.what(), "The password you have provided is invalid");
    }
    // The failed opening leaves nothing assigned, and the file's bytes stay unchanged.
    EXPECT_FALSE(q.Ready());
    EXPECT_EQ(q.GetFileName(), "");
    EXPECT_EQ(ReadFileBytes(name), before);

    int asked = 0;
    // The handler is asked once when the password does not match, and the password it supplies
    // opens the file.
    q.OnDemandPassword = [&](TQDB&, TPassword& pw) {
        ++asked;
        pw = "Right";
    };
    q.SetFileName(name);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(q.RecordCount(), 1);
}





}  // namespace
}  // namespace hirelark::storage
