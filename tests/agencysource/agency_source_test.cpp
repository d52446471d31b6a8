// Agency sources: build -> dump -> build gives byte-identical files on the demo sources and on
// records the readable form cannot express; the check names record and offset of each fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabaseCheck.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/TempFolder.h"
#include "agencysource/AgencySource.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Holds all records and attributes of one storage file by key; the defaulted == makes two files
// equal only when every key and every byte agree.
struct Contents {
    std::map<std::string, std::string> records;
    std::map<std::string, std::string> attributes;
    bool operator==(const Contents&) const = default;
};

// Reads every record and attribute of one storage file into memory, read-only, so the caller can
// compare whole files byte for byte.
Contents ReadContents(const std::string& path, const std::string& password) {
    storage::TQDB db;
    // SaveOnClose off and read-only mode keep the read from writing the file.
    db.SaveOnClose = false;
    db.SetReadOnly(true);
    db.Password = password;
    // The password is set directly and also given by OnDemandPassword, so it is supplied either
    // way the storage asks for it.
    db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db.SetFileName(path);
    Contents contents;
    for (int i = 0; i < db.RecordCount(); ++i) {
        // Moving to index i first makes ReadRecord and CurrentKey both refer to the record at
        // position i.
        db.GoToIndex(i);
        util::MemoryStream value;
        db.ReadRecord(value);
        contents.records[db.CurrentKey()] = value.bytes();
    }
    std::vector<std::string> keys;
    // Only the attribute keys are listed first; each value is then read by FindAttribute followed
    // by ReadAttributeBytes.
    db.ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        db.FindAttribute(key);
        contents.attributes[key] = db.ReadAttributeBytes();
    }
    return contents;
}

// The database and its three companions, by file name.
std::map<std::string, Contents> ReadDatabase(const std::string& folder, const std::string& stem) {
    // The default settings supply the two passwords: one for the main database and one for its
    // companions.
    const AgencyDatabaseSettings settings;
    std::map<std::string, Contents> files;
    files[stem + ".mfd"] = ReadContents(folder + "/" + stem + ".mfd", settings.databasePassword);
    // The names are the stem plus a suffix; for example, "demo" gives "demo-details.qdb".
    for (const char* suffix : {"-details.qdb", "-dictionary.qdb", "-languages.qdb"}) {
        files[stem + suffix] = ReadContents(folder + "/" + stem + suffix, settings.companionPassword);
    }
    return files;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR LF and every other byte as stored.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QJsonObject DemoSource(const std::string& name) {
    // The demo sources are looked up under the "demo" folder of HIRELARK_SOURCE_DIR.
    const std::string path = std::string(HIRELARK_SOURCE_DIR) + "/demo/" + name;
    // The path is passed as the name for error places, together with two named values.
    return AgencySource::Parse(ReadFile(path), path,
                               {{"HIRELARK_DEMO_PORT", "8765"}, {"HIRELARK_DEMO_DIR", "/tmp/hirelark-demo"}});
}

// Replaces one record of a built file (rebuilding the container on close).
void ReplaceRecord(const std::string& path, const std::string& password, const std::string& key,
                   const std::string& value) {
    // Opens the file writable (no SetReadOnly) and replaces one record's bytes.
    storage::TQDB db;
    db.Password = password;
    db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    db.SetFileName(path);
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on to
    // its later checks.
    ASSERT_TRUE(db.FindRecord(key)) << key;
    util::MemoryStream stream(value);
    db.Edit();
    db.ReplaceRecord(stream);
    // The edit must be posted before SetFileName("") closes the file, or the new bytes are not
    // stored.
    db.Post();
    db.SetFileName("");
}

// Counts the objects anywhere in the JSON tree that hold a "raw", "headerText" or "recipientsRaw"
// member, descending into every object and array; scalars count 0.
int CountRaw(const QJsonValue& value) {
    int count = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        count += object.contains("raw") || object.contains("headerText") || object.contains("recipientsRaw")
                     ? 1
                     : 0;
        for (auto it = object.begin(); it != object.end(); ++it) {
            count += CountRaw(it.value());
        }
    } else if (value.isArray()) {
        for (const auto& element : value.toArray()) {
            count += CountRaw(element);
        }
    }
    return count;
}

