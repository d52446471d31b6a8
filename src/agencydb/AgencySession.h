// AgencySession: the agency on view of an open agency database, without any widget.
//
// The session owns what a window shows of one agency: its record (header, category text, recipients,
// parameter stream), the parameter-page model read from it, and whether the user changed it. It
// loads an agency (Show), writes it back (Save), and runs the check cascade over the category trees
// of the database (AgencyDatabase::Trees()): checking an agency runs the completeness check of its
// page and marks it in every tree; checking a category checks every agency below it; unchecking a
// category unchecks them, in every tree.
//
// What the session promises:
//  - key() is the agency whose record record() and page() hold; a window highlights that agency's
//    row (ItemChecked makes the clicked agency the one on view, so a click on a box and the
//    highlight never disagree).
//  - Save writes only the agency on view, only to its own record, and never a parameter stream it
//    did not read in full: a damaged page keeps the stored stream; with no agency on view nothing is
//    written. ShowNone forgets everything of the agency, so no later save can write leftovers.
//
// The window drives it: it installs hooks to free and build its widgets around the page model
// (setPageHooks), to show the check's messages (setShownCheck) and to report a damaged page
// (setErrorHook). Without hooks the session works headless (tools, tests): the check runs on the
// options and messages given and reports nothing.
//
// Errors of the storage engine propagate from every call; the session stays consistent (an agency
// whose record cannot be read is not on view). Single-threaded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "agencydb/AgencyRecord.h"
#include "agencydb/ParameterCheck.h"
#include "params/ParameterPageModel.h"

namespace hirelark::model {

class AgencyDatabase;
class LanguageTexts;
struct TreeItem;
struct UpgradeOptions;
struct UpgradePlan;
struct TreePage;

class AgencySession {
public:
    explicit AgencySession(AgencyDatabase& db);
    AgencySession(const AgencySession&) = delete;
    AgencySession& operator=(const AgencySession&) = delete;

    AgencyDatabase& database() { return db_; }

    // ---- Settings ------------------------------------------------------------------------------
    // Languages in which pages are read (and their cached translations refreshed).
    void setLanguages(std::string programLanguage, std::string reportLanguage);
    const std::string& programLanguage() const { return programLanguage_; }
    // What the headless check reads (a window installs setShownCheck instead).
    void setCheckOptions(CheckOptions options) { checkOptions_ = std::move(options); }
    void setCheckMessages(CheckMessages messages) { messages_ = std::move(messages); }
    // The check of the agency on view; `show` as model::CheckParameters. A window shows the findings.
    using CheckHook = std::function<bool(bool show)>;
    void setShownCheck(CheckHook check) { shownCheck_ = std::move(check); }
    // `clearing` runs before the page's controls are freed, `built` after a page was read to be
    // seen (the widgets mirror the model between the two).
    void setPageHooks(std::function<void()> clearing, std::function<void()> built);
    // Told "<key>: <message>" when an agency's parameter stream is damaged.
    void setErrorHook(std::function<void(const std::string&)> error) { errorHook_ = std::move(error); }

    // ---- The agency on view --------------------------------------------------------------------
    bool hasAgency() const { return hasAgency_; }
    const std::string& key() const { return key_; }
    AgencyRecord& record() { return record_; }
    const AgencyRecord& record() const { return record_; }
    TParameterPageModel& page() { return page_; }
    bool pageDamaged() const { return pageDamaged_; }
    bool modified() const { return page_.FAgencyModified; }
    void MarkModified() { page_.MarkAgencyModified(); }

