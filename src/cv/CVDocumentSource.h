// What the CV document is built from: the 47 field texts of a CV and the wizard's current texts
// (label captions, document title, employment heading).
//
// All texts are Windows-1250 byte strings as the wizard and the CV file keep them; multi-line texts
// have CR LF between their lines. The fields are indexed in the wizard's order: the eleven personal
// fields of pages 1 to 3, then employers 1 to 6 with six fields each (employer, location, business,
// salary, position, job description). CVFieldIndex() gives an employer field's index.
//
// Plain values, no ownership questions; usable from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace hirelark::cv {

inline constexpr int kCVFieldCount = 47;
inline constexpr int kPersonalFieldCount = 11;
inline constexpr int kEmployerCount = 6;
inline constexpr int kEmployerFieldCount = 6;

// The personal fields, in the wizard's order.
enum PersonalField : int {
    kName = 0,
    kAddress,
    kDateOfBirth,
    kNationality,
    kAvailability,
    kEducation,
    kTechnicalSkills,
    kExperience,
    kLocations,
    kKeyWords,
    kHobby,
};

// The six fields of one employer block, in the wizard's order.
enum EmployerField : int {
    kEmployer = 0,
    kEmployerLocation,
    kEmployerBusiness,
    kSalary,
    kPosition,
    kJobDescription,
};

// Index of field `field` of employer `employer` (1 to 6). REQUIRES: both in range.
constexpr int CVFieldIndex(int employer, EmployerField field) {
    return kPersonalFieldCount + (employer - 1) * kEmployerFieldCount + field;
}

// The control names of the wizard's fields by index ("Name1" ... "JobDescription6"); warnings about a
// field name it by them, as the CV file's tools do.
std::string_view CVFieldControlName(int field);

// True for the fields the wizard edits as multi-line text.
bool IsMultiLineCVField(int field);

struct CVDocumentTexts {
    std::array<std::string, kPersonalFieldCount> personalLabels;  // captions of the personal labels
    std::array<std::string, kEmployerFieldCount> employerLabels;  // captions of employer 1's labels
    std::string title;                                            // the document title
    std::string employmentHeading;                                // the employment pages' base caption
};

struct CVDocumentSource {
    std::array<std::string, kCVFieldCount> values;
    CVDocumentTexts texts;
};

// The wizard's built-in English texts (the label captions as designed), for a program that has no
// text database at hand.
CVDocumentTexts DefaultCVDocumentTexts();

}  // namespace hirelark::cv
