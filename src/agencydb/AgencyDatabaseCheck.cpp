/*
 * Checks an agency database file and its companions without changing them, collecting each problem
 * as a DatabaseFinding instead of stopping at the first one. CheckAgencyDatabase runs a fresh
 * Checker. The Checker opens the database read-only and loads every attribute into memory. It then
 * finds the details, dictionary and language-list files beside the database, parses each agency
 * record (header, recipient block and control stream), and compares the agency tree with the
 * record keys. Once the database's file name is cleared, it parses the details records, only opens
 * the dictionary, and checks each language-list code. Each finding carries the file, the record
 * key and, where known, a byte offset.
 */
#include "agencydb/AgencyDatabaseCheck.h"

#include <filesystem>
#include <map>
#include <set>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/DetailsNode.h"
#include "agencydb/HeaderLines.h"
#include "agencydb/RecipientBlock.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "params/ParameterStreamError.h"
#include "storage/QDB.h"
#include "storage/QDBView.h"
#include "texts/LanguageTexts.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace fs = std::filesystem;

// Turns a stream error into a finding's message. An error with no field means the tag itself was
// not recognised, so nothing after it can be located. An error naming a field means the record ran
// out of bytes inside that field.
std::string ParameterStreamDamage(const ParameterStreamError& e) {
    if (e.field().empty()) {
        return "unknown control tag '" + e.tag() + "': the controls after it cannot be read";
    }
    return "the " + e.tag() + " control record ends inside its field " + e.field() + ": the record is cut short";
}

// Builds the one-line form of a finding: the file, then the record key (made printable, limited to
// 80), then the offset, then the message. After a record the offset reads " at offset", without
// one ": offset", e.g. "db.mfd: record 'X' at offset 12: ..." or "db.mfd: offset 12: ...".
std::string DatabaseFinding::Text() const {
    std::string text = file;
    if (!record.empty()) {
        text += ": record '" + PrintableText(record, 80) + "'";
    }
    if (offset != kNoOffset) {
        text += (record.empty() ? ": offset " : " at offset ") + std::to_string(offset);
    }
    return text + ": " + message;
}

namespace {

// Run appends to findings_ and never clears it, so a second Run on the same object would report
// everything twice.
class Checker {
public:
    Checker(const std::string& path, const AgencyDatabaseSettings& settings)
        : path_(path), settings_(settings) {}

    std::vector<DatabaseFinding> Run() {
        storage::TQDB database;
        // When the database cannot be opened, that is the only finding; no companion is checked,
        // since they are found through its attributes.
        if (!Open(database, path_, settings_.databasePassword)) {
            return findings_;
        }
        // Companion names are joined to this folder, taken from the file name the storage engine
        // reports.
        folder_ = fs::path(database.GetFileName()).parent_path().string() + "/";
        std::vector<std::string> keys;
        database.ListAttributeKeys(keys, "");
        // Every attribute is read once here; Companion and CheckTrees look them up in attributes_,
        // not in the file.
        for (const auto& key : keys) {
            attributes_[key] = database.ReadAttributeString(key);
        }

        // A missing companion adds a finding and yields an empty path, which skips that
        // companion's checks further down.
        const std::string details = Companion(kDetailsFileKey, "details");
        const std::string dictionary = Companion(kDictionaryFileKey, "dictionary");
        const std::string languages = Companion(kLanguageListFileKey, "language list");

        std::set<std::string> recordKeys;
        for (int i = 0; i < database.RecordCount(); ++i) {
            database.GoToIndex(i);
            const std::string key = database.CurrentKey();
            // The key is kept even when its record cannot be read, so the tree check does not also
            // report a listed agency whose record is only damaged.
            recordKeys.insert(key);
            try {
                util::MemoryStream value;
                database.ReadRecord(value);
                CheckAgency(key, value.bytes());
            } catch (const std::exception& e) {
                // A failure on one record becomes a finding and the walk goes on with the next
                // index.
                Add(path_, key, DatabaseFinding::kNoOffset,
                    std::string("the record cannot be read: ") + e.what());
            }
        }
        CheckTrees(recordKeys);
        // Clears the database's file name now that its records and trees are checked; Open set
        // SaveOnClose false, so nothing is written to it.
        database.SetFileName("");

        if (!details.empty()) {
            CheckDetails(details);
        }
        if (!dictionary.empty()) {
            storage::TQDB file;
            // The dictionary's records are not read: opening it shows only that the file exists
            // and opens with the companion password.
            Open(file, dictionary, settings_.companionPassword);
        }
        if (!languages.empty()) {
            CheckLanguageList(languages);
        }
        return findings_;
    }

private:
    void Add(const std::string& file, const std::string& record, size_t offset, std::string message) {
        findings_.push_back(DatabaseFinding{file, record, offset, std::move(message)});
    }

