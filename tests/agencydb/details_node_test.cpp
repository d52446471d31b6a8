/*
 * Tests a details record's serialize and parse round trip, its refusal of damaged bytes, and
 * retranslation of cached captions and grid cells. SampleRecord builds one record holding a grid,
 * a rich-text, a picture and a nested page, and most tests start from it. Round-trip tests compare
 * both the parsed record and its re-serialized bytes. TableTranslator answers from a fixed map and
 * counts its calls, so a test can show that settled texts are never sent for translation again.
 */
#include "agencydb/DetailsNode.h"

#include <gtest/gtest.h>

#include <map>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "util/MemoryStream.h"

namespace hirelark::model {
namespace {

// Translates $-words from a fixed table; counts its calls.
class TableTranslator : public Translator {
public:
    // Keys are "text/language", for example "$Contacts/en". A miss returns the text unchanged, so
    // an unknown $-word stays as its own source.
    std::map<std::string, std::string> words;
    // Lets a test prove that no translation was attempted at all.
    int calls = 0;
    std::string translate(std::string_view text, std::string_view language) override {
        ++calls;
        auto it = words.find(std::string(text) + "/" + std::string(language));
        return it != words.end() ? it->second : std::string(text);
    }
};

// The cached form is the shown text, a \x07 separator, then a language tag. An untagged cached
// form has no separator.
CachedText Cached(std::string source, std::string cached) {
    return {std::move(source), std::move(cached)};
}

// NormalizeCounts runs last, and the tests call it again after changing page lists, before
// serializing.
DetailsRecord SampleRecord() {
    DetailsRecord record;
    // A distinct non-zero byte pattern, so a carried field lost or reordered in the round trip
    // shows up.
    record.carried = 0x01020304;
    record.root.name = std::string(kDetailsPageControlName);
    record.root.carriedText = "root text";

    DetailsPage grid;
    grid.name = "TabGrid";
    grid.caption = Cached("$Contacts",
                          "Contacts\x07"
                          "en");
    grid.kind = static_cast<int32_t>(DetailsPageKind::Grid);
    grid.grid.carried = 7;
    grid.grid.carriedText = "grid";
    grid.grid.rows.push_back({Cached("$Phone",
                                     "Phone\x07"
                                     "en"),
                              Cached("+420 123", "+420 123")});
    // "$Web" is cached untagged and still holds a $, so every retranslation retries it.
    grid.grid.rows.push_back({Cached("$Web", "$Web"), Cached("www",
                                                             "www\x07"
                                                             "en")});

    DetailsPage rich;
    rich.name = "TabRich";
    rich.caption = Cached("About",
                          "About\x07"
                          "en");
    rich.kind = static_cast<int32_t>(DetailsPageKind::RichText);
    // The first argument comes back as CarriedText() and the second as Data(), as the round-trip
    // test reads them.
    rich.richText = DetailsBlob::Make("rtf", "{\\rtf1 $About us}");

    DetailsPage picture;
    picture.name = "TabPicture";
    picture.caption = Cached("Logo", "Logo");
    picture.kind = static_cast<int32_t>(DetailsPageKind::Picture);
    picture.pictureType = static_cast<int32_t>(PictureType::Jpeg);
    // The explicit length of 9 keeps the embedded \x00; building from the bare literal would stop
    // at that byte.
    picture.picture = DetailsBlob::Make("", std::string("\xFF\xD8\xFF\x00 jpeg", 9));

    DetailsPage nested;
    nested.name = "TabNested";
    nested.caption = Cached("$Branches",
                            "Pobocky\x07"
                            "cs");
    nested.kind = static_cast<int32_t>(DetailsPageKind::Nested);
    DetailsNode inner;
    inner.name = "InnerControl";
    // A copy of the grid page, so the nested node's grid can be checked apart from the top-level
    // one.
    DetailsPage innerGrid = grid;
    innerGrid.name = "InnerGrid";
    inner.pages.push_back(innerGrid);
    nested.nested.push_back(inner);

    record.root.pages = {grid, rich, picture, nested};
    NormalizeCounts(record.root);
    return record;
}

TEST(DetailsNode, AllFourKindsNestedRoundTripByteExact) {
    DetailsRecord record = SampleRecord();
    std::string bytes = record.Serialize();
    DetailsRecord back = DetailsRecord::Parse(bytes);
    EXPECT_EQ(back, record);
    EXPECT_EQ(back.Serialize(), bytes);
    EXPECT_EQ(back.root.pages[1].richText.CarriedText(), "rtf");
    EXPECT_EQ(back.root.pages[1].richText.Data(), "{\\rtf1 $About us}");
    EXPECT_EQ(back.root.pages[2].picture.Data().size(), 9u);
    EXPECT_EQ(back.root.pages[3].nested.front().pages[0].grid.rows.size(), 2u);
}

TEST(DetailsNode, TrailingBytesAndOddCountsAreCarried) {
    DetailsRecord record = SampleRecord();
    record.trailing = "tail";
    // Together with the trailing bytes, this shows that odd stored counts and extra data survive
    // unchanged rather than being corrected.
    record.root.pages[0].grid.rowCount = 0;  // stored "no rows", header row missing
    record.root.pages[0].grid.rows.clear();
    std::string bytes = record.Serialize();
    EXPECT_EQ(DetailsRecord::Parse(bytes).Serialize(), bytes);
}

TEST(DetailsNode, EveryTruncationIsDamageWithAnOffset) {
    std::string bytes = SampleRecord().Serialize();
    // Every strict prefix, including the empty one, must throw. The reported offset may not lie
    // past the cut, and the record name comes from the third argument.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        try {
            DetailsRecord::Parse(bytes.substr(0, cut), "details.qdb", "Agency");
            ADD_FAILURE() << "cut at " << cut << " parsed";
        } catch (const DamagedRecordError& e) {
            EXPECT_LE(e.offset(), cut);
            EXPECT_EQ(e.record(), "Agency");
        }
    }
}

