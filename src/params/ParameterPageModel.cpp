/*
 * Implements the page model's look-ups and change rules. Look-ups scan formComponents and
 * FParameters in order and return the first SameText match, so when names repeat the one read
 * earlier wins. Each change rule copies widget state that the window has already stored in the
 * model into the control's TParameter, then ends with MarkAgencyModified. ParameterRadioClick also
 * changes the sibling radio buttons it finds in FParameters.
 */
#include "params/ParameterPageModel.h"

#include "params/SameText.h"

namespace hirelark::model {

// The main area gets no notebook name and tabOrder 0. WriteParameterStream writes its name as the
// parent text of controls placed directly on the page.
TParameterPageModel::TParameterPageModel() {
    formComponents.push_back({std::string(kMainAreaName), TFormComponent::Role::MainArea, {}, 0});
}

// formComponents, both languages, FPageRewrite and FAgencyModified are kept, so the main area can
// still be found after a clear.
void TParameterPageModel::Clear() {
    FParameters.clear();
    FVisibleNames.clear();
}

const TFormComponent* TParameterPageModel::FindFormComponent(std::string_view name) const {
    // An empty name never matches, so a control read without a name or parent never resolves to a
    // component.
    if (name.empty()) {
        return nullptr;
    }
    for (const auto& c : formComponents) {
        if (SameText(c.name, name)) {
            return &c;
        }
    }
    return nullptr;
}

TControlModel* TParameterPageModel::FindControl(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    // Only controls already in FParameters are searched. While a stream is being read, that means
    // the records before the current one.
    for (const auto& e : FParameters) {
        if (SameText(e.control->name, name)) {
            return e.control.get();
        }
    }
    return nullptr;
}

bool TParameterPageModel::HasComponent(std::string_view name) const {
    return FindFormComponent(name) != nullptr || FindControl(name) != nullptr;
}

bool TParameterPageModel::IsVisibleName(std::string_view name) const {
    for (const auto& n : FVisibleNames) {
        if (SameText(n, name)) {
            return true;
        }
    }
    return false;
}

std::vector<TTabSheetModel*> TParameterPageModel::AncestorTabSheets(const TControlModel& control) const {
    std::vector<TTabSheetModel*> sheets;
    const TControlModel* current = &control;
    // A parent is always read before its child, so the chain ends; the bound guards damaged models.
    for (size_t steps = 0; steps <= FParameters.size() && current != nullptr; ++steps) {
        // Example: an edit inside tab sheet T1 of page control PC on ScrollBox1 yields just T1. PC
        // is passed over because it is not a tab sheet, and ScrollBox1 is a form component rather
        // than a control, so FindControl returns null there and the walk ends.
        TControlModel* parent = FindControl(current->parent);
        if (parent != nullptr && parent->kind() == ControlKind::TabSheet) {
            sheets.push_back(static_cast<TTabSheetModel*>(parent));
        }
        current = parent;
    }
    return sheets;
}

std::vector<TTabSheetModel*> TParameterPageModel::PagesOf(const TPageControlModel& pageControl) const {
    std::vector<TTabSheetModel*> pages;
    for (const auto& e : FParameters) {
        // A page control with an empty name gets no pages, even if some tab sheets have an empty
        // parent.
        if (e.control->kind() == ControlKind::TabSheet && !pageControl.name.empty() &&
            SameText(e.control->parent, pageControl.name)) {
            pages.push_back(static_cast<TTabSheetModel*>(e.control.get()));
        }
    }
    return pages;
}

std::string TParameterPageModel::Translate(std::string_view text, std::string_view language) const {
    if (translator == nullptr) {
        return std::string(text);
    }
    return translator->translate(text, language);
}

std::string TParameterPageModel::TranslateFilter(std::string_view filter) const {
    util::StringList parts;
    // Dropping empty parts shifts the pairing, so "A||*.a" becomes the pair A and *.a. For
    // "A|*.a|B" the result is A translated, then "|*.a|", then B translated followed by "|",
    // because B falls in a description position.
    for (auto& p : util::SplitText(filter, '|')) {
        if (!p.empty()) {
            parts.push_back(std::move(p));
        }
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i % 2 == 0) {
            out += Translate(parts[i], FProgramLanguage);
            out += '|';
        } else {
            out += parts[i];
            if (i + 1 < parts.size()) {
                out += '|';
            }
        }
    }
    return out;
}

