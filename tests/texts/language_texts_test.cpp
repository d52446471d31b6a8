#include "texts/LanguageTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "storage/QDB.h"

namespace hirelark::model {
namespace {

namespace fs = std::filesystem;

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "texts-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

TEST(LanguageTable, IdsAreUniqueOfTheirLengthAndHaveDefaults) {
    std::set<std::string_view> seen;
    int withoutDefault = 0;
    for (const auto& entry : BuiltInTexts()) {
        EXPECT_TRUE(seen.insert(entry.id).second) << entry.id;
        EXPECT_GE(entry.id.size(), 23u) << entry.id;
        EXPECT_LE(entry.id.size(), 50u) << entry.id;
        withoutDefault += entry.hasDefault ? 0 : 1;
    }
    EXPECT_EQ(withoutDefault, 1);  // the confirmation label comes from the text database only
}

TEST(LanguageTable, FortyTwoLanguagesInIdOrderWithNames) {
    ASSERT_EQ(kLanguageIds.size(), 42u);
    for (size_t i = 1; i < kLanguageIds.size(); ++i) {
        EXPECT_LT(kLanguageIds[i - 1].id, kLanguageIds[i].id);
        EXPECT_LT(kLanguageIds[i - 1].code, kLanguageIds[i].code);  // alphabetical codes, ascending ids
    }
    EXPECT_EQ(LanguageIdOf("en"), 24);
    EXPECT_EQ(LanguageIdOf("in"), 48);
    EXPECT_EQ(LanguageIdOf("ji"), 53);
    EXPECT_EQ(LanguageIdOf("id"), -1);
    EXPECT_EQ(LanguageCodeOf(111), "sv");
    EXPECT_EQ(LanguageCodeOf(25), "");
    LanguageTexts texts;
    auto names = texts.LanguageNames("en");
    ASSERT_EQ(names.size(), 42u);
    EXPECT_EQ(names[2], (std::pair<std::string, int>{"Czech", 18}));
    for (const auto& [name, id] : names) {
        EXPECT_FALSE(name.empty()) << id;
    }
}

TEST(LanguageTexts, WithoutTextDatabaseEveryLookupIsTheDefault) {
    LanguageTexts texts;
    texts.Open("/nonexistent/folder/HirelarkTexts.db");
    EXPECT_TRUE(texts.TextsMissing());
    EXPECT_EQ(texts.Text(text_ids::kMainWindowRegistrationWayWebForm, "cs"), "Web form");
    EXPECT_EQ(texts.Text(text_ids::kOptionsConfirmationLabelCaption, "en"), "");
    EXPECT_EQ(texts.Text("no such id at all, long enough", "en"), "");
    EXPECT_FALSE(fs::exists("/nonexistent/folder/HirelarkTexts.db"));
}

TEST(LanguageTexts, PartlyCoveredLanguageMixesTextByText) {
    ScratchFolder folder;
    std::string path = folder.path + "/texts.db";
    {
        storage::TQDB db;
        db.SetFileName(path);
        db.WriteAttributeString(std::string(text_ids::kMainWindowRegistrationWayWebForm) + "cs",
                                "Formul\xe1\xf8");
        db.WriteAttributeString(std::string(text_ids::kMainWindowProgressColumn0) + "cs", "");
        db.SetFileName("");
    }
    auto stamp = fs::last_write_time(path);
    {
        LanguageTexts texts;
        texts.Open(path);
        EXPECT_FALSE(texts.TextsMissing());
        EXPECT_EQ(texts.Text(text_ids::kMainWindowRegistrationWayWebForm, "cs"), "Formul\xe1\xf8");
        EXPECT_EQ(texts.Text(text_ids::kMainWindowRegistrationWayEmail, "cs"), "E-mail");  // built-in
        EXPECT_EQ(texts.Text(text_ids::kMainWindowRegistrationWayWebForm, "en"), "Web form");
        EXPECT_EQ(texts.Text(text_ids::kMainWindowProgressColumn0, "cs"), "");  // empty stored: used
        EXPECT_FALSE(texts.Stored(text_ids::kMainWindowProgressColumn0, "de"));
    }
    EXPECT_EQ(fs::last_write_time(path), stamp);  // only read, never written back
}

TEST(LanguageTexts, BuiltTextDatabaseIsFoundBesideTheBuildTreeAndHasCzech) {
    const char* binary = std::getenv("HIRELARK_BINARY_DIR");
    std::string root = binary != nullptr ? binary : HIRELARK_BINARY_DIR;
    std::string found = FindTextDatabase(root + "/tests");
    ASSERT_FALSE(found.empty()) << "build the hirelark_text_database target";
    LanguageTexts texts;
    texts.Open(found);
    EXPECT_EQ(texts.Text(text_ids::kMainWindowErrorBoxCaption, "cs"), "Chyba");
    EXPECT_EQ(texts.Text(text_ids::kMainWindowTabSheet5Caption, "en"), "Agency details");
    EXPECT_EQ(texts.Text(LanguageNameTextId("cs"), "cs"),
              "\xe8"
              "e\x9atina");
    EXPECT_EQ(FindTextDatabase("/nonexistent"), "");
}

}  // namespace
}  // namespace hirelark::model
