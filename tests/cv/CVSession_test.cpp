// The CV the wizard edits: when it counts as modified, and that failed opens and imports change
// nothing.
#include "cv/CVSession.h"

#include <gtest/gtest.h>

#include "agencydb/TempFolder.h"
#include "cv/CVTestData.h"

namespace hirelark::cv {
namespace {

// Builds a prompt that ignores what it is asked, writes the given password into its output and
// returns true. The lambda captures the password by value, so it stays valid after Answer returns.
PasswordPrompt Answer(std::string password) {
    return [password](std::string& out) {
        out = password;
        return true;
    };
}

TEST(CVSession, EditsMarkModifiedUntilSavedOrOpened) {
    model::testing::TempFolder folder;
    CVSession session;
    EXPECT_FALSE(session.Modified());
    // A new session's field 0 is already empty, so setting it to "" changes no value and must
    // leave the session unmodified.
    session.SetField(0, "");
    EXPECT_FALSE(session.Modified()) << "setting the value it has is no edit";
    session.SetField(0, "Jan");
    EXPECT_TRUE(session.Modified());

    // Save is given a name without an extension and returns the path with ".mcv" added. That
    // returned path, not the argument, becomes FileName.
    EXPECT_EQ(session.Save(folder.file("a"), "pw"), folder.file("a.mcv"));
    EXPECT_FALSE(session.Modified());
    EXPECT_EQ(session.FileName(), folder.file("a.mcv"));

    session.SetField(FindCVField("Hobby"), "x\r\ny");
    EXPECT_TRUE(session.Modified());
    // Reopening the saved file drops the unsaved Hobby edit. Hobby reads back as "" because it was
    // empty when "a.mcv" was written.
    session.Open(folder.file("a.mcv"), Answer("pw"));
    EXPECT_FALSE(session.Modified());
    EXPECT_EQ(session.Data().at("Name1"), "Jan");
    EXPECT_EQ(session.Data().at("Hobby"), "");
}

TEST(CVSession, FailedOpenAndImportChangeNothing) {
    model::testing::TempFolder folder;
    WriteCVFile(folder.file("locked.mcv"), testing::DistinctCV(), "right");
    CVSession session;
    // One edit makes the session modified with a known content, so each failed call below can be
    // checked against this snapshot.
    session.SetField(1, "mine");
    const CVData before = session.Data();

    // The four failures are a wrong password, a missing file, an import with a character the CV
    // cannot hold, and a save over a file protected by another password. None may touch the data,
    // the modified flag or the still-empty file name.
    EXPECT_THROW(session.Open(folder.file("locked.mcv"), Answer("wrong")), CVFileError);
    EXPECT_THROW(session.Open(folder.file("none.mcv"), Answer("")), CVFileError);
    EXPECT_THROW(session.Import(R"({"basics": {"name": "王"}})", "in.json"), ResumeError);
    EXPECT_THROW(session.Save(folder.file("locked.mcv"), "wrong"), CVFileError);
    EXPECT_EQ(session.Data(), before);
    EXPECT_TRUE(session.Modified());
    EXPECT_EQ(session.FileName(), "");

    // A good import succeeds only after the failed one, which shows the failure left nothing
    // half-applied.
    session.Import(R"({"basics": {"name": "Jan"}})", "in.json");
    EXPECT_EQ(session.Data().at("Name1"), "Jan");
    EXPECT_EQ(session.Data().at("Address"), "") << "an import replaces the whole CV";
    EXPECT_TRUE(session.Modified()) << "an imported CV is in no file yet";
}

}  // namespace
}  // namespace hirelark::cv
