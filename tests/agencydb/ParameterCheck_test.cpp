// The completeness check: which checks apply, their order, and the findings with their messages.
#include <gtest/gtest.h>

#include <set>

#include "agencydb/ParameterCheck.h"
#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"

namespace hirelark::model {
namespace {

using test::Rec;

// Each message is distinct so that a finding's text shows which message it was built from;
// findings then add a final full stop.
CheckMessages Messages() {
    CheckMessages m;
    m.FMsgNoCvFile = "No CV file";
    m.FMsgNoMessage = "No message";
    m.FMsgNoSenderName = "No sender name";
    m.FMsgBadSenderAddress = "Bad sender address";
    m.FMsgNoSmtpHost = "No SMTP host";
    m.FMsgNoSmtpUser = "No SMTP user";
    m.FMsgNoSmtpPassword = "No SMTP password";
    m.FMsgFileNotFound = "File not found";
    m.FMsgTooShortStart = "The value must have at least";
    m.FMsgTooShortEnd = "characters";
    return m;
}

// Options for which every mail check passes: the CV file is one of the files the fixture reports
// as existing, and the last value, 0, is the preferred way.
CheckOptions GoodOptions() {
    return {"/cv.pdf", "Hello", "Jan", "jan@example.org", "smtp.example.org", "jan", "secret", 0};
}

// Header lines as "label: value"; `lines` maps line numbers to texts.
std::string Header(std::map<int, std::string> lines) {
    std::string text;
    const int last = lines.empty() ? 0 : lines.rbegin()->first;
    for (int i = 0; i <= last; ++i) {
        text += (lines.count(i) ? lines[i] : "") + "\r\n";
    }
    return text;
}

const std::string kMailHeader = Header({{9, "To: a@b.c"}, {13, "Name: Agency"}, {16, "Via: mail"}});

class CheckTest : public ::testing::Test {
protected:
    // The languages and the translator are set before the stream is read, since reading uses them.
    void read(const std::string& bytes) {
        page.FProgramLanguage = "en";
        page.FReportLanguage = "en";
        page.translator = &dictionary;
        util::MemoryStream s(bytes);
        ReadParameterStream(page, s, true);
    }
    // Whether a file exists is answered from `files`, so the checks never touch the file system.
    CheckResult check(const std::string& header, const CheckOptions& options, bool show = true) {
        return CheckParameters(page, header, options, Messages(), show,
                               [this](const std::string& path) { return files.count(path) > 0; });
    }
    std::vector<CheckMessageId> ids(const CheckResult& r) {
        std::vector<CheckMessageId> out;
        for (const auto& f : r.findings) {
            out.push_back(f.id);
        }
        return out;
    }

    TParameterPageModel page;
    test::FakeDictionary dictionary;
    // The only paths the checks see as existing; one holds a blank so quoting can be tested.
    std::set<std::string> files{"/cv.pdf", "/tmp/a b.pdf"};
};

// A required edit whose value is still its empty-value prompt counts as empty; the finding carries
// the record's own message and the index of its entry.
TEST_F(CheckTest, RequiredEditEqualToItsPromptFailsWithItsMessage) {
    read(test::EditRecord({.name = "E",
                           .text = "Your name",
                           .shown = "Your name",
                           .emptyValue = "Your name",
                           .required = true}));
    const CheckResult r = check("", GoodOptions());
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].id, CheckMessageId::ParameterMessage);
    EXPECT_EQ(r.findings[0].text, "E message.");
    EXPECT_EQ(r.findings[0].entryIndex, 0);
}

TEST_F(CheckTest, OptionalEditEqualToItsPromptPasses) {
    read(test::EditRecord(
        {.name = "E", .text = "Your name", .shown = "Your name", .emptyValue = "Your name"}));
    EXPECT_TRUE(check("", GoodOptions()).ok);
}

// The edit has no cached program-language text, so its message is translated from "$Missing".
TEST_F(CheckTest, MessageIsTranslatedWhenTheCacheIsOfAnotherLanguage) {
    read(test::EditRecord(
        {.name = "E", .programText = test::kEmpty, .missingMessage = "$Missing", .required = true}));
    const CheckResult r = check("", GoodOptions());
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].text, "Name is missing.");
}

TEST_F(CheckTest, TooShortValueGetsTheBuiltMessage) {
    // "abc" has 3 bytes against a minimum of 5.
    read(test::EditRecord({.name = "E", .text = "abc", .shown = "abc", .required = true, .minLength = 5}));
    const CheckResult r = check("", GoodOptions());
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].id, CheckMessageId::TooShort);
    EXPECT_EQ(r.findings[0].text, "The value must have at least 5 characters.");
}