// The parameter is the file name of a demo source.
class DemoRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoRoundTrip, BuildDumpBuildGivesTheSameBytes) {
    const std::string name = GetParam();
    // Dropping the 5 characters of ".json" turns "demo-update.json" into the stem "demo-update".
    const std::string stem = name.substr(0, name.size() - 5);
    TempFolder first, second;
    AgencySource::Build(DemoSource(name), first.path(), {});
    const QJsonObject dumped = AgencySource::Dump(first.file(stem + ".mfd"), {});
    // The demo uses only what the readable form expresses: nothing falls back to raw bytes, so the
    // control field lists agree with the program's stream writer.
    EXPECT_EQ(CountRaw(dumped), 0);
    // The demo stores no attribute that only the "attributes" member would carry.
    EXPECT_FALSE(dumped.contains("attributes"));
    EXPECT_GE(dumped.value("agencies").toArray().size(), 40);

    // The second build starts from the text form of the dump, so ToText and Parse are part of the
    // round trip as well.
    AgencySource::Build(AgencySource::Parse(AgencySource::ToText(dumped), "dump"), second.path(), {});
    const auto a = ReadDatabase(first.path(), stem);
    const auto b = ReadDatabase(second.path(), stem);
    for (const auto& [file, contents] : a) {
        // The record counts are compared first, so a missing or extra record shows before the
        // whole-content check.
        EXPECT_EQ(contents.records.size(), b.at(file).records.size()) << file;
        EXPECT_TRUE(contents == b.at(file)) << file << " differs after dump and build";
    }
    // Dumping the second build must give exactly the text of the first dump.
    EXPECT_EQ(AgencySource::ToText(AgencySource::Dump(second.file(stem + ".mfd"), {})),
              AgencySource::ToText(dumped));
}

INSTANTIATE_TEST_SUITE_P(Sources, DemoRoundTrip, ::testing::Values("demo.json", "demo-update.json"));

TEST(DemoSource, UpdateEditionCarriesItsChangeList) {
    TempFolder folder;
    AgencySource::Build(DemoSource("demo-update.json"), folder.path(), {});
    const auto files = ReadDatabase(folder.path(), "demo-update");
    const auto& attributes = files.at("demo-update.mfd").attributes;
    // CS1 must exist once and CS2 not at all.
    ASSERT_EQ(attributes.count("CS1"), 1u);
    // The explicit length of 35 takes the names joined by char 7, and the zero byte is appended on
    // its own, because the const char* constructor would stop at a zero byte.
    EXPECT_EQ(attributes.at("CS1"), std::string("Northwind Recruitment\x07Zlin Shoes HR", 35) + '\0');
    EXPECT_EQ(attributes.count("CS2"), 0u);
}

// A small source whose one agency is then damaged in various ways.
QJsonObject SmallSource() {
    // One dictionary word, one language, one tree, one agency with a group box, an edit and a
    // check box, and one details page: enough for the tests to damage single fields.
    return AgencySource::Parse(R"({
      "fileName": "small.mfd",
      "dictionary": [{"word": "$Name", "translations": [["en", "Name"], ["cs", "Jméno"]]}],
      "languages": [{"code": "en", "names": [["en", "English"]]}],
      "trees": [{"name": "Tree1", "captionSource": "Agencies",
                 "items": [{"text": "All", "children": [{"text": "Acme"}]}]}],
      "agencies": [{"key": "Acme", "header": {"address": "http://127.0.0.1:1/a", "method": "Post"},
        "controls": [
          {"kind": "groupBox", "Name": "Box1", "Parent": "ScrollBox1", "CaptionSource": "$Name"},
          {"kind": "edit", "Name": "Edit1", "Parent": "Box1", "FieldName": "name", "Required": true,
           "MissingMessage": "$Name"},
          {"kind": "checkBox", "Name": "Check1", "Parent": "Box1", "FieldName": "news", "CheckedValue": "yes"}]}],
      "details": [{"key": "Acme", "root": {"pages": [{"name": "P", "caption": "$Name", "kind": "grid",
                                                      "rows": [["$Name", "Acme"]]}]}}]
    })",
                               "small");
}