    // Opens read-only with SaveOnClose off. The password is set directly and also through the
    // on-demand callback, which hands back the same captured value whenever the engine asks. A
    // missing path or an exception while opening becomes a finding and false.
    bool Open(storage::TQDB& db, const std::string& file, const std::string& password) {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            Add(file, {}, DatabaseFinding::kNoOffset, "the file does not exist");
            return false;
        }
        try {
            db.SaveOnClose = false;
            db.SetReadOnly(true);
            db.Password = password;
            db.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
            db.SetFileName(file);
            return true;
        } catch (const std::exception& e) {
            Add(file, {}, DatabaseFinding::kNoOffset, std::string("the file cannot be opened: ") + e.what());
            return false;
        }
    }

    // The companion's path, or "" (with a finding) when the attribute or the file is missing.
    std::string Companion(std::string_view key, const char* what) {
        auto it = attributes_.find(std::string(key));
        if (it == attributes_.end()) {
            Add(path_, {}, DatabaseFinding::kNoOffset,
                std::string("the ") + what + " file is not named (attribute '" + std::string(key) +
                    "' is missing)");
            return {};
        }
        // Only the name part of the stored value counts, so a value with folders in it still
        // resolves beside the database. A value of "." or ".." gives an empty name and is reported
        // missing.
        const std::string name = AgencyDatabase::NamePart(it->second);
        std::error_code ec;
        if (name.empty() || !fs::is_regular_file(folder_ + name, ec)) {
            Add(path_, {}, DatabaseFinding::kNoOffset,
                std::string("the ") + what + " file '" + it->second + "' named by the database is missing");
            return {};
        }
        return folder_ + name;
    }

    // A line break inside a header value moves every later line down, so that each line is read
    // with the meaning of another (an e-mail agency read as a web form, a check mark lost). The
    // program's own lines show it: the check mark of line 7 found on another line, a "label: value"
    // line without a label, or a raw line (21, 34) holding something it never holds.
    void CheckHeaderShift(const std::string& key, const AgencyRecord& record) {
        const HeaderLines& header = record.header;
        const size_t headerStart = 4 + record.categoryText.size() + 4;
        auto lineOffset = [&](int n) {
            size_t at = headerStart;
            for (int i = 0; i < n; ++i) {
                at += header.Raw(i).size() + 2;
            }
            return at;
        };
        const std::string shifted = ": a line break inside an earlier value has shifted the header lines";
        // Lines the program always writes with its own fixed label: found one or more lines further
        // down while their own line lacks it, they were pushed there.
        struct FixedLine {
            int line;
            std::string_view label;
        };
        const FixedLine fixed[] = {{kLineChecked, kCheckedLine.substr(0, kCheckedLine.size() - 1)},
                                   {kLineRecipientAddress, kLine9Empty},
                                   {kLineRecipientValue13, kLine13Empty},
                                   {kLineRecipientValue16, kLine16Empty}};
        // A line carrying its own label is fine. Otherwise the up to eight lines after it are
        // searched for that label, and the first hit is reported and ends the check, so a record
        // gets at most one shift finding.
        for (const FixedLine& f : fixed) {
            if (header.Raw(f.line).starts_with(f.label)) {
                continue;
            }
            for (int n = f.line + 1; n < header.Count() && n <= f.line + 8; ++n) {
                if (header.Raw(n).starts_with(f.label)) {
                    Add(path_, key, lineOffset(n),
                        "header line " + std::to_string(n) + " holds the label of line " +
                            std::to_string(f.line) + shifted);
                    return;
                }
            }
        }
        // Lines that, in the program's own records, hold "label: value"; a non-empty one without a
        // colon is taken as a shifted value.
        static const int kLabelled[] = {0,  1,  2,  4,  7,  9,  12, 13, 14, 16, 17, 18, 22, 23,
                                        24, 25, 26, 27, 28, 29, 30, 31, 33, 35, 36, 37, 38, 40};
        for (int n : kLabelled) {
            const std::string line = header.Raw(n);
            if (!line.empty() && line.find(':') == std::string::npos) {
                Add(path_, key, lineOffset(n),
                    "header line " + std::to_string(n) + " has no label" + shifted);
                return;
            }
        }
        const std::string way = header.Raw(kLineRegistrationWay);
        int size = 0;
        const std::string blockSize = header.Raw(kLineRecipientBlockSize);
        if (!blockSize.empty() && !ParseDecimal(blockSize, size)) {
            Add(path_, key, lineOffset(kLineRecipientBlockSize), "header line 21 is not a number" + shifted);
        } else if (!way.empty() && way != "0" && way != "1") {
            Add(path_, key, lineOffset(kLineRegistrationWay), "header line 34 is not 0 or 1" + shifted);
        }
    }

