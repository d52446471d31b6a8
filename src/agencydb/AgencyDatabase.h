// An open agency database (.mfd) with its companion files: the details database, the dictionary and
// the language list.
//
// Opening reads the database's identity, its common-parameter definitions and (LoadTreePages) its
// category trees into plain models; agency records, details records and translations are read on
// demand; SaveDatabaseState writes definitions, shared texts and trees back into the attributes.
// Companion files are found by the NAME part of their attributes only, joined to the database's
// folder, so an attribute cannot point anywhere else.
//
// The dictionary is opened at the first translation that needs it and stays open (read-only) until
// the database closes. Every file is opened with the password of the installation settings.
//
// Errors: storage failures propagate as the EQDBError family; what this model finds wrong in the
// bytes (damaged records, missing companions or attributes, a bad identity) is an AgencyDbError
// subclass naming the file and record. A read that fails leaves nothing behind that could be written
// back over the record.
//
// Ownership: the object owns its three storage engines and its tree model. Single-threaded (the
// user-interface thread). Formats: docs/formats/agency-database.md.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agencydb/AgencyDatabaseSettings.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/DetailsNode.h"
#include "agencydb/Dictionary.h"
#include "agencydb/TreeModel.h"
#include "params/Translator.h"

namespace hirelark::storage {
class TQDB;
class AttributesBefore;
}

namespace hirelark::model {

class LanguageTexts;

// The companion file names written into a new database (names only; they live beside it).
struct CompanionNames {
    std::string details;
    std::string dictionary;
    std::string languageList;
};

// One offered language of the language list file.
struct LanguageListEntry {
    std::string code;
    int id = -1;       // -1: a code outside the 42 known languages
    std::string name;  // in the requested interface language
};

class AgencyDatabase {
public:
    explicit AgencyDatabase(AgencyDatabaseSettings settings = {});
    // Closes without writing the database state (as closing the database from the tool bar does).
    ~AgencyDatabase();
    AgencyDatabase(const AgencyDatabase&) = delete;
    AgencyDatabase& operator=(const AgencyDatabase&) = delete;

    // ---- Opening and closing ---------------------------------------------------------------

    // Opens an existing database (closing the open one first): the file must exist; its details
    // file (attribute kDetailsFileKey) must be named and exist, and a dictionary file named by
    // kDictionaryFileKey must exist. Reads the common-parameter definitions. The trees are built by
    // LoadTreePages. On failure nothing stays open.
    void Open(const std::string& path);
    // Creates a new, empty database (the file must not exist) naming the companions, creates the
    // companion files that do not exist yet (empty), and opens it.
    void Create(const std::string& path, const CompanionNames& companions);
    // Closes the companions and the database (each written back once), then deletes the storage
    // engine's leftover rebuild files (kLeftoverMask, see DeleteLeftovers) in the database folder.
    void Close();
    bool IsOpen() const;

    const std::string& FilePath() const { return path_; }
    // FDatabaseFileName: name and extension, without folder.
    const std::string& FileName() const { return fileName_; }
    // FDatabaseFolder, with a trailing separator; "" when closed.
    const std::string& Folder() const { return folder_; }
    // The window caption: kCaptionPrefix + the identity name (or, without one or when it does not
    // decipher, the file name) up to its first dot; kProgramTitle when closed.
    std::string WindowCaption();

    const AgencyDatabaseSettings& Settings() const { return settings_; }

    // ---- Identity --------------------------------------------------------------------------

    // true when all three identity attributes exist and are not empty.
    bool HasIdentity();
    // The deciphered identity name; nullopt without identity. Throws IdentityError.
    std::optional<std::string> IdentityName();
    // Enciphers `name` into the three identity attributes.
    void SetIdentityName(std::string_view name);

    // ---- Companions ------------------------------------------------------------------------

    // Folder + the name part of the attribute's value. Throws MissingCompanionError when the
    // attribute is missing or names no file.
    std::string CompanionPath(std::string_view attributeKey);
    // Writes a companion attribute (only the name part of `fileName` is kept).
    void SetCompanionName(std::string_view attributeKey, std::string_view fileName);

    // The storage engines, for the callers that walk records (submission runs, translation of the
    // whole database). REQUIRES: IsOpen().
    storage::TQDB& Storage();
    storage::TQDB& Details();

