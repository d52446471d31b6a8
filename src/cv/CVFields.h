// The 47 fields of a CV and the container of their values.
//
// kCVFields is the one table every part of the CV works from: the wizard builds its controls and
// labels from it, CV files (.mcv) store one string attribute per entry under its `key`, JSON Resume
// maps onto it, and the CV document takes its rows from it. The order of the table is the order of
// the wizard's pages (page 1 to 9, each employer's six fields in the order employer, location,
// business, salary, position, job description); it is also the order in which a CV file is read and
// written.
//
// The attribute keys are a file format: they must never change once CV files exist. "ANP" and "KDW"
// are fixed by the format; the other 45 are ours, each as long as the format fixes (checked below
// at compile time), distinct even case-insensitively (attribute keys compare without case).
// Byte layout of a CV file: docs/formats/cv-file.md.
//
// Every value is a Windows-1250 byte string, as every stored text of the program; the line breaks
// of a multi-line field are CR LF. CVData holds the values only: no file name, no password.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace hirelark::cv {

enum class FieldKind { SingleLine, MultiLine };

struct CVField {
    std::string_view control;  // the wizard's control, e.g. "Name1", "EMployerBusiness6"
    std::string_view label;    // the wizard's label control, e.g. "NameLabel", "EBL6"
    std::string_view caption;  // the label's built-in caption (employers 2-6 show employer 1's)
    int page;                  // 1 to 9
    FieldKind kind;
    std::string_view key;  // attribute key in a CV file
};

inline constexpr int kCVFieldCount = 47;
inline constexpr int kCVPageCount = 9;
inline constexpr int kPersonalFieldCount = 11;  // pages 1 to 3
inline constexpr int kEmployerCount = 6;        // pages 4 to 9
inline constexpr int kFieldsPerEmployer = 6;

// The six fields of one employer, in table order.
enum class EmployerField { Employer = 0, Location, Business, Salary, Position, JobDescription };

// Index into kCVFields of one field of employer `employer` (1 to 6).
constexpr int EmployerFieldIndex(int employer, EmployerField field) {
    return kPersonalFieldCount + (employer - 1) * kFieldsPerEmployer + static_cast<int>(field);
}

// clang-format off
inline constexpr std::array<CVField, kCVFieldCount> kCVFields{{
    // Page 1 "First": personal data.
    {"Name1",             "NameLabel",        "Name : ",                      1, FieldKind::SingleLine, "Name"},
    {"Address",           "AddressLabel",     "Address : ",                   1, FieldKind::MultiLine,  "Address"},
    {"DateOfBirth",       "DateOfBirthLabel", "Date of birth",                1, FieldKind::SingleLine, "DateOfBirth"},
    {"Nationality",       "NationalityLabel", "Nationality : ",               1, FieldKind::SingleLine, "Nationality"},
    {"ANP",               "ANPLabel",         "Availability / Notice Period ", 1, FieldKind::SingleLine, "ANP"},
    // Page 2 "Second": education and skills.
    {"Education",         "EducationLabel",   "Education",                    2, FieldKind::MultiLine,  "Education"},
    {"Technicalskills",   "TSL",              "Technicall Skills",            2, FieldKind::MultiLine,  "Technicalskills"},
    // Page 3 "Third": summary.
    {"Experience",        "ExperienceLabel",  "Experience Summary",           3, FieldKind::MultiLine,  "Experience"},
    {"Locations",         "LocationLabel",    "Locations Considered",         3, FieldKind::SingleLine, "Locations"},
    {"KDW",               "KeyWordsLabel",    "Key Describing Words ",        3, FieldKind::SingleLine, "KDW"},
    {"Hobby",             "HobbyLabel",       "Hobbies and Interests",        3, FieldKind::MultiLine,  "Hobby"},
    // Pages 4 to 9 "Forth" ... "Nineth": employers 1 to 6.
    {"Employer1",         "EmployerLabel1",   "Employer",                     4, FieldKind::SingleLine, "Employer1"},
    {"EmployerLocation1", "EL1",              "Employer Location",            4, FieldKind::SingleLine, "EmployerLocation1"},
    {"EmployerBusiness1", "BL1",              "Employer Business",            4, FieldKind::SingleLine, "EmployerBusiness1"},
    {"Salary1",           "SalaryLabel1",     "Salary",                       4, FieldKind::SingleLine, "Salary1"},
    {"Position1",         "PL1",              "Position / Job Title",         4, FieldKind::SingleLine, "Position1"},
    {"JobDescription1",   "JDL1",             "Job description",              4, FieldKind::MultiLine,  "JobDescription1"},
    {"Employer2",         "EmployerLabel2",   "Employer",                     5, FieldKind::SingleLine, "Employer2"},
    {"EmployerLocation2", "EL2",              "Employer Location",            5, FieldKind::SingleLine, "EmployerLocation2"},
    {"EmployerBusiness",  "EB2",              "Employer Business",            5, FieldKind::SingleLine, "EmployerBusiness2"},
    {"Salary2",           "SalaryLabel2",     "Salary",                       5, FieldKind::SingleLine, "Salary2"},
    {"Position2",         "PositionLabel2",   "Position / Job Title",         5, FieldKind::SingleLine, "Position2"},
    {"JobDescription2",   "JDL2",             "Job description",              5, FieldKind::MultiLine,  "JobDescription2"},
    {"Employer3",         "EmployerLabel3",   "Employer",                     6, FieldKind::SingleLine, "Employer3"},
    {"EmployerLocation3", "EL3",              "Employer Location",            6, FieldKind::SingleLine, "EmployerLocation3"},
    {"EmployerBusiness3", "EBL3",             "Employer Business",            6, FieldKind::SingleLine, "EmployerBusiness3"},
    {"Salary3",           "SalaryLabel3",     "Salary",                       6, FieldKind::SingleLine, "Salary3"},
    {"Position3",         "PositionLabel3",   "Position / Job Title",         6, FieldKind::SingleLine, "Position3"},
    {"JobDescription3",   "JDL3",             "Job description",              6, FieldKind::MultiLine,  "JobDescription3"},
    {"Employer4",         "EmployerLabel4",   "Employer",                     7, FieldKind::SingleLine, "Employer4"},
    {"EmployerLocation4", "EL4",              "Employer Location",            7, FieldKind::SingleLine, "EmployerLocation4"},
    {"EmployerBusiness4", "EB4",              "Employer Business",            7, FieldKind::SingleLine, "EmployerBusiness4"},
    {"Salary4",           "SalaryLabel4",     "Salary",                       7, FieldKind::SingleLine, "Salary4"},
    {"Position4",         "PositionLabel4",   "Position / Job Title",         7, FieldKind::SingleLine, "Position4"},
    {"JobDescription4",   "JTL4",             "Job description",              7, FieldKind::MultiLine,  "JobDescription4"},
    {"Employer5",         "EmployerLabel5",   "Employer",                     8, FieldKind::SingleLine, "Employer5"},
    {"EmployerLocation5", "ELL5",             "Employer Location",            8, FieldKind::SingleLine, "EmployerLocation5"},
    {"EmployerBusiness5", "EBL5",             "Employer Business",            8, FieldKind::SingleLine, "EmployerBusiness5"},
    {"Salary5",           "SalaryLabel5",     "Salary",                       8, FieldKind::SingleLine, "Salary5"},
    {"Position5",         "PJTL5",            "Position / Job Title",         8, FieldKind::SingleLine, "Position5"},
    {"JobDescription5",   "JDL5",             "Job description",              8, FieldKind::MultiLine,  "JobDescription5"},
    {"Employer6",         "EmployerLabel6",   "Employer",                     9, FieldKind::SingleLine, "Employer6"},
    {"EmployerLocation6", "ELL6",             "Employer Location",            9, FieldKind::SingleLine, "EmployerLocation6"},
    {"EMployerBusiness6", "EBL6",             "Employer Business",            9, FieldKind::SingleLine, "EmployerBusiness6"},
    {"Salary6",           "SalaryLabel6",     "Salary",                       9, FieldKind::SingleLine, "Salary6"},
    {"Position6",         "PJTL6",            "Position / Job Title",         9, FieldKind::SingleLine, "Position6"},
    {"JobDescription6",   "JDL6",             "Job description",              9, FieldKind::MultiLine,  "JobDescription6"},
}};
// clang-format on

