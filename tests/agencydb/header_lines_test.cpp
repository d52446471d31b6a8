/*
 * Tests HeaderLines, which holds header text as CRLF-separated lines of the form "Label: value".
 * The tests check that the text comes back exactly, that values and labels split correctly, and
 * that setting a line past the end pads the lines in between. They also cover the checked line and
 * the static IsCheckedIn, which must agree with a parsed header. Parsing of the recipient block
 * size and the three-line condition for offering e-mail are covered too.
 */
#include "agencydb/HeaderLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agencydb/AgencyConstants.h"

namespace hirelark::model {
namespace {

TEST(HeaderLines, TextComesBackExactly) {
    // A lone \r or \n is not a line break, and a trailing or doubled CRLF must survive as empty
    // lines.
    for (const char* text : {"", "a", "a\r\n", "a\r\nb", "a\r\n\r\n", "\r\n", "x: 1\r\n\r\nraw\r\n",
                             "lone\rcr and lone\nlf stay inside a line"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HeaderLines(text).Text(), text);
    }
}

TEST(HeaderLines, ValuesLabelsAndLinesBeyondTheEnd) {
    HeaderLines h("URL: http://x/a?b=c:d\r\nMethod: Post\r\nraw line\r\nLabel:\r\nnoblank:v");
    // The label keeps the colon and the one character after it. In "noblank:v" that character is
    // the "v", so the value comes out empty.
    EXPECT_EQ(h.Value(0), "http://x/a?b=c:d");  // only the first colon separates
    EXPECT_EQ(h.Label(0), "URL: ");
    EXPECT_EQ(h.Value(1), "Post");
    EXPECT_EQ(h.Value(2), "raw line");  // no label: the whole line
    EXPECT_EQ(h.Label(2), "");
    EXPECT_EQ(h.Value(3), "");
    EXPECT_EQ(h.Value(4), "");  // the character after the colon is skipped whatever it is
    // Out-of-range indices, including negative ones, give an empty string.
    EXPECT_EQ(h.Raw(40), "");
    EXPECT_EQ(h.Value(-1), "");
}

TEST(HeaderLines, SetValueKeepsTheLabelAndPads) {
    HeaderLines h("Subject: old");
    // The default label is used only when the line has none; "Subject: " is kept.
    h.SetValue(0, "new", "Ignored: ");
    EXPECT_EQ(h.Raw(0), "Subject: new");
    // Writing past the end grows the header to 10 lines, and the filler lines are empty.
    h.SetValue(kLineRecipientAddress, "a@b.c", kLine9Label);
    EXPECT_EQ(h.Count(), 10);
    EXPECT_EQ(h.Raw(kLineRecipientAddress), "E-mail : a@b.c");
    EXPECT_EQ(h.Raw(5), "");
    HeaderLines bare("Label:");
    // "Label:" has nothing after the colon, so a space is inserted before the value.
    bare.SetValue(0, "v");
    EXPECT_EQ(bare.Raw(0), "Label: v");
    EXPECT_EQ(bare.Value(0), "v");
}

TEST(HeaderLines, CheckedLine) {
    HeaderLines h;
    EXPECT_FALSE(h.IsChecked());
    h.SetChecked(true);
    EXPECT_EQ(h.Raw(kLineChecked), kCheckedLine);
    EXPECT_TRUE(h.IsChecked());
    h.SetChecked(false);
    EXPECT_EQ(h.Raw(kLineChecked), kUncheckedLine);
    EXPECT_FALSE(h.IsChecked());
    EXPECT_EQ(h.Count(), kLineChecked + 1);
}

// The marks read line 7 in place: the same answer as parsing the header, whatever its shape.
TEST(HeaderLines, CheckedInPlaceAgreesWithTheParsedHeader) {
    const std::string six = "0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n";
    for (const std::string& text : std::vector<std::string>{
             std::string(), six, six + "Checked: 1", six + "Checked: 1\r\n", six + "Checked: 1\r\nmore",
             six + "Checked: 0", six + "Checked: 10", six + "Checked:1", six + "Checked:  1", six + "1",
             six + "1\r\n", six + "x:y1", six + "a: 1: b", six + "\r\n1", std::string("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\nChecked: 1"),
             six + "Checked: 1\r", six + "Checked: 1\n", std::string("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\r\nChecked: 1"),
             std::string(kLineChecked, '\n') + "1"}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(HeaderLines::IsCheckedIn(text), HeaderLines(text).IsChecked());
    }
    HeaderLines checked;
    checked.SetChecked(true);
    EXPECT_TRUE(HeaderLines::IsCheckedIn(checked.Text()));
    EXPECT_TRUE(HeaderLines::IsCheckedIn(checked.Text() + "\r\nmore"));
    checked.SetChecked(false);
    EXPECT_FALSE(HeaderLines::IsCheckedIn(checked.Text()));
}

TEST(HeaderLines, RecipientBlockSizeIsZeroForAnythingButAPositiveNumber) {
    struct Case {
        const char* line;
        int size;
    } cases[] = {{"", 0},   {"0", 0},   {"12", 12}, {" 12 ", 12},       {"+7", 7},
                 {"-5", 0}, {"12a", 0}, {"abc", 0}, {"99999999999", 0}, {"2147483647", 2147483647},
                 {"1e3", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HeaderLines h;
        h.SetRaw(kLineRecipientBlockSize, c.line);
        EXPECT_EQ(h.RecipientBlockSize(), c.size);
    }
}

TEST(HeaderLines, EmailIsOfferedOnlyWhenAllThreeLinesHoldValues) {
    HeaderLines h;
    h.SetRaw(kLineRecipientAddress, kLine9Empty);
    h.SetRaw(kLineRecipientValue13, kLine13Empty);
    h.SetRaw(kLineRecipientValue16, kLine16Empty);
    // The three lines hold only their empty templates here, then one value, then all three.
    EXPECT_FALSE(h.OffersEmail());
    h.SetValue(kLineRecipientAddress, "jobs@agency.example", kLine9Label);
    EXPECT_FALSE(h.OffersEmail());
    h.SetValue(kLineRecipientValue13, "HR", kLine13Label);
    h.SetValue(kLineRecipientValue16, "Prague", kLine16Label);
    EXPECT_TRUE(h.OffersEmail());
}

}  // namespace
}  // namespace hirelark::model
