// TParameterPageModel: the agency input controls of the page on view, headless. It holds what the
// main window keeps for the page (FParameters, FVisibleNames, FPageRewrite, FAgencyModified, the
// program and report language), the components the owner form already has, and the change rules
// that turn the user's edits into parameter values.
//
// The window builds widgets from the models in FParameters; when the user changes a widget it first
// writes the widget's state into the model (text, check state, selection, item index) and then calls
// the matching Parameter...Change/Click operation, which updates the parameter object and marks the
// agency modified (FAgencyModified and the onAgencyModified callback).
//
// Single-threaded. The translator, when set, must outlive the page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "params/ControlModels.h"
#include "params/Translator.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

// A component the owner form has before any control is read. Controls name it as their Parent.
struct TFormComponent {
    enum class Role {
        MainArea,      // the page's main area: a child writes this component's name as its parent
        NotebookPage,  // a notebook page: a child writes notebookName + tabOrder as its parent
        Other,         // any other container: a child writes the previous entry's parent name
    };
    std::string name;
    Role role = Role::Other;
    std::string notebookName;
    int tabOrder = 0;
};

// Name of the main window's parameter area.
inline constexpr std::string_view kMainAreaName = "ScrollBox1";

// One entry of FParameters: the control under its kind's list key.
struct TParameterEntry {
    std::string listKey;
    std::unique_ptr<TControlModel> control;
};

class TParameterPageModel {
public:
    // The owner form starts with one component: the main area "ScrollBox1".
    TParameterPageModel();
    TParameterPageModel(const TParameterPageModel&) = delete;
    TParameterPageModel& operator=(const TParameterPageModel&) = delete;

    // ---- State -----------------------------------------------------------------------------
    std::vector<TFormComponent> formComponents;
    std::vector<TParameterEntry> FParameters;
    util::StringList FVisibleNames;
    bool FPageRewrite = false;
    bool FAgencyModified = false;
    std::string FProgramLanguage;
    std::string FReportLanguage;
    Translator* translator = nullptr;        // nullptr: texts stay as given
    std::function<void()> onAgencyModified;  // called by every change rule

    // Removes every control and hidden value and forgets FVisibleNames (clearing the page).
    void Clear();

    // ---- Look-ups (names compared without regard to letter case) ----------------------------
    // True when the owner form has a component of that name (its own or a control read).
    bool HasComponent(std::string_view name) const;
    const TFormComponent* FindFormComponent(std::string_view name) const;
    TControlModel* FindControl(std::string_view name) const;
    bool IsVisibleName(std::string_view name) const;
    // The tab sheets among the control's ancestors, nearest first.
    std::vector<TTabSheetModel*> AncestorTabSheets(const TControlModel& control) const;
    // The tab sheets attached to a page control, in reading order.
    std::vector<TTabSheetModel*> PagesOf(const TPageControlModel& pageControl) const;

    // `text` translated into `language` (unchanged without a translator).
    std::string Translate(std::string_view text, std::string_view language) const;
    // A file-dialog filter with its descriptions translated into the program language: parts split
    // at "|", empty parts dropped; a description is followed by "|", a pattern by "|" unless last.
    std::string TranslateFilter(std::string_view filter) const;

    // ---- Change rules ----------------------------------------------------------------------
    // Edit, file name, memo: shown and sent value become the control's text (text, fileName, lines).
    void ParameterEditChange(TEditModel& edit);
    void ParameterFileChange(TFileNameModel& file);
    void ParameterMemoChange(TMemoModel& memo);
    // Shown value := the combo's text; sent value := the text when there are no values, else the
    // value of the selected item (unchanged when none is selected).
    void ParameterComboChange(TComboBoxModel& combo);
    // Checked: shown and sent value := the checked value; unchecked: both emptied.
    void ParameterCheckClick(TCheckBoxModel& check);
    // The button becomes checked and sends its checked value; every other radio button with the
    // same parent is unchecked and sends nothing. Shown values do not change.
    void ParameterRadioClick(TRadioButtonModel& radio);
    // Shown value := texts of the selected items, sent value := their values (empty without
    // values), both joined by char 7 in item order. Called on click and on key press; on a key
    // press the window calls it before it moves the selection.
    void ParameterListClick(TListBoxModel& list);
    // Before the file dialog opens: a filter holding `$`-words is kept as source in FCheckedValue
    // and shown translated.
    void ParameterFileBeforeDialog(TFileNameModel& file);

    void MarkAgencyModified();
};

}  // namespace hirelark::model
