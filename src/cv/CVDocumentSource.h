// What the CV document is built from: the 47 field texts of a CV and the wizard's current texts
// (label captions, document title, employment heading).
//
// All texts are Windows-1250 byte strings as the wizard and the CV file keep them; multi-line texts
// have CR LF between their lines. Fields are addressed as in kCVFields (CVFields.h); PersonalField
// names the indices of the eleven personal fields.
//
// Plain values, no ownership questions; usable from any thread.
#pragma once

#include <array>
#include <string>

#include "cv/CVFields.h"
#include "cv/CVWizardTexts.h"

namespace hirelark::cv {

// Indices into kCVFields of the personal fields (pages 1 to 3).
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

struct CVDocumentTexts {
    std::array<std::string, kPersonalFieldCount> personalLabels;  // captions of the personal labels
    std::array<std::string, kFieldsPerEmployer> employerLabels;   // captions of employer 1's labels
    std::string title;                                            // the document title
    std::string employmentHeading;                                // the employment pages' base caption
};

struct CVDocumentSource {
    CVData values;
    CVDocumentTexts texts;
};

// The document's texts among the wizard's: the label captions, the document title and the base
// caption of the employment pages (the window and the document always agree).
CVDocumentTexts DocumentTexts(const CVWizardTexts& wizard);

// The wizard's built-in texts, for a caller that has no text database at hand.
CVDocumentTexts DefaultCVDocumentTexts();

}  // namespace hirelark::cv
