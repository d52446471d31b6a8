// The database upgrade: brings a newer edition of the open agency database into it without losing the
// values the user entered on its agencies' parameter pages.
//
// Two steps, so that the user can see what would happen before anything happens:
//
//  1. PlanUpgrade opens the newer edition read-only (with the installation's database password),
//     checks that its identity names the open database, reads its change list ("CS1", "CS2", ...
//     attributes, record keys separated by char 7, compared without regard to letter case) and
//     computes every record the upgrade would write:
//       - an agency the open database lacks is added (the newer record's bytes as they are), but
//         unchecked (header line 7) whatever the newer edition says: the user has never seen it;
//       - an agency in the change list that the open database has is replaced by its new record, with
//         the old FShownValue and FSentValue of every edit, check box, radio button, combo box, memo,
//         list box and file name carried to the new control of the same kind (list key) and the same
//         name (both compared exactly), and the old record's check (header line 7): the user's choice
//         to send the agency travels with the values; nothing else of the old record travels;
//       - every other record stays as it is.
//     It also takes the newer edition's category-page attributes, from which the pages are rebuilt.
//     Nothing of the open database is changed by planning and the newer file is never written.
//  2. ApplyUpgrade writes the plan into the open database, all or nothing: when a storage error
//     stops it, what it had written is undone and the error is thrown, so the database is exactly as
//     it was. The category trees of the open database are then rebuilt from the newer edition's
//     pages (LoadTreePages).
//
// Carrying a value also carries what the old control showed (an edit's or memo's text, a file name,
// a combo's text, a check mark): a value is only carried when the user finds it on the page, and an
// edit whose stored text differs from its shown value would show (and next save) the new edition's
// text instead. Values the new edition has no control for are listed in the plan as lost.
//
// Errors: a newer file that cannot be opened or read, whose identity is missing or damaged, or that
// belongs to another database throws UpgradeError (UpgradeRefusedError for another database) naming
// the file and, for an unreadable record, the record key. Storage errors while applying propagate
// after the undo. REQUIRES: the open database is open; the caller has saved the agency on view first
// (its page is replaced or left as it is, so a later save must reload it).
//
// Single-threaded (the user-interface thread or a tool's main).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "params/ControlModels.h"
#include "params/ParameterStream.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::model {

class AgencyDatabase;
class LanguageTexts;
class Translator;

// A newer edition that cannot be brought in: unreadable, without identity, or with a damaged record.
class UpgradeError : public AgencyDbError {
public:
    using AgencyDbError::AgencyDbError;
};

// A newer edition of another database. The message is the built-in English one; a window composes
// its own from the two names and its language tables.
class UpgradeRefusedError : public UpgradeError {
public:
    UpgradeRefusedError(const std::string& file, std::string openName, std::string editionOf);
    const std::string& openName() const { return openName_; }    // FDatabaseFileName
    const std::string& editionOf() const { return editionOf_; }  // the deciphered identity name

private:
    std::string openName_;
    std::string editionOf_;
};

struct UpgradeOptions {
    // Languages in which the replaced agencies' pages are read and written (as the window would).
    std::string programLanguage = "en";
    std::string reportLanguage = "en";
    // Called with 0..100 while the newer edition's records are planned; may be empty.
    std::function<void(int percent)> progress;
};

// A value of one control of one agency, carried or lost.
struct UpgradeValue {
    std::string agency;   // record key
    std::string control;  // control name
    std::string listKey;  // the control's kind (list key)
    std::string shownValue;
    std::string sentValue;
};

struct UpgradePlan {
    std::string newerPath;  // the newer edition as opened (full path)
    std::string editionOf;  // its identity: the file name of the database it belongs to
    std::vector<std::string> changeList;
    // Keys of the newer edition, each in exactly one list, in its key order. Added agencies start
    // unchecked; replaced ones keep the check the user gave them, kept ones their whole record.
    std::vector<std::string> added;
    std::vector<std::string> replaced;
    std::vector<std::string> kept;  // the open database has them and the change list does not name them
    int untouched = 0;              // records only the open database has (kept as they are)
    // Matched controls of replaced agencies, and values of controls the new edition renamed or
    // dropped (only those holding a shown or sent value).
    std::vector<UpgradeValue> carried;
    std::vector<UpgradeValue> lost;

    // What ApplyUpgrade writes.
    struct RecordWrite {
        std::string key;
        std::string value;
        bool add = false;
        // `value` is the newer edition's record as stored (compressed), copied as it is.
        bool storedForm = false;
        // What the tree marks need of the record written: its check (header line 7; an added agency
        // is written unchecked) and, for a replaced agency, its category text.
        bool checked = false;
        std::string categoryText;
    };
    std::vector<RecordWrite> writes;
    // The newer edition's tree-page and tree-item attributes: (key, stored bytes).
    storage::StoredAttributes treeAttributes;
};

// Plans the upgrade of `open` from the file `newerPath`. Throws UpgradeError (see above).
UpgradePlan PlanUpgrade(AgencyDatabase& open, const std::string& newerPath,
                        const UpgradeOptions& options = {});

// Writes the plan into `open`: the records, and the newer edition's tree-page and tree-item attributes
// in place of the open database's. With `reloadTrees` (a window that shows them) the category trees
// of `open` are then built anew from those attributes (the agency tree's caption from `texts` when
// given); a tool that only rewrites the file leaves them. Given `setMarks` as well (reloadTrees only),
// it is called once the trees are built and the records written, to set the trees' check marks, and
// the trees are then written as built (AgencyDatabase::WriteTrees in `programLanguage`) instead of the
// newer edition's attributes: one write of the tree attributes where saving would make a second.
// All or nothing (setMarks and writing the trees included): on failure the records, the tree
// attributes and the tree model are as they were; throws what stopped it.
// REQUIRES: `plan` was made for `open` and nothing was written to `open` since.
void ApplyUpgrade(AgencyDatabase& open, const UpgradePlan& plan, std::string_view programLanguage,
                  const LanguageTexts* texts = nullptr, bool reloadTrees = true,
                  const std::function<void()>& setMarks = {});