TEST(DetailsNode, UnknownKindHugeCountsAndDeepNestingAreRefused) {
    DetailsRecord record = SampleRecord();
    // 9 is none of the four page kinds. The resize keeps only that page, so it alone causes the
    // refusal.
    record.root.pages[0].kind = 9;
    record.root.pages.resize(1);
    NormalizeCounts(record.root);
    EXPECT_THROW(DetailsRecord::Parse(record.Serialize()), DamagedRecordError);

    util::MemoryStream huge;
    huge.writeInt32(0);
    // Only two more ints follow this count, so the parser must refuse it.
    huge.writeInt32(0x7FFFFFFF);  // page count
    huge.writeInt32(0);
    huge.writeInt32(0);
    EXPECT_THROW(DetailsRecord::Parse(huge.bytes()), DamagedRecordError);

    DetailsRecord deep;
    DetailsNode* at = &deep.root;
    // Two levels past the limit, each page holding one nested node; at walks down to the innermost
    // node.
    for (int i = 0; i < kMaxDetailsDepth + 2; ++i) {
        DetailsPage page;
        page.kind = static_cast<int32_t>(DetailsPageKind::Nested);
        page.nested.resize(1);
        at->pages.push_back(page);
        at = &at->pages.back().nested.front();
    }
    NormalizeCounts(deep.root);
    EXPECT_THROW(DetailsRecord::Parse(deep.Serialize()), DamagedRecordError);
}

TEST(CachedText, RetranslationRules) {
    struct Case {
        const char* cached;
        bool retranslated;
    } cases[] = {
        {"Contacts\x07"
         "en",
         false},  // same language
        {"Kontakty\x07"
         "cs",
         true},               // other language
        {"Contacts", false},  // no tag, no $
        {"$Contacts", true},  // no tag, holds $
        {"$Contacts\x07"
         "en",
         true},                  // translation failed last time: tried again
        {"Contacts\x07", true},  // empty tag differs
    };
    // Each case starts from source "$Contacts", with a translator that knows only "$Contacts/en".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cached);
        TableTranslator translator;
        translator.words["$Contacts/en"] = "Contacts";
        CachedText text{"$Contacts", c.cached};
        EXPECT_EQ(text.Retranslate("en", translator), c.retranslated);
        if (c.retranslated) {
            EXPECT_EQ(text.cached,
                      "Contacts\x07"
                      "en");
            EXPECT_EQ(text.Shown(), "Contacts");
            EXPECT_EQ(text.Language(), "en");
        } else {
            EXPECT_EQ(text.cached, c.cached);
        }
    }
}

// First pass into cs. Captions and cells at every depth are translated, and texts already tagged
// cs or untagged without a $ are left alone.
TEST(DetailsNode, RetranslateReachesNestedCaptionsAndCellsOnce) {
    DetailsRecord record = SampleRecord();
    TableTranslator translator;
    translator.words["$Contacts/cs"] = "Kontakty";
    EXPECT_TRUE(record.root.Retranslate("cs", translator));
    EXPECT_EQ(record.root.pages[0].caption.Shown(), "Kontakty");
    EXPECT_EQ(record.root.pages[3].caption.cached, std::string("Pobocky\x07") + "cs");  // already cs: kept
    EXPECT_EQ(record.root.pages[3].nested.front().pages[0].caption.Shown(), "Kontakty");
    EXPECT_EQ(record.root.pages[0].grid.rows[0].second.cached, "+420 123");  // untagged, no $: kept
    EXPECT_EQ(record.root.pages[1].richText.Data(), "{\\rtf1 $About us}");   // never stored translated
    // Unknown words stay as their source ("$Phone"), so those cells are retried; everything else
    // is settled.
    TableTranslator second;
    second.words = translator.words;
    second.words["$Phone/cs"] = "Telefon";
    second.words["$Web/cs"] = "Web";
    // Phone and Web now resolve, so every text is either tagged cs without a $ or untagged without
    // a $.
    record.root.Retranslate("cs", second);
    TableTranslator third;
    third.words = second.words;
    EXPECT_FALSE(record.root.Retranslate("cs", third));
    EXPECT_EQ(third.calls, 0);
}

}  // namespace
}  // namespace hirelark::model
