// Copiers: outputs and parameter fields per kind, unchanged copies, the common-value rewrite, the
// submission objects and the agency-record split that the rewrite walks through.
#include <gtest/gtest.h>

#include "agencydb/AgencyErrors.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/CommonValues.h"
#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"
#include "params/SubmissionParameters.h"

namespace hirelark::model {
namespace {

using test::Rec;

// Copies one record (tag included in `bytes`) with an optional target.
struct Copy {
    // What the copier filled in for one record: parameter fields, hidden-parameter properties, the
    // outputs and the bytes written to the target, empty when no target was given.
    TParameter parameter;
    THPProperties hidden;
    CopierOutputs outputs;
    std::string target;
};

// Reads the record's tag, then copies the rest of the record; the copier must consume exactly the
// record's bytes, so the source has to be at its end afterwards.
Copy CopyOne(const std::string& bytes, bool withTarget, const CommonValueTable* common = nullptr) {
    Copy c;
    util::MemoryStream source(bytes);
    util::MemoryStream target;
    const ControlKind kind = ReadRecordTag(source);
    CopyRecord(kind, source, withTarget ? &target : nullptr, &c.parameter, &c.hidden, c.outputs, common);
    EXPECT_TRUE(source.atEnd());
    c.target = target.take();
    return c;
}

// A stream with records of every kind, copied with an empty common-value table, must come out
// identical byte for byte.
TEST(CopierTest, CopyWithTargetIsByteExactForEveryKind) {
    const std::string all = test::AllKindsStream();
    util::MemoryStream source(all);
    util::MemoryStream target;
    CommonValueTable none;
    CopyParameterStream(source, target, &none);
    EXPECT_EQ(target.bytes(), all);
}

TEST(CopierTest, OutputsAndFieldsPerKind) {
    {
        // The fixtures build each text from the record's name, so a label named "L" carries "L
        // caption" and "L hint".
        Copy c = CopyOne(test::LabelRecord({.name = "L", .language = "cs"}), false);
        EXPECT_EQ(c.outputs.caption, "L caption");
        EXPECT_EQ(c.outputs.hint, "L hint");
        EXPECT_EQ(c.outputs.language, "cs");
        EXPECT_EQ(c.parameter, TParameter()) << "a label fills no parameter field";
    }
    {
        // Every field is set so that each expectation below can tell which fields the edit copier
        // fills; the minimum length of 4 is set to show it is not copied.
        Copy c = CopyOne(test::EditRecord({.name = "E",
                                           .reportLanguage = "de",
                                           .text = "t",
                                           .shown = "s",
                                           .sent = "v",
                                           .emptyValue = "-",
                                           .commonParameter = "$Name",
                                           .required = true,
                                           .minLength = 4}),
                         false);
        EXPECT_EQ(c.parameter.FReportCaption, "E report");
        EXPECT_EQ(c.parameter.FFieldName, "E_field");
        EXPECT_EQ(c.parameter.FShownValue, "s");
        EXPECT_EQ(c.parameter.FSentValue, "v");
        EXPECT_TRUE(c.parameter.FRequired);
        EXPECT_EQ(c.parameter.FEmptyValue, "-");
        EXPECT_EQ(c.parameter.FMissingMessage, "E missing");
        EXPECT_EQ(c.parameter.FCommonParameter, "$Name");
        EXPECT_EQ(c.parameter.FCarriedText, "E carried");
        EXPECT_EQ(c.parameter.FMinLength, 0) << "the edit copier leaves the minimum length";
        // The edit fixture's language is "en" when none is given; the report language comes from
        // the record.
        EXPECT_EQ(c.outputs.language, "en");
        EXPECT_EQ(c.outputs.reportLanguage, "de");
        EXPECT_EQ(c.outputs.reportText, "E report text");
        // Without a target the edit copier gives no shown value, although it still fills
        // FShownValue in the parameter.
        EXPECT_EQ(c.outputs.shownValue, "") << "ShownValue is an output only with a target";
    }
    {
        // The memo copier differs from the edit copier: it copies the minimum length but not the
        // required flag.
        Copy c = CopyOne(
            test::MemoRecord({.name = "M", .shown = "s", .sent = "v", .required = true, .minLength = 4}),
            true);
        EXPECT_EQ(c.parameter.FMinLength, 4);
        EXPECT_FALSE(c.parameter.FRequired) << "the memo copier leaves the required flag";
        EXPECT_EQ(c.outputs.shownValue, "s");
        EXPECT_EQ(c.outputs.sentValue, "v");
    }
    {
        // The radio button gives its shown value as an output even without a target, unlike the
        // edit.
        Copy c = CopyOne(
            test::CheckRecord(kTagRadioButton, {.name = "R", .shown = "s", .sent = "v", .checkedValue = "c"}),
            false);
        EXPECT_EQ(c.parameter.FCheckedValue, "c");
        EXPECT_EQ(c.outputs.captionSource, "R source");
        EXPECT_EQ(c.outputs.shownValue, "s");
    }
    {
        Copy c = CopyOne(
            test::ComboRecord({.name = "C", .shown = "s", .sent = "v", .items = {"a"}, .values = {"1"}}),
            false);
        EXPECT_EQ(c.parameter.FSentValue, "v");
        // The combo's items and values are in the record but the copier leaves FValues empty.
        EXPECT_TRUE(c.parameter.FValues.empty()) << "values are not copied";
        EXPECT_EQ(c.outputs.reportText, "C report text");
    }
    {
        Copy c = CopyOne(test::HiddenRecord("cap", "f", "rv", "v"), false);
        // The hidden record's four texts arrive in the properties in the order they were written.
        EXPECT_EQ(c.hidden, (THPProperties{"cap", "f", "rv", "v"}));
    }
}

// The source holds a single integer after the unknown tag; copying must throw rather than skip
// anything.
TEST(CopierTest, UnknownTagIsAnError) {
    util::MemoryStream source(test::Bytes().integer(1).str());
    CopierOutputs outputs;
    EXPECT_THROW(CopyControlRecord("NOPE", source, nullptr, nullptr, nullptr, outputs), ParameterStreamError);
}

// The common-value rewrite, table-driven: the row's mark decides, not its value.
struct RewriteCase {
    // Used as the instantiated test's name suffix.
    const char* name;
    std::vector<CommonValueRow> rows;
    std::string link;
    std::string expected;  // "" with `unchanged` means emptied
    // When true the target must equal the source record and the outputs keep "old"; `expected` is
    // then not read.
    bool unchanged;
};

class CommonRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

// Each case runs through both the edit and the memo copier, with a target and the case's table.
TEST_P(CommonRewriteTest, EditAndMemoFollowMarkedRows) {
    const RewriteCase& c = GetParam();
    CommonValueTable table{c.rows};
    const Rec edit{.name = "E", .text = "old", .shown = "old", .sent = "old", .commonParameter = c.link};
    const Rec memo{.name = "M", .text = "old", .shown = "old", .sent = "old", .commonParameter = c.link};
    Rec newEdit = edit;
    Rec newMemo = memo;
    // A rewrite sets all three values, the text, the shown and the sent value, to the row's value.
    newEdit.text = newEdit.shown = newEdit.sent = c.expected;
    newMemo.text = newMemo.shown = newMemo.sent = c.expected;

    const Copy e = CopyOne(test::EditRecord(edit), true, &table);
    const Copy m = CopyOne(test::MemoRecord(memo), true, &table);
    EXPECT_EQ(e.target, test::EditRecord(c.unchanged ? edit : newEdit));
    EXPECT_EQ(m.target, test::MemoRecord(c.unchanged ? memo : newMemo));
    // The outputs must report the rewritten value, not the one read from the source.
    EXPECT_EQ(e.outputs.shownValue, c.unchanged ? "old" : c.expected);
    EXPECT_EQ(m.outputs.sentValue, c.unchanged ? "old" : c.expected);
}

// The cases cover a marked row, a match without case, a marked empty value (which empties), a
// value with CR LF, unmarked rows with and without a value, a row for another name and a record
// with no link; a marked row named "" still rewrites nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommonRewriteTest,
    ::testing::Values(RewriteCase{"Marked", {{"$Name", "Jan", true}}, "$Name", "Jan", false},
                      RewriteCase{
                          "MarkedMatchesWithoutCase", {{"$name", "Jan", true}}, "$NAME", "Jan", false},
                      RewriteCase{"MarkedEmptyEmpties", {{"$Name", "", true}}, "$Name", "", false},
                      RewriteCase{"MultiLineValue", {{"$Addr", "a\r\nb", true}}, "$Addr", "a\r\nb", false},
                      RewriteCase{"Unmarked", {{"$Name", "Jan", false}}, "$Name", "", true},
                      RewriteCase{"UnmarkedEmpty", {{"$Name", "", false}}, "$Name", "", true},
                      RewriteCase{"MissingRow", {{"$Other", "Jan", true}}, "$Name", "", true},
                      RewriteCase{"NoLink", {{"", "Jan", true}}, "", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows named after texts these fixtures produce do not rewrite a combo or a file-name record; the
// stream comes out unchanged.
TEST(CommonRewriteTest, OtherKindsAreNeverRewritten) {
    CommonValueTable table{{{"E_field", "Jan", true}, {"C report", "Jan", true}}};
    const std::string bytes = test::ComboRecord({.name = "C"}) + test::FileNameRecord({.name = "F"});
    util::MemoryStream source(bytes);
    util::MemoryStream target;
    CopyParameterStream(source, target, &table);
    EXPECT_EQ(target.bytes(), bytes);
}

// ---- Agency records ---------------------------------------------------------------------------

std::string HeaderWithRecipients(const std::string& size) {
    std::string header;
    for (int i = 0; i < 21; ++i) {
        header += "L" + std::to_string(i) + ": v\r\n";
    }
    return header + size + "\r\n";
}

AgencyRecord Record(const std::string& category, const std::string& header, const std::string& recipients,
                    const std::string& stream) {
    AgencyRecord record;
    record.categoryText = category;
    record.header.Parse(header);
    record.recipients = recipients;
    record.parameterStream = stream;
    return record;
}

// Serialize then Parse must give back all four parts; Value gives the text after the line's label,
// Raw the whole line, and a line past the end gives an empty text.
TEST(AgencyRecordTest, SplitsAndJoinsTheFourParts) {
    const AgencyRecord parts = Record(
        "Tree\x07"
        "Cat",
        HeaderWithRecipients("5"), "12345", test::EditRecord({.name = "E"}));
    const std::string record = parts.Serialize();
    const AgencyRecord back = AgencyRecord::Parse(record);
    EXPECT_EQ(back.categoryText, parts.categoryText);
    EXPECT_EQ(back.header.Text(), HeaderWithRecipients("5"));
    EXPECT_EQ(back.recipients, "12345");
    EXPECT_EQ(back.parameterStream, parts.parameterStream);
    EXPECT_EQ(back.header.Value(2), "v");
    EXPECT_EQ(back.header.Raw(2), "L2: v");
    EXPECT_EQ(back.header.Raw(99), "");
}

TEST(AgencyRecordTest, RecipientSizeThatIsNoPositiveNumberMeansNoBlock) {
    // An empty size, zero, a negative number, letters and a number with trailing letters all mean
    // the record has no recipient block.
    for (const char* size : {"", "0", "-4", "abc", "5x"}) {
        EXPECT_EQ(HeaderLines(HeaderWithRecipients(size)).RecipientBlockSize(), 0) << size;
    }
    EXPECT_EQ(HeaderLines(HeaderWithRecipients("12")).RecipientBlockSize(), 12);
}

// The header promises a 100-byte recipient block but only 5 bytes follow; Parse must throw
// DamagedRecordError whose message states the promised size.
TEST(AgencyRecordTest, RecordShorterThanItsRecipientBlockIsAnError) {
    util::MemoryStream s;
    util::WriteText("cat", s);
    util::WriteText(HeaderWithRecipients("100"), s);
    s.write("short");
    try {
        AgencyRecord::Parse(s.take());
        FAIL() << "no error";
    } catch (const DamagedRecordError& e) {
        EXPECT_NE(std::string(e.what()).find("100 bytes"), std::string::npos) << e.what();
    }
}

// The common-value rewrite works on a whole serialized record, and the category, header and
// recipient block must come back unchanged around the rewritten parameter stream.
TEST(AgencyRecordTest, CommonValuesRewriteOnlyTheParameterStream) {
    CommonValueTable table{{{"$Name", "Jan", true}}};
    const AgencyRecord parts = Record(
        "cat", HeaderWithRecipients("3"), "\x01\x02\x03",
        test::LabelRecord({.name = "L"}) + test::EditRecord({.name = "E", .commonParameter = "$Name"}));
    const AgencyRecord back = AgencyRecord::Parse(ApplyCommonValuesToRecord(parts.Serialize(), table));
    EXPECT_EQ(back.categoryText, "cat");
    EXPECT_EQ(back.header, parts.header);
    EXPECT_EQ(back.recipients, "\x01\x02\x03");
    EXPECT_EQ(
        back.parameterStream,
        test::LabelRecord({.name = "L"}) +
            test::EditRecord(
                {.name = "E", .text = "Jan", .shown = "Jan", .sent = "Jan", .commonParameter = "$Name"}));
}

// ---- Submission objects -----------------------------------------------------------------------

TEST(SubmissionTest, BuildsObjectsInStreamOrderWithReportCaptionRules) {
    test::FakeDictionary dictionary;
    // Ten records go in and seven objects come out: the label, the group and the page control
    // build none.
    const std::string bytes =
        test::HiddenRecord("$Name", "hf", "shown", "sent") + test::LabelRecord({.name = "L"}) +
        test::CheckRecord(kTagCheckBox, {.name = "C", .reportCaption = "$Name"}) +
        test::CheckRecord(kTagRadioButton, {.name = "R", .shown = "$Yes", .reportCaption = "$Name"}) +
        test::EditRecord({.name = "Cached",
                          .reportLanguage = "cs",
                          .reportCaption = "$Name",
                          .reportText = "Cached name"}) +
        test::EditRecord(
            {.name = "Stale", .reportLanguage = "en", .reportCaption = "$Name", .reportText = "Name"}) +
        test::MemoRecord({.name = "Plain", .reportCaption = "Plain caption"}) +
        test::GroupRecord({.name = "G"}) + test::FileNameRecord({.name = "F", .reportCaption = "$Name"}) +
        test::PageControlRecord({.name = "P"});
    util::MemoryStream s(bytes);
    SubmissionParameters out;
    BuildSubmissionParameters(s, out, "cs", &dictionary);

    ASSERT_EQ(out.objects.size(), 7u);
    // The hidden parameter's caption "$Name" is translated to the page language "cs", and "Jmeno"
    // is the dictionary's Czech text for it.
    EXPECT_EQ(std::get<THPProperties>(out.objects[0]).FReportCaption, "Jmeno");
    const auto& check = std::get<TParameter>(out.objects[1]);
    EXPECT_EQ(check.FKind, kParamCheckBox);
    EXPECT_TRUE(check.FOnlyWhenChecked);
    EXPECT_EQ(check.FSentValue, "") << "an unchecked check box sends nothing";
    // Unlike the other kinds, the check box keeps its "$Name" report caption untranslated.
    EXPECT_EQ(check.FReportCaption, "$Name");
    const auto& radio = std::get<TParameter>(out.objects[2]);
    EXPECT_EQ(radio.FReportCaption, "Jmeno");
    // The radio button's shown value "$Yes" is translated as well.
    EXPECT_EQ(radio.FShownValue, "ano");
    // The edit's cached report text is used because its report language "cs" equals the page
    // language.
    EXPECT_EQ(std::get<TParameter>(out.objects[3]).FReportCaption, "Cached name");
    // The cached "Name" is for "en", not "cs", so the caption is translated again from "$Name".
    EXPECT_EQ(std::get<TParameter>(out.objects[4]).FReportCaption, "Jmeno");
    // A caption that does not start with "$" is kept as written.
    EXPECT_EQ(std::get<TParameter>(out.objects[5]).FReportCaption, "Plain caption");
    const auto& file = std::get<TParameter>(out.objects[6]);
    EXPECT_EQ(file.FSpecial, "1");
    EXPECT_EQ(file.FKind, kParamFileName);
    // A file-name parameter makes the whole submission multipart.
    EXPECT_TRUE(out.multipart);
}

// An empty stream is not an error, and no dictionary is needed when there is nothing to translate.
TEST(SubmissionTest, EmptyStreamBuildsNothing) {
    util::MemoryStream s;
    SubmissionParameters out;
    BuildSubmissionParameters(s, out, "en", nullptr);
    EXPECT_TRUE(out.objects.empty());
    EXPECT_FALSE(out.multipart);
}

// Cutting the last 3 bytes damages only the second edit: the first one's object is kept when the
// error is thrown.
TEST(SubmissionTest, DamagedStreamKeepsTheObjectsBuiltBefore) {
    const std::string bytes = test::EditRecord({.name = "E"}) + test::EditRecord({.name = "F"});
    util::MemoryStream s(bytes.substr(0, bytes.size() - 3));
    SubmissionParameters out;
    EXPECT_THROW(BuildSubmissionParameters(s, out, "en", nullptr), ParameterStreamError);
    EXPECT_EQ(out.objects.size(), 1u);
}

}  // namespace
}  // namespace hirelark::model