// Index of the field whose control is `control` (exact spelling), or -1.
int FindCVField(std::string_view control);

// The value of each of the 47 fields, addressed by index into kCVFields or by control name.
// A new CVData holds 47 empty texts.
class CVData {
public:
    // REQUIRES: 0 <= index < kCVFieldCount (checked: std::out_of_range names the index).
    const std::string& at(int index) const;
    std::string& at(int index);
    // Throws std::out_of_range naming `control` when no field has that control name.
    const std::string& at(std::string_view control) const;
    std::string& at(std::string_view control);

    // Shorthand for at(EmployerFieldIndex(employer, field)).
    const std::string& employer(int employer, EmployerField field) const;

    // True when every field is empty.
    bool empty() const;

    bool operator==(const CVData&) const = default;

private:
    std::array<std::string, kCVFieldCount> values_;
};

// ---- Compile-time checks of the table against the file format ---------------------------------

namespace detail {

constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

constexpr bool KeysDistinct() {
    for (size_t i = 0; i < kCVFields.size(); ++i)
        for (size_t j = i + 1; j < kCVFields.size(); ++j)
            if (EqualNoCase(kCVFields[i].key, kCVFields[j].key))
                return false;
    return true;
}

// The key lengths the file format fixes: personal fields in table order, then one employer's six.
constexpr size_t kPersonalKeyLengths[kPersonalFieldCount] = {4, 7, 11, 11, 3, 9, 15, 10, 9, 3, 5};
constexpr size_t kEmployerKeyLengths[kFieldsPerEmployer] = {9, 17, 17, 7, 9, 15};

constexpr bool KeyLengthsAsFixed() {
    for (int i = 0; i < kCVFieldCount; ++i) {
        const size_t want = i < kPersonalFieldCount
                                ? kPersonalKeyLengths[i]
                                : kEmployerKeyLengths[(i - kPersonalFieldCount) % kFieldsPerEmployer];
        if (kCVFields[i].key.size() != want)
            return false;
    }
    return true;
}

constexpr bool PagesInOrder() {
    for (int i = 0; i < kCVFieldCount; ++i) {
        const int want = i < kPersonalFieldCount ? kCVFields[i].page
                                                 : 4 + (i - kPersonalFieldCount) / kFieldsPerEmployer;
        if (kCVFields[i].page != want || (i > 0 && kCVFields[i].page < kCVFields[i - 1].page))
            return false;
    }
    return kCVFields.front().page == 1 && kCVFields.back().page == kCVPageCount;
}

}  // namespace detail

static_assert(detail::KeysDistinct(), "CV attribute keys must differ, also without case");
static_assert(detail::KeyLengthsAsFixed(), "CV attribute keys have the lengths the file format fixes");
static_assert(detail::PagesInOrder(), "CV fields are listed page by page");
static_assert(kCVFields[4].key == "ANP" && kCVFields[9].key == "KDW");
static_assert(kPersonalFieldCount + kEmployerCount * kFieldsPerEmployer == kCVFieldCount);

}  // namespace hirelark::cv
