#include "cv/CVDocumentSource.h"

namespace hirelark::cv {

CVDocumentTexts DefaultCVDocumentTexts() {
    CVDocumentTexts texts;
    for (int i = 0; i < kPersonalFieldCount; ++i) {
        texts.personalLabels[size_t(i)] = std::string(kCVFields[size_t(i)].caption);
    }
    for (int k = 0; k < kFieldsPerEmployer; ++k) {
        texts.employerLabels[size_t(k)] = std::string(kCVFields[size_t(kPersonalFieldCount + k)].caption);
    }
    texts.title = "Curriculum Vitae";
    texts.employmentHeading = "Employment";
    return texts;
}

}  // namespace hirelark::cv
