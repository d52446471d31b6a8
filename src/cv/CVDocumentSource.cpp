/*
 * Copies the document's captions, title and employment heading from wizard texts, either given or
 * built in.
 */
#include "cv/CVDocumentSource.h"

namespace hirelark::cv {

CVDocumentTexts DocumentTexts(const CVWizardTexts& wizard) {
    CVDocumentTexts texts;
    for (int i = 0; i < kPersonalFieldCount; ++i) {
        texts.personalLabels[size_t(i)] = wizard.LabelCaption(i);
    }
    for (int k = 0; k < kFieldsPerEmployer; ++k) {
        // Employer labels follow the 11 personal captions: k = 0 reads caption 11, and k = 5 reads
        // caption 16.
        texts.employerLabels[size_t(k)] = wizard.LabelCaption(kPersonalFieldCount + k);
    }
    texts.title = wizard.documentTitle;
    texts.employmentHeading = wizard.employmentCaption;
    return texts;
}

CVDocumentTexts DefaultCVDocumentTexts() {
    return DocumentTexts(CVWizardTexts::BuiltIn());
}

}  // namespace hirelark::cv
