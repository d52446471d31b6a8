#include "agencydb/AgencyUpgrade.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/IdentityName.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "params/ParameterStreamError.h"
#include "params/SameText.h"
#include "storage/QDB.h"
#include "texts/LanguageTexts.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace fs = std::filesystem;

namespace {

std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        c = util::AnsiUpper(c);
    }
    return folded;
}

std::string BuiltInText(std::string_view id) {
    const LanguageTextEntry* entry = FindBuiltInText(id);
    return entry != nullptr ? std::string(entry->defaultText) : std::string();
}

bool IsTreeAttribute(std::string_view key) {
    return key.starts_with(kTreePagePrefix) || key.find(kTreeItemMarker) != std::string_view::npos;
}

// The tree-page and tree-item attributes of a storage file with their stored bytes, in key order.
std::vector<std::pair<std::string, std::string>> TreeAttributes(storage::TQDB& db) {
    std::vector<std::string> keys;
    db.ListAttributeKeys(keys, "");
    std::vector<std::pair<std::string, std::string>> attributes;
    for (auto& key : keys) {
        if (IsTreeAttribute(key) && db.FindAttribute(key)) {
            std::string bytes = db.ReadAttributeBytes();
            attributes.emplace_back(std::move(key), std::move(bytes));
        }
    }
    return attributes;
}

using AttributeList = std::vector<std::pair<std::string, std::string>>;

// Makes the tree attributes of `db` exactly `attributes`: a value that is already there stays, a changed
// one is rewritten, a missing one added and one no longer wanted deleted. (Deleting all and adding
// all would move the whole sorted attribute index twice for every tree item.) `present`, when given,
// is what the tree attributes of `db` are now; otherwise each is read.
void ReplaceTreeAttributes(storage::TQDB& db, const AttributeList& attributes, const AttributeList* present) {
    std::map<std::string_view, const std::string*> now;
    if (present != nullptr) {
        for (const auto& [key, bytes] : *present) {
            now.emplace(key, &bytes);
        }
    }
    std::map<std::string_view, const std::string*> wanted;
    for (const auto& [key, bytes] : attributes) {
        wanted.emplace(key, &bytes);
    }
    std::vector<std::string> keys;
    db.ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        if (IsTreeAttribute(key) && wanted.count(key) == 0) {
            db.DeleteAttribute(key);
        }
    }
    for (const auto& [key, bytes] : wanted) {
        const std::string k(key);
        if (present != nullptr) {
            auto it = now.find(key);
            if (it == now.end()) {
                db.AddAttribute(k, bytes->data(), bytes->size());
            } else if (*it->second != *bytes && db.FindAttribute(k)) {
                db.ChangeAttribute(bytes->data(), bytes->size());
            }
        } else if (!db.FindAttribute(k)) {
            db.AddAttribute(k, bytes->data(), bytes->size());
        } else if (db.ReadAttributeBytes() != *bytes) {
            db.ChangeAttribute(bytes->data(), bytes->size());
        }
    }
}

// Reads an agency's parameter stream hidden, as the window reads a page it only works on.
void ReadPage(TParameterPageModel& page, const AgencyRecord& record, const UpgradeOptions& options,
              Translator& translator, const std::string& file, const std::string& key) {
    page.FProgramLanguage = options.programLanguage;
    page.FReportLanguage = options.reportLanguage;
    page.translator = &translator;
    util::MemoryStream stream(record.parameterStream);
    try {
        ReadParameterStream(page, stream, false);
    } catch (const ParameterStreamError& e) {
        throw UpgradeError(std::string("the agency's input controls cannot be read: ") + e.what(), file, key);
    }
}