std::string AgencyRecordBytes(const std::string& folder) {
    // at() throws if the record is missing.
    return ReadContents(folder + "/small.mfd", AgencyDatabaseSettings{}.databasePassword).records.at("Acme");
}

TEST(AgencySourceDump, RecordsTheReadableFormCannotExpressStayByteIdentical) {
    TempFolder built;
    AgencySource::Build(SmallSource(), built.path(), {});
    const std::string record = AgencyRecordBytes(built.path());
    const std::string password = AgencyDatabaseSettings{}.databasePassword;

    // Appended to the record: a copy of the check-box record with a flag stored as 2, an unknown
    // tag with bytes after it; or the record cut inside its last control or inside its first text.
    const size_t checkAt = record.find("CHECK-FIELD") - 4;
    // The copy starts 4 bytes before "CHECK-FIELD", at the tag's length field (the tag is counted
    // as 4+11 below), and runs to the end of the record.
    std::string oddFlag = record.substr(checkAt);
    // ShowHint is the seventh field: tag (4+11), Name (4+6), Parent (4+4), 4 integers.
    const size_t showHint = 4 + 11 + 4 + 6 + 4 + 4 + 16;
    // 4 + 11 + 4 + 6 + 4 + 4 + 16 = 49 is the offset of the ShowHint byte within the copy;
    // "Check1" takes 6 bytes and "Box1" 4.
    oddFlag[showHint] = 2;
    const std::string cases[] = {
        record + oddFlag,                                  // a flag other than 0 and 1
        record + std::string("\x05\0\0\0BOGUS", 9) + "x",  // an unknown tag and what follows it
        record.substr(0, record.size() - 3),               // the last control ends early
        record.substr(0, 6),                               // the category text runs past the end
    };
    // Each damaged record must make part of the dump fall back to a raw form, and a rebuild from
    // that dump must give exactly the damaged bytes.
    for (const auto& damaged : cases) {
        ReplaceRecord(built.file("small.mfd"), password, "Acme", damaged);
        const QJsonObject dumped = AgencySource::Dump(built.file("small.mfd"), {});
        EXPECT_GT(CountRaw(dumped), 0);
        TempFolder rebuilt;
        AgencySource::Build(AgencySource::Parse(AgencySource::ToText(dumped), "dump"), rebuilt.path(), {});
        EXPECT_EQ(AgencyRecordBytes(rebuilt.path()), damaged);
    }
}

TEST(AgencySourceBuild, MistakesNameTheirPlace) {
    TempFolder folder;
    QJsonObject source = SmallSource();
    QJsonArray agencies = source.value("agencies").toArray();
    QJsonObject agency = agencies.at(0).toObject();
    QJsonArray controls = agency.value("controls").toArray();
    QJsonObject edit = controls.at(1).toObject();
    // "Reqired" is a misspelling of a known member; the build must refuse it by name.
    edit.insert("Reqired", true);
    controls.replace(1, edit);
    agency.insert("controls", controls);
    agencies.replace(0, agency);
    source.insert("agencies", agencies);
    try {
        AgencySource::Build(source, folder.path(), {});
        FAIL() << "a misspelt member was accepted";
    } catch (const AgencySourceError& e) {
        // where() gives the JSON path of the object that holds the bad member.
        EXPECT_EQ(e.where(), "agencies[0].controls[1]");
        EXPECT_NE(std::string(e.what()).find("Reqired"), std::string::npos);
    }
    try {
        // The stray word "oops" is on the third line, so the error place must start with
        // "bad.json:3:".
        AgencySource::Parse("{\n  \"fileName\": \"x.mfd\",\n  oops\n}", "bad.json");
        FAIL() << "broken JSON was accepted";
    } catch (const AgencySourceError& e) {
        // rfind(prefix, 0) == 0 tests that where() starts with the prefix.
        EXPECT_EQ(e.where().rfind("bad.json:3:", 0), 0u) << e.where();
    }
    EXPECT_FALSE(fs::exists(folder.file("small.mfd")));  // nothing half-built under the final name
}

