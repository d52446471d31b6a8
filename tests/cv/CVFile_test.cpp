// CV files: every field through a file and back, protected and open; the file's bytes as the format
// fixes them; what a save keeps; passwords; damaged and missing files.
#include "cv/CVFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "agencydb/TempFolder.h"
#include "cv/CVTestData.h"
#include "storage/QDB.h"

namespace hirelark::cv {
namespace {

using model::testing::TempFolder;
using storage::TQDB;

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content with exactly these bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A prompt that always gives this password and says it was answered. When asked is given, it is
// incremented on each call, so a test can count how often the password was asked for.
PasswordPrompt Answer(const std::string& password, int* asked = nullptr) {
    return [password, asked](std::string& out) {
        if (asked != nullptr)
            ++*asked;
        out = password;
        return true;
    };
}

// Permission bits only, with the file type masked off. If stat fails, the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// ---- Every field, protected and open -----------------------------------------------------------

struct FieldCase {
    int field;
    std::string password;
};

class CVFieldRoundTrip : public ::testing::TestWithParam<FieldCase> {};

// Each field in turn gets a value of interest for its kind, is written, and is read back both
// through ReadCVFile and directly through TQDB.
TEST_P(CVFieldRoundTrip, FieldSurvivesFileUnderItsOwnKey) {
    const auto& [index, password] = GetParam();
    const CVField& field = kCVFields[index];
    TempFolder folder;
    const std::string path = folder.file("cv.mcv");

    CVData data = testing::DistinctCV();
    data.at(index) = testing::InterestingValue(field.kind);
    WriteCVFile(path, data, password);

    int asked = 0;
    // Answer counts each call, so the test can check that the prompt ran once for a protected file
    // and never for an open one.
    EXPECT_EQ(ReadCVFile(path, Answer(password, &asked)), data);
    EXPECT_EQ(asked, password.empty() ? 0 : 1) << "the password is asked once, and only for a protected file";

    // The value is the field's string attribute: its bytes and one NUL under the field's own key.
    TQDB raw;
    // The raw reader needs the same password to open a protected file; read-only keeps it from
    // writing the file.
    raw.Password = password;
    raw.SetReadOnly(true);
    raw.SetFileName(path);
    ASSERT_TRUE(raw.FindAttribute(std::string(field.key)));
    // The attribute's bytes are the value followed by one NUL.
    EXPECT_EQ(raw.ReadAttributeBytes(), data.at(index) + std::string(1, '\0'));
    // The file holds attributes only and no records.
    EXPECT_EQ(raw.RecordCount(), 0);
    std::vector<std::string> keys;
    // The file has one key for each field and no other keys.
    EXPECT_EQ(raw.ListAttributeKeys(keys, ""), kCVFieldCount);
}

// Every field is tried twice, once open and once protected, so there are 2 × kCVFieldCount cases.
std::vector<FieldCase> AllFieldsBothWays() {
    std::vector<FieldCase> cases;
    for (const std::string password : {"", "Heslo-ž1"}) {
        for (int i = 0; i < kCVFieldCount; ++i)
            cases.push_back({i, password});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFields, CVFieldRoundTrip, ::testing::ValuesIn(AllFieldsBothWays()),
                         [](const ::testing::TestParamInfo<FieldCase>& info) {
                             // Case names such as a field's control name followed by _Open or
                             // _Protected.
                             return std::string(kCVFields[info.param.field].control) +
                                    (info.param.password.empty() ? "_Open" : "_Protected");
                         });

// The table's control names are unique and each is found at its own index. The lookup goes by the
// names exactly as the table has them, irregular ones included.
TEST(CVFields, TableAddressesEveryFieldByControlName) {
    std::set<std::string_view> controls, labels;
    for (int i = 0; i < kCVFieldCount; ++i) {
        EXPECT_EQ(FindCVField(kCVFields[i].control), i);
        controls.insert(kCVFields[i].control);
        labels.insert(kCVFields[i].label);
    }
    EXPECT_EQ(controls.size(), size_t{kCVFieldCount});
    EXPECT_EQ(labels.size(), size_t{kCVFieldCount});
    EXPECT_EQ(FindCVField("EmployerBusiness2"), -1) << "employer 2's business control is EmployerBusiness";
    EXPECT_EQ(FindCVField("EmployerBusiness"), EmployerFieldIndex(2, EmployerField::Business));
    EXPECT_EQ(FindCVField("EMployerBusiness6"), EmployerFieldIndex(6, EmployerField::Business));
    EXPECT_EQ(FindCVField("JobDescription6"), kCVFieldCount - 1);

    // CVData can be reached by control name or by index; a name or an index outside the table
    // throws std::out_of_range.
    CVData data;
    data.at("Salary3") = "x";
    EXPECT_EQ(data.employer(3, EmployerField::Salary), "x");
    EXPECT_THROW(data.at("Salary7"), std::out_of_range);
    EXPECT_THROW(data.at(kCVFieldCount), std::out_of_range);
}

TEST(CVFile, EmptyCVRoundTripsAndStoresEveryField) {
    TempFolder folder;
    const std::string path = folder.file("empty.mcv");
    // Even an empty CV writes a key for every field.
    WriteCVFile(path, CVData{}, "");
    const CVData back = ReadCVFile(path, {});
    EXPECT_TRUE(back.empty());
    TQDB raw;
    raw.SetReadOnly(true);
    raw.SetFileName(path);
    for (const CVField& field : kCVFields)
        EXPECT_TRUE(raw.AttributeExists(std::string(field.key))) << field.control;
}

// ---- What saving keeps and what it protects ---------------------------------------------------

TEST(CVFile, SavingOverAFileKeepsAttributesTheCVDoesNotKnow) {
    // Attributes written into the file directly, which the CV does not know, must survive a later
    // save of the CV under the same password.
    TempFolder folder;
    const std::string path = folder.file("cv.mcv");
    WriteCVFile(path, testing::DistinctCV(), "pw");
    {
        TQDB db;
        db.Password = "pw";
        db.SetFileName(path);
        db.WriteAttributeString("PhotoFile", "me.jpg");
        const char flag = 1;
        db.AddAttribute("SomeFlag", &flag, 1);
        // The raw writes in this file all end with SetFileName("") before their TQDB object goes
        // out of scope.
        db.SetFileName("");
    }
    CVData changed = testing::DistinctCV();
    changed.at("Name1") = "Someone Else";
    WriteCVFile(path, changed, "pw");

    EXPECT_EQ(ReadCVFile(path, Answer("pw")), changed);
    TQDB raw;
    raw.Password = "pw";
    raw.SetReadOnly(true);
    raw.SetFileName(path);
    EXPECT_EQ(raw.ReadAttributeString("PhotoFile"), "me.jpg");
    EXPECT_TRUE(raw.ReadAttributeFlag("SomeFlag"));
}

TEST(CVFile, SavingUnderAnotherNameWithAnotherPasswordLeavesTheFirstFileItsOwn) {
    TempFolder folder;
    const std::string first = folder.file("first.mcv");
    const std::string second = folder.file("second.mcv");
    CVData data = testing::DistinctCV();
    WriteCVFile(first, data, "first-pw");
    const std::string firstBytes = ReadBytes(first);

    const CVData opened = ReadCVFile(first, Answer("first-pw"));
    WriteCVFile(second, opened, "second-pw");

    // Reading a protected file must not change its bytes, and saving its data elsewhere must not
    // either.
    EXPECT_EQ(ReadBytes(first), firstBytes) << "opening a CV file never writes it";
    EXPECT_EQ(ReadCVFile(first, Answer("first-pw")), data);
    EXPECT_EQ(ReadCVFile(second, Answer("second-pw")), data);
    // Each file opens only with its own password; a wrong one throws.
    EXPECT_THROW(ReadCVFile(first, Answer("second-pw")), CVFileError);
    EXPECT_THROW(ReadCVFile(second, Answer("first-pw")), CVFileError);
}

// Saving over a protected file with a wrong password, an empty one or one differing only in case
// must be refused and leave the file's bytes exactly as they were.
TEST(CVFile, SavingOverAProtectedFileNeedsItsPasswordAndOtherwiseChangesNothing) {
    TempFolder folder;
    const std::string path = folder.file("cv.mcv");
    WriteCVFile(path, testing::DistinctCV(), "right");
    const std::string before = ReadBytes(path);

    for (const std::string wrong : {"", "wrong", "RIGHT"}) {
        try {
            WriteCVFile(path, CVData{}, wrong);
            ADD_FAILURE() << "saved over a protected file with '" << wrong << "'";
        } catch (const CVFileError& e) {
            EXPECT_EQ(e.kind(), CVFileError::Kind::WrongPassword);
            EXPECT_NE(std::string(e.what()).find("The password you have provided is invalid"), std::string::npos);
        }
        EXPECT_EQ(ReadBytes(path), before);
    }
}

TEST(CVFile, FilesAreReadableByTheirOwnerOnly) {
    TempFolder folder;
    // With a umask of 022 a new file would normally get 0644; the CV writer must still give 0600.
    const mode_t oldMask = ::umask(022);
    const std::string fresh = folder.file("fresh.mcv");
    WriteCVFile(fresh, testing::DistinctCV(), "");
    EXPECT_EQ(ModeOf(fresh), 0600u);

    const std::string shared = folder.file("shared.mcv");
    WriteBytes(shared, ReadBytes(fresh));
    ::chmod(shared.c_str(), 0644);
    WriteCVFile(shared, testing::DistinctCV(), "");
    EXPECT_EQ(ModeOf(shared), 0600u) << "saving over a CV file makes it private";
    ::umask(oldMask);

    // The rebuild leaves nothing of its own in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(CVFile, NamesWithoutExtensionGetMcvToSaveAndAreRefusedToOpen) {
    // .mcv is added only to a name without an extension; a dot in a folder's name does not count
    // as one.
    EXPECT_EQ(WithCVExtension("/home/u/cv"), "/home/u/cv.mcv");
    EXPECT_EQ(WithCVExtension("/home/u/cv.mcv"), "/home/u/cv.mcv");
    EXPECT_EQ(WithCVExtension("/home/u.d/cv"), "/home/u.d/cv.mcv");
    TempFolder folder;
    try {
        // Writing refuses a name without an extension instead of adding one, so callers must pass
        // it through WithCVExtension first.
        WriteCVFile(folder.file("cv"), CVData{}, "");
        ADD_FAILURE();
    } catch (const CVFileError& e) {
        EXPECT_EQ(e.kind(), CVFileError::Kind::NoExtension);
    }
    // The refused write must leave no QDB file of its own behind.
    EXPECT_FALSE(std::filesystem::exists(folder.file("cv.QDB")));
}

// ---- Opening: passwords, missing files and fields, damage --------------------------------------

TEST(CVFile, WrongOrWithheldPasswordNamesTheFileAndLoadsNothing) {
    TempFolder folder;
    const std::string path = folder.file("cv.mcv");
    WriteCVFile(path, testing::DistinctCV(), "secret");

    struct Case {
        const char* name;
        PasswordPrompt prompt;
        CVFileError::Kind kind;
    };
    // No prompt at all counts as a wrong password; a prompt that returns false counts as refused.
    const Case cases[] = {
        {"wrong", Answer("Secret"), CVFileError::Kind::WrongPassword},
        {"empty answer", Answer(""), CVFileError::Kind::WrongPassword},
        {"no prompt", PasswordPrompt{}, CVFileError::Kind::WrongPassword},
        {"cancelled", [](std::string&) { return false; }, CVFileError::Kind::PasswordRefused},
    };
    for (const Case& c : cases) {
        try {
            ReadCVFile(path, c.prompt);
            ADD_FAILURE() << c.name;
        } catch (const CVFileError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            // Every kind of error names the file, both in file() and in the message.
            EXPECT_EQ(e.file(), path);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST(CVFile, OpeningAMissingFileFailsAndCreatesNothing) {
    TempFolder folder;
    const std::string path = folder.file("nothing.mcv");
    try {
        // Opening must not create the missing file, and a folder is refused as well.
        ReadCVFile(path, {});
        ADD_FAILURE();
    } catch (const CVFileError& e) {
        EXPECT_EQ(e.kind(), CVFileError::Kind::NotFound);
        EXPECT_NE(std::string(e.what()).find("nothing.mcv"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(ReadCVFile(folder.path() + "/.", {}), CVFileError) << "a folder is not a CV file";
}

TEST(CVFile, AMissingFieldNamesFileAndField) {
    TempFolder folder;
    // The first field, field 9, employer 4's salary and the last field are each left out of a file
    // built directly, without a password.
    for (const int missing : {0, 9, EmployerFieldIndex(4, EmployerField::Salary), kCVFieldCount - 1}) {
        const std::string path = folder.file("partial" + std::to_string(missing) + ".mcv");
        {
            TQDB db;
            db.SetFileName(path);
            for (int i = 0; i < kCVFieldCount; ++i) {
                if (i != missing)
                    db.WriteAttributeString(std::string(kCVFields[i].key), "v");
            }
            db.SetFileName("");
        }
        try {
            ReadCVFile(path, {});
            ADD_FAILURE() << missing;
        } catch (const CVFileError& e) {
            EXPECT_EQ(e.kind(), CVFileError::Kind::MissingField);
            // The error names the missing field by its control name.
            EXPECT_EQ(e.field(), kCVFields[missing].control);
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_NE(what.find(std::string(kCVFields[missing].control)), std::string::npos) << what;
        }
    }
}

class CVFileDamage : public ::testing::TestWithParam<std::string> {};

// Every truncation of a CV file and flips of its structural bytes (signatures, section lengths,
// password check, index counts) give a CVFileError, never a crash or a half-filled CV.
TEST_P(CVFileDamage, DamageIsReportedNamingTheFile) {
    // The empty password gives an open file, "pw" a protected one.
    const std::string password = GetParam();
    TempFolder folder;
    const std::string good = folder.file("good.mcv");
    WriteCVFile(good, testing::DistinctCV(), password);
    const std::string bytes = ReadBytes(good);
    const std::string damaged = folder.file("damaged.mcv");

    // The damaged bytes go into a separate file each time, so the good file stays intact and every
    // error must name the damaged one.
    auto expectError = [&](const std::string& content, const std::string& what) {
        WriteBytes(damaged, content);
        try {
            ReadCVFile(damaged, Answer(password));
            ADD_FAILURE() << what << " was read as a CV";
        } catch (const CVFileError& e) {
            EXPECT_EQ(e.file(), damaged) << what;
        }
    };
    // Every length from 0 to 64 is tried, then steps of 97 (161, 258 and on) below the full size;
    // the file cut by one byte is added after the loop.
    for (size_t length = 0; length < bytes.size(); length += (length < 64 ? 1 : 97))
        expectError(bytes.substr(0, length), "cut at " + std::to_string(length));
    expectError(bytes.substr(0, bytes.size() - 1), "cut by one byte");

    // The data length is at byte 4 of an open file and at byte 28 of a protected one. Before it, a
    // protected file's bytes 4 to 27 are sampled at 4, 9, 14, 19 and 24.
    const size_t dataLengthAt = password.empty() ? 4 : 28;
    std::vector<size_t> structural = {0, 1, 3, dataLengthAt, dataLengthAt + 3};
    if (!password.empty()) {
        for (size_t i = 4; i < 28; i += 5)
            structural.push_back(i);
    }
    // The last "QIX" marker with its NUL is found, and bytes at it and 2, 4 and 7 past it are
    // flipped.
    const size_t qix = bytes.rfind(std::string("QIX\0", 4));
    ASSERT_NE(qix, std::string::npos);
    for (size_t at : {qix, qix + 2, qix + 4, qix + 7})
        structural.push_back(at);
    for (size_t at : structural) {
        std::string flipped = bytes;
        // XOR with 0x40 changes one bit, so the flipped byte always differs from the original.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
        expectError(flipped, "flip at " + std::to_string(at));
    }
}

// The same damage is tried on an open file and on a protected one.
INSTANTIATE_TEST_SUITE_P(OpenAndProtected, CVFileDamage, ::testing::Values("", "pw"),
                         [](const auto& info) { return info.param.empty() ? "Open" : "Protected"; });

}  // namespace
}  // namespace hirelark::cv