    void CheckAgency(const std::string& key, const std::string& value) {
        AgencyRecord record;
        try {
            // A record that does not parse gets one finding at the parser's offset and no further
            // checks, since the later offsets depend on its parts.
            record = AgencyRecord::Parse(value, path_, key);
        } catch (const AgencyDbError& e) {
            Add(path_, key, e.offset(), e.reason());
            return;
        }
        CheckHeaderShift(key, record);
        // The control stream is the record's tail and the recipient block lies just before it. For
        // example, a 500-byte value with a 120-byte stream and a 30-byte block gives streamStart
        // 380 and blockStart 350.
        const size_t streamStart = value.size() - record.parameterStream.size();
        const size_t blockStart = streamStart - record.recipients.size();
        if (!record.recipients.empty()) {
            try {
                (void)ParseRecipients(record.recipients, path_, key);
            } catch (const AgencyDbError& e) {
                // Recipient errors give offsets inside the block, so they are shifted by
                // blockStart; an error without an offset points at the block's start.
                Add(path_, key, e.offset() == AgencyDbError::kNoOffset ? blockStart : blockStart + e.offset(),
                    "recipient block: " + e.reason());
            }
        }

        // Where each control record begins, read with the program's own record reader.
        std::vector<size_t> starts;
        util::MemoryStream stream(record.parameterStream);
        try {
            // Each record is copied into throwaway objects only to advance the stream; the start
            // of every record is kept for the findings below.
            while (!stream.atEnd()) {
                starts.push_back(stream.position());
                const ControlKind kind = ReadRecordTag(stream);
                TParameter parameter;
                THPProperties hidden;
                CopierOutputs outputs;
                CopyRecord(kind, stream, nullptr, &parameter, &hidden, outputs);
            }
        } catch (const ParameterStreamError& e) {
            // Drops the start pushed for the record that failed, so starts lists only records read
            // whole; the damage is placed at the stream start plus the error's offset.
            starts.pop_back();
            Add(path_, key, streamStart + e.offset(), ParameterStreamDamage(e));
        }

        // Names and parents as a page reading them would resolve them.
        TParameterPageModel page;
        util::MemoryStream again(record.parameterStream);
        try {
            // A plain stream error here was already reported by the walk above, so only a
            // duplicate name adds a finding.
            ReadParameterStream(page, again, true);
        } catch (const DuplicateComponentError& e) {
            Add(path_, key, streamStart + e.offset(), e.what());
        } catch (const ParameterStreamError&) {
            // Reported above.
        }
        // Pairs the page's i-th parameter with the i-th record start, up to the shorter list, so
        // each finding points at its control's record.
        for (size_t i = 0; i < page.FParameters.size() && i < starts.size(); ++i) {
            const TControlModel& control = *page.FParameters[i].control;
            const size_t at = streamStart + starts[i];
            // An empty resolved parent on any control but a hidden value means the named parent
            // was not found earlier in the stream; for a tab sheet that parent is its page
            // control.
            if (control.kind() != ControlKind::HiddenValue && control.parent.empty()) {
                if (control.kind() == ControlKind::TabSheet) {
                    Add(path_, key, at,
                        "tab sheet '" + control.name + "' names page control '" + control.parentField +
                            "', which does not exist before it");
                } else {
                    Add(path_, key, at,
                        "control '" + control.name + "' names parent '" + control.parentField +
                            "', which does not exist before it");
                }
            }
            const TParameter* p = control.parameter();
            // A required value control other than a list box must carry a missing-value message.
            if (p != nullptr && IsValueKind(control.kind()) && control.kind() != ControlKind::ListBox &&
                p->FRequired && p->FMissingMessage.empty()) {
                Add(path_, key, at, "required control '" + control.name + "' has no missing-value message");
            }
        }
    }