// The change list of a storage file's "CS1", "CS2", ... attributes: reading stops at the first number
// without attribute; empty parts are dropped.
class ChangeList {
public:
    explicit ChangeList(std::vector<std::string> keys);
    // True when `key` is in the list, compared without regard to letter case (Windows-1250).
    bool Contains(std::string_view key) const;
    const std::vector<std::string>& keys() const { return keys_; }

private:
    // Looks up a std::string_view without building a string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::vector<std::string> keys_;
    std::unordered_set<std::string, Hash, std::equal_to<>> folded_;  // upper-case forms
};

// Merges the changed agencies of one plan (PlanUpgrade keeps one for all of them, so that its buffers
// serve every agency): each time the new record with the old record's values and check carried over
// as described above, the carried and lost values added to the plan in page order.
//
// The old page is only a source of values: its value-carrying controls are read without building the
// page, and what the window would show in them after reading it is worked out from their fields.
// The new record's bytes are kept, with only the carried fields rewritten, when reading its page and
// writing it back would give back the same bytes (the usual case: every text in the program
// language, no `$`-words to translate, names and parents as the reader resolves them, fields stored
// as the writer writes them). Any other page, and every damaged one, goes through the page models:
// read as the window reads a page it only works on, the values carried, the page written; damage
// then throws as the page reader reports it.
class AgencyMerger {
public:
    AgencyMerger(const UpgradeOptions& options, Translator& translator);
    ~AgencyMerger();
    AgencyMerger(const AgencyMerger&) = delete;
    AgencyMerger& operator=(const AgencyMerger&) = delete;

    // The merged record of agency `key`. Throws UpgradeError naming the file and the key of a damaged
    // record. `throughModels` takes the page models for both pages whatever they hold (the way the
    // kept bytes are checked against).
    std::string Merge(const std::string& key, std::string oldValue, const std::string& openFile,
                      std::string newValue, const std::string& newerFile, UpgradePlan& plan,
                      bool throughModels = false);
    // Whether the last Merge kept the new record's bytes.
    bool lastSpliced() const { return lastSpliced_; }
    // The check (header line 7) and the category text of the record the last Merge gave.
    bool lastChecked() const { return lastChecked_; }
    const std::string& lastCategoryText() const { return lastCategoryText_; }

private:
    struct OldControl;
    // A name of the page's controls read so far, its kind and its last letter in upper case.
    struct NamedKind {
        std::string_view name;
        ControlKind kind;
        char lastUpper;
    };
    // A carried field of the new page: its bytes give way to `value` (4 bytes) and `text`.
    struct Replacement {
        ParameterStreamScanner::Field field;
        int32_t value;          // a text's count, or a flag
        std::string_view text;  // empty for a flag
    };
    static Replacement TextReplacement(ParameterStreamScanner::Field field, std::string_view text) {
        return {field, static_cast<int32_t>(text.size()), text};
    }

    bool ScanOldPage(std::string_view parameterStream);
    void ReadOldPage(std::string parameterStream, const std::string& file, const std::string& key);
    // Whether the new page can keep its bytes; if so, the carried fields to rewrite (replacements_).
    bool FindSplices(std::string_view parameterStream);
    // `head` and the new page with the carried fields rewritten, into `out` (sized at once).
    void WriteSpliced(std::string_view head, std::string& out) const;
    void WriteNewPage(std::string parameterStream, const std::string& file, const std::string& key,
                      util::MemoryStream& out);
    OldControl& NextOldControl();
    // `text` translated into the program language, kept until the next old page.
    std::string_view Translated(std::string_view text);
    // The first old control of that kind and name (exactly), marked used; nullptr when none.
    const OldControl* FindOldControl(ControlKind kind, std::string_view name);
    static void CarryInto(const OldControl& from, TControlModel& to);
    static void AddValue(std::vector<UpgradeValue>& values, const std::string& key, const OldControl& old);
    // Names of the page's controls read so far, for the reader's checks.
    bool IsNewName(std::string_view name) const;
    const NamedKind* FindName(std::string_view name) const;
    // REQUIRES: `name` is not empty.
    void AddName(std::string_view name, ControlKind kind);

    const UpgradeOptions& options_;
    Translator& translator_;
    ParameterStreamScanner scanner_;
    std::vector<OldControl> old_;  // the first oldCount_ hold the old page's controls
    size_t oldCount_ = 0;
    std::unique_ptr<TParameterPageModel> oldPage_;  // an old page read whole (its controls' texts)
    std::deque<std::string> translated_;            // texts of the old page translated while scanning
    std::vector<bool> used_;                        // parallel to old_: carried into the new page
    size_t searchFrom_ = 0;                         // where FindOldControl begins (after its last find)
    std::vector<size_t> carriedFrom_;               // indexes into old_, in the new page's order
    std::vector<NamedKind> names_;
    std::vector<Replacement> replacements_;
    bool lastSpliced_ = false;
    bool lastChecked_ = false;
    std::string lastCategoryText_;
};

// Edit, check box, radio button, combo box, memo, list box and file name: the kinds whose values an
// upgrade carries.
bool CarriesUserValue(std::string_view listKey);

}  // namespace hirelark::model
