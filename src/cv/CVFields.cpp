/*
 * Looks up CV fields by control name and guards every CVData access: indices and names are
 * checked, and a bad one throws std::out_of_range naming it instead of reading outside the array.
 */
#include "cv/CVFields.h"

#include <algorithm>
#include <stdexcept>

namespace hirelark::cv {

// Linear search in table order; names compare exactly, so "EMployerBusiness6" is found but
// "EmployerBusiness6" is not.
int FindCVField(std::string_view control) {
    for (int i = 0; i < kCVFieldCount; ++i) {
        if (kCVFields[i].control == control)
            return i;
    }
    return -1;
}

namespace {

int CheckedIndex(int index) {
    if (index < 0 || index >= kCVFieldCount)
        throw std::out_of_range("CV field index " + std::to_string(index) + " is out of range");
    return index;
}

int CheckedIndex(std::string_view control) {
    const int index = FindCVField(control);
    if (index < 0)
        throw std::out_of_range("The CV has no field named '" + std::string(control) + "'");
    return index;
}

}  // namespace

const std::string& CVData::at(int index) const {
    return values_[CheckedIndex(index)];
}

std::string& CVData::at(int index) {
    return values_[CheckedIndex(index)];
}

const std::string& CVData::at(std::string_view control) const {
    return values_[CheckedIndex(control)];
}

std::string& CVData::at(std::string_view control) {
    return values_[CheckedIndex(control)];
}

const std::string& CVData::employer(int employer, EmployerField field) const {
    // Only the employer number is checked; with 1 to 6 and a field of the enum, the index lies in
    // 11 to 46.
    if (employer < 1 || employer > kEmployerCount)
        throw std::out_of_range("CV employer " + std::to_string(employer) + " is out of range");
    return values_[EmployerFieldIndex(employer, field)];
}

bool CVData::empty() const {
    return std::all_of(values_.begin(), values_.end(), [](const std::string& v) { return v.empty(); });
}

}  // namespace hirelark::cv
