#include "cv/CVDocumentSource.h"

namespace hirelark::cv {

namespace {

constexpr std::array<std::string_view, kCVFieldCount> kControlNames = {
    "Name1",
    "Address",
    "DateOfBirth",
    "Nationality",
    "ANP",
    "Education",
    "Technicalskills",
    "Experience",
    "Locations",
    "KDW",
    "Hobby",
    "Employer1",
    "EmployerLocation1",
    "EmployerBusiness1",
    "Salary1",
    "Position1",
    "JobDescription1",
    "Employer2",
    "EmployerLocation2",
    "EmployerBusiness",
    "Salary2",
    "Position2",
    "JobDescription2",
    "Employer3",
    "EmployerLocation3",
    "EmployerBusiness3",
    "Salary3",
    "Position3",
    "JobDescription3",
    "Employer4",
    "EmployerLocation4",
    "EmployerBusiness4",
    "Salary4",
    "Position4",
    "JobDescription4",
    "Employer5",
    "EmployerLocation5",
    "EmployerBusiness5",
    "Salary5",
    "Position5",
    "JobDescription5",
    "Employer6",
    "EmployerLocation6",
    "EMployerBusiness6",
    "Salary6",
    "Position6",
    "JobDescription6",
};

}  // namespace

std::string_view CVFieldControlName(int field) {
    if (field < 0 || field >= kCVFieldCount) {
        return {};
    }
    return kControlNames[static_cast<size_t>(field)];
}

bool IsMultiLineCVField(int field) {
    if (field >= kPersonalFieldCount) {
        return (field - kPersonalFieldCount) % kEmployerFieldCount == kJobDescription;
    }
    return field == kAddress || field == kEducation || field == kTechnicalSkills || field == kExperience ||
           field == kHobby;
}

CVDocumentTexts DefaultCVDocumentTexts() {
    CVDocumentTexts texts;
    texts.personalLabels = {"Name : ",
                            "Address : ",
                            "Date of birth",
                            "Nationality : ",
                            "Availability / Notice Period ",
                            "Education",
                            "Technicall Skills",
                            "Experience Summary",
                            "Locations Considered",
                            "Key Describing Words ",
                            "Hobbies and Interests"};
    texts.employerLabels = {"Employer", "Employer Location",    "Employer Business",
                            "Salary",   "Position / Job Title", "Job description"};
    texts.title = "Curriculum Vitae";
    texts.employmentHeading = "Employment";
    return texts;
}

}  // namespace hirelark::cv