// The old control's values, and what it showed, go to the new control of the same kind and name.
void CarryInto(const TControlModel& from, TControlModel& to) {
    to.parameter()->FShownValue = from.parameter()->FShownValue;
    to.parameter()->FSentValue = from.parameter()->FSentValue;
    switch (to.kind()) {
        case ControlKind::Edit:
            static_cast<TEditModel&>(to).text = static_cast<const TEditModel&>(from).text;
            break;
        case ControlKind::FileName:
            static_cast<TFileNameModel&>(to).fileName = static_cast<const TFileNameModel&>(from).fileName;
            break;
        case ControlKind::Memo:
            static_cast<TMemoModel&>(to).lines = static_cast<const TMemoModel&>(from).lines;
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<TCheckControlModel&>(to).checked =
                static_cast<const TCheckControlModel&>(from).checked;
            break;
        case ControlKind::ComboBox: {
            auto& combo = static_cast<TComboBoxModel&>(to);
            combo.text = static_cast<const TComboBoxModel&>(from).text;
            combo.itemIndex = -1;
            for (size_t i = 0; i < combo.items.size(); ++i) {
                if (SameText(combo.items[i], combo.text)) {
                    combo.itemIndex = static_cast<int>(i);
                    break;
                }
            }
            break;
        }
        default:  // a list box stores no selection: its values are all there is
            break;
    }
}

UpgradeValue ValueOf(const std::string& agency, const std::string& listKey, const TControlModel& control) {
    return {agency, control.name, listKey, control.parameter()->FShownValue, control.parameter()->FSentValue};
}

// Merges one changed agency: the new record with the old page's values carried over.
std::string MergeAgency(const std::string& key, const std::string& oldValue, const std::string& openFile,
                        const std::string& newValue, const std::string& newerFile,
                        const UpgradeOptions& options, Translator& translator, UpgradePlan& plan) {
    const AgencyRecord oldRecord = AgencyRecord::Parse(oldValue, openFile, key);
    TParameterPageModel oldPage;
    ReadPage(oldPage, oldRecord, options, translator, openFile, key);
    std::vector<CarriedControl> copies;
    for (const auto& entry : oldPage.FParameters) {
        if (CarriesUserValue(entry.listKey)) {
            copies.push_back({entry.listKey, CloneControlModel(*entry.control)});
        }
    }

    AgencyRecord newRecord = AgencyRecord::Parse(newValue, newerFile, key);
    TParameterPageModel newPage;
    ReadPage(newPage, newRecord, options, translator, newerFile, key);
    // Whether the agency is sent is the user's choice, not the edition's: it travels with the values.
    if (newRecord.header.IsChecked() != oldRecord.header.IsChecked()) {
        newRecord.header.SetChecked(oldRecord.header.IsChecked());
    }
    std::set<const TControlModel*> used;
    for (auto& entry : newPage.FParameters) {
        if (!CarriesUserValue(entry.listKey)) {
            continue;
        }
        if (const TControlModel* copy = FindCarriedControl(entry.listKey, entry.control->name, copies)) {
            CarryInto(*copy, *entry.control);
            used.insert(copy);
            plan.carried.push_back(ValueOf(key, entry.listKey, *copy));
        }
    }
    for (const auto& copy : copies) {
        const TParameter& p = *copy.control->parameter();
        if (used.count(copy.control.get()) == 0 && (!p.FShownValue.empty() || !p.FSentValue.empty())) {
            plan.lost.push_back(ValueOf(key, copy.listKey, *copy.control));
        }
    }

    util::MemoryStream merged;
    newRecord.WriteHead(merged);
    WriteParameterStream(newPage, merged);
    return merged.bytes();
}

std::string ReadCurrent(storage::TQDB& db, const std::string& file, const std::string& key) {
    util::MemoryStream value;
    try {
        db.ReadRecord(value);
    } catch (const storage::EQDBError& e) {
        throw UpgradeError(std::string("the record cannot be read: ") + e.what(), file, key);
    }
    return value.bytes();
}

// An agency the user has never seen is not sent until they check it: an added record that comes
// checked is written unchecked, otherwise byte for byte as the newer edition has it.
std::string Unchecked(std::string value, const std::string& file, const std::string& key) {
    AgencyRecord record;
    try {
        record = AgencyRecord::Parse(value, file, key);
    } catch (const std::exception& e) {
        throw UpgradeError(std::string("the record cannot be read: ") + e.what(), file, key);
    }
    if (!record.header.IsChecked()) {
        return value;
    }
    record.header.SetChecked(false);
    return record.Serialize();
}

}  // namespace

