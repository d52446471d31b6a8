/*
 * Keeps the common-parameter rows and fills their captions. Reset rebuilds the rows from new
 * definitions, carries marks and values over by case-insensitive match, and arms a fill from row
 * 0. FillRemaining then translates from the fill cursor to the end, while FillCommonCaptions
 * retranslates every row. Both go through Translate, which falls back to the untranslated
 * definition and records the failure in lastError_.
 */
#include "options/CommonParameters.h"

#include <algorithm>
#include <exception>

#include "params/SameText.h"
#include "params/Translator.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

int CountTextLines(std::string_view text) {
    return static_cast<int>(util::TextLines(text).size());
}

int CommonRowHeight(std::string_view value) {
    // "" has no lines and gets 24; a value of three lines gets 3 × 16 = 48.
    return std::max(kCommonRowMinHeight, kCommonRowLineHeight * CountTextLines(value));
}

void CommonParameterList::Reset(std::vector<std::string> definitions) {
    std::vector<CommonParameterRow> rows;
    rows.reserve(definitions.size());
    for (std::string& definition : definitions) {
        CommonParameterRow row;
        // The search runs over the old rows_, so a definition repeated in the new list copies the
        // first matching old row each time.
        const auto previous = std::find_if(rows_.begin(), rows_.end(), [&](const CommonParameterRow& r) {
            return SameText(r.definition, definition);
        });
        if (previous != rows_.end()) {
            row.value = previous->value;
            row.marked = previous->marked;
        }
        // The definition is moved only after the lookup, because the lambda reads it.
        row.definition = std::move(definition);
        rows.push_back(std::move(row));
    }
    // Every new caption is empty until a fill runs.
    rows_ = std::move(rows);
    fillRow_ = 0;
    fillPending_ = true;
    lastError_.clear();
}

void CommonParameterList::Clear() {
    rows_.clear();
    fillRow_ = 0;
    // lastError_ is left as it was.
    fillPending_ = false;
}

void CommonParameterList::SetMarked(int row, bool marked) {
    // at() throws std::out_of_range for a row outside 0 to Count() - 1.
    rows_.at(static_cast<size_t>(row)).marked = marked;
}

void CommonParameterList::SetValue(int row, std::string value) {
    rows_.at(static_cast<size_t>(row)).value = std::move(value);
}

std::string CommonParameterList::Translate(Translator* translator, const std::string& text,
                                           std::string_view language) {
    if (translator == nullptr) {
        return text;
    }
    try {
        return translator->translate(text, language);
    } catch (const std::exception& e) {
        lastError_ = "common parameter \"" + text + "\" not translated: " + e.what();
        return text;
    }
}

int CommonParameterList::FillRemaining(Translator* translator, std::string_view language,
                                       const CommonFillProgress& progress) {
    int filled = 0;
    // A progress callback that calls StopFill ends the loop after the current row. Because
    // fillPending_ is cleared at the end, a later call fills nothing until Reset.
    while (fillPending_ && fillRow_ < Count()) {
        CommonParameterRow& row = rows_[static_cast<size_t>(fillRow_)];
        row.caption = Translate(translator, row.definition, language);
        if (progress) {
            progress(fillRow_);
        }
        ++fillRow_;
        ++filled;
    }
    fillPending_ = false;
    return filled;
}

void CommonParameterList::FillCommonCaptions(Translator* translator, std::string_view language,
                                             const CommonFillProgress& progress) {
    for (int i = 0; i < Count(); ++i) {
        CommonParameterRow& row = rows_[static_cast<size_t>(i)];
        row.caption = Translate(translator, row.definition, language);
        if (row.caption.find('$') != std::string::npos) {
            // The dictionary may have been opened by the first attempt.
            row.caption = Translate(translator, row.definition, language);
        }
        if (progress) {
            progress(i);
        }
    }
    // Moving the cursor to the end leaves nothing for a later FillRemaining.
    fillRow_ = Count();
    fillPending_ = false;
}

CommonValueTable CommonParameterList::ValueTable() const {
    CommonValueTable table;
    table.rows.reserve(rows_.size());
    for (const CommonParameterRow& row : rows_) {
        table.rows.push_back({row.definition, row.value, row.marked});
    }
    return table;
}

}  // namespace hirelark::model
