#include "agencydb/AgencySession.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyUpgrade.h"
#include "agencydb/TreeModel.h"
#include "params/ParameterStream.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// A non-leaf item is checked when any agency below it is (what a cascade leaves behind).
bool MarkCategoriesFromLeaves(TreeItem& item) {
    if (item.IsLeaf()) {
        return item.checked;
    }
    bool any = false;
    for (auto& child : item.children) {
        any = MarkCategoriesFromLeaves(*child) || any;
    }
    item.checked = any;
    return any;
}

}  // namespace

AgencySession::AgencySession(AgencyDatabase& db) : db_(db) {}

void AgencySession::setLanguages(std::string programLanguage, std::string reportLanguage) {
    programLanguage_ = std::move(programLanguage);
    reportLanguage_ = std::move(reportLanguage);
}

void AgencySession::setPageHooks(std::function<void()> clearing, std::function<void()> built) {
    clearing_ = std::move(clearing);
    built_ = std::move(built);
}

std::string AgencySession::Translate(const std::string& text) {
    if (text.find('$') == std::string::npos || !db_.IsOpen()) {
        return text;
    }
    return db_.TranslateText(text, programLanguage_);
}

// ---- The agency on view ---------------------------------------------------------------------

void AgencySession::ClearPage() {
    if (clearing_) {
        clearing_();
    }
    page_.Clear();
    page_.FAgencyModified = false;
    pageDamaged_ = false;
}

void AgencySession::ShowNone() {
    ClearPage();
    hasAgency_ = false;
    key_.clear();
    record_ = {};
}

bool AgencySession::Show(const std::string& key, bool visible, bool rewrite) {
    ShowNone();
    if (key.empty() || !db_.IsOpen() || !db_.FindAgency(key)) {
        return false;
    }
    record_ = db_.ReadCurrentAgency();
    key_ = key;
    hasAgency_ = true;
    ReadPage(visible, rewrite);
    return true;
}

bool AgencySession::Switch(const std::string& key) {
    SaveIfModified();
    return Show(key);
}

void AgencySession::Reload() {
    if (!hasAgency_) {
        return;
    }
    const std::string key = key_;
    Show(key);
}

void AgencySession::ReadPage(bool visible, bool rewrite) {
    page_.FPageRewrite = false;
    page_.FProgramLanguage = programLanguage_;
    page_.FReportLanguage = reportLanguage_;
    page_.translator = &db_.translator();
    page_.FVisibleNames.clear();
    pageDamaged_ = false;
    util::MemoryStream stream(record_.parameterStream);
    try {
        ReadParameterStream(page_, stream, visible);
    } catch (const std::exception& e) {
        // The controls read before the damage stay on view, but the page is never written back over
        // the stored stream.
        pageDamaged_ = true;
        if (errorHook_) {
            errorHook_(key_ + ": " + e.what());
        }
    }
    if (visible) {
        for (auto& entry : page_.FParameters) {
            if (entry.control->kind() == ControlKind::PageControl) {
                auto& pc = static_cast<TPageControlModel&>(*entry.control);
                if (pc.activePage < 0 && !page_.PagesOf(pc).empty()) {
                    pc.activePage = 0;
                }
            }
        }
        if (built_) {
            built_();
        }
    }
    if (page_.FPageRewrite && rewrite && !pageDamaged_ && hasAgency_) {
        util::MemoryStream out;
        WriteParameterStream(page_, out);
        record_.parameterStream = out.take();
        db_.WriteAgency(key_, record_);
        page_.FPageRewrite = false;
        page_.FVisibleNames.clear();
    }
}

void AgencySession::Save() {
    if (!hasAgency_ || !db_.IsOpen()) {
        page_.FAgencyModified = false;
        return;
    }
    if (!pageDamaged_) {
        util::MemoryStream out;
        WriteParameterStream(page_, out);
        record_.parameterStream = out.take();
    }
    db_.WriteAgency(key_, record_);
    page_.FAgencyModified = false;
}

void AgencySession::SaveIfModified() {
    if (page_.FAgencyModified) {
        Save();
    }
}

// ---- Checking ---------------------------------------------------------------------------------

bool AgencySession::CheckOnView(bool show) {
    if (shownCheck_) {
        return shownCheck_(show);
    }
    return CheckParameters(page_, record_.header.Text(), checkOptions_, messages_, show).ok;
}

void AgencySession::MirrorMark(const AgencyRecord& record, bool mark, bool onlySet, bool agencyTreeOnly) {
    MirrorMark(record.categoryText, mark, onlySet, agencyTreeOnly);
}

