#include "agencydb/AgencyDatabase.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/IdentityName.h"
#include "storage/KeyCollation.h"
#include "storage/QDB.h"
#include "storage/QDBView.h"
#include "texts/LanguageTexts.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCaseSensitiveAttribute = "QDBCaseSensitive";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string Field(const util::StringList& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

std::string_view FieldView(const std::vector<std::string_view>& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::string_view();
}

}  // namespace

AgencyDatabase::AgencyDatabase(AgencyDatabaseSettings settings) : settings_(std::move(settings)) {}

AgencyDatabase::~AgencyDatabase() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the files keep their last written state.
    }
}

// ---- Opening and closing ----------------------------------------------------------------------

void AgencyDatabase::Open(const std::string& path) {
    OpenFiles(path, false, nullptr);
}

void AgencyDatabase::Create(const std::string& path, const CompanionNames& companions) {
    OpenFiles(path, true, &companions);
}

void AgencyDatabase::OpenFiles(const std::string& path, bool create, const CompanionNames* companions) {
    Close();
    std::error_code ec;
    if (create) {
        if (fs::exists(fs::symlink_status(path, ec))) {
            throw AgencyDbError("a file of this name exists already", path);
        }
    } else if (!fs::is_regular_file(path, ec)) {
        throw AgencyDbError("the agency database does not exist", path);
    }

    auto database = std::make_unique<storage::TQDB>();
    database->Compression = true;
    database->SetCacheSize(0);
    database->SaveOnClose = true;
    database->Password = settings_.databasePassword;
    database->SetFileName(path);
    database_ = std::move(database);

    try {
        path_ = database_->GetFileName();
        fs::path full(path_);
        fileName_ = full.filename().string();
        folder_ = full.parent_path().string() + "/";

        if (create) {
            SetCompanionName(kDetailsFileKey, companions->details);
            SetCompanionName(kDictionaryFileKey, companions->dictionary);
            SetCompanionName(kLanguageListFileKey, companions->languageList);
            for (std::string_view key : {kDetailsFileKey, kDictionaryFileKey, kLanguageListFileKey}) {
                std::string companion = CompanionPath(key);
                if (!fs::exists(fs::symlink_status(companion, ec))) {
                    storage::TQDB file;
                    file.Password = settings_.companionPassword;
                    file.SetFileName(companion);
                    file.SetFileName("");
                }
            }
            database_->Post();
            database_->Save();
        }

        // Common-parameter definitions: every key that contains the prefix, in ascending key order.
        std::vector<std::string> keys;
        database_->ListAttributeKeys(keys, "");
        definitions_.clear();
        for (const auto& key : keys) {
            if (Contains(key, kDefinitionsPrefix)) {
                util::StringList parts =
                    util::SplitText(database_->ReadAttributeString(key), util::kFieldSeparator);
                definitions_.insert(definitions_.end(), parts.begin(), parts.end());
            }
        }

        OpenDetails(CompanionPath(kDetailsFileKey));
        if (database_->AttributeExists(std::string(kDictionaryFileKey))) {
            std::string dictionaryPath = CompanionPath(kDictionaryFileKey);
            if (!fs::is_regular_file(dictionaryPath, ec)) {
                throw MissingCompanionError("the dictionary file named by the agency database does not exist",
                                            dictionaryPath);
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void AgencyDatabase::OpenDetails(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw MissingCompanionError("the details file named by the agency database does not exist", path);
    }
    auto details = std::make_unique<storage::TQDB>();
    details->Compression = false;
    details->SetCacheSize(65536);
    details->SaveOnClose = true;
    const std::string password = settings_.companionPassword;
    details->OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    // Set again after every assignment, so that the file is written back protected.
    details->OnFileAssigned = [password](storage::TQDB& db) {
        if (!db.GetFileName().empty()) {
            db.Password = password;
        }
    };
    details->SetFileName(path);
    details_ = std::move(details);
}

void AgencyDatabase::Close() {
    std::string folder = folder_;
    CloseDictionaryWriter();
    if (dictionary_) {
        dictionary_->Close();
        dictionary_.reset();
    }
    if (details_) {
        auto details = std::move(details_);
        details->SetFileName("");
    }
    if (database_) {
        auto database = std::move(database_);
        database->SetFileName("");
    }
    ResetState();
    if (!folder.empty()) {
        DeleteLeftovers(folder);
    }
}

void AgencyDatabase::ResetState() {
    trees_.Clear();
    definitions_.clear();
    path_.clear();
    fileName_.clear();
    folder_.clear();
}

bool AgencyDatabase::IsOpen() const {
    return database_ != nullptr;
}

void AgencyDatabase::RequireOpen() const {
    if (!database_) {
        throw AgencyDbError("no agency database is open", {});
    }
}

std::string AgencyDatabase::WindowCaption() {
    if (!IsOpen()) {
        return std::string(kProgramTitle);
    }
    std::string name = fileName_;
    try {
        if (auto identity = IdentityName()) {
            name = *identity;
        }
    } catch (const IdentityError&) {
        // The caption falls back to the file name; the upgrade check reports the damage.
    }
    return std::string(kCaptionPrefix) + name.substr(0, name.find('.'));
}

storage::TQDB& AgencyDatabase::Storage() {
    RequireOpen();
    return *database_;
}

storage::TQDB& AgencyDatabase::Details() {
    RequireOpen();
    return *details_;
}

void AgencyDatabase::Save() {
    RequireOpen();
    database_->Save();
    details_->Save();
}

void AgencyDatabase::WriteBack() {
    RequireOpen();
    database_->WriteBack();
}

// ---- Identity ---------------------------------------------------------------------------------

std::string AgencyDatabase::ReadAttributeOr(std::string_view key, std::string fallback) {
    std::string k(key);
    return database_->AttributeExists(k) ? database_->ReadAttributeString(k) : fallback;
}

bool AgencyDatabase::HasIdentity() {
    RequireOpen();
    return !ReadAttributeOr(kIdentityKey1, "").empty() && !ReadAttributeOr(kIdentityKey2, "").empty() &&
           !ReadAttributeOr(kIdentityKey3, "").empty();
}

std::optional<std::string> AgencyDatabase::IdentityName() {
    if (!HasIdentity()) {
        return std::nullopt;
    }
    return DecipherIdentityName(ReadAttributeOr(kIdentityKey1, ""), ReadAttributeOr(kIdentityKey2, ""),
                                ReadAttributeOr(kIdentityKey3, ""), settings_.identityKeyText, path_);
}

void AgencyDatabase::SetIdentityName(std::string_view name) {
    RequireOpen();
    auto parts = EncipherIdentityName(name, settings_.identityKeyText);
    database_->WriteAttributeString(std::string(kIdentityKey1), parts[0]);
    database_->WriteAttributeString(std::string(kIdentityKey2), parts[1]);
    database_->WriteAttributeString(std::string(kIdentityKey3), parts[2]);
}

// ---- Companions -------------------------------------------------------------------------------

std::string AgencyDatabase::NamePart(std::string_view stored) {
    size_t slash = stored.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? stored : stored.substr(slash + 1);
    if (name == "." || name == "..") {
        return {};
    }
    return std::string(name);
}

std::string AgencyDatabase::CompanionPath(std::string_view attributeKey) {
    RequireOpen();
    std::string key(attributeKey);
    if (!database_->AttributeExists(key)) {
        throw MissingCompanionError("the agency database has no attribute '" + key + "'", path_);
    }
    std::string name = NamePart(database_->ReadAttributeString(key));
    if (name.empty()) {
        throw MissingCompanionError("attribute '" + key + "' names no file", path_);
    }
    return folder_ + name;
}

void AgencyDatabase::SetCompanionName(std::string_view attributeKey, std::string_view fileName) {
    RequireOpen();
    std::string name = NamePart(fileName);
    if (name.empty()) {
        throw AgencyDbError("'" + std::string(fileName) + "' is no file name for a companion file", path_);
    }
    database_->WriteAttributeString(std::string(attributeKey), name);
}

// ---- Common parameters and shared texts -------------------------------------------------------

void AgencyDatabase::WriteDefinitionChunks(const std::vector<std::string>& definitions) {
    int number = 1;
    std::string chunk;
    auto flush = [&]() {
        database_->WriteAttributeString(std::string(kDefinitionsPrefix) + std::to_string(number++), chunk);
        chunk.clear();
    };
    for (size_t i = 0; i < definitions.size(); ++i) {
        if (i + 1 < definitions.size()) {
            chunk += definitions[i];
            chunk += util::kFieldSeparator;
            if (chunk.size() > kDefinitionChunkLimit) {
                chunk.pop_back();
                flush();
            }
        } else {
            chunk += definitions[i];
        }
    }
    if (!chunk.empty()) {
        flush();
    }
}

void AgencyDatabase::SetCommonDefinitions(std::vector<std::string> definitions) {
    RequireOpen();
    std::vector<std::string> keys;
    database_->ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        if (Contains(key, kDefinitionsPrefix)) {
            database_->DeleteAttribute(key);
        }
    }
    WriteDefinitionChunks(definitions);
    definitions_ = std::move(definitions);
}

std::string AgencyDatabase::ResolveSharedText(int line, const std::string& value) {
    RequireOpen();
    std::string_view marker = SharedTextMarker(line);
    if (marker.empty() || !value.starts_with(marker) || value.size() > 255 ||
        !database_->AttributeExists(value)) {
        return value;
    }
    return database_->ReadAttributeString(value);
}

std::string AgencyDatabase::SetSharedText(int line, int number, std::string_view text) {
    RequireOpen();
    std::string_view marker = SharedTextMarker(line);
    if (marker.empty() || number < 0) {
        throw AgencyDbError("header line " + std::to_string(line) + " has no shared texts", path_);
    }
    std::string key = std::string(marker) + std::to_string(number);
    database_->WriteAttributeString(key, text);
    return key;
}

// ---- Category trees ---------------------------------------------------------------------------

void AgencyDatabase::LoadTreePages(bool allTrees, std::string_view language, const LanguageTexts* texts) {
    RequireOpen();
    // All of them in one go (one read per item, twice, was most of the time a large database took to
    // open).
    LoadTreePagesFrom(database_->ReadStoredAttributes(IsTreeAttribute).Views(), allTrees, language, texts);
}

namespace {

// An attribute's value as ReadAttributeString reads it: up to the first NUL.
std::string_view AttributeText(std::string_view stored) {
    return stored.substr(0, stored.find('\0'));
}

// The number a tree-item key ends in, or -1 when the key is none (no marker, or not 1 to 9 digits at
// its end).
long long ItemKeyNumber(std::string_view key) {
    size_t begin = key.size();
    while (begin > 0 && key[begin - 1] >= '0' && key[begin - 1] <= '9') {
        --begin;
    }
    const size_t digits = key.size() - begin;
    if (digits == 0 || digits > 9) {
        return -1;
    }
    // The marker stands before the number in every key saving writes; elsewhere in the key it counts too.
    if (!key.substr(0, begin).ends_with(kTreeItemMarker) && !Contains(key, kTreeItemMarker)) {
        return -1;
    }
    long long number = 0;
    for (size_t i = begin; i < key.size(); ++i) {
        number = number * 10 + (key[i] - '0');
    }
    return number;
}

// Sorts (number, attribute) pairs. Saving numbers a tree's n items 0 to n-1, each once: such pairs
// are put straight into their places (through `placed`, kept for the next group); any other
// numbering (a gap, a number written twice as "1" and "01") is sorted.
void SortByNumber(std::vector<std::pair<long long, size_t>>& items, std::vector<std::pair<long long, size_t>>& placed) {
    placed.assign(items.size(), {-1, 0});
    for (const auto& item : items) {
        if (static_cast<unsigned long long>(item.first) >= items.size() || placed[static_cast<size_t>(item.first)].first >= 0) {
            std::sort(items.begin(), items.end());
            return;
        }
        placed[static_cast<size_t>(item.first)] = item;
    }
    items.swap(placed);
}

}  // namespace

void AgencyDatabase::LoadTreePagesFrom(const std::vector<std::pair<std::string_view, std::string_view>>& attributes,
                                       bool allTrees, std::string_view language, const LanguageTexts* texts) {
    RequireOpen();
    for (const auto& [key, bytes] : attributes) {
        if (!key.starts_with(kTreePagePrefix)) {
            continue;
        }
        util::StringList fields = util::SplitText(AttributeText(bytes), util::kFieldSeparator);
        const std::string name = Field(fields, 0);
        const std::string captionSource = fields.size() >= 4 ? fields[3] : Field(fields, 1);
        std::string caption = Field(fields, 1);
        const bool hasLanguage = fields.size() >= 3;
        if (Contains(caption, "$") || !hasLanguage || fields[2] != language) {
            caption = TranslateText(captionSource, language);
        }
        if (name == kAgencyTreeName) {
            std::optional<std::string> stored;
            if (texts != nullptr) {
                stored = texts->Stored(kAgencyTreeCaptionKey, Field(fields, 2));
            }
            caption = stored ? *stored : std::string(kAgencyTreeCaption);
        }
        TreePage* page = trees_.FindPage(name);
        if (page == nullptr) {
            page = &trees_.AddPage(name, caption, captionSource);
        }
        page->caption = caption;
    }

    // The items grouped by the tree named in their value (groups in byte order of the names), each
    // group in numeric order: (number, attribute) pairs.
    struct Group {
        std::string_view tree;
        std::vector<std::pair<long long, size_t>> items;
    };
    std::vector<Group> groups;
    for (size_t i = 0; i < attributes.size(); ++i) {
        const long long number = ItemKeyNumber(attributes[i].first);
        if (number < 0) {
            continue;
        }
        const std::string_view value = AttributeText(attributes[i].second);
        const std::string_view tree = value.substr(0, value.find(util::kFieldSeparator));
        // A database has a few trees: the group of the item before nearly always, else a short search.
        if (groups.empty() || groups.back().tree != tree) {
            auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.tree == tree; });
            if (same == groups.end()) {
                groups.push_back({tree, {}});
            } else {
                std::swap(*same, groups.back());
            }
        }
        groups.back().items.emplace_back(number, i);
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.tree < b.tree; });

    std::vector<std::string_view> fields;  // of the item at hand; views into its value
    std::vector<std::pair<long long, size_t>> placed;
    for (auto& group : groups) {
        const std::string_view treeName = group.tree;  // not a structured binding: clang 14 cannot capture one
        auto& items = group.items;
        SortByNumber(items, placed);
        if (!allTrees && treeName == kAgencyTreeName) {
            continue;
        }
        TreePage* page = trees_.FindPage(treeName);
        if (page == nullptr) {
            throw DamagedRecordError("tree items name the tree '" + std::string(treeName) + "', which has no page",
                                     path_);
        }
        TreeBuilder builder(*page);
        std::string itemKey = std::string(treeName) + util::kFieldSeparator + std::string(kTreeItemMarker);
        const size_t keyStem = itemKey.size();
        for (size_t at = 0; at < items.size();) {
            const long long number = items[at].first;
            size_t next = at + 1;
            while (next < items.size() && items[next].first == number) {
                ++next;
            }
            // The key with this number written as saving writes it (after the group's stem).
            char digits[24];
            itemKey.resize(keyStem);
            itemKey.append(digits, static_cast<size_t>(std::to_chars(digits, digits + 24, number).ptr - digits));
            // The value of that key; when all are written another way ("01"), the attribute that key
            // finds (keys compare without regard to case).
            std::string_view value;
            bool found = false;
            for (size_t k = at; k < next && !found; ++k) {
                const auto& [key, stored] = attributes[items[k].second];
                if (key == itemKey) {
                    value = AttributeText(stored);
                    found = true;
                }
            }
            at = next;
            if (!found) {
                const auto same = std::lower_bound(
                    attributes.begin(), attributes.end(), itemKey,
                    [](const auto& attribute, const std::string& k) { return storage::CompareKeys(attribute.first, k, false) < 0; });
                if (same == attributes.end() || storage::CompareKeys(same->first, itemKey, false) != 0) {
                    continue;  // nothing to add
                }
                value = AttributeText(same->second);
            }
            util::SplitTextViews(value, util::kFieldSeparator, fields);
            int parentIndex = 0;
            if (!ParseDecimal(FieldView(fields, 1), parentIndex)) {
                throw DamagedRecordError("tree item has no parent index", path_, itemKey);
            }
            const std::string_view itemText = FieldView(fields, 2);
            std::string display(itemText);
            std::string firstColumn(itemText);
            if (Contains(itemText, std::string_view("\x08", 1))) {
                util::StringList parts = util::SplitText(itemText, util::kTranslationSeparator);
                const std::string source = Field(parts, 0);
                const std::string translation = Field(parts, 2);
                display = (!Contains(translation, "$") && Field(parts, 1) == language)
                              ? translation
                              : TranslateText(source, language);
                firstColumn = source + util::kTranslationSeparator + std::string(language) +
                              util::kTranslationSeparator + display;
            }
            const bool checked = fields.size() > 3 && fields[3] == "1";
            if (builder.Add(parentIndex, std::move(display), std::move(firstColumn), checked) == nullptr) {
                throw DamagedRecordError("tree item names parent " + std::to_string(parentIndex) +
                                             ", which is no item added before it",
                                         path_, itemKey);
            }
        }
    }

    for (size_t p = 1; p < trees_.pages.size(); ++p) {
        trees_.pages[p].SortRecursive();
    }
}