UpgradeRefusedError::UpgradeRefusedError(const std::string& file, std::string openName, std::string editionOf)
    : UpgradeError(BuiltInText(text_ids::kMainWindowWrongUpgradeStart) + openName +
                       BuiltInText(text_ids::kMainWindowWrongUpgradeEnd) + editionOf,
                   file),
      openName_(std::move(openName)),
      editionOf_(std::move(editionOf)) {}

// ---- Change list and carried copies ----------------------------------------------------------

ChangeList::ChangeList(std::vector<std::string> keys) : keys_(std::move(keys)) {
    folded_.reserve(keys_.size());
    for (const auto& key : keys_) {
        folded_.push_back(Folded(key));
    }
    std::sort(folded_.begin(), folded_.end());
}

bool ChangeList::Contains(std::string_view key) const {
    return std::binary_search(folded_.begin(), folded_.end(), Folded(key));
}

bool CarriesUserValue(std::string_view listKey) {
    const auto kind = KindFromListKey(listKey);
    if (!kind) {
        return false;
    }
    switch (*kind) {
        case ControlKind::Edit:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
        case ControlKind::ComboBox:
        case ControlKind::Memo:
        case ControlKind::ListBox:
        case ControlKind::FileName:
            return true;
        default:
            return false;
    }
}

const TControlModel* FindCarriedControl(std::string_view listKey, std::string_view name,
                                        const std::vector<CarriedControl>& copies) {
    for (const auto& copy : copies) {
        if (copy.listKey == listKey && copy.control->name == name) {
            return copy.control.get();
        }
    }
    return nullptr;
}

// ---- Planning ---------------------------------------------------------------------------------

UpgradePlan PlanUpgrade(AgencyDatabase& open, const std::string& newerPath, const UpgradeOptions& options) {
    storage::TQDB& database = open.Storage();
    const std::string& openFile = open.FilePath();
    std::error_code ec;
    if (!fs::is_regular_file(newerPath, ec)) {
        throw UpgradeError("the newer edition does not exist or is no file", newerPath);
    }
    if (fs::equivalent(newerPath, openFile, ec)) {
        throw UpgradeError("this is the open database itself, not a newer edition of it", newerPath);
    }

    // Opened read-only and never saved: the newer file stays exactly as it is.
    storage::TQDB newer;
    newer.Compression = true;
    newer.SaveOnClose = false;
    newer.SetReadOnly(true);
    newer.SetCacheSize(65536);
    const std::string password = open.Settings().databasePassword;
    newer.Password = password;
    newer.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    try {
        newer.SetFileName(newerPath);
    } catch (const storage::EQDBError& e) {
        throw UpgradeError(std::string("the newer edition cannot be opened: ") + e.what(), newerPath);
    }

    UpgradePlan plan;
    plan.newerPath = newer.GetFileName();
    try {
        // Identity: the three attributes must exist, be filled and decipher to the open database's name.
        const std::string_view identityKeys[3] = {kIdentityKey1, kIdentityKey2, kIdentityKey3};
        std::string parts[3];
        for (int i = 0; i < 3; ++i) {
            const std::string key(identityKeys[i]);
            if (newer.AttributeExists(key)) {
                parts[i] = newer.ReadAttributeString(key);
            }
            if (parts[i].empty()) {
                throw UpgradeError("the file has no identity (attribute '" + key +
                                       "' is missing or empty), so it is no edition of an agency database",
                                   plan.newerPath);
            }
        }
        try {
            plan.editionOf = DecipherIdentityName(parts[0], parts[1], parts[2],
                                                  open.Settings().identityKeyText, plan.newerPath);
        } catch (const IdentityError& e) {
            throw UpgradeError(e.reason(), plan.newerPath);
        }
        if (plan.editionOf != open.FileName()) {
            throw UpgradeRefusedError(plan.newerPath, open.FileName(), plan.editionOf);
        }

        for (int number = 1;; ++number) {
            const std::string key = std::string(kChangeListPrefix) + std::to_string(number);
            if (!newer.AttributeExists(key)) {
                break;
            }
            for (auto& part : util::SplitText(newer.ReadAttributeString(key), util::kFieldSeparator)) {
                if (!part.empty()) {
                    plan.changeList.push_back(std::move(part));
                }
            }
        }
        const ChangeList changeList(plan.changeList);

        const int count = newer.RecordCount();
        int present = 0;
        for (int i = 0; i < count; ++i) {
            newer.GoToIndex(i);
            const std::string key = newer.CurrentKey();
            if (!open.FindAgency(key)) {
                plan.writes.push_back(
                    {key, Unchecked(ReadCurrent(newer, plan.newerPath, key), plan.newerPath, key), true});
                plan.added.push_back(key);
            } else {
                ++present;
                if (changeList.Contains(key)) {
                    const std::string oldValue = ReadCurrent(database, openFile, key);
                    const std::string newValue = ReadCurrent(newer, plan.newerPath, key);
                    plan.writes.push_back({key,
                                           MergeAgency(key, oldValue, openFile, newValue, plan.newerPath,
                                                       options, open.translator(), plan),
                                           false});
                    plan.replaced.push_back(key);
                } else {
                    plan.kept.push_back(key);
                }
            }
            if (options.progress) {
                options.progress(static_cast<int>(100LL * i / std::max(count, 1)));
            }
        }
        plan.untouched = database.RecordCount() - present;
        plan.treeAttributes = TreeAttributes(newer);
    } catch (const storage::EQDBError& e) {
        newer.SetFileName("");
        throw UpgradeError(std::string("the newer edition cannot be read: ") + e.what(), plan.newerPath);
    } catch (...) {
        newer.SetFileName("");
        throw;
    }
    newer.SetFileName("");
    return plan;
}