void TParameterPageModel::MarkAgencyModified() {
    // The flag is set before the callback runs, so a callback that reads FAgencyModified already
    // sees true.
    FAgencyModified = true;
    if (onAgencyModified) {
        onAgencyModified();
    }
}

void TParameterPageModel::ParameterEditChange(TEditModel& edit) {
    edit.param.FShownValue = edit.text;
    edit.param.FSentValue = edit.text;
    MarkAgencyModified();
}

void TParameterPageModel::ParameterFileChange(TFileNameModel& file) {
    file.param.FShownValue = file.fileName;
    file.param.FSentValue = file.fileName;
    MarkAgencyModified();
}

void TParameterPageModel::ParameterMemoChange(TMemoModel& memo) {
    memo.param.FShownValue = memo.lines;
    memo.param.FSentValue = memo.lines;
    MarkAgencyModified();
}

void TParameterPageModel::ParameterComboChange(TComboBoxModel& combo) {
    TParameter& p = combo.param;
    p.FShownValue = combo.text;
    // With no values list, the typed text is sent. Otherwise the value at the selected item's
    // index is sent, and an index of -1 or one beyond the values keeps the previous sent value.
    if (p.FValues.empty()) {
        p.FSentValue = combo.text;
    } else if (combo.itemIndex >= 0 && static_cast<size_t>(combo.itemIndex) < p.FValues.size()) {
        p.FSentValue = p.FValues[static_cast<size_t>(combo.itemIndex)];
    }
    MarkAgencyModified();
}

void TParameterPageModel::ParameterCheckClick(TCheckBoxModel& check) {
    if (check.checked) {
        check.param.FShownValue = check.param.FCheckedValue;
        check.param.FSentValue = check.param.FCheckedValue;
    } else {
        check.param.FShownValue.clear();
        check.param.FSentValue.clear();
    }
    MarkAgencyModified();
}

void TParameterPageModel::ParameterRadioClick(TRadioButtonModel& radio) {
    radio.checked = true;
    radio.param.FSentValue = radio.param.FCheckedValue;
    for (const auto& e : FParameters) {
        // Siblings are matched by parent name alone. The clicked button is skipped so that the
        // sent value just set is not cleared again.
        if (e.control->kind() != ControlKind::RadioButton || e.control.get() == &radio) {
            continue;
        }
        auto& other = static_cast<TRadioButtonModel&>(*e.control);
        if (SameText(other.parent, radio.parent)) {
            other.checked = false;
            other.param.FSentValue.clear();
        }
    }
    MarkAgencyModified();
}

void TParameterPageModel::ParameterListClick(TListBoxModel& list) {
    TParameter& p = list.param;
    std::string shown;
    std::string sent;
    bool first = true;
    for (size_t i = 0; i < list.items.size(); ++i) {
        // Entries missing from a selected vector shorter than items count as unselected. Example:
        // items A, B, C with selected true, false, true and values a, b, c give shown A,
        // separator, C and sent a, separator, c.
        if (i >= list.selected.size() || !list.selected[i]) {
            continue;
        }
        if (!first) {
            shown += util::kFieldSeparator;
            sent += util::kFieldSeparator;
        }
        first = false;
        shown += list.items[i];
        // When FValues is shorter than items, a selected item past its end adds a separator to
        // sent but no value.
        if (i < p.FValues.size()) {
            sent += p.FValues[i];
        }
    }
    p.FShownValue = std::move(shown);
    p.FSentValue = p.FValues.empty() ? std::string() : std::move(sent);
    MarkAgencyModified();
}

void TParameterPageModel::ParameterFileBeforeDialog(TFileNameModel& file) {
    // The agency is marked modified even when the filter has no $ and nothing changes.
    if (file.filter.find('$') != std::string::npos) {
        file.param.FCheckedValue = file.filter;
        file.filter = TranslateFilter(file.param.FCheckedValue);
    }
    MarkAgencyModified();
}

}  // namespace hirelark::model