void AgencySession::MirrorMark(std::string_view categoryText, bool mark, bool onlySet, bool agencyTreeOnly) {
    // The category lines (as AgencyRecord::CategoryLines splits them, taken as views): tree name,
    // then item texts.
    std::vector<std::string_view> line;
    std::string path, translated;
    for (const std::string_view lineText : AgencyRecord::CategoryLineTexts(categoryText)) {
        util::SplitTextViews(lineText, util::kFieldSeparator, line);
        if (agencyTreeOnly && line[0] != kAgencyTreeName) {
            continue;
        }
        TreePage* page = db_.Trees().FindPage(line[0]);
        if (page == nullptr) {
            continue;
        }
        // The item of each leading part of the line (its translated texts joined by char 7: the path
        // FindByPath finds), found a level below the one before; a text that holds char 7 itself
        // stands for more than one level, and its path is looked up whole. Where a path is not there,
        // no longer one is.
        path.clear();
        const std::vector<std::unique_ptr<TreeItem>>* level = &page->items;
        for (size_t i = 1; i < line.size(); ++i) {
            std::string_view text = line[i];
            if (text.find('$') != std::string_view::npos) {
                translated = Translate(std::string(text));
                text = translated;
            }
            if (i > 1) {
                path += util::kFieldSeparator;
            }
            path += text;
            TreeItem* item = nullptr;
            if (text.find(util::kFieldSeparator) == std::string_view::npos) {
                const auto same = std::find_if(level->begin(), level->end(),
                                               [&](const std::unique_ptr<TreeItem>& child) { return child->text == text; });
                item = same == level->end() ? nullptr : same->get();
            } else {
                item = page->FindByPath(path);
            }
            if (item == nullptr) {
                break;
            }
            if (!onlySet || mark) {
                item->checked = mark;
            }
            level = &item->children;
        }
    }
}

void AgencySession::ItemChecked(TreePage& page, TreeItem& item, bool checked) {
    const bool agencyTree = page.treeName == kAgencyTreeName;
    item.checked = checked;
    if (agencyTree && item.IsLeaf() && item.Level() >= 1 && (!hasAgency_ || item.AgencyKey() != key_)) {
        // The agency whose box was clicked becomes the agency on view.
        Switch(item.AgencyKey());
    }
    if (agencyTree && item.IsLeaf() && hasAgency_ && item.AgencyKey() == key_) {
        page_.MarkAgencyModified();
        if (item.checked && !CheckOnView(true)) {
            item.checked = false;
        }
        record_.header.SetChecked(item.checked);
        Save();
        MirrorMark(record_, item.checked, false, false);
    }
    // A category of a category tree, and a group of agencies in the agency tree, check what is below
    // them.
    if (item.checked && (page.treeName != kCascadeFreeTreeName || !item.IsLeaf())) {
        const bool hadAgency = hasAgency_;
        const std::string remembered = key_;
        CascadeCheck(item);
        // The cascade loads every agency it checks; the one on view is shown again (or none, when
        // there was none or its record is gone), so the page never holds an agency not highlighted.
        if (!hadAgency || !Show(remembered)) {
            ShowNone();
        }
    }
    if (!item.checked && !(agencyTree && item.IsLeaf())) {
        // Unchecking a category unchecks its agencies, and so their items in every tree.
        UncheckAgenciesBelow(item, agencyTree);
        TreePage::UncheckDescendants(item);
    }
}

bool AgencySession::CascadeCheck(TreeItem& item) {
    if (item.IsLeaf()) {
        item.checked = CheckAgencyByPath(item.text, item.Path(), false);
        return item.checked;
    }
    bool any = false;
    for (auto& child : item.children) {
        child->checked = true;
        if (child->IsLeaf()) {
            child->checked = CheckAgencyByPath(child->text, child->Path(), false);
        } else {
            child->checked = CascadeCheck(*child);
        }
        any = any || child->checked;
    }
    // A category none of whose agencies could be checked does not stay checked.
    item.checked = any;
    return any;
}

void AgencySession::UncheckAgenciesBelow(TreeItem& item, bool agencyTree) {
    if (!item.IsLeaf()) {
        for (auto& child : item.children) {
            UncheckAgenciesBelow(*child, agencyTree);
        }
        return;
    }
    const std::string key = agencyTree ? item.AgencyKey() : AgencyKeyOfLeaf(item.text, item.Path());
    if (key.empty() || !db_.FindAgency(key)) {
        return;
    }
    if (hasAgency_ && key == key_) {
        record_.header.SetChecked(false);
        Save();
        MirrorMark(record_, false, false, false);
        return;
    }
    AgencyRecord record = db_.ReadAgency(key);
    if (record.header.IsChecked()) {
        record.header.SetChecked(false);
        db_.WriteAgency(key, record);
    }
    MirrorMark(record, false, false, false);
}