    // ---- Common parameters and shared texts ------------------------------------------------

    // FCommonDefinitions: every part of every definitions chunk, chunks in ascending key order.
    const std::vector<std::string>& CommonDefinitions() const { return definitions_; }
    // Replaces the definitions (chunked as SaveDatabaseState writes them) and the in-memory list.
    void SetCommonDefinitions(std::vector<std::string> definitions);

    // A value of header line 13, 16, 17 or 18 that refers to a shared text (begins with the line's
    // marker and names an existing attribute) stands for that text; any other value for itself.
    std::string ResolveSharedText(int line, const std::string& value);
    // Writes shared text `number` for header line 13, 16, 17 or 18 and returns its key.
    std::string SetSharedText(int line, int number, std::string_view text);

    // ---- Category trees --------------------------------------------------------------------

    TreeModel& Trees() { return trees_; }
    // Builds pages and items from the tree attributes. allTrees false (after a language change):
    // the agency tree's items are not added again; the caller removes the category pages first
    // (Trees().RemovePagesAfterFirst()). `texts` (may be null) supplies the agency tree's caption.
    // Throws AgencyDbError for an item whose parent index names no item or whose tree has no page.
    void LoadTreePages(bool allTrees, std::string_view language, const LanguageTexts* texts);
    // The same from the tree-page and tree-item attributes given (key, stored bytes; in key order, as
    // storage::TQDB::ReadStoredAttributes gives them) instead of the file's: the trees those
    // attributes would load once written.
    void LoadTreePagesFrom(const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
                           bool allTrees, std::string_view language, const LanguageTexts* texts);
    // Makes the tree attributes exactly those of the tree model (pages and items, captions stamped
    // with `language`), leaving every other attribute as it is, and posts. SaveDatabaseState writes
    // the trees through it; a tool that changed the trees (the upgrade's marks) without a window to
    // save its state calls it alone. `before` (may be null) is set to what it changes, as it was
    // (storage::TQDB::RestoreAttributes puts that back).
    void WriteTrees(std::string_view language, storage::AttributesBefore* before = nullptr);
    // A tree-page or tree-item attribute key.
    static bool IsTreeAttribute(std::string_view key);

    // ---- Agency records --------------------------------------------------------------------

    bool FindAgency(const std::string& key);
    // LoadAgencyRecord: the current record. Throws DamagedRecordError naming file and key.
    AgencyRecord ReadCurrentAgency();
    // The record under `key`; throws AgencyDbError when there is none.
    AgencyRecord ReadAgency(const std::string& key);
    // Replaces the record under `key`, or adds it when there is none; then Post.
    void WriteAgency(const std::string& key, const AgencyRecord& record);
    // Every record key in key order.
    std::vector<std::string> AgencyKeys();
    // What the tree marks need of an agency record: its category text and its check (header line 7).
    struct AgencyHead {
        std::string categoryText;
        bool checked = false;
    };
    // Calls `visit` with the key and the head of every agency record, in the order the records lie in
    // the file (not in key order). Records are read a slice at a time and expanded only as far as their
    // head reaches, and the header is not taken apart, so that walking a large database for its check
    // marks costs little. A record whose head cannot be read is left out, as a damaged record stands
    // for nothing. The records under `known` keys (whose heads the caller has; best in key order) are
    // neither read nor visited.
    void ForEachAgencyHead(const std::function<void(const std::string& key, const AgencyHead& head)>& visit,
                           const std::vector<std::string_view>& known = {});
    // True when a category line (tree name, item texts) matches the path (item texts joined by
    // char 7): the translations of its item texts, joined by char 7, equal the path, or a leading
    // part of the line does.
    bool CategoryLineMatches(const std::vector<std::string>& line, std::string_view path,
                             std::string_view language);

    // ---- Details ---------------------------------------------------------------------------

    // ShowAgencyDetails: the details record under `key` with its cached captions and cells
    // retranslated into `language`; nullopt when there is none. When anything was retranslated the
    // record is written back (once: shown again in the same language it is not rewritten);
    // `writtenBack` tells whether that happened.
    std::optional<DetailsRecord> ShowAgencyDetails(const std::string& key, std::string_view language,
                                                   bool* writtenBack = nullptr);
    // Adds or replaces a details record.
    void WriteDetails(const std::string& key, const DetailsRecord& record);

