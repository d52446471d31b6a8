// One set of checks run over every kind of container: plain, compressed records, protected, and
// protected with compressed records.
#include <gtest/gtest.h>

#include <random>

#include "StorageTestUtil.h"
#include "storage/QDB.h"

namespace hirelark::storage {
namespace {

struct Variant {
    const char* name;
    bool compression;
    const char* password;
};
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

class ContainerVariantTest : public test::ScratchFolder, public ::testing::WithParamInterface<Variant> {
protected:
    void Open(TQDB& q, const std::string& name) {
        q.Compression = GetParam().compression;
        q.Password = GetParam().password;
        q.SetFileName(name);
    }
    static std::string Value(int i) {
        std::mt19937 rng(static_cast<unsigned>(i));
        // Sizes around the block boundaries of compressed values, text-like and random content.
        static const size_t sizes[] = {0, 1, 2, 15, 40, 32767, 32768, 32769, 100000};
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
        EXPECT_EQ(q.IsCompressedAt(0), GetParam().compression);
    }
    {
        TQDB q;
        Open(q, name);
        ASSERT_EQ(q.RecordCount(), kCount);
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(q.FindRecord(Key(i)));
            util::MemoryStream out;
            q.ReadRecord(out);
            ASSERT_EQ(out.bytes(), Value(i)) << Key(i);
        }
        ASSERT_TRUE(q.FindRecord(Key(3)));
        util::MemoryStream replacement(Value(8));
        q.ReplaceRecord(replacement);
        ASSERT_TRUE(q.FindRecord(Key(4)));
        q.DeleteRecord();
        q.Pack();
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
            q.WriteAttributeString("title", "a much longer title than the final one");
        }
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
    q.SetCacheSize(1 << 20);
    Open(q, name);
    util::MemoryStream out;
    q.ReadRecord(out);
    q.ReadRecord(out);
    EXPECT_EQ(out.bytes(), Value(4));
    EXPECT_EQ(q.CacheFrequency(), 50);
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerVariantTest,
                         ::testing::Values(Variant{"Plain", false, ""}, Variant{"Compressed", true, ""},
                                           Variant{"Protected", false, "pass word"},
                                           Variant{"ProtectedCompressed", true, "\xE8\x9A pw"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hirelark::storage