namespace {

// The item attributes of `items` and their descendants in tree order, numbered from
// attributes.size() - first on; `parent` is the number of the item they hang under (-1: none).
void AppendItemAttributes(const std::vector<std::unique_ptr<TreeItem>>& items, int parent, size_t first,
                          std::string_view keyStem, std::string_view valueStem, bool useFirstColumn,
                          storage::StoredAttributes& attributes) {
    const char sep = util::kFieldSeparator;
    // The numbers written in place (no string for each).
    char parentDigits[12], digits[12];
    const std::string_view parentText(parentDigits,
                                      static_cast<size_t>(std::to_chars(parentDigits, parentDigits + 12, parent).ptr - parentDigits));
    for (const auto& child : items) {
        const TreeItem& item = *child;
        const int number = static_cast<int>(attributes.size() - first);
        const std::string_view numberText(digits,
                                          static_cast<size_t>(std::to_chars(digits, digits + 12, number).ptr - digits));
        const std::string& text = useFirstColumn ? item.firstColumnText : item.text;
        // Key: stem, number. Value: stem, parent, separator, text, separator, check, NUL.
        char* out = attributes.Add(keyStem.size() + numberText.size(),
                                   valueStem.size() + parentText.size() + text.size() + 4);
        const auto put = [&out](std::string_view piece) {
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        };
        put(keyStem);
        put(numberText);
        put(valueStem);
        put(parentText);
        *out++ = sep;
        put(text);
        *out++ = sep;
        *out++ = item.checked ? '1' : '0';
        *out = '\0';
        AppendItemAttributes(item.children, number, first, keyStem, valueStem, useFirstColumn, attributes);
    }
}

// The number of items in `items` and their descendants, and at most how many bytes their attributes
// take beyond the key and value stems of their page.
void CountItems(const std::vector<std::unique_ptr<TreeItem>>& items, bool useFirstColumn, size_t& count,
                size_t& bytes) {
    constexpr size_t kNumbers = 2 * 11 + 4;  // an item number, a parent number, separators and the check
    for (const auto& item : items) {
        ++count;
        bytes += kNumbers + (useFirstColumn ? item->firstColumnText : item->text).size();
        CountItems(item->children, useFirstColumn, count, bytes);
    }
}

// Appends the attributes of one tree page as SaveDatabaseState writes them: the page attribute,
// then one per item in tree order (an item's value names its parent by that order); each value as
// WriteAttributeString stores it (with its NUL).
void AppendTreePageAttributes(int pageIndex, const TreePage& page, std::string_view language,
                              bool useFirstColumn, storage::StoredAttributes& attributes) {
    const char sep = util::kFieldSeparator;
    const std::string key = std::string(kTreePagePrefix) + std::to_string(pageIndex);
    std::string value = page.treeName + sep + page.caption + sep;
    value.append(language).append(1, sep).append(page.captionSource).push_back('\0');
    char* const out = attributes.Add(key.size(), value.size());
    std::memcpy(out, key.data(), key.size());
    std::memcpy(out + key.size(), value.data(), value.size());
    const std::string keyStem = page.treeName + sep + std::string(kTreeItemMarker);
    const std::string valueStem = page.treeName + sep;
    AppendItemAttributes(page.items, -1, attributes.size(), keyStem, valueStem, useFirstColumn, attributes);
}

}  // namespace

