/*
 * Tests the agency record's byte layout: a category text and a header text, each written as a
 * length-prefixed text, then a recipient block whose byte size the header gives, then the
 * parameter stream as the rest of the bytes. The tests check that Serialize and Parse round-trip
 * byte for byte, and that ReadHead and WriteHead handle the head alone. Truncated, oversized or
 * negative lengths must raise DamagedRecordError naming the file, the record key and a byte
 * offset. The recipient block's own serialization, magic, counts and nesting limit are tested
 * separately.
 */
#include "agencydb/AgencyRecord.h"

#include <gtest/gtest.h>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {
namespace {

// Mixes a nested child, a checked item, an empty column, an item with no columns and a top-level
// item with one column, so each shape must survive the block's round trip.
RecipientTree SampleRecipients() {
    RecipientTree tree;
    RecipientItem head{"$HeadOffice", false, {"jobs@a.example", "HR", "Prague"}, {}};
    head.children.push_back({"Branch Brno", true, {"brno@a.example", "", "Brno"}, {}});
    head.children.push_back({"No columns", false, {}, {}});
    tree.items.push_back(head);
    tree.items.push_back({"Second", false, {"x@y.example"}, {}});
    return tree;
}

// The header text holds an empty line between CR LF pairs, and the parameter stream starts with
// raw control bytes.
AgencyRecord SampleRecord() {
    AgencyRecord record;
    record.categoryText = "Tree2\x07$IT\x07Prague\r\nTree3\x07$Banks";
    record.header.Parse(
        "URL: http://agency.example/form\r\nMethod: Post\r\nSubject: Agency\r\n\r\nOwner: F1");
    record.SetRecipients(SampleRecipients());
    // The explicit length 11 keeps the embedded NUL: four control bytes plus " params".
    record.parameterStream = std::string("\x01\x02\x00\x03 params", 11);
    return record;
}

TEST(AgencyRecord, RoundTripIsByteExact) {
    AgencyRecord record = SampleRecord();
    std::string bytes = record.Serialize();
    AgencyRecord back = AgencyRecord::Parse(bytes);
    EXPECT_EQ(back, record);
    EXPECT_EQ(back.Serialize(), bytes);
    // Parse can only find the recipient block if SetRecipients stored the block's byte size in the
    // header.
    EXPECT_EQ(back.header.RecipientBlockSize(), static_cast<int>(record.recipients.size()));
    EXPECT_EQ(back.Recipients(), SampleRecipients());
}

TEST(AgencyRecord, ReadHeadStopsAtTheParameterStreamAndWriteHeadGivesTheSameBytes) {
    AgencyRecord record = SampleRecord();
    std::string bytes = record.Serialize();
    util::MemoryStream in(bytes);
    AgencyRecord head = AgencyRecord::ReadHead(in);
    EXPECT_EQ(in.readRest(), record.parameterStream);
    EXPECT_TRUE(head.parameterStream.empty());
    util::MemoryStream out;
    head.WriteHead(out);
    out.write(record.parameterStream);
    EXPECT_EQ(out.bytes(), bytes);
}

// Header lines are separated by CR LF only: a lone CR or LF stays inside its line, so it neither
// shifts the numbering (line 21 gives the recipient block's size) nor changes the bytes written back.
TEST(AgencyRecord, LoneCrOrLfInTheHeaderKeepsTheLineNumbersAndTheBytes) {
    for (const std::string lone : {"\r", "\n"}) {
        std::string header = "URL: http://a.example/" + lone + "form\r\n";
        // The URL line plus kLineRecipientBlockSize-1 filler lines put "3" at the recipient-size
        // line and "Tail" after it, kLineRecipientBlockSize+2 lines. A lone CR or LF counted as a
        // break would shift "3" away, and "RCP" would not be read as the block.
        for (int i = 1; i < kLineRecipientBlockSize; ++i) {
            header += "L" + std::to_string(i) + lone + ": v\r\n";
        }
        header += "3\r\nTail" + lone;
        util::MemoryStream out;
        // The two length-prefixed texts and the raw bytes reproduce the record layout directly, so
        // the bytes written back can be compared with the bytes built here.
        util::WriteText("Tree2\x07" + std::string("A") + lone + "Tree3\x07" + "B", out);
        util::WriteText(header, out);
        out.write("RCPPARAMS");
        AgencyRecord record = AgencyRecord::Parse(out.bytes());
        EXPECT_EQ(record.header.Count(), kLineRecipientBlockSize + 2);
        EXPECT_EQ(record.recipients, "RCP");
        EXPECT_EQ(record.parameterStream, "PARAMS");
        EXPECT_EQ(record.header.Value(kLineFormAddress), "http://a.example/" + lone + "form");
        EXPECT_EQ(record.Serialize(), out.bytes());
    }
}

TEST(AgencyRecord, NoRecipientBlockWhenLine21IsNotAPositiveNumber) {
    // An empty, zero, non-numeric or negative size means no block, so every byte after the header
    // text belongs to the parameter stream.
    for (const char* line21 : {"", "0", "x", "-3"}) {
        AgencyRecord record;
        record.header.SetRaw(kLineRecipientBlockSize, line21);
        record.parameterStream = "PARAMS";
        AgencyRecord back = AgencyRecord::Parse(record.Serialize());
        EXPECT_TRUE(back.recipients.empty()) << line21;
        EXPECT_EQ(back.parameterStream, "PARAMS") << line21;
    }
}

TEST(AgencyRecord, RecipientBlockLongerThanTheRecordNamesFileKeyAndOffset) {
    AgencyRecord record = SampleRecord();
    std::string bytes = record.Serialize();
    // The whole record's size is more than the bytes left after the head, so the block cannot fit;
    // the offset reported is where the block would start.
    record.header.SetRaw(kLineRecipientBlockSize, std::to_string(bytes.size()));
    bytes = record.Serialize();
    try {
        AgencyRecord::Parse(bytes, "/data/jobs.mfd", "Agency1");
        FAIL() << "expected DamagedRecordError";
    } catch (const DamagedRecordError& e) {
        EXPECT_EQ(e.file(), "/data/jobs.mfd");
        EXPECT_EQ(e.record(), "Agency1");
        // 8 is the two 32-bit length prefixes before the category text and the header text.
        size_t headEnd = 8 + record.categoryText.size() + record.header.Text().size();
        EXPECT_EQ(e.offset(), headEnd);
        EXPECT_NE(std::string(e.what()).find("Agency1"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("/data/jobs.mfd"), std::string::npos);
    }
}

TEST(AgencyRecord, EveryTruncationOfTheHeadIsDamage) {
    std::string bytes = SampleRecord().Serialize();
    AgencyRecord record = SampleRecord();
    // Each cut inside the head, recipients included, must throw; a cut exactly at headEnd parses
    // with an empty parameter stream.
    size_t headEnd = 8 + record.categoryText.size() + record.header.Text().size() + record.recipients.size();
    for (size_t cut = 1; cut < headEnd; ++cut) {
        EXPECT_THROW(AgencyRecord::Parse(bytes.substr(0, cut), "f", "k"), DamagedRecordError) << cut;
    }
    EXPECT_NO_THROW(AgencyRecord::Parse(bytes.substr(0, headEnd)));
    EXPECT_THROW(AgencyRecord::Parse(""), DamagedRecordError);  // not even a category text
}

TEST(AgencyRecord, HugeTextLengthIsDamageNotAnAllocation) {
    util::MemoryStream out;
    // The length claims far more bytes than the three that follow, so Parse must refuse it without
    // trying to read them.
    out.writeInt32(0x7FFFFFFF);
    out.write("abc");
    EXPECT_THROW(AgencyRecord::Parse(out.bytes(), "f", "k"), DamagedRecordError);
}

// A negative count used to read as an empty text, so the record was written back with a count of 0:
// a silent change of the record's bytes. Such a record is damaged and left alone.
TEST(AgencyRecord, NegativeTextLengthIsDamageNotAnEmptyTextWrittenBackAsZero) {
    // Case 0 puts the bad length where the category text starts; case 1 puts it after a valid
    // category text, where the header text starts.
    for (int which = 0; which < 2; ++which) {
        util::MemoryStream out;
        if (which == 1) {
            util::WriteText("Tree2", out);
        }
        // The error's offset must point at the length prefix itself, not past it.
        const size_t at = out.size();
        out.writeInt32(-1735882600);  // 0x98989898
        out.write("PARAMS");
        try {
            AgencyRecord::Parse(out.bytes(), "f.mfd", "k");
            FAIL() << "no error for a negative length of text " << which;
        } catch (const DamagedRecordError& e) {
            EXPECT_EQ(e.offset(), at);
            EXPECT_NE(e.reason().find(which == 0 ? "category text" : "header text"), std::string::npos)
                << e.what();
            EXPECT_NE(e.reason().find("negative length"), std::string::npos) << e.what();
        }
    }
}

// The blank line between the two CR LF pairs gives no entry, and the trailing lone LF must not end
// up in field "C".
TEST(AgencyRecord, CategoryLinesSkipEmptyLinesAndSplitFields) {
    AgencyRecord record;
    record.categoryText =
        "Tree2\x07"
        "A\x07"
        "B\r\n\r\nTree3\x07"
        "C\n";
    auto lines = record.CategoryLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"Tree2", "A", "B"}));
    EXPECT_EQ(lines[1], (std::vector<std::string>{"Tree3", "C"}));
}