    void CheckTrees(const std::set<std::string>& recordKeys) {
        // Maps tree name to item index to (parent index, item text); the inner map keeps items in
        // ascending index order.
        std::map<std::string, std::map<long long, std::pair<int, std::string>>> trees;
        for (const auto& [key, value] : attributes_) {
            const size_t sep = key.find(util::kFieldSeparator);
            // Only keys whose text after the first separator begins with the tree-item marker are
            // tree items.
            if (sep == std::string::npos ||
                key.compare(sep + 1, kTreeItemMarker.size(), kTreeItemMarker) != 0) {
                continue;
            }
            const std::string number = util::TrailingNumber(key);
            util::StringList fields = util::SplitText(value, util::kFieldSeparator);
            int parent = 0;
            // The index is the key's trailing digits, at most nine so stoll cannot overflow. The
            // value needs at least three fields: tree name, decimal parent and text.
            if (number.empty() || number.size() > 9 || fields.size() < 3 ||
                !ParseDecimal(fields[1], parent)) {
                Add(path_, {}, DatabaseFinding::kNoOffset,
                    "tree item attribute '" + PrintableText(key, 80) + "' cannot be read");
                continue;
            }
            trees[fields[0]][std::stoll(number)] = {parent, fields[2]};
        }
        for (const auto& [tree, items] : trees) {
            std::map<long long, int> levels;
            std::set<long long> parents;
            // Items are visited by index, so a parent must have a smaller index and must itself
            // have been accepted; parent -1 makes a root at level 0. An item with an unknown
            // parent is reported and gets no level, so its children are reported too.
            for (const auto& [index, item] : items) {
                if (item.first != -1 && (levels.count(item.first) == 0)) {
                    Add(path_, {}, DatabaseFinding::kNoOffset,
                        "tree '" + tree + "': item " + std::to_string(index) + " names parent " +
                            std::to_string(item.first) + ", which is no item before it");
                    continue;
                }
                levels[index] = item.first == -1 ? 0 : levels[item.first] + 1;
                parents.insert(item.first);
            }
            // Only the agency tree is compared with the record keys.
            if (tree != kAgencyTreeName) {
                continue;
            }
            for (const auto& [index, item] : items) {
                auto level = levels.find(index);
                // Only leaves at level 1 or 2 stand for agency records; parents, roots and deeper
                // items are skipped.
                if (level == levels.end() || parents.count(index) != 0 || level->second < 1 ||
                    level->second > 2) {
                    continue;
                }
                // A level-1 leaf's key is its own text, and a level-2 leaf's key is its parent's
                // text followed by its own: parent "Jobs" with leaf "Web" needs a record
                // "JobsWeb".
                const std::string key =
                    level->second == 1 ? item.second : items.at(item.first).second + item.second;
                if (recordKeys.count(key) == 0) {
                    Add(path_, {}, DatabaseFinding::kNoOffset,
                        "the agency tree lists '" + key + "', which has no agency record");
                }
            }
        }
    }

    void CheckDetails(const std::string& file) {
        storage::TQDB details;
        if (!Open(details, file, settings_.companionPassword)) {
            return;
        }
        // Each details record is parsed in full. A parse error keeps its offset, any other read
        // failure gets none, and the walk goes on either way.
        for (int i = 0; i < details.RecordCount(); ++i) {
            details.GoToIndex(i);
            const std::string key = details.CurrentKey();
            try {
                util::MemoryStream value;
                details.ReadRecord(value);
                (void)DetailsRecord::Parse(value.bytes(), file, key);
            } catch (const AgencyDbError& e) {
                Add(file, key, e.offset(), e.reason());
            } catch (const std::exception& e) {
                Add(file, key, DatabaseFinding::kNoOffset,
                    std::string("the record cannot be read: ") + e.what());
            }
        }
    }

    void CheckLanguageList(const std::string& file) {
        storage::TQDBItem list;
        if (!Open(list, file, settings_.companionPassword)) {
            return;
        }
        try {
            // The field definitions must be loaded before any record's fields can be read, so
            // failing here ends this file's check with one finding.
            list.LoadFieldDefinitions();
        } catch (const std::exception& e) {
            Add(file, {}, DatabaseFinding::kNoOffset,
                std::string("the field definitions cannot be read: ") + e.what());
            return;
        }
        for (int i = 0; i < list.RecordCount(); ++i) {
            list.GoToIndex(i);
            try {
                list.LoadFields();
                // Field 0 of each record is its language code; LanguageIdOf gives a negative id
                // for a code outside the known languages.
                if (LanguageIdOf(list.AsText(0)) < 0) {
                    Add(file, list.CurrentKey(), DatabaseFinding::kNoOffset,
                        "'" + list.AsText(0) + "' is not one of the known language codes");
                }
            } catch (const std::exception& e) {
                Add(file, list.CurrentKey(), DatabaseFinding::kNoOffset,
                    std::string("the record cannot be read: ") + e.what());
            }
        }
    }

    std::string path_;
    AgencyDatabaseSettings settings_;
    std::string folder_;
    // Every attribute of the database by key, filled at the start of Run.
    std::map<std::string, std::string> attributes_;
    std::vector<DatabaseFinding> findings_;
};

}  // namespace

std::vector<DatabaseFinding> CheckAgencyDatabase(const std::string& path,
                                                 const AgencyDatabaseSettings& settings) {
    // A fresh Checker per call, so findings of earlier checks never mix in.
    return Checker(path, settings).Run();
}

}  // namespace hirelark::model