    // ---- Translation -----------------------------------------------------------------------

    // TranslateText through the database's dictionary (opened on first need). Throws
    // MissingCompanionError when the text needs the dictionary and the database names none.
    std::string TranslateText(std::string_view text, std::string_view language);
    // The same, as the Translator that parameter pages use. Valid while this object lives.
    Translator& translator() { return translator_; }
    // The dictionary, opened (read-only) when needed.
    Dictionary& dictionary();
    // Adds or replaces a dictionary record (for building databases): (language, translation) pairs
    // in order. The dictionary file stays open for writing until the next translation or Close.
    void WriteDictionaryRecord(const std::string& word,
                               const std::vector<std::pair<std::string, std::string>>& translations);
    // Writes the dictionary file back now (Close and the next translation do it as well).
    void CloseDictionaryWriter();

    // ---- Language list ---------------------------------------------------------------------

    // The offered languages, in the file's record order, with their names in `interfaceLanguage`
    // (the "en" names when the file has no field for it, the codes when it has neither). Records
    // whose code is not one of the 42 known languages are skipped. Read through TQDBItem.
    std::vector<LanguageListEntry> ReadLanguageList(std::string_view interfaceLanguage);
    // Writes the language list file: one record per offered language (code, then one name per
    // interface language, fields named by the interface languages' codes).
    struct LanguageListRow {
        std::string code;
        std::vector<std::pair<std::string, std::string>> names;  // (interface language, name)
    };
    void WriteLanguageList(const std::vector<LanguageListRow>& rows);

    // ---- State -----------------------------------------------------------------------------

    // SaveDatabaseState: rewrites the attributes from what is kept and from the tree model (pages
    // in order, items in tree order), captions stamped with `language`. Stops with the storage
    // engine's missing-key error, before deleting anything, when the details, language-list or
    // dictionary attribute is missing. Keeps "QDBCaseSensitive".
    void SaveDatabaseState(std::string_view language);
    // Writes the index of the database and of the details database to their working copies.
    void Save();
    // Writes the open database back to its file atomically, as closing does, and stays open: a crash
    // afterwards loses nothing written so far. Does nothing for a file unchanged since it was opened
    // or last written back. The caller writes the state (SaveDatabaseState) first when the trees
    // changed.
    void WriteBack();

    // Deletes the storage engine's leftover rebuild files in `folder`: regular files directly in it
    // (not in subfolders, never through symbolic links) whose name matches kLeftoverMask and has the
    // exact shape kLeftoverPrefix + kLeftoverRandomLength letters or digits, and that were last
    // changed at least `minimumAgeSeconds` ago (so a rebuild running in another process is left
    // alone). Returns how many were deleted.
    static int DeleteLeftovers(const std::string& folder, int minimumAgeSeconds = 60);

    // The name part of a stored file name: after the last '/' or '\'; "" for "." and "..".
    static std::string NamePart(std::string_view stored);

private:
    class DatabaseTranslator final : public Translator {
    public:
        explicit DatabaseTranslator(AgencyDatabase& db) : db_(db) {}
        std::string translate(std::string_view text, std::string_view language) override {
            return db_.TranslateText(text, language);
        }

    private:
        AgencyDatabase& db_;
    };

    void OpenFiles(const std::string& path, bool create, const CompanionNames* companions);
    void OpenDetails(const std::string& path);
    void ResetState();
    void RequireOpen() const;
    std::string ReadAttributeOr(std::string_view key, std::string fallback);
    void WriteDefinitionChunks(const std::vector<std::string>& definitions);

    AgencyDatabaseSettings settings_;
    std::unique_ptr<storage::TQDB> database_;
    std::unique_ptr<storage::TQDB> details_;
    std::unique_ptr<Dictionary> dictionary_;
    std::unique_ptr<storage::TQDB> dictionaryWriter_;
    DatabaseTranslator translator_{*this};
    TreeModel trees_;
    std::vector<std::string> definitions_;
    std::string path_;
    std::string fileName_;
    std::string folder_;
};

}  // namespace hirelark::model