std::string AgencySession::AgencyKeyOfLeaf(const std::string& leafText, const std::string& leafPath) {
    if (db_.FindAgency(leafText)) {
        return leafText;
    }
    for (const auto& candidate : db_.AgencyKeys()) {
        AgencyRecord record;
        try {
            record = db_.ReadAgency(candidate);
        } catch (const std::exception&) {
            continue;  // a damaged record stands for no category
        }
        if (record.categoryText.find(leafText) == std::string::npos) {
            continue;
        }
        for (const auto& line : record.CategoryLines()) {
            if (db_.CategoryLineMatches(line, leafPath, programLanguage_)) {
                return candidate;
            }
        }
    }
    return {};
}

bool AgencySession::CheckAgencyByPath(const std::string& leafText, const std::string& leafPath, bool allTrees) {
    SaveIfModified();
    const std::string key = AgencyKeyOfLeaf(leafText, leafPath);
    if (key.empty() || !Show(key, false, true)) {
        return false;
    }
    page_.MarkAgencyModified();
    const bool ok = !pageDamaged_ && CheckOnView(false);
    record_.header.SetChecked(ok);
    if (ok) {
        MirrorMark(record_, true, true, !allTrees);
    }
    Save();
    return ok;
}

TreeItem* AgencySession::AgencyItem(const std::string& key) const {
    const TreePage* page = db_.Trees().FindPage(kAgencyTreeName);
    if (page == nullptr) {
        return nullptr;
    }
    for (TreeItem* item : page->ItemsInTreeOrder()) {
        if (item->Level() >= 1 && item->AgencyKey() == key) {
            return item;
        }
    }
    return nullptr;
}

void AgencySession::MarksFromRecords(const UpgradePlan* applied) {
    std::unordered_map<std::string, TreeItem*> agencyItems;
    if (TreePage* agencies = db_.Trees().FindPage(kAgencyTreeName)) {
        for (TreeItem* item : agencies->ItemsInTreeOrder()) {
            if (item->IsLeaf() && item->Level() >= 1) {
                agencyItems.emplace(item->AgencyKey(), item);
            }
        }
    }
    for (TreePage& page : db_.Trees().pages) {
        for (TreeItem* item : page.ItemsInTreeOrder()) {
            item->checked = false;
        }
    }
    const auto markChecked = [&](const std::string& key, std::string_view categoryText) {
        MirrorMark(categoryText, true, true, false);
        // An agency-tree item the record's category lines do not name is marked by its key.
        if (auto found = agencyItems.find(key); found != agencyItems.end()) {
            found->second->checked = true;
        }
    };
    // The records an applied plan wrote are sound, and the plan holds what the marks need of them.
    std::vector<std::string_view> written;
    if (applied != nullptr) {
        written.reserve(applied->writes.size());
        for (const UpgradePlan::RecordWrite& write : applied->writes) {
            written.push_back(write.key);
            if (write.checked) {
                markChecked(write.key, write.categoryText);
            }
        }
    }
    // Of the others only the heads are read (a damaged record is left out: it is checked for nothing).
    db_.ForEachAgencyHead(
        [&](const std::string& key, const AgencyDatabase::AgencyHead& head) {
            if (head.checked) {
                markChecked(key, head.categoryText);
            }
        },
        written);
    for (TreePage& page : db_.Trees().pages) {
        for (auto& item : page.items) {
            MarkCategoriesFromLeaves(*item);
        }
    }
}

// ---- Upgrade -----------------------------------------------------------------------------------

UpgradePlan AgencySession::PlanUpgrade(const std::string& newerPath, const UpgradeOptions& options) {
    SaveIfModified();
    return model::PlanUpgrade(db_, newerPath, options);
}

void AgencySession::ApplyUpgrade(const UpgradePlan& plan, const LanguageTexts* texts) {
    SaveIfModified();
    const bool showAgain = hasAgency_;
    const std::string key = key_;
    // The page may be replaced under it: nothing of the agency is kept while the records change.
    ShowNone();
    try {
        model::ApplyUpgrade(db_, plan, programLanguage_, texts, true, [this, &plan] { MarksFromRecords(&plan); });
    } catch (...) {
        if (showAgain) {
            Show(key);
        }
        throw;
    }
    if (showAgain) {
        Show(key);
    }
}

}  // namespace hirelark::model