bool AgencyDatabase::IsTreeAttribute(std::string_view key) {
    return key.starts_with(kTreePagePrefix) || key.find(kTreeItemMarker) != std::string_view::npos;
}

void AgencyDatabase::WriteTrees(std::string_view language, storage::AttributesBefore* before) {
    RequireOpen();
    // Pages in order, items in tree order; the agency tree (page 0) writes its items' own texts.
    // Room for all at once: grown by doubling, the buffer held half again as much.
    size_t count = 0, bytes = 0;
    for (size_t p = 0; p < trees_.pages.size(); ++p) {
        const TreePage& page = trees_.pages[p];
        const size_t counted = count;
        CountItems(page.items, p != 0, count, bytes);
        const size_t stems = 2 * page.treeName.size() + kTreeItemMarker.size() + 2;
        bytes += (count - counted) * stems + kTreePagePrefix.size() + 11 + page.treeName.size() +
                 page.caption.size() + language.size() + page.captionSource.size() + 4;
        ++count;
    }
    storage::StoredAttributes attributes;
    attributes.reserve(count, bytes);
    for (size_t p = 0; p < trees_.pages.size(); ++p) {
        AppendTreePageAttributes(static_cast<int>(p), trees_.pages[p], language, p != 0, attributes);
    }
    // Written in one call: one write of values and one merge into the index (one item at a time
    // made saving a large database quadratic in its items). Only the values that differ are
    // written; tree attributes the model no longer has go.
    database_->ReplaceAttributeViews(IsTreeAttribute, attributes.Views(), before);
    database_->Post();
}

