#include "agencydb/AgencyUpgrade.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/IdentityName.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "params/ParameterStreamError.h"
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

// The tree-page and tree-item attributes of a storage file with their stored bytes, in key order.
std::vector<std::pair<std::string, std::string>> TreeAttributes(storage::TQDB& db) {
    return db.ReadAttributes(AgencyDatabase::IsTreeAttribute);
}

// Makes the tree attributes of `db` exactly `attributes`: a value that is already there stays, a changed
// one is rewritten, a missing one added and one no longer wanted deleted. (Deleting all and adding
// all would move the whole sorted attribute index twice for every tree item.)
void ReplaceTreeAttributes(storage::TQDB& db, const std::vector<std::pair<std::string, std::string>>& attributes) {
    db.ReplaceAttributes(AgencyDatabase::IsTreeAttribute, attributes);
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
            SelectComboItem(combo);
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
    // The old page is only read from: its controls move into the list instead of being copied.
    std::vector<CarriedControl> copies;
    for (auto& entry : oldPage.FParameters) {
        if (CarriesUserValue(entry.listKey)) {
            copies.push_back({entry.listKey, std::move(entry.control)});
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

// The stored forms of the records at `indexes` of `db` (keys `keys`), read together; when that fails
// each is read alone, so that the error names the record.
std::vector<std::string> ReadStored(storage::TQDB& db, const std::string& file, const std::vector<int>& indexes,
                                    const std::vector<const std::string*>& keys) {
    try {
        return db.ReadStoredRecords(indexes);
    } catch (const storage::EQDBError&) {
        for (size_t k = 0; k < indexes.size(); ++k) {
            try {
                db.GoToIndex(indexes[k]);
                db.ReadStoredRecord();
            } catch (const storage::EQDBError& e) {
                throw UpgradeError(std::string("the record cannot be read: ") + e.what(), file, *keys[k]);
            }
        }
        throw;
    }
}

// A record's value from its stored form; a damaged one stops the plan, naming it.
std::string Expanded(storage::TQDB& db, const std::string& file, const std::string& key, int index,
                     std::string_view stored) {
    try {
        return db.ExpandStored(stored, db.IsCompressedAt(index));
    } catch (const storage::EQDBError& e) {
        throw UpgradeError(std::string("the record cannot be read: ") + e.what(), file, key);
    }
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

        // First where each agency of the newer edition goes, then the records of those added or
        // replaced, a slice at a time: records that lie together in a file are read with one call.
        struct Work {
            std::string key;
            int newerIndex;
            int openIndex;  // -1: added
        };
        std::vector<Work> work;
        const int count = newer.RecordCount();
        int present = 0;
        for (int i = 0; i < count; ++i) {
            std::string key = newer.KeyAt(i);
            if (!open.FindAgency(key)) {
                plan.added.push_back(key);
                work.push_back({std::move(key), i, -1});
            } else {
                ++present;
                if (changeList.Contains(key)) {
                    plan.replaced.push_back(key);
                    work.push_back({std::move(key), i, database.CurrentIndex()});
                } else {
                    plan.kept.push_back(std::move(key));
                }
            }
        }
        constexpr size_t kSlice = 256;
        for (size_t from = 0; from < work.size(); from += kSlice) {
            const size_t to = std::min(work.size(), from + kSlice);
            std::vector<int> newerIndexes, openIndexes;
            std::vector<const std::string*> newerKeys, openKeys;
            for (size_t k = from; k < to; ++k) {
                newerIndexes.push_back(work[k].newerIndex);
                newerKeys.push_back(&work[k].key);
                if (work[k].openIndex >= 0) {
                    openIndexes.push_back(work[k].openIndex);
                    openKeys.push_back(&work[k].key);
                }
            }
            const std::vector<std::string> openStored = ReadStored(database, openFile, openIndexes, openKeys);
            std::vector<std::string> newerStored = ReadStored(newer, plan.newerPath, newerIndexes, newerKeys);
            size_t old = 0;
            for (size_t k = from; k < to; ++k) {
                const Work& w = work[k];
                std::string& stored = newerStored[k - from];
                if (w.openIndex < 0) {
                    // Added: the newer record, unchecked. One that is unchecked already has its stored
                    // bytes copied without being expanded and compressed again when the open database
                    // would store it in the same form (compressed); it is expanded all the same, so
                    // that a damaged record stops the plan.
                    const std::string value = Expanded(newer, plan.newerPath, w.key, w.newerIndex, stored);
                    std::string written = Unchecked(value, plan.newerPath, w.key);
                    if (written == value && database.Compression && newer.IsCompressedAt(w.newerIndex)) {
                        plan.writes.push_back({w.key, std::move(stored), true, true});
                    } else {
                        plan.writes.push_back({w.key, std::move(written), true, false});
                    }
                } else {
                    const std::string oldValue = Expanded(database, openFile, w.key, w.openIndex, openStored[old++]);
                    const std::string newValue = Expanded(newer, plan.newerPath, w.key, w.newerIndex, stored);
                    plan.writes.push_back({w.key,
                                           MergeAgency(w.key, oldValue, openFile, newValue, plan.newerPath,
                                                       options, open.translator(), plan),
                                           false});
                }
                if (options.progress) {
                    options.progress(static_cast<int>(100 * k / work.size()));
                }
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
                  const LanguageTexts* texts, bool reloadTrees, const std::function<void()>& setMarks) {
    storage::TQDB& db = open.Storage();
    const std::string file = open.FilePath();
    struct Undo {
        std::string key;
        std::optional<std::string> oldStored;  // the old value as stored; none: the record was added
        bool compressed = false;
    };
    std::vector<Undo> undo;
    undo.reserve(plan.writes.size());
    // The tree attributes are written last, in one ReplaceAttributes, which leaves them as they were
    // when it fails: they never need putting back, so no copy of the old ones is kept.
    try {
        db.Edit();
        // Agencies copied as stored are added together after the loop (one write, one pass over the
        // index instead of one per agency).
        std::vector<storage::TQDB::StoredValue> copied;
        // The old values of the records to replace, as stored, read together before anything changes:
        // putting one back needs no expanding or compressing.
        std::vector<int> replacedIndexes;
        for (const auto& write : plan.writes) {
            if (!write.add && db.FindRecord(write.key)) {
                replacedIndexes.push_back(db.CurrentIndex());
            }
        }
        std::vector<std::string> oldStored = db.ReadStoredRecords(replacedIndexes);
        size_t nextOld = 0;
        for (const auto& write : plan.writes) {
            const bool present = db.FindRecord(write.key);
            if (present == write.add) {
                throw AgencyDbError("the database changed after the upgrade was planned; plan it again", file,
                                    write.key);
            }
            if (write.add && write.storedForm) {
                copied.push_back({write.key, write.value, true});
            } else if (write.add) {
                util::MemoryStream value(write.value);
                db.AddRecord(write.key, value);
                undo.push_back({write.key, std::nullopt});
            } else {
                Undo old{write.key, std::move(oldStored[nextOld++]), db.IsCompressedAt(db.CurrentIndex())};
                util::MemoryStream value(write.value);
                db.ReplaceRecord(value);
                undo.push_back(std::move(old));
            }
        }
        db.AddStoredRecords(copied);
        for (const auto& added : copied) {
            undo.push_back({std::string(added.key), std::nullopt});
        }
        if (!reloadTrees) {
            ReplaceTreeAttributes(db, plan.treeAttributes);
            db.Post();
            return;
        }
        // The pages are built (from the plan's attributes, as they would read back) into a fresh
        // model; the old one comes back unless all of the upgrade is done.
        TreeModel previous = std::move(open.Trees());
        open.Trees().Clear();
        try {
            open.LoadTreePagesFrom(plan.treeAttributes, true, programLanguage, texts);
            if (setMarks) {
                db.Post();
                setMarks();
                open.WriteTrees(programLanguage);
            } else {
                ReplaceTreeAttributes(db, plan.treeAttributes);
                db.Post();
            }
        } catch (...) {
            open.Trees() = std::move(previous);
            throw;
        }
    } catch (const std::exception& failure) {
        try {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (!db.FindRecord(it->key)) {
                    continue;
                }
                if (it->oldStored) {
                    db.ReplaceStoredRecord(*it->oldStored, it->compressed);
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