// A details page may embed a file only from inside the source's own folder: building someone
// else's source must not copy the builder's files into the database.
TEST(AgencySourceBuild, EmbedsOnlyFilesInsideTheSourcesFolder) {
    TempFolder folder;
    const std::string source = folder.file("source");
    // The source folder holds one real page; the builder's own file lies outside it, and a
    // symbolic link inside points to it.
    fs::create_directories(source + "/pages");
    std::ofstream(source + "/pages/about.txt") << "About Acme";
    std::ofstream(folder.file("secret.txt")) << "the builder's own file";
    fs::create_symlink(folder.file("secret.txt"), source + "/link.txt");
    struct Case {
        std::string file;
        bool embeds;
    };
    // The refused cases reach outside the source folder through "..", an absolute path or a
    // symbolic link, or they name a folder or nothing at all.
    const Case cases[] = {
        {"pages/about.txt", true}, {"pages/../pages/about.txt", true},
        {"../secret.txt", false},  {folder.file("secret.txt"), false},
        {"link.txt", false},       {"pages/../../secret.txt", false},
        {"pages", false},          {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QJsonObject root = SmallSource();
        QJsonArray details = root.value("details").toArray();
        QJsonObject page{{"name", "About"},
                         {"caption", "$Name"},
                         {"kind", "richText"},
                         {"file", QString::fromStdString(c.file)}};
        QJsonObject record = details.at(0).toObject();
        record.insert("root", QJsonObject{{"pages", QJsonArray{page}}});
        details.replace(0, record);
        root.insert("details", details);
        const std::string out = folder.file("out");
        // A fresh output folder for each case keeps one case's files from being seen by the next.
        fs::remove_all(out);
        fs::create_directory(out);
        AgencySourceBuildOptions options;
        // sourceFolder is the folder that relative file names are resolved against and must stay
        // inside.
        options.sourceFolder = source;
        try {
            AgencySource::Build(root, out, options);
            EXPECT_TRUE(c.embeds) << "built";
        } catch (const AgencySourceError& e) {
            EXPECT_FALSE(c.embeds) << e.what();
            EXPECT_EQ(e.where(), "details[0].root.pages[0].file");
        }
        // Whichever way the case ends, a details companion left in the output folder must not
        // contain the outside file's text.
        if (fs::exists(out + "/small-details.qdb")) {
            const Contents built =
                ReadContents(out + "/small-details.qdb", AgencyDatabaseSettings{}.companionPassword);
            for (const auto& [key, value] : built.records) {
                EXPECT_EQ(value.find("the builder's own file"), std::string::npos);
            }
        }
    }
    // A file larger than the limit is refused.
    QJsonObject root = SmallSource();
    QJsonArray details = root.value("details").toArray();
    QJsonObject record = details.at(0).toObject();
    record.insert(
        "root",
        QJsonObject{{"pages", QJsonArray{QJsonObject{
                                  {"name", "About"}, {"kind", "richText"}, {"file", "pages/about.txt"}}}}});
    details.replace(0, record);
    root.insert("details", details);
    AgencySourceBuildOptions options;
    options.sourceFolder = source;
    // "About Acme" is 10 bytes, more than the limit of 5, so the otherwise accepted page is
    // refused.
    options.maxFileSize = 5;
    EXPECT_THROW(AgencySource::Build(root, folder.path(), options), AgencySourceError);
}

// A line break inside a single-line header value would shift every later line; build refuses it
// and names the member.
TEST(AgencySourceBuild, RefusesALineBreakInsideAHeaderValue) {
    struct Case {
        const char* member;
        QJsonValue value;
        const char* where;
    };
    const Case cases[] = {
        {"subject", "Acme\r\nMethod: Get", "agencies[0].header.subject"},
        {"email", "jobs@acme.example\n", "agencies[0].header.email"},
        {"address", "http://a.example/\rx", "agencies[0].header.address"},
        {"way", "1\r\n0", "agencies[0].header.way"},
        {"lines", QJsonObject{{"39", "a\nb"}}, "agencies[0].header.lines.39"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        TempFolder folder;
        QJsonObject root = SmallSource();
        QJsonArray agencies = root.value("agencies").toArray();
        QJsonObject agency = agencies.at(0).toObject();
        QJsonObject header = agency.value("header").toObject();
        // insert replaces any member of the same name.
        header.insert(c.member, c.value);
        agency.insert("header", header);
        agencies.replace(0, agency);
        root.insert("agencies", agencies);
        try {
            AgencySource::Build(root, folder.path(), {});
            ADD_FAILURE() << "built";
        } catch (const AgencySourceError& e) {
            EXPECT_EQ(e.where(), c.where);
            // The message must say that a line break caused the refusal.
            EXPECT_NE(std::string(e.what()).find("line break"), std::string::npos) << e.what();
        }
    }
    // The message keeps its line breaks (stored as char 7): still accepted.
    TempFolder folder;
    QJsonObject root = SmallSource();
    QJsonArray agencies = root.value("agencies").toArray();
    QJsonObject agency = agencies.at(0).toObject();
    QJsonObject header = agency.value("header").toObject();
    // The message is the one member where a line break is accepted.
    header.insert("message", "Dear Sir,\nplease find my CV.");
    agency.insert("header", header);
    agencies.replace(0, agency);
    root.insert("agencies", agencies);
    EXPECT_NO_THROW(AgencySource::Build(root, folder.path(), {}));
}

// ---- Check -------------------------------------------------------------------------------------

std::vector<std::string> CheckTexts(const std::string& path);

// A header whose lines were shifted by a line break inside a value is found, at the shifted line.
TEST(AgencyDatabaseCheck, FindsAHeaderShiftedByALineBreak) {
    TempFolder folder;
    AgencySource::Build(SmallSource(), folder.path(), {});
    const std::string path = folder.file("small.mfd");
    const std::string password = AgencyDatabaseSettings{}.databasePassword;
    // The parsed good record is copied for each case, so every case damages only one line.
    const AgencyRecord good = AgencyRecord::Parse(AgencyRecordBytes(folder.path()));
    ASSERT_EQ(CheckTexts(path), std::vector<std::string>{});
    struct Case {
        int line;          // the line whose value gets the line break
        std::string tail;  // what follows the break
        std::string finding;
    };
    const Case cases[] = {
        {2, "Form address: http://x.example/", "header line 8 holds the label of line 7"},
        {9, "junk", "header line 14 holds the label of line 13"},
        {30, "no label here", "header line 31 has no label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AgencyRecord shifted = good;
        // The header is parsed again from its joined text, so the inserted CR LF counts as a line
        // end and every later line moves down by one.
        shifted.header.SetRaw(c.line, shifted.header.Raw(c.line) + "\r\n" + c.tail);
        shifted.header.Parse(shifted.header.Text());
        ReplaceRecord(path, password, "Acme", shifted.Serialize());
        const auto texts = CheckTexts(path);
        // Exactly one finding is expected: the first place where the shift shows.
        ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        EXPECT_NE(texts[0].find("record 'Acme' at offset "), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(c.finding), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("shifted the header lines"), std::string::npos) << texts[0];
    }
}

// Runs the check with empty options and turns each finding into its text.
std::vector<std::string> CheckTexts(const std::string& path) {
    std::vector<std::string> texts;
    for (const auto& finding : CheckAgencyDatabase(path, {})) {
        texts.push_back(finding.Text());
    }
    return texts;
}

// Tells whether any text contains part as a substring.
bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
    for (const auto& text : texts) {
        if (text.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(AgencyDatabaseCheck, DemoDatabaseIsClean) {
    TempFolder folder;
    AgencySource::Build(DemoSource("demo.json"), folder.path(), {});
    // The full demo database must give no finding at all.
    EXPECT_EQ(CheckTexts(folder.file("demo.mfd")), std::vector<std::string>{});
}

TEST(AgencyDatabaseCheck, NamesRecordAndOffsetOfEachFault) {
    TempFolder folder;
    AgencySource::Build(SmallSource(), folder.path(), {});
    const std::string path = folder.file("small.mfd");
    const std::string password = AgencyDatabaseSettings{}.databasePassword;
    const std::string record = AgencyRecordBytes(folder.path());
    ASSERT_EQ(CheckTexts(path), std::vector<std::string>{});

    // Unknown tag after the last control.
    ReplaceRecord(path, password, "Acme", record + std::string("\x05\0\0\0BOGUS", 9));
    // The offset equals the size of the good record, which is where the appended bytes begin.
    EXPECT_TRUE(AnyContains(CheckTexts(path), "record 'Acme' at offset " + std::to_string(record.size()) +
                                                  ": unknown control tag 'BOGUS'"))
        << ::testing::PrintToString(CheckTexts(path));

    // Truncated: the last control ends early; the offset is where its cut field begins.
    ReplaceRecord(path, password, "Acme", record.substr(0, record.size() - 2));
    const auto truncated = CheckTexts(path);
    ASSERT_EQ(truncated.size(), 1u) << ::testing::PrintToString(truncated);
    EXPECT_NE(truncated[0].find("record 'Acme' at offset " + std::to_string(record.size() - 4) +
                                ": the CHECK-FIELD control record ends inside its field HintSource"),
              std::string::npos)
        << truncated[0];

    // Missing parent: the group box's name changed, so its children name a parent that is not there.
    std::string renamed = record;
    // replace changes only the first "Box1" in the record, so the children still name "Box1" as
    // their parent.
    renamed.replace(renamed.find("Box1"), 4, "Bax1");
    ReplaceRecord(path, password, "Acme", renamed);
    const auto orphans = CheckTexts(path);
    EXPECT_TRUE(AnyContains(orphans, "control 'Edit1' names parent 'Box1', which does not exist"))
        << ::testing::PrintToString(orphans);
    EXPECT_TRUE(AnyContains(orphans, "control 'Check1' names parent 'Box1'"));

    // The header text announces more bytes than the record holds.
    ReplaceRecord(path, password, "Acme", record.substr(0, 10));
    // Only 10 bytes remain, and the fault is expected at offset 4, just after the first 4-byte
    // field.
    EXPECT_TRUE(AnyContains(CheckTexts(path), "record 'Acme' at offset 4: "));

    // Missing companion.
    ReplaceRecord(path, password, "Acme", record);
    fs::remove(folder.file("small-details.qdb"));
    EXPECT_TRUE(AnyContains(CheckTexts(path), "small-details.qdb' named by the database is missing"));
}

TEST(AgencyDatabaseCheck, RequiredControlWithoutMessage) {
    TempFolder folder;
    QJsonObject source = SmallSource();
    std::string text = AgencySource::ToText(source);
    // 25 is the length of "\"MissingMessage\": \"$Name\"" as ToText writes it with ": ", so the
    // replacement empties exactly that message.
    text.replace(text.find("\"MissingMessage\": \"$Name\""), 25, "\"MissingMessage\": \"\"");
    AgencySource::Build(AgencySource::Parse(text, "small"), folder.path(), {});
    EXPECT_TRUE(AnyContains(CheckTexts(folder.file("small.mfd")),
                            "required control 'Edit1' has no missing-value message"));
}

}  // namespace
}  // namespace hirelark::model