// ---- Agency records ---------------------------------------------------------------------------

namespace {

// The category text and the check of a record from its stored form, or nothing for a damaged record.
// The texts are short: the first few hundred bytes of a record nearly always hold them; a longer head
// is expanded further. The record expands into `room` (kept by the caller from record to record), so
// the category text is a view into `room` or `stored`, valid until the next call.
struct HeadRead {
    std::string_view categoryText;
    bool checked = false;
};
std::optional<HeadRead> HeadOf(storage::TQDB& db, std::string_view stored, bool compressed, std::string& room) {
    constexpr size_t kHeadGuesses[] = {256, 4096, SIZE_MAX};
    for (size_t want : kHeadGuesses) {
        std::string_view bytes;
        try {
            bytes = db.ExpandStoredPrefixInto(stored, compressed, want, room);
        } catch (const storage::EQDBError&) {
            return std::nullopt;  // damaged
        }
        const bool whole = bytes.size() < want;
        std::string_view categoryText, headerText;
        if (util::TakeText(bytes, categoryText) && util::TakeText(bytes, headerText)) {
            return HeadRead{categoryText, HeaderLines::IsCheckedIn(headerText)};
        }
        if (whole) {
            return std::nullopt;  // damaged: the value ends inside its head
        }
        // the head reaches past the part expanded
    }
    return std::nullopt;
}

}  // namespace