// The boundary of the minimum length: a value exactly as long as the minimum passes, one byte
// shorter is too short, and a minimum of 0 or 1 accepts any non-empty value.
TEST_F(CheckTest, AValueExactlyAsLongAsTheMinimumPasses) {
    struct Case {
        std::string value;
        int32_t minLength;
        bool ok;
    };
    const Case cases[] = {
        {"abcde", 5, true}, {"abcd", 5, false}, {"abcdef", 5, true},
        {"a", 1, true},     {"a", 0, true},     {"a", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " against " + std::to_string(c.minLength));
        // The page is cleared so that each case reads one edit and not the edits of the cases
        // before.
        page.Clear();
        read(test::EditRecord(
            {.name = "E", .text = c.value, .shown = c.value, .required = true, .minLength = c.minLength}));
        const CheckResult r = check("", GoodOptions());
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_TRUE(r.findings.empty());
        } else {
            ASSERT_EQ(r.findings.size(), 1u);
            EXPECT_EQ(r.findings[0].id, CheckMessageId::TooShort);
            EXPECT_EQ(r.findings[0].text,
                      "The value must have at least " + std::to_string(c.minLength) + " characters.");
        }
    }
}

// A blank is put between the number and each text only where that text lacks one at that side, so
// two empty texts around 3 give " 3 ".
TEST(TooShortMessageTest, AddsBlanksOnlyWhereMissing) {
    CheckMessages m;
    m.FMsgTooShortStart = "at least ";
    m.FMsgTooShortEnd = " chars";
    EXPECT_EQ(TooShortMessage(m, 12), "at least 12 chars");
    m.FMsgTooShortStart = "";
    m.FMsgTooShortEnd = "";
    EXPECT_EQ(TooShortMessage(m, 3), " 3 ");
}

// A path in double quotes is checked without them; a missing file gives FileNotFound, and an empty
// required value fails with a finding not checked here.
TEST_F(CheckTest, RequiredFileMustExistQuotedOrNot) {
    struct Case {
        std::string value;
        bool ok;
    };
    for (const Case& c : {Case{"\"/tmp/a b.pdf\"", true}, Case{"/tmp/a b.pdf", true},
                          Case{"/tmp/missing.pdf", false}, Case{"", false}}) {
        page.Clear();
        read(test::FileNameRecord({.name = "F", .text = c.value, .shown = c.value, .required = true}));
        const CheckResult r = check("", GoodOptions());
        EXPECT_EQ(r.ok, c.ok) << c.value;
        if (!c.ok && !c.value.empty()) {
            ASSERT_EQ(r.findings.size(), 1u);
            EXPECT_EQ(r.findings[0].id, CheckMessageId::FileNotFound);
            EXPECT_EQ(r.findings[0].text, "File not found.");
        }
    }
}

// With show set, checking stops at the first failing entry; without it, the result still fails but
// lists no parameter findings.
TEST_F(CheckTest, FirstFailureStopsWhenShownAndAllAreCheckedWhenNot) {
    read(test::LabelRecord({.name = "L"}) + test::EditRecord({.name = "A", .required = true}) +
         test::MemoRecord({.name = "B", .required = true}));
    const CheckResult shown = check("", GoodOptions(), true);
    ASSERT_EQ(shown.findings.size(), 1u);
    // The entry index counts the label at 0, so the first failing edit is entry 1.
    EXPECT_EQ(shown.findings[0].entryIndex, 1) << "labels are skipped";
    const CheckResult quiet = check("", GoodOptions(), false);
    EXPECT_FALSE(quiet.ok);
    EXPECT_TRUE(quiet.findings.empty());
}

// The edit lies in a group on the second tab sheet, so the finding names that sheet, and bringing
// the control into view activates page index 1 of the page control.
TEST_F(CheckTest, FindingNamesTheTabSheetsToActivate) {
    read(test::PageControlRecord({.name = "P"}) + test::TabSheetRecord({.name = "T1", .parent = "P"}) +
         test::TabSheetRecord({.name = "T2", .parent = "P"}) +
         test::GroupRecord({.name = "G", .parent = "T2"}) +
         test::EditRecord({.name = "E", .parent = "G", .required = true}));
    const CheckResult r = check("", GoodOptions());
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].tabSheets, (std::vector<std::string>{"T2"}));
    BringControlIntoView(page, *r.findings[0].control);
    EXPECT_EQ(static_cast<TPageControlModel&>(*page.FParameters[0].control).activePage, 1);
}