// ---- Applying ---------------------------------------------------------------------------------

void ApplyUpgrade(AgencyDatabase& open, const UpgradePlan& plan, std::string_view programLanguage,
                  const LanguageTexts* texts, bool reloadTrees) {
    storage::TQDB& db = open.Storage();
    const std::string file = open.FilePath();
    struct Undo {
        std::string key;
        std::optional<std::string> oldValue;  // none: the record was added
    };
    std::vector<Undo> undo;
    undo.reserve(plan.writes.size());
    std::optional<std::vector<std::pair<std::string, std::string>>> oldTrees;
    try {
        db.Edit();
        for (const auto& write : plan.writes) {
            const bool present = db.FindRecord(write.key);
            if (present == write.add) {
                throw AgencyDbError("the database changed after the upgrade was planned; plan it again", file,
                                    write.key);
            }
            util::MemoryStream value(write.value);
            if (write.add) {
                db.AddRecord(write.key, value);
                undo.push_back({write.key, std::nullopt});
            } else {
                util::MemoryStream old;
                db.ReadRecord(old);
                db.ReplaceRecord(value);
                undo.push_back({write.key, old.bytes()});
            }
        }
        oldTrees = TreeAttributes(db);
        ReplaceTreeAttributes(db, plan.treeAttributes, &*oldTrees);
        db.Post();

        if (!reloadTrees) {
            return;
        }
        // The pages are built into a fresh model; the old one stays until the new one is complete.
        TreeModel previous = std::move(open.Trees());
        open.Trees().Clear();
        try {
            open.LoadTreePages(true, programLanguage, texts);
        } catch (...) {
            open.Trees() = std::move(previous);
            throw;
        }
    } catch (const std::exception& failure) {
        try {
            if (oldTrees) {
                ReplaceTreeAttributes(db, *oldTrees, nullptr);
            }
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (!db.FindRecord(it->key)) {
                    continue;
                }
                if (it->oldValue) {
                    util::MemoryStream old(*it->oldValue);
                    db.ReplaceRecord(old);
                } else {
                    db.DeleteRecord();
                }
            }
            db.Post();
        } catch (const std::exception& undoFailure) {
            throw AgencyDbError(std::string("the upgrade failed (") + failure.what() +
                                    ") and what it had written could not be undone (" + undoFailure.what() +
                                    "): the database may now hold part of the upgrade",
                                file);
        }
        throw;
    }
}

}  // namespace hirelark::model
