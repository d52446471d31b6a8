/*
 * Fills a CVWizardTexts from one table of text ids, each slot naming either a label index or a
 * string member, so the built-in defaults and a language's database texts are applied in the same
 * order by the same loop. BuiltIn and For differ only in the lookup they hand to Fill.
 * LabelCaption folds every employer's fields onto employer 1's six captions, PageCaption appends
 * the page's number within its group, and QtFileFilter turns a stored "description|pattern" list
 * into Qt's UTF-8 name-filter syntax.
 */
#include "cv/CVWizardTexts.h"

#include <stdexcept>

#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::cv {

namespace {

namespace ids = model::text_ids;

// The 28 texts of the wizard in the order they are applied, each with the member it sets.
struct TextSlot {
    std::string_view id;
    // Member to set when label is negative; null in each label slot, whose text goes into labels
    // instead.
    std::string CVWizardTexts::*member;
    int label;  // index into `labels` instead of `member` when >= 0
};

// Label slots 0 to 16 fill labels in index order, so every element of labels is set by exactly one
// slot.
const TextSlot kSlots[] = {
    {ids::kCVWizardCaptionNameLabel, nullptr, 0},
    {ids::kCVWizardCaptionAddressLabel, nullptr, 1},
    {ids::kCVWizardCaptionDateOfBirthLabel, nullptr, 2},
    {ids::kCVWizardCaptionNationalityLabel, nullptr, 3},
    {ids::kCVWizardCaptionANPLabel, nullptr, 4},
    {ids::kCVWizardCaptionEducationLabel, nullptr, 5},
    {ids::kCVWizardCaptionTSL, nullptr, 6},
    {ids::kCVWizardCaptionExperienceLabel, nullptr, 7},
    {ids::kCVWizardCaptionLocationLabel, nullptr, 8},
    {ids::kCVWizardCaptionKeyWordsLabel, nullptr, 9},
    {ids::kCVWizardCaptionHobbyLabel, nullptr, 10},
    {ids::kCVWizardCaptionEmployerLabel1, nullptr, 11},
    {ids::kCVWizardCaptionEL1, nullptr, 12},
    {ids::kCVWizardCaptionBL1, nullptr, 13},
    {ids::kCVWizardCaptionSalaryLabel1, nullptr, 14},
    {ids::kCVWizardCaptionPL1, nullptr, 15},
    {ids::kCVWizardCaptionJDL1, nullptr, 16},
    {ids::kCVWizardCaptionPriorButton, &CVWizardTexts::priorButton, -1},
    {ids::kCVWizardCaptionNextButton, &CVWizardTexts::nextButton, -1},
    {ids::kCVWizardCaptionOpenBHint, &CVWizardTexts::openHint, -1},
    {ids::kCVWizardCaptionSaveBHint, &CVWizardTexts::saveHint, -1},
    {ids::kCVWizardCaptionFormBHint, &CVWizardTexts::documentHint, -1},
    {ids::kCVWizardCaptionPersonalCaption, &CVWizardTexts::personalCaption, -1},
    {ids::kCVWizardCaptionEmploymentCaption, &CVWizardTexts::employmentCaption, -1},
    {ids::kCVWizardCaptionPasswordsDiffer, &CVWizardTexts::passwordsDiffer, -1},
    {ids::kCVWizardCaptionPasswordsDifferCaption, &CVWizardTexts::passwordsDifferCaption, -1},
    {ids::kCVWizardCaptionFileFilter, &CVWizardTexts::fileFilter, -1},
    {ids::kCVWizardCaptionDocumentTitle, &CVWizardTexts::documentTitle, -1},
    // Ours, beyond the 28 the wizard was designed with.
    {ids::kCVWizardCaptionFormCaption, &CVWizardTexts::formCaption, -1},
    {ids::kCVWizardCaptionOpenB, &CVWizardTexts::openButton, -1},
    {ids::kCVWizardCaptionSaveB, &CVWizardTexts::saveButton, -1},
    {ids::kCVWizardCaptionFormB, &CVWizardTexts::documentButton, -1},
    {ids::kCVWizardCaptionImportB, &CVWizardTexts::importButton, -1},
    {ids::kCVWizardCaptionExportB, &CVWizardTexts::exportButton, -1},
    {ids::kCVWizardCaptionCloseB, &CVWizardTexts::closeButton, -1},
    {ids::kCVWizardCaptionUnsavedQuestion, &CVWizardTexts::unsavedQuestion, -1},
    {ids::kCVWizardCaptionImportedFrom, &CVWizardTexts::importedFrom, -1},
    {ids::kCVWizardCaptionMerged, &CVWizardTexts::mergedHeading, -1},
    {ids::kCVWizardCaptionKeptOut, &CVWizardTexts::keptOutHeading, -1},
    {ids::kCVWizardCaptionRefusedCharacter, &CVWizardTexts::refusedCharacter, -1},
    {ids::kCVWizardCaptionJsonFilter, &CVWizardTexts::jsonFilter, -1},
};
// Guards the table's length: adding a text means adding its slot and raising this count, or the
// build fails.
static_assert(std::size(kSlots) == 28 + 13);

// Runs the lookup once per slot, in table order, and moves each result into its label element or
// member; a member with no slot keeps its default-constructed empty value.
template <typename Lookup>
CVWizardTexts Fill(Lookup&& text) {
    CVWizardTexts t;
    for (const TextSlot& slot : kSlots) {
        std::string value = text(slot.id);
        if (slot.label >= 0)
            t.labels[slot.label] = std::move(value);
        else
            t.*slot.member = std::move(value);
    }
    return t;
}

}  // namespace