void AgencyDatabase::ForEachAgencyHead(
    const std::function<void(const std::string& key, const AgencyHead& head)>& visit,
    const std::vector<std::string_view>& known) {
    RequireOpen();
    storage::TQDB& db = *database_;
    // The records are read a slice at a time in the order they lie in the file (a slice in key order
    // may lie all over it and take a read for every few records) and visited in that order.
    constexpr size_t kSlice = 1024;
    std::vector<int> order = db.IndexesInDataOrder();
    if (!known.empty()) {
        std::vector<bool> skipped(static_cast<size_t>(db.RecordCount()), false);
        for (const int index : db.IndexesOf(known)) {
            if (index >= 0) {
                skipped[static_cast<size_t>(index)] = true;
            }
        }
        std::erase_if(order, [&](int index) { return skipped[static_cast<size_t>(index)]; });
    }
    // Nothing is allocated per record: each expands into `room`, a slice's category texts are kept
    // one after another in `texts` (as places in it) until the slice is visited, and one head (its
    // text's room kept) is handed to each visit.
    struct HeadPlace {
        size_t begin = 0;
        size_t length = 0;
        bool checked = false;
        bool read = false;  // false: left out (damaged)
    };
    std::string room;
    std::string texts;
    std::vector<HeadPlace> places;
    const auto keep = [&](size_t k, const std::optional<HeadRead>& head) {
        if (head) {
            places[k] = {texts.size(), head->categoryText.size(), head->checked, true};
            texts.append(head->categoryText);
        }
    };
    AgencyHead head;
    for (size_t from = 0; from < order.size(); from += kSlice) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(from);
        const auto count = static_cast<std::ptrdiff_t>(std::min(kSlice, order.size() - from));
        const std::vector<int> indexes(first, first + count);
        texts.clear();
        places.assign(indexes.size(), {});
        try {
            db.VisitStoredRecords(indexes, [&](size_t k, std::string_view stored) {
                keep(k, HeadOf(db, stored, db.IsCompressedAt(indexes[k]), room));
            });
        } catch (const storage::EQDBError&) {
            // One of them cannot be read: each alone, so that only that one is left out.
            texts.clear();
            places.assign(indexes.size(), {});
            for (size_t k = 0; k < indexes.size(); ++k) {
                try {
                    db.GoToIndex(indexes[k]);
                    const std::string stored = db.ReadStoredRecord();
                    keep(k, HeadOf(db, stored, db.IsCompressedAt(indexes[k]), room));
                } catch (const storage::EQDBError&) {
                    places[k] = {};
                }
            }
        }
        for (size_t k = 0; k < indexes.size(); ++k) {
            if (places[k].read) {
                head.categoryText.assign(texts, places[k].begin, places[k].length);
                head.checked = places[k].checked;
                visit(db.KeyAt(indexes[k]), head);
            }
        }
    }
}