    // Loads agency `key` and its page (`visible`: to be seen, the built hook runs). A page whose
    // translations were refreshed is written back at once (rewrite). False, and nothing on view, when
    // the database has no such agency. Unsaved edits of the agency before are NOT saved: use Switch.
    bool Show(const std::string& key, bool visible = true, bool rewrite = true);
    // Saves the agency on view when it was changed, then shows `key`.
    bool Switch(const std::string& key);
    // Shows the agency on view again from its record (after a language or options change); nothing is
    // on view when its record is gone.
    void Reload();
    // Nothing on view: the page and the record are forgotten (not saved).
    void ShowNone();
    // Writes the agency on view (head and, unless its page was damaged, the page) to its record.
    void Save();
    void SaveIfModified();

    // ---- Checking ------------------------------------------------------------------------------
    // The completeness check of the agency on view.
    bool CheckOnView(bool show);
    // The user set the mark of `item` (an item of `page`) to `checked`: an agency item becomes the
    // agency on view and is checked (refused when incomplete) and marked in every tree; a category
    // checks (cascade) or unchecks every agency below it. The agency on view stays the same agency
    // through a cascade, shown again from its record.
    void ItemChecked(TreePage& page, TreeItem& item, bool checked);
    // Checks the agency a category leaf stands for (completeness check without messages) and marks
    // it (in the agency tree only unless `allTrees`); false when there is none or it is incomplete.
    // Leaves it on view.
    bool CheckAgencyByPath(const std::string& leafText, const std::string& leafPath, bool allTrees);
    // Checks every agency below `item`; a category none of whose agencies passes ends unchecked.
    bool CascadeCheck(TreeItem& item);
    // Unchecks (and writes back) every agency below `item`, with their items in every tree.
    void UncheckAgenciesBelow(TreeItem& item, bool agencyTree);
    // Sets the mark of every tree item on the category paths of `record` (`onlySet`: only sets).
    void MirrorMark(const AgencyRecord& record, bool mark, bool onlySet, bool agencyTreeOnly);
    void MirrorMark(std::string_view categoryText, bool mark, bool onlySet, bool agencyTreeOnly);
    // Makes every tree mark follow the agency records' own check (header line 7): category items are
    // cleared, then each checked agency marks its paths. Used after the trees are rebuilt. Given the
    // upgrade plan just applied, the heads of the records it wrote are taken from it, not read back.
    void MarksFromRecords(const UpgradePlan* applied = nullptr);
    // The record key of the agency a category leaf stands for ("" when there is none).
    std::string AgencyKeyOfLeaf(const std::string& leafText, const std::string& leafPath);
    // The agency-tree item of the agency `key`, or nullptr.
    TreeItem* AgencyItem(const std::string& key) const;

    // ---- Upgrade (agencydb/AgencyUpgrade.h) ----------------------------------------------------
    // Saves the agency on view (so its fresh edits are carried like every value) and plans the
    // upgrade from `newerPath`. Throws what PlanUpgrade throws.
    UpgradePlan PlanUpgrade(const std::string& newerPath, const UpgradeOptions& options);
    // Applies `plan`: the trees are rebuilt from the newer edition (any view over them must be gone
    // first), their marks follow the records (MarksFromRecords), the trees are written into the
    // database in the program language (as saving writes them), and the agency that was on view is
    // shown again from its record (its new form when it was replaced), or none is shown. When the
    // upgrade fails the database and the trees are as they were, the agency is shown again, and the
    // error is thrown.
    void ApplyUpgrade(const UpgradePlan& plan, const LanguageTexts* texts);

private:
    void ClearPage();
    void ReadPage(bool visible, bool rewrite);
    std::string Translate(const std::string& text);

    AgencyDatabase& db_;
    std::string programLanguage_ = "en";
    std::string reportLanguage_ = "en";
    CheckOptions checkOptions_;
    CheckMessages messages_;
    CheckHook shownCheck_;
    std::function<void()> clearing_;
    std::function<void()> built_;
    std::function<void(const std::string&)> errorHook_;

    TParameterPageModel page_;
    AgencyRecord record_;
    std::string key_;
    bool hasAgency_ = false;
    bool pageDamaged_ = false;
};

}  // namespace hirelark::model
