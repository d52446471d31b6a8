// The completeness check fed from the options model and the language tables: every e-mail option
// reaches the check it belongs to, the preferred way chooses between e-mail and parameter checks, and
// the messages come from the text database in the program language with built-in defaults.
#include "options/ParameterCheckSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <set>

#include "options/Options.h"
#include "params/ParameterStream.h"
#include "params/StreamFixtures.h"
#include "storage/QDB.h"
#include "texts/LanguageTexts.h"

namespace hirelark::model {
namespace {

Options GoodOptions() {
    Options o;
    o.cvFile = "/home/jan/cv.pdf";
    o.message = "Dear Sirs";
    o.submitName = "Jan Novak";
    o.email = "jan@example.org";
    o.smtpServer = "smtp.example.org:587";
    o.userName = "jan";
    o.password = "secret";
    return o;
}

// A header whose lines 9, 13 and 16 have values: the agency can be reached by e-mail.
const std::string kMailHeader = [] {
    std::string text;
    for (int i = 0; i <= 16; ++i) {
        text += i == 9    ? "E-mail : jobs@agency.example"
                : i == 13 ? "Department : HR"
                : i == 16 ? "Section : IT"
                          : "";
        text += "\r\n";
    }
    return text;
}();

class CheckFromOptionsTest : public ::testing::Test {
protected:
    CheckResult Check(const Options& options, const std::string& header = {}) {
        return CheckParameters(page, header, CheckOptionsFromOptions(options),
                               CheckMessagesFromTexts(texts, "en"), true,
                               [](const std::string& path) { return path == "/home/jan/cv.pdf"; });
    }
    void ReadRequiredEmptyEdit() {
        page.FProgramLanguage = page.FReportLanguage = "en";
        page.translator = &dictionary;
        util::MemoryStream s(test::EditRecord({.name = "E", .required = true}));
        ReadParameterStream(page, s, true);
    }

    TParameterPageModel page;
    test::FakeDictionary dictionary;
    LanguageTexts texts;  // no text database: built-in defaults
};

TEST_F(CheckFromOptionsTest, EachMailOptionReachesItsCheck) {
    struct Case {
        const char* what;
        std::function<void(Options&)> spoil;
        CheckMessageId expected;
    };
    const Case cases[] = {
        {"cv file", [](Options& o) { o.cvFile = "/home/jan/missing.pdf"; }, CheckMessageId::NoCvFile},
        {"message", [](Options& o) { o.message.clear(); }, CheckMessageId::NoMessage},
        {"sender name", [](Options& o) { o.submitName.clear(); }, CheckMessageId::NoSenderName},
        {"sender address", [](Options& o) { o.email = "jan.example.org"; }, CheckMessageId::BadSenderAddress},
        {"mail server", [](Options& o) { o.smtpServer.clear(); }, CheckMessageId::NoSmtpHost},
        {"user name", [](Options& o) { o.userName.clear(); }, CheckMessageId::NoSmtpUser},
        {"password", [](Options& o) { o.password.clear(); }, CheckMessageId::NoSmtpPassword},
    };
    EXPECT_TRUE(Check(GoodOptions()).ok);
    for (const Case& c : cases) {
        Options o = GoodOptions();
        c.spoil(o);
        const CheckResult r = Check(o);  // no parameter controls: the e-mail checks apply
        EXPECT_FALSE(r.ok) << c.what;
        ASSERT_EQ(r.findings.size(), 1u) << c.what;
        EXPECT_EQ(r.findings[0].id, c.expected) << c.what;
    }
}

TEST_F(CheckFromOptionsTest, PreferredWayChoosesBetweenMailAndParameterChecks) {
    ReadRequiredEmptyEdit();
    Options o = GoodOptions();
    o.preferredWay = SubmitWay::Email;
    EXPECT_TRUE(Check(o, kMailHeader).ok) << "e-mail preferred and offered: the empty edit is not checked";
    o.preferredWay = SubmitWay::WebForm;
    const CheckResult r = Check(o, kMailHeader);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].id, CheckMessageId::ParameterMessage);
}

TEST(CheckMessagesFromTextsTest, StoredTextsOfTheProgramLanguageWinAndEveryMessageIsItsOwn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("texts.db")).toStdString();
    {
        storage::TQDB db;
        db.SetFileName(path);
        db.WriteAttributeString(std::string(text_ids::kCheckParametersNoSmtpHost) + "cs",
                                "Vypl\xF2te server odchoz\xED po\x9Aty");
        db.SetFileName("");
    }
    LanguageTexts texts;
    texts.Open(path);

    const CheckMessages cs = CheckMessagesFromTexts(texts, "cs");
    EXPECT_EQ(cs.FMsgNoSmtpHost, "Vypl\xF2te server odchoz\xED po\x9Aty");
    EXPECT_EQ(cs.FMsgNoSmtpUser, "Fill in the user name for the mail server in the options")
        << "a text the database lacks takes its built-in default";
    EXPECT_EQ(CheckMessagesFromTexts(texts, "en").FMsgNoSmtpHost,
              "Fill in the outgoing mail server in the options");

    const CheckMessages en = CheckMessagesFromTexts(texts, "en");
    // CheckParameters ends every message with a full stop of its own; a text ending in one shows "..".
    // The file and too-short messages stand alone as well: ": ." or " ." would show.
    for (const std::string* m : {&en.FMsgNoCvFile, &en.FMsgNoMessage, &en.FMsgNoSenderName,
                                 &en.FMsgBadSenderAddress, &en.FMsgNoSmtpHost, &en.FMsgNoSmtpUser,
                                 &en.FMsgNoSmtpPassword, &en.FMsgFileNotFound, &en.FMsgTooShortEnd}) {
        EXPECT_EQ(std::string_view(".: ").find(m->back()), std::string_view::npos) << *m;
    }
    const std::set<std::string> distinct{en.FMsgNoCvFile,         en.FMsgNoMessage,    en.FMsgNoSenderName,
                                         en.FMsgBadSenderAddress, en.FMsgNoSmtpHost,   en.FMsgNoSmtpUser,
                                         en.FMsgNoSmtpPassword,   en.FMsgFileNotFound, en.FMsgTooShortStart,
                                         en.FMsgTooShortEnd};
    EXPECT_EQ(distinct.size(), 10u) << "two messages were taken from the same text";
    EXPECT_EQ(distinct.count(""), 0u);
}

}  // namespace
}  // namespace hirelark::model