bool AgencyDatabase::FindAgency(const std::string& key) {
    RequireOpen();
    return key.size() <= 255 && database_->FindRecord(key);
}

AgencyRecord AgencyDatabase::ReadCurrentAgency() {
    RequireOpen();
    util::MemoryStream value;
    database_->ReadRecord(value);
    return AgencyRecord::Parse(value.bytes(), path_, database_->CurrentKey());
}

AgencyRecord AgencyDatabase::ReadAgency(const std::string& key) {
    if (!FindAgency(key)) {
        throw AgencyDbError("there is no agency record under this key", path_, key);
    }
    return ReadCurrentAgency();
}

void AgencyDatabase::WriteAgency(const std::string& key, const AgencyRecord& record) {
    RequireOpen();
    util::MemoryStream value(record.Serialize());
    database_->Edit();
    if (database_->FindRecord(key)) {
        database_->ReplaceRecord(value);
    } else {
        database_->AddRecord(key, value);
    }
    database_->Post();
}

std::vector<std::string> AgencyDatabase::AgencyKeys() {
    RequireOpen();
    std::vector<std::string> keys;
    int count = database_->RecordCount();
    keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        keys.push_back(database_->KeyAt(i));
    }
    return keys;
}

bool AgencyDatabase::CategoryLineMatches(const std::vector<std::string>& line, std::string_view path,
                                         std::string_view language) {
    std::string joined;
    for (size_t i = 1; i < line.size(); ++i) {
        if (i > 1) {
            joined += util::kFieldSeparator;
        }
        joined += TranslateText(line[i], language);
        if (joined == path) {
            return true;
        }
    }
    return false;
}

// ---- Details ----------------------------------------------------------------------------------

std::optional<DetailsRecord> AgencyDatabase::ShowAgencyDetails(const std::string& key,
                                                               std::string_view language, bool* writtenBack) {
    RequireOpen();
    if (writtenBack != nullptr) {
        *writtenBack = false;
    }
    if (key.size() > 255 || !details_->FindRecord(key)) {
        return std::nullopt;
    }
    util::MemoryStream value;
    details_->ReadRecord(value);
    DetailsRecord record = DetailsRecord::Parse(value.bytes(), details_->GetFileName(), key);
    if (record.root.Retranslate(language, translator_)) {
        util::MemoryStream out(record.Serialize());
        details_->Edit();
        details_->ReplaceRecord(out);
        details_->Post();
        details_->Pack();
        details_->Save();
        if (writtenBack != nullptr) {
            *writtenBack = true;
        }
    }
    return record;
}

void AgencyDatabase::WriteDetails(const std::string& key, const DetailsRecord& record) {
    RequireOpen();
    util::MemoryStream value(record.Serialize());
    details_->Edit();
    if (details_->FindRecord(key)) {
        details_->ReplaceRecord(value);
    } else {
        details_->AddRecord(key, value);
    }
    details_->Post();
}

