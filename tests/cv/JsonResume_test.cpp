// JSON Resume in and out of a CV: a hand-written sample, exact round trips, refused characters and
// malformed or misshapen documents.
#include "cv/JsonResume.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <fstream>
#include <iterator>

#include "cv/CVTestData.h"

namespace hirelark::cv {
namespace {

using testing::Ansi;

// The file is read in binary mode so its bytes reach the importer unchanged. If the file cannot be
// opened, the iterator range is empty and the function returns "".
std::string Sample() {
    std::ifstream in(std::string(HIRELARK_TEST_DATA_DIR) + "/cv/resume-sample.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each pass searches from the start and replaces one CR LF with LF, for example "a\r\nb\r\n"
// becomes "a\nb\n". A lone CR is kept.
std::string ToLfForTest(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, "\n");
    return text;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(JsonResume, SampleFillsTheFieldsTheMappingNames) {
    const ResumeImport imported = ImportJsonResume(Sample(), "sample.json");
    const CVData& cv = imported.cv;

    // The expected values are UTF-8 literals compared after Ansi conversion. Multi-line values
    // show that joined JSON parts arrive separated by CR LF. Employer3 is empty while Employer4 is
    // filled, so work entries keep their positions.
    const std::pair<const char*, const char*> expected[] = {
        {"Name1", "Jana Dvořáková"},
        {"Address", "Údolní 15\r\n602 00 Brno\r\nJihomoravský kraj, CZ"},
        {"DateOfBirth", "12. 3. 1985"},
        {"Nationality", "česká"},
        {"ANP", "od 1. června, výpovědní lhůta 2 měsíce"},
        {"Education", "Ing. Účetnictví a daně, Mendelova univerzita v Brně (2004 – 2009)\r\n"
                      "Obchodní akademie Kroměříž"},
        {"Technicalskills", "Účetnictví (Expert): Pohoda, Money S5\r\nMS Excel"},
        {"Experience", "Dvanáct let v účetnictví.\r\nVedla jsem tým čtyř lidí."},
        {"Locations", "Brno, Olomouc"},
        {"KDW", "Účetní, mzdy, daně"},
        {"Hobby", "Turistika: Jeseníky, Beskydy\r\nČtení"},
        {"Employer1", "Účetní kancelář Říha s.r.o."},
        {"EmployerLocation1", "Brno"},
        {"EmployerBusiness1", "Účetní a daňové služby"},
        {"Salary1", "45 000 Kč"},
        {"Position1", "Vedoucí účetní"},
        {"JobDescription1", "Vedení účetnictví 40 klientů.\r\n- Zavedla elektronickou archivaci\r\n- Školila nové kolegy"},
        {"Employer2", "Stavby Kůň a.s."},
        {"Position2", "Účetní"},
        {"Employer3", ""},
        {"Employer4", "Pekárna U Tří housek"},
        {"EmployerLocation4", "Olomouc"},
        {"Employer5", "Obecní úřad Žabčice"},
        {"Position5", "Referentka"},
        {"Employer6", "Brigáda"},
        {"JobDescription6", "Letní práce\r\nv kavárně"},
    };
    for (const auto& [control, utf8] : expected)
        EXPECT_EQ(cv.at(control), Ansi(utf8)) << control;

    // keptOut names JSON paths whose non-empty values have no CV field. "work[6]" is the seventh
    // entry, beyond the six employers the CV holds.
    for (const char* path : {"basics.email", "basics.phone", "basics.url", "basics.profiles", "work[0].url",
                             "work[0].startDate", "work[1].startDate", "work[1].endDate",
                             "work[6] (the CV holds 6 employers)", "volunteer", "education[0].score",
                             "education[0].courses", "languages"}) {
        EXPECT_TRUE(Has(imported.keptOut, path)) << path;
    }
    // Empty values, and the references, meta and $schema parts, are not reported.
    EXPECT_FALSE(Has(imported.keptOut, "basics.image")) << "empty values are not worth a word";
    EXPECT_FALSE(Has(imported.keptOut, "references"));
    EXPECT_FALSE(Has(imported.keptOut, "meta"));
    EXPECT_FALSE(Has(imported.keptOut, "$schema"));
    // Each merged note has the form "json path -> control" and marks a value joined into a field
    // that also takes other values.
    for (const char* note : {"basics.location.city -> Address", "work[0].highlights -> JobDescription1",
                             "skills[0].keywords -> Technicalskills", "education[0].area -> Education"}) {
        EXPECT_TRUE(Has(imported.merged, note)) << note;
    }
}

// Importing the export must give back the first CV exactly, and exporting that again must give the
// same text.
TEST(JsonResume, ImportExportImportGivesTheSameCV) {
    const CVData first = ImportJsonResume(Sample(), "sample.json").cv;
    const std::string exported = ExportJsonResume(first);
    const ResumeImport again = ImportJsonResume(exported, "exported.json");
    EXPECT_EQ(again.cv, first);
    EXPECT_TRUE(again.keptOut.empty()) << "an exported CV holds only what the CV has";
    EXPECT_EQ(ExportJsonResume(again.cv), exported);
}

// Every field of a CV, with Czech letters and several lines, goes out and comes back unchanged.
TEST(JsonResume, EveryFieldSurvivesExportAndImport) {
    // Each pass starts from DistinctCV and replaces just one field with a hard value. A failure
    // therefore names the field through the streamed control.
    for (int i = 0; i < kCVFieldCount; ++i) {
        CVData cv = testing::DistinctCV();
        cv.at(i) = testing::InterestingValue(kCVFields[i].kind);
        // Empty lines of the line-per-entry fields are not kept (an entry has no empty form).
        const std::string control(kCVFields[i].control);
        // These three fields are split into one entry per line. The empty lines of
        // InterestingValue could not come back, so they get non-empty lines with a dash and
        // leading spaces instead.
        if (control == "Education" || control == "Technicalskills" || control == "Hobby")
            cv.at(i) = Ansi("první – řádek\r\ndruhý řádek\r\n  odsazený");
        EXPECT_EQ(ImportJsonResume(ExportJsonResume(cv), "x").cv, cv) << control;
    }
    // An empty CV round-trips to an empty CV.
    EXPECT_EQ(ImportJsonResume(ExportJsonResume(CVData{}), "x").cv, CVData{});
}

TEST(JsonResume, EmployersKeepTheirPlacesWhenOnesBetweenAreEmpty) {
    CVData cv;
    // Only employers 2 and 5 hold values. The work list must still have 5 entries, with empty ones
    // for 1, 3 and 4 to keep the positions, and nothing for employer 6.
    cv.at(EmployerFieldIndex(2, EmployerField::Salary)) = "10";
    cv.at(EmployerFieldIndex(5, EmployerField::Employer)) = "Five";
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(ExportJsonResume(cv))).object();
    EXPECT_EQ(doc.value("work").toArray().size(), 5);
    EXPECT_EQ(ImportJsonResume(ExportJsonResume(cv), "x").cv, cv);
}

// On export, CR LF line breaks become LF and text becomes UTF-8. EmployerBusiness goes out as work
// "description" and JobDescription as "summary".
TEST(JsonResume, ExportUsesTheStandardNames) {
    CVData cv;
    cv.at("Name1") = Ansi("Petr Čech");
    cv.at("Address") = Ansi("Dlouhá 1\r\nPraha");
    cv.at("Employer1") = "ACME";
    cv.at("EmployerBusiness1") = "Anvils";
    cv.at("JobDescription1") = "a\r\nb";
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(ExportJsonResume(cv))).object();
    EXPECT_EQ(doc.value("basics").toObject().value("name").toString(), QString::fromUtf8("Petr Čech"));
    EXPECT_EQ(doc.value("basics").toObject().value("location").toObject().value("address").toString(),
              QStringLiteral("Dlouhá 1\nPraha"));
    const QJsonObject work = doc.value("work").toArray().at(0).toObject();
    EXPECT_EQ(work.value("name").toString(), "ACME");
    EXPECT_EQ(work.value("description").toString(), "Anvils");
    EXPECT_EQ(work.value("summary").toString(), "a\nb");
    EXPECT_FALSE(work.contains("salary")) << "empty fields are left out";
}

// A bad document is a name used as the test-name suffix, the input text and the message fragment
// it must produce.
struct BadDocument {
    const char* name;
    const char* json;
    const char* problem;  // a part of the error message
};

class JsonResumeRefuses : public ::testing::TestWithParam<BadDocument> {};

// Import must throw ResumeError. A returned result fails the case, and so does any other
// exception, because it escapes the catch.
TEST_P(JsonResumeRefuses, WithAClearError) {
    const BadDocument& c = GetParam();
    try {
        ImportJsonResume(c.json, "in.json");
        ADD_FAILURE() << "imported " << c.json;
    } catch (const ResumeError& e) {
        const std::string what = e.what();
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the source name.
        EXPECT_EQ(what.rfind("in.json: ", 0), 0u) << what;
        EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
}

// Alongside malformed JSON, the cases cover wrong value types and characters Windows-1250 cannot
// hold. They also cover a line break in a single-line field and NUL. The euro sign passes while
// the ruble sign fails.
INSTANTIATE_TEST_SUITE_P(
    Documents, JsonResumeRefuses,
    ::testing::Values(
        BadDocument{"Empty", "", "malformed JSON at offset 0"},
        BadDocument{"Truncated", R"({"basics": {"name": "Jan)", "malformed JSON at offset"},
        BadDocument{"TrailingComma", R"({"basics": {},})", "malformed JSON"},
        BadDocument{"BadUtf8", "{\"basics\": {\"name\": \"\xC3\x28\"}}", "malformed JSON"},
        BadDocument{"TopLevelArray", "[1, 2]", "the top level must be an object"},
        BadDocument{"BasicsIsText", R"({"basics": "Jan"})", "basics: expected an object, found a text"},
        BadDocument{"WorkIsObject", R"({"work": {"name": "x"}})", "work: expected a list, found an object"},
        BadDocument{"WorkItemIsText", R"({"work": ["x"]})", "work[0]: expected an object, found a text"},
        BadDocument{"NameIsNumber", R"({"basics": {"name": 42}})",
                    "basics.name (CV field Name1): expected a text, found a number"},
        BadDocument{"KeywordIsList", R"({"skills": [{"name": "C", "keywords": [["x"]]}]})",
                    "skills[0].keywords[0] (CV field Technicalskills): expected a text, found a list"},
        BadDocument{"ChineseName", R"({"basics": {"name": "王 Jan"}})",
                    "basics.name (CV field Name1): the character U+738B '王' cannot be held"},
        BadDocument{"EmojiInJobDescription", R"({"work": [{}, {"summary": "ok 😀"}]})",
                    "work[1].summary (CV field JobDescription2): the character U+1F600"},
        BadDocument{"EuroIsFineButRubleIsNot", R"({"work": [{"salary": "1000 € / 9000 ₽"}]})",
                    "work[0].salary (CV field Salary1): the character U+20BD"},
        // An unpaired surrogate would become "?" on its way to UTF-8; it is refused instead.
        BadDocument{"LoneSurrogate", R"({"basics": {"name": "Jan \ud83d"}})",
                    "basics.name (CV field Name1): the character U+FFFD"},
        BadDocument{"LineBreakInName", R"({"basics": {"name": "Jan\nNovák"}})",
                    "basics.name (CV field Name1): a single-line field cannot hold a line break"},
        BadDocument{"Nul", R"({"basics": {"summary": "a\u0000b"}})", "cannot hold the character U+0000"}),
    [](const auto& info) { return std::string(info.param.name); });

// This one document holds three faults: an unholdable character, a number where text belongs, and
// another unholdable character in work. All three must be collected, not just the first.
TEST(JsonResume, EveryProblemIsListedAndNoCVIsGiven) {
    try {
        ImportJsonResume(R"({"basics": {"name": "王", "label": 1}, "work": [{"position": "☃"}]})", "in.json");
        ADD_FAILURE();
    } catch (const ResumeError& e) {
        EXPECT_EQ(e.problems().size(), 3u) << e.what();
    }
}

// Export converts to UTF-8 and must refuse a byte the code page does not define. The error has to
// name the Hobby field.
TEST(JsonResume, ExportRefusesBytesTheCodePageLeavesUndefined) {
    CVData cv;
    cv.at("Hobby") = "ok\x98";
    try {
        ExportJsonResume(cv);
        ADD_FAILURE();
    } catch (const ResumeError& e) {
        EXPECT_NE(std::string(e.what()).find("Hobby"), std::string::npos) << e.what();
    }
}

// The JSON object is built through QJsonObject, which keeps its keys sorted. The wizard order is
// therefore checked on the raw text, where "Name1" must come before "JobDescription6".
TEST(JsonResume, FieldsJsonIsKeyedByControlNamesInWizardOrder) {
    CVData cv = testing::DistinctCV();
    // The quotes and the line break in Address check escaping and conversion of the line break.
    cv.at("Address") = Ansi("Ulice 1\r\n\"Město\"");
    const std::string json = CVFieldsJson(cv);
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    ASSERT_EQ(doc.size(), kCVFieldCount);
    for (int i = 0; i < kCVFieldCount; ++i) {
        const QString key = QString::fromUtf8(kCVFields[i].control.data(), kCVFields[i].control.size());
        // The expected value turns CR LF into LF first and then converts Windows-1250 to UTF-8.
        EXPECT_EQ(doc.value(key).toString().toStdString(), util::AnsiToUtf8(ToLfForTest(cv.at(i))));
    }
    EXPECT_LT(json.find("\"Name1\""), json.find("\"JobDescription6\""));
}

}  // namespace
}  // namespace hirelark::cv
