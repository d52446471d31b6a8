// The texts of the CV wizard in one interface language: the 17 label captions of pages 1 to 4, the
// captions of the Prior and Next buttons, the hints of the Open, Save and Document buttons, and six
// texts of its own (the base captions of the personal and the employment pages, the passwords-differ
// message and its caption, the CV file filter, the CV document's title).
//
// Each comes from the text database (id + language code) when it holds it, else from the built-in
// default (model::LanguageTexts does the lookup). The labels of employers 2 to 6 have no texts of
// their own: they always show employer 1's captions (LabelCaption). The CV document takes its
// labels, title and employment heading from here too, so window and document always agree.
//
// All texts are Windows-1250 bytes, as every stored text. A plain value; copy it freely.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "cv/CVFields.h"

namespace hirelark::model {
class LanguageTexts;
}

namespace hirelark::cv {

struct CVWizardTexts {
    // Captions of the labels of the 11 personal fields, then of employer 1's six fields.
    std::array<std::string, kPersonalFieldCount + kFieldsPerEmployer> labels;
    std::string priorButton, nextButton;
    std::string openHint, saveHint, documentHint;
    std::string personalCaption;    // pages 1-3: followed by "1", "2", "3"
    std::string employmentCaption;  // pages 4-9: followed by "1" ... "6"; the document's heading
    std::string passwordsDiffer, passwordsDifferCaption;
    std::string fileFilter;  // "description|pattern" pairs, as the designed "CV files (*.mcv)|*.mcv"
    std::string documentTitle;

    // Texts beyond those: the window title, the captions of the buttons, the unsaved-changes
    // question, the import summary ("%s" stands for the file) and the refused-character message
    // ("%s" for the character), and the JSON Resume file filter.
    std::string formCaption;
    std::string openButton, saveButton, documentButton, importButton, exportButton, closeButton;
    std::string unsavedQuestion, importedFrom, mergedHeading, keptOutHeading, refusedCharacter;
    std::string jsonFilter;

    // The built-in texts (what the wizard shows without a text database).
    static CVWizardTexts BuiltIn();
    // The texts for `language`: the text database's where it has them, else the built-in ones.
    static CVWizardTexts For(const model::LanguageTexts& texts, std::string_view language);

    // Caption of the label of field `field` (index into kCVFields); employers 2-6 give employer 1's.
    const std::string& LabelCaption(int field) const;
    // The header caption of page `page` (1-9): "Personal data 1" ... "Employment 6".
    std::string PageCaption(int page) const;
    // A "description|pattern|..." filter as Qt's name filters ("CV files (*.mcv)", pairs joined by
    // ";;"), in UTF-8.
    static std::string QtFileFilter(const std::string& designed);
};

}  // namespace hirelark::cv