// ---- Translation ------------------------------------------------------------------------------

Dictionary& AgencyDatabase::dictionary() {
    RequireOpen();
    CloseDictionaryWriter();
    if (!dictionary_) {
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->Open(CompanionPath(kDictionaryFileKey), settings_.companionPassword);
        dictionary_ = std::move(dictionary);
    }
    return *dictionary_;
}

std::string AgencyDatabase::TranslateText(std::string_view text, std::string_view language) {
    if (text.find('$') == std::string_view::npos) {
        return std::string(text);
    }
    return model::TranslateText(text, language, dictionary());
}

void AgencyDatabase::WriteDictionaryRecord(
    const std::string& word, const std::vector<std::pair<std::string, std::string>>& translations) {
    RequireOpen();
    if (dictionary_) {  // the reading instance must not keep answering from a stale copy
        dictionary_->Close();
        dictionary_.reset();
    }
    if (!dictionaryWriter_) {
        auto writer = std::make_unique<storage::TQDB>();
        writer->Compression = false;
        const std::string password = settings_.companionPassword;
        writer->OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
        writer->Password = password;
        writer->SetFileName(CompanionPath(kDictionaryFileKey));
        writer->Password = password;
        dictionaryWriter_ = std::move(writer);
    }
    util::MemoryStream value(Dictionary::RecordValue(translations));
    if (dictionaryWriter_->FindRecord(word)) {
        dictionaryWriter_->ReplaceRecord(value);
    } else {
        dictionaryWriter_->AddRecord(word, value);
    }
}

void AgencyDatabase::CloseDictionaryWriter() {
    if (dictionaryWriter_) {
        auto writer = std::move(dictionaryWriter_);
        writer->SetFileName("");
    }
}

// ---- Language list ----------------------------------------------------------------------------

std::vector<LanguageListEntry> AgencyDatabase::ReadLanguageList(std::string_view interfaceLanguage) {
    RequireOpen();
    const std::string path = CompanionPath(kLanguageListFileKey);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        throw MissingCompanionError("the language list file named by the agency database does not exist",
                                    path);
    }
    storage::TQDBItem file;
    file.SetReadOnly(true);
    const std::string password = settings_.companionPassword;
    file.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    file.SetFileName(path);
    std::vector<LanguageListEntry> entries;
    try {
        file.LoadFieldDefinitions();
        if (file.FieldCount() == 0 || file.RecordCount() == 0) {
            file.SetFileName("");
            return entries;
        }
        int nameField = file.FieldIndex(interfaceLanguage);
        if (nameField < 0) {
            nameField = file.FieldIndex("en");
        }
        file.First();
        for (int i = 0; i < file.RecordCount(); ++i) {
            LanguageListEntry entry;
            entry.code = file.AsText(0);
            entry.id = LanguageIdOf(entry.code);
            entry.name = nameField >= 0 ? file.AsText(nameField) : entry.code;
            if (entry.id >= 0) {  // codes outside the known languages cannot be chosen: skipped
                entries.push_back(std::move(entry));
            }
            file.Next();
        }
    } catch (const util::StreamError& e) {
        file.SetFileName("");
        throw DamagedRecordError(std::string("language list record damaged: ") + e.what(), path);
    }
    file.SetFileName("");
    return entries;
}

void AgencyDatabase::WriteLanguageList(const std::vector<LanguageListRow>& rows) {
    RequireOpen();
    const std::string path = CompanionPath(kLanguageListFileKey);
    // The interface languages in first-seen order name the fields after the code field.
    std::vector<std::string> languages;
    for (const auto& row : rows) {
        for (const auto& [language, name] : row.names) {
            if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
                languages.push_back(language);
            }
        }
    }
    storage::TQDBItem file;
    const std::string password = settings_.companionPassword;
    file.OnDemandPassword = [password](storage::TQDB&, storage::TPassword& pw) { pw = password; };
    file.SetFileName(path);
    file.Password = password;
    file.ClearAttributes("QF.");
    auto define = [&](size_t index, const std::string& name) {
        char key[32];
        std::snprintf(key, sizeof key, "QF.%03zu", index);
        std::string value;
        value += static_cast<char>(storage::kFieldText);
        value += '.';
        value += name;
        file.WriteAttributeString(key, value);
    };
    define(0, "Code");
    for (size_t i = 0; i < languages.size(); ++i) {
        define(i + 1, languages[i]);
    }
    file.LoadFieldDefinitions();
    std::string currentKey;
    file.OnKey = [&currentKey](storage::TQDBItem&, storage::TKey& key) { key = currentKey; };
    for (const auto& row : rows) {
        currentKey = row.code;
        file.Insert();
        file.SetAsString(0, row.code);
        for (const auto& [language, name] : row.names) {
            auto at = std::find(languages.begin(), languages.end(), language);
            file.SetAsString(static_cast<int>(at - languages.begin()) + 1, name);
        }
        file.Post();
    }
    file.SetFileName("");
}