TEST_F(CheckTest, AgencyWithoutControlsGetsTheMailChecksEvenForAWebForm) {
    // With no controls read and all options empty, the mail checks run and, with show set, only
    // the first failure, the missing CV file, is reported.
    const CheckResult r = check(Header({{0, "Form: http://example.org/form"}}), {});
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(ids(r), (std::vector<CheckMessageId>{CheckMessageId::NoCvFile}));
    EXPECT_EQ(r.findings[0].optionsPage, "TabSheet2");
    EXPECT_EQ(r.findings[0].optionsControl, "FileDialog");
    EXPECT_EQ(r.findings[0].text, "No CV file.");
}

TEST_F(CheckTest, MailChecksStopAtTheFirstFourAndContinueThroughTheLastThree) {
    read(test::EditRecord({.name = "E", .required = true}));  // would fail, but the mail checks apply
    CheckOptions o = GoodOptions();
    o.preferredWay = 1;
    o.message = "";
    // The first four mail checks (CV file, message, sender name, sender address) stop at the first
    // one that fails.
    EXPECT_EQ(ids(check(kMailHeader, o)), (std::vector<CheckMessageId>{CheckMessageId::NoMessage}));
    EXPECT_TRUE(check(Header({{9, "To: a@b.c"}, {13, "N: A"}, {16, "V: m"}, {17, "Text: Hi"}}), o).ok)
        << "the agency's own message text is enough";

    o = GoodOptions();
    o.preferredWay = 1;
    o.senderName = "";
    EXPECT_EQ(ids(check(kMailHeader, o)), (std::vector<CheckMessageId>{CheckMessageId::NoSenderName}));

    o = GoodOptions();
    o.preferredWay = 1;
    // An address without "@" is refused, and the finding names the options page, the network page
    // and the control to show.
    o.senderAddress = "jan.example.org";
    const CheckResult bad = check(kMailHeader, o);
    EXPECT_EQ(ids(bad), (std::vector<CheckMessageId>{CheckMessageId::BadSenderAddress}));
    EXPECT_EQ(bad.findings[0].optionsPage, "TabSheet3");
    EXPECT_EQ(bad.findings[0].networkPage, "TabSheet5");
    EXPECT_EQ(bad.findings[0].optionsControl, "Edit1");

    o = GoodOptions();
    o.preferredWay = 1;
    o.smtpHost = o.smtpUser = o.smtpPassword = "";
    // The three SMTP checks are all reported, and they are reported even when show is false.
    const CheckResult three = check(kMailHeader, o, /*show=*/false);
    EXPECT_EQ(ids(three), (std::vector<CheckMessageId>{CheckMessageId::NoSmtpHost, CheckMessageId::NoSmtpUser,
                                                       CheckMessageId::NoSmtpPassword}))
        << "mail findings are given also when show is false";
    EXPECT_FALSE(three.ok);
}

TEST_F(CheckTest, WhichChecksApply) {
    read(test::EditRecord({.name = "E", .required = true}));
    // A CV file that does not exist makes NoCvFile appear whenever the mail checks run, so each
    // case shows which checks applied.
    CheckOptions noCv = GoodOptions();
    noCv.cvFile = "/nowhere.pdf";
    // E-mail possible but web form preferred: parameter checks.
    EXPECT_EQ(ids(check(kMailHeader, noCv)), (std::vector<CheckMessageId>{CheckMessageId::ParameterMessage}));
    // Chosen by mail (raw line 34 "1"): mail checks.
    std::string chosen = Header({{9, "To: a@b.c"}, {13, "N: A"}, {16, "V: m"}, {34, "1"}});
    EXPECT_EQ(ids(check(chosen, noCv)), (std::vector<CheckMessageId>{CheckMessageId::NoCvFile}));
    // Preferred by mail, but e-mail is not possible (line 16 missing): parameter checks.
    noCv.preferredWay = 1;
    EXPECT_EQ(ids(check(Header({{9, "To: a@b.c"}, {13, "N: A"}}), noCv)),
              (std::vector<CheckMessageId>{CheckMessageId::ParameterMessage}));
    // A form sent by mail needs neither the CV file nor a message.
    CheckOptions o = noCv;
    o.message = "";
    EXPECT_TRUE(check(Header({{0, std::string(kFormByMailMark) + " x"}}), o).ok);
}

}  // namespace
}  // namespace hirelark::model