// An id with no built-in entry gives an empty string rather than failing.
CVWizardTexts CVWizardTexts::BuiltIn() {
    return Fill([](std::string_view id) {
        const model::LanguageTextEntry* entry = model::FindBuiltInText(id);
        return entry != nullptr ? std::string(entry->defaultText) : std::string();
    });
}

// Which text is chosen, and the fallback to the built-in default, are left to LanguageTexts::Text.
CVWizardTexts CVWizardTexts::For(const model::LanguageTexts& texts, std::string_view language) {
    return Fill([&](std::string_view id) { return texts.Text(id, language); });
}

// Employer fields follow the personal ones in blocks of kFieldsPerEmployer, so the remainder picks
// the same position among employer 1's captions: with 11 personal and 6 employer fields, field 19
// gives (19 - 11) % 6 = 2, so labels[13]. The reference points into labels and lives as long as
// this object.
const std::string& CVWizardTexts::LabelCaption(int field) const {
    if (field < 0 || field >= kCVFieldCount)
        throw std::out_of_range("CV field index " + std::to_string(field) + " is out of range");
    if (field < kPersonalFieldCount)
        return labels[field];
    return labels[kPersonalFieldCount + (field - kPersonalFieldCount) % kFieldsPerEmployer];
}

// Pages 1 to 3 number the personal caption 1 to 3, and later pages restart the employment caption
// at 1: page 5 gives employmentCaption followed by "2". A page outside 1 to kCVPageCount throws
// std::out_of_range.
std::string CVWizardTexts::PageCaption(int page) const {
    if (page < 1 || page > kCVPageCount)
        throw std::out_of_range("CV wizard page " + std::to_string(page) + " is out of range");
    return page <= 3 ? personalCaption + std::to_string(page) : employmentCaption + std::to_string(page - 3);
}

// The stored text is decoded to UTF-8 first, then read as alternating descriptions and patterns
// separated by '|'.
std::string CVWizardTexts::QtFileFilter(const std::string& designed) {
    const std::string utf8 = texts::FromStored(designed).toStdString();
    std::string out;
    size_t start = 0;
    while (start < utf8.size()) {
        // A description with no '|' after it becomes a filter without a pattern and ends the loop.
        size_t bar = utf8.find('|', start);
        const std::string description =
            utf8.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        std::string pattern;
        if (bar != std::string::npos) {
            const size_t next = utf8.find('|', bar + 1);
            pattern = utf8.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
            // Steps past the bar that ends the pattern; with no such bar this pair is the last.
            start = next == std::string::npos ? utf8.size() : next + 1;
        } else {
            start = utf8.size();
        }
        // Qt separates patterns with spaces, so "*.a;*.b" becomes "*.a *.b".
        for (char& c : pattern) {
            if (c == ';')
                c = ' ';
        }
        std::string filter = description;
        // The pattern is appended in parentheses only when the description does not already show
        // it: "CV files (*.mcv)|*.mcv" stays "CV files (*.mcv)", while "CV files|*.mcv" becomes
        // "CV files (*.mcv)".
        if (!pattern.empty() && description.find("(" + pattern + ")") == std::string::npos)
            filter += " (" + pattern + ")";
        // Filters are joined with ";;" as Qt expects; an empty input yields an empty string.
        if (!out.empty())
            out += ";;";
        out += filter;
    }
    return out;
}

}  // namespace hirelark::cv