// ---- State ------------------------------------------------------------------------------------

void AgencyDatabase::SaveDatabaseState(std::string_view language) {
    if (!IsOpen() || !database_->Ready()) {
        return;
    }
    storage::TQDB& db = *database_;

    // 1. What is kept. A missing companion attribute stops here, before anything is deleted.
    const std::string details = db.ReadAttributeString(std::string(kDetailsFileKey));
    const std::string languageList = db.ReadAttributeString(std::string(kLanguageListFileKey));
    const std::string dictionaryFile = db.ReadAttributeString(std::string(kDictionaryFileKey));
    std::vector<std::pair<std::string, std::string>> identity;
    for (std::string_view key : {kIdentityKey1, kIdentityKey2, kIdentityKey3}) {
        if (db.AttributeExists(std::string(key))) {
            identity.emplace_back(key, db.ReadAttributeString(std::string(key)));
        }
    }
    std::optional<std::string> caseSensitive;
    if (db.FindAttribute(std::string(kCaseSensitiveAttribute))) {
        caseSensitive = db.ReadAttributeBytes();
    }

    // 2. Definitions: chunks 1, 2, 3, ... until one is missing; non-empty parts in order.
    std::vector<std::string> definitions;
    for (int number = 1;; ++number) {
        std::string key = std::string(kDefinitionsPrefix) + std::to_string(number);
        if (!db.AttributeExists(key)) {
            break;
        }
        for (auto& part : util::SplitText(db.ReadAttributeString(key), util::kFieldSeparator)) {
            if (!part.empty()) {
                definitions.push_back(std::move(part));
            }
        }
    }

    // 3. Shared texts, marker by marker: (number, value of marker + number).
    std::vector<std::string> keys;
    db.ListAttributeKeys(keys, "");
    std::vector<std::vector<std::pair<int, std::string>>> shared(std::size(kSharedTextMarkers));
    for (size_t m = 0; m < std::size(kSharedTextMarkers); ++m) {
        const std::string marker(kSharedTextMarkers[m]);
        for (const auto& key : keys) {
            if (!Contains(key, marker)) {
                continue;
            }
            int number = 0;
            if (!ParseDecimal(util::TrailingNumber(key), number)) {
                continue;  // no number, or one that does not convert: dropped
            }
            std::string source = marker + std::to_string(number);
            if (db.AttributeExists(source)) {
                shared[m].emplace_back(number, db.ReadAttributeString(source));
            }
        }
    }

    // 4. Every attribute goes.
    db.ClearAttributes("");

    // 5. Shared texts, companions, identity.
    for (size_t m = 0; m < shared.size(); ++m) {
        for (const auto& [number, value] : shared[m]) {
            db.WriteAttributeString(std::string(kSharedTextMarkers[m]) + std::to_string(number), value);
        }
    }
    db.WriteAttributeString(std::string(kDetailsFileKey), details);
    db.WriteAttributeString(std::string(kLanguageListFileKey), languageList);
    db.WriteAttributeString(std::string(kDictionaryFileKey), dictionaryFile);
    for (const auto& [key, value] : identity) {
        if (!value.empty()) {
            db.WriteAttributeString(key, value);
        }
    }
    if (caseSensitive) {
        db.AddAttribute(std::string(kCaseSensitiveAttribute), caseSensitive->data(), caseSensitive->size());
    }

    // 6. Definitions in chunks of a little more than kDefinitionChunkLimit characters.
    WriteDefinitionChunks(definitions);

    // 7. The trees (and Post).
    WriteTrees(language);
    db.Save();
}

// ---- Clean-up ---------------------------------------------------------------------------------

int AgencyDatabase::DeleteLeftovers(const std::string& folder, int minimumAgeSeconds) {
    std::error_code ec;
    int deleted = 0;
    const std::string mask(kLeftoverMask);
    const auto now = fs::file_time_type::clock::now();
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        return 0;
    }
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (fnmatch(mask.c_str(), name.c_str(), FNM_PERIOD) != 0 ||
            name.size() != kLeftoverPrefix.size() + kLeftoverRandomLength ||
            !name.starts_with(kLeftoverPrefix)) {
            continue;
        }
        bool shaped = std::all_of(
            name.begin() + static_cast<std::ptrdiff_t>(kLeftoverPrefix.size()), name.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            });
        if (!shaped) {
            continue;
        }
        fs::file_status status = entry.symlink_status(ec);
        if (ec || !fs::is_regular_file(status)) {
            continue;  // symbolic links, folders and anything else stay
        }
        auto changed = entry.last_write_time(ec);
        if (ec || now - changed < std::chrono::seconds(minimumAgeSeconds)) {
            continue;
        }
        if (fs::remove(entry.path(), ec) && !ec) {
            ++deleted;
        }
    }
    return deleted;
}

}  // namespace hirelark::model