// An empty tree writes no bytes at all, not even a magic number.
TEST(RecipientBlock, EmptyTreeIsAnEmptyBlock) {
    EXPECT_EQ(SerializeRecipients({}), "");
    EXPECT_TRUE(ParseRecipients("").empty());
}

// The search goes depth-first: "$HeadOffice" is unchecked, so its checked child is found before
// the top-level "Second".
TEST(RecipientBlock, FirstCheckedIsFoundInTreeOrder) {
    RecipientTree tree = SampleRecipients();
    ASSERT_NE(tree.FirstChecked(), nullptr);
    EXPECT_EQ(tree.FirstChecked()->text, "Branch Brno");
}

// Each cut, one extra trailing byte and one flipped bit in the leading magic must each count as
// damage.
TEST(RecipientBlock, TruncationsAndTrailingBytesAreDamage) {
    std::string block = SerializeRecipients(SampleRecipients());
    for (size_t cut = 1; cut < block.size(); ++cut) {
        EXPECT_THROW(ParseRecipients(block.substr(0, cut), "f", "k"), DamagedRecordError) << cut;
    }
    EXPECT_THROW(ParseRecipients(block + "x", "f", "k"), DamagedRecordError);
    std::string badMagic = block;
    badMagic[0] ^= 1;
    EXPECT_THROW(ParseRecipients(badMagic, "f", "k"), DamagedRecordError);
}

// A count of 1<<30 with nothing after it must be refused before reading or allocating that many
// items.
TEST(RecipientBlock, ImpossibleCountsAndDeepNestingAreRefused) {
    util::MemoryStream huge;
    huge.writeInt32(static_cast<int32_t>(kRecipientBlockMagic));
    huge.writeInt32(1 << 30);
    EXPECT_THROW(ParseRecipients(huge.bytes()), DamagedRecordError);

    RecipientTree deep;
    // Each step descends into the child just added, so the chain ends up kMaxRecipientDepth+2
    // levels below the top item; the writer accepts this depth but the reader must refuse it.
    RecipientItem* at = &deep.items.emplace_back();
    for (int i = 0; i < kMaxRecipientDepth + 2; ++i) {
        at = &at->children.emplace_back();
    }
    EXPECT_THROW(ParseRecipients(SerializeRecipients(deep)), DamagedRecordError);
}

}  // namespace
}  // namespace hirelark::model
