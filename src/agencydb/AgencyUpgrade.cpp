#include "agencydb/AgencyUpgrade.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>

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
#include "util/Coding.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace fs = std::filesystem;

namespace {

// `text` in upper case, written to `out` (room for text.size() bytes): the change list folds every key
// of the newer edition.
void FoldInto(std::string_view text, char* out) {
    const std::array<unsigned char, 256>& upper = util::AnsiUpperTable();
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
    }
}

std::string Folded(std::string_view text) {
    std::string folded(text.size(), '\0');
    FoldInto(text, folded.data());
    return folded;
}

std::string BuiltInText(std::string_view id) {
    const LanguageTextEntry* entry = FindBuiltInText(id);
    return entry != nullptr ? std::string(entry->defaultText) : std::string();
}

// The tree-page and tree-item attributes of a storage file with their stored bytes, in key order.
storage::StoredAttributes TreeAttributes(storage::TQDB& db) {
    return db.ReadStoredAttributes(AgencyDatabase::IsTreeAttribute);
}

// Makes the tree attributes of `db` exactly `attributes`: a value that is already there stays, a changed
// one is rewritten, a missing one added and one no longer wanted deleted. (Deleting all and adding
// all would move the whole sorted attribute index twice for every tree item.) `before` is set to what
// changes, as it was.
void ReplaceTreeAttributes(storage::TQDB& db, const storage::StoredAttributes& attributes,
                           storage::AttributesBefore& before) {
    db.ReplaceAttributeViews(AgencyDatabase::IsTreeAttribute, attributes.Views(), &before);
}

// Reads an agency's parameter stream hidden, as the window reads a page it only works on.
void ReadPage(TParameterPageModel& page, std::string parameterStream, const UpgradeOptions& options,
              Translator& translator, const std::string& file, const std::string& key) {
    page.FProgramLanguage = options.programLanguage;
    page.FReportLanguage = options.reportLanguage;
    page.translator = &translator;
    util::MemoryStream stream(std::move(parameterStream));
    try {
        ReadParameterStream(page, stream, false);
    } catch (const ParameterStreamError& e) {
        throw UpgradeError(std::string("the agency's input controls cannot be read: ") + e.what(), file, key);
    }
}

bool CarriesValue(ControlKind kind) {
    switch (kind) {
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

bool StartsWithDollar(std::string_view text) {
    return !text.empty() && text.front() == '$';
}

// `a == b` for the short texts of a page (names, languages, values), without a library call for each.
bool SameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Whether `text` holds `c`: a loop for a short text, memchr for a long one.
inline bool Holds(std::string_view text, char c) {
    if (text.size() > 32) {
        return text.find(c) != std::string_view::npos;
    }
    for (const char t : text) {
        if (t == c) {
            return true;
        }
    }
    return false;
}

// True when the page reader (hidden, in program language `program` and report language `report`)
// and the writer leave the scanned record's own fields as they are stored (its name and parent are
// the caller's to check). A `carried` control's values and what it shows are replaced anyway, so
// they need not hold what the reader would make of them. Conservative: a record the reader might
// change is reported as changed.
bool ReadsBackAsStored(const ParameterStreamScanner& scanner, bool carried, std::string_view program,
                       std::string_view report) {
    const TControlModel& control = scanner.model();
    const TParameter* p = control.parameter();
    const std::string* caption = nullptr;
    const std::string* hint = nullptr;
    switch (control.kind()) {
        case ControlKind::Label: {
            const auto& label = static_cast<const TLabelModel&>(control);
            if (!scanner.Text(label.focusControl).empty()) {  // the reader never links a label: written empty
                return false;
            }
            caption = &label.caption;
            hint = &label.hint;
            break;
        }
        case ControlKind::Edit: {
            const auto& edit = static_cast<const TEditModel&>(control);
            if (!scanner.Text(edit.unusedText).empty() || !scanner.Text(edit.storedTitleSource).empty()) {
                return false;  // both written empty
            }
            // The reader makes ShownValue and a non-empty text's SentValue follow the text.
            const std::string_view text = scanner.Text(edit.text);
            if (!carried && (StartsWithDollar(text) || !SameBytes(scanner.Text(p->FShownValue), text) ||
                             (!text.empty() && !SameBytes(scanner.Text(p->FSentValue), text)))) {
                return false;
            }
            hint = &edit.hint;
            break;
        }
        case ControlKind::FileName: {
            const auto& file = static_cast<const TFileNameModel&>(control);
            // The TitleSource written is the DialogTitle when that begins with `$`, else nothing.
            const std::string_view title = scanner.Text(file.dialogTitle);
            if (!SameBytes(scanner.Text(p->FTitleSource),
                           StartsWithDollar(title) ? title : std::string_view())) {
                return false;
            }
            hint = &file.hint;
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            const auto& check = static_cast<const TCheckControlModel&>(control);
            caption = &check.caption;
            hint = &check.hint;
            break;
        }
        case ControlKind::ListBox:
            hint = &static_cast<const TListBoxModel&>(control).hint;
            break;
        case ControlKind::ComboBox:
            hint = &static_cast<const TComboBoxModel&>(control).hint;
            break;
        case ControlKind::Memo:
            hint = &static_cast<const TMemoModel&>(control).hint;
            break;
        case ControlKind::GroupBox: {
            const auto& group = static_cast<const TGroupBoxModel&>(control);
            caption = &group.caption;
            hint = &group.hint;
            break;
        }
        case ControlKind::TabSheet: {
            const auto& sheet = static_cast<const TTabSheetModel&>(control);
            caption = &sheet.caption;
            hint = &sheet.hint;
            break;
        }
        case ControlKind::HiddenValue:
        case ControlKind::PageControl:
            return true;
        case ControlKind::ScrollBox:  // the reader names it
            return false;
    }
    // The translation rules leave every text alone only in the program language without `$`-words;
    // then the language fields are set to the languages read in.
    if (!SameBytes(scanner.Text(p->FShownLanguage), program) ||
        (caption != nullptr && Holds(scanner.Text(*caption), '$')) ||
        (hint != nullptr && Holds(scanner.Text(*hint), '$'))) {
        return false;
    }
    const ControlKind kind = control.kind();
    if (IsValueKind(kind)) {
        if (Holds(scanner.Text(p->FMissingMessage), util::kFieldSeparator) &&
            scanner.Text(p->FProgramText).empty()) {
            return false;
        }
        if (Holds(scanner.Text(p->FReportCaption), util::kFieldSeparator) &&
            scanner.Text(p->FReportText).empty()) {
            return false;
        }
    }
    if (IsValueKind(kind) || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) {
        return SameBytes(scanner.Text(p->FReportTextLanguage), report);
    }
    return true;
}

}  // namespace

// ---- Merging one changed agency ---------------------------------------------------------------

// What a value-carrying control of the old page holds once the page is read: its values and what
// it shows. The texts are views into the old record's bytes (a scanned page), the old page's models
// (a page read whole) or translated_ (texts translated while scanning), all kept for one Merge.
struct AgencyMerger::OldControl {
    ControlKind kind = ControlKind::Edit;
    std::string_view name;
    std::string_view shown;
    std::string_view sent;
    std::string_view text;  // an edit's or combo's text, a file name, a memo's lines
    bool checked = false;
};

AgencyMerger::AgencyMerger(const UpgradeOptions& options, Translator& translator)
    : options_(options), translator_(translator) {}

AgencyMerger::~AgencyMerger() = default;

AgencyMerger::OldControl& AgencyMerger::NextOldControl() {
    if (oldCount_ == old_.size()) {
        old_.emplace_back();
    }
    OldControl& old = old_[oldCount_++];
    old = OldControl{};
    return old;
}

std::string_view AgencyMerger::Translated(std::string_view text) {
    return translated_.emplace_back(translator_.translate(text, options_.programLanguage));
}

inline const AgencyMerger::NamedKind* AgencyMerger::FindName(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    const char last = util::AnsiUpper(name.back());
    for (const NamedKind& named : names_) {
        // The names of a page mostly differ in their last letter (Edit1, Edit2): that is looked at
        // first.
        if (named.name.size() == name.size() && named.lastUpper == last &&
            SameText(named.name, name)) {
            return &named;
        }
    }
    return nullptr;
}

bool AgencyMerger::IsNewName(std::string_view name) const {
    return name.empty() || (!SameText(name, kMainAreaName) && FindName(name) == nullptr);
}

void AgencyMerger::AddName(std::string_view name, ControlKind kind) {
    names_.push_back({name, kind, util::AnsiUpper(name.back())});
}

bool AgencyMerger::ScanOldPage(std::string_view parameterStream) {
    oldCount_ = 0;
    names_.clear();
    translated_.clear();
    try {
        scanner_.Start(parameterStream);
        while (scanner_.Next()) {
            const ControlKind kind = scanner_.kind();
            if (kind == ControlKind::ScrollBox) {  // named by the reader
                return false;
            }
            if (kind == ControlKind::HiddenValue) {
                continue;
            }
            const TControlModel& control = scanner_.model();
            const std::string_view name = scanner_.Text(control.name);
            if (!IsNewName(name)) {  // the reader stops at it
                return false;
            }
            if (!name.empty()) {  // an empty name is never found
                AddName(name, kind);
            }
            if (!CarriesValue(kind)) {
                continue;
            }
            OldControl& old = NextOldControl();
            const TParameter& p = *control.parameter();
            old.kind = kind;
            old.name = name;
            old.shown = scanner_.Text(p.FShownValue);
            old.sent = scanner_.Text(p.FSentValue);
            switch (kind) {
                case ControlKind::Edit: {
                    // As the reader has it: a `$` text translated, ShownValue following the text,
                    // SentValue a non-empty text; the edit shows ShownValue.
                    std::string_view text = scanner_.Text(static_cast<const TEditModel&>(control).text);
                    if (StartsWithDollar(text)) {
                        text = Translated(text);
                    }
                    if (!SameBytes(old.shown, text)) {
                        old.shown = StartsWithDollar(text) ? Translated(text) : text;
                    }
                    if (!text.empty()) {
                        old.sent = text;
                    }
                    old.text = old.shown;
                    break;
                }
                case ControlKind::FileName:
                    old.text = scanner_.Text(static_cast<const TFileNameModel&>(control).fileName);
                    break;
                case ControlKind::Memo:
                    old.text = scanner_.Text(static_cast<const TMemoModel&>(control).lines);
                    break;
                case ControlKind::ComboBox:
                    old.text = old.shown;
                    break;
                case ControlKind::CheckBox:
                case ControlKind::RadioButton:
                    old.checked = scanner_.Flag(static_cast<const TCheckControlModel&>(control).checked);
                    break;
                default:
                    break;
            }
        }
    } catch (const ParameterStreamError&) {
        return false;  // the page reader reports it
    }
    return true;
}

void AgencyMerger::ReadOldPage(std::string parameterStream, const std::string& file, const std::string& key) {
    oldPage_ = std::make_unique<TParameterPageModel>();  // the old controls' texts are views into it
    const TParameterPageModel& page = *oldPage_;
    ReadPage(*oldPage_, std::move(parameterStream), options_, translator_, file, key);
    oldCount_ = 0;
    for (const auto& entry : page.FParameters) {
        const TControlModel& control = *entry.control;
        if (!CarriesValue(control.kind())) {
            continue;
        }
        OldControl& old = NextOldControl();
        old.kind = control.kind();
        old.name = control.name;
        old.shown = control.parameter()->FShownValue;
        old.sent = control.parameter()->FSentValue;
        switch (control.kind()) {
            case ControlKind::Edit:
                old.text = static_cast<const TEditModel&>(control).text;
                break;
            case ControlKind::FileName:
                old.text = static_cast<const TFileNameModel&>(control).fileName;
                break;
            case ControlKind::Memo:
                old.text = static_cast<const TMemoModel&>(control).lines;
                break;
            case ControlKind::ComboBox:
                old.text = static_cast<const TComboBoxModel&>(control).text;
                break;
            case ControlKind::CheckBox:
            case ControlKind::RadioButton:
                old.checked = static_cast<const TCheckControlModel&>(control).checked;
                break;
            default:
                break;
        }
    }
}

const AgencyMerger::OldControl* AgencyMerger::FindOldControl(ControlKind kind, std::string_view name) {
    // A new edition mostly keeps the page's order, so the search begins after the control found
    // last. Names that are not empty are unique on a page (the page reader and ScanOldPage stop at a
    // second one), so the control found is the first of its name wherever the search begins; an
    // empty name is looked for from the first.
    const size_t start = name.empty() || searchFrom_ >= oldCount_ ? 0 : searchFrom_;
    for (size_t n = 0, i = start; n < oldCount_; ++n, i = i + 1 == oldCount_ ? 0 : i + 1) {
        if (old_[i].kind == kind && SameBytes(old_[i].name, name)) {
            used_[i] = true;
            searchFrom_ = i + 1;
            return &old_[i];
        }
    }
    return nullptr;
}

// The old control's values, and what it showed, go to the new control of the same kind and name.
void AgencyMerger::CarryInto(const OldControl& from, TControlModel& to) {
    to.parameter()->FShownValue = from.shown;
    to.parameter()->FSentValue = from.sent;
    switch (to.kind()) {
        case ControlKind::Edit:
            static_cast<TEditModel&>(to).text = from.text;
            break;
        case ControlKind::FileName:
            static_cast<TFileNameModel&>(to).fileName = from.text;
            break;
        case ControlKind::Memo:
            static_cast<TMemoModel&>(to).lines = from.text;
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            static_cast<TCheckControlModel&>(to).checked = from.checked;
            break;
        case ControlKind::ComboBox: {
            auto& combo = static_cast<TComboBoxModel&>(to);
            combo.text = from.text;
            SelectComboItem(combo);
            break;
        }
        default:  // a list box stores no selection: its values are all there is
            break;
    }
}

void AgencyMerger::WriteNewPage(std::string parameterStream, const std::string& file, const std::string& key,
                                util::MemoryStream& out) {
    TParameterPageModel page;
    ReadPage(page, std::move(parameterStream), options_, translator_, file, key);
    for (auto& entry : page.FParameters) {
        TControlModel& control = *entry.control;
        if (!CarriesValue(control.kind())) {
            continue;
        }
        if (const OldControl* old = FindOldControl(control.kind(), control.name)) {
            CarryInto(*old, control);
            carriedFrom_.push_back(static_cast<size_t>(old - old_.data()));
        }
    }
    WriteParameterStream(page, out);
}

bool AgencyMerger::FindSplices(std::string_view parameterStream) {
    names_.clear();
    replacements_.clear();
    const std::string_view program = options_.programLanguage;
    const std::string_view report = options_.reportLanguage;
    try {
        scanner_.Start(parameterStream);
        while (scanner_.Next()) {
            const ControlKind kind = scanner_.kind();
            if (kind == ControlKind::ScrollBox || !scanner_.storedAsWritten()) {
                return false;
            }
            const TControlModel& control = scanner_.model();
            const std::string_view name = scanner_.Text(control.name);
            if (kind != ControlKind::HiddenValue) {
                // Unique names: the reader stops at a name the page has, and the writer writes
                // every control of an empty name visible when one of them is.
                if (name.empty() || !IsNewName(name)) {
                    return false;
                }
                // The Parent written is the name of the container read (the main area, a group box,
                // a tab sheet; a tab sheet's a page control), or the one written before.
                const std::string_view parentField = scanner_.Text(control.parentField);
                const bool inMainArea =
                    kind != ControlKind::TabSheet && SameBytes(parentField, kMainAreaName);
                const NamedKind* parent = inMainArea ? nullptr : FindName(parentField);
                const bool parentWrittenBack =
                    kind == ControlKind::TabSheet
                        ? parentField.empty() ||
                              (parent != nullptr && parent->kind == ControlKind::PageControl &&
                               SameBytes(parent->name, parentField))
                        : inMainArea || (parent != nullptr &&
                                         (parent->kind == ControlKind::GroupBox ||
                                          parent->kind == ControlKind::TabSheet) &&
                                         SameBytes(parent->name, parentField));
                if (!parentWrittenBack) {
                    return false;
                }
                AddName(name, kind);
            }
            const OldControl* old = CarriesValue(kind) ? FindOldControl(kind, name) : nullptr;
            if (!ReadsBackAsStored(scanner_, old != nullptr, program, report)) {
                return false;
            }
            if (old == nullptr) {
                continue;
            }
            carriedFrom_.push_back(static_cast<size_t>(old - old_.data()));
            const size_t first = replacements_.size();
            const TParameter& p = *control.parameter();
            replacements_.push_back(TextReplacement(scanner_.FieldOf(&p.FShownValue), old->shown));
            replacements_.push_back(TextReplacement(scanner_.FieldOf(&p.FSentValue), old->sent));
            switch (kind) {
                case ControlKind::Edit:
                    replacements_.push_back(TextReplacement(
                        scanner_.FieldOf(&static_cast<const TEditModel&>(control).text), old->text));
                    break;
                case ControlKind::FileName:
                    replacements_.push_back(TextReplacement(
                        scanner_.FieldOf(&static_cast<const TFileNameModel&>(control).fileName), old->text));
                    break;
                case ControlKind::Memo:
                    replacements_.push_back(TextReplacement(
                        scanner_.FieldOf(&static_cast<const TMemoModel&>(control).lines), old->text));
                    break;
                case ControlKind::CheckBox:
                case ControlKind::RadioButton:
                    replacements_.push_back(
                        {scanner_.FieldOf(&static_cast<const TCheckControlModel&>(control).checked),
                         old->checked ? 1 : 0,
                         {}});
                    break;
                default:
                    break;
            }
            for (size_t i = first; i < replacements_.size(); ++i) {
                if (replacements_[i].text.size() > static_cast<size_t>(INT32_MAX)) {
                    return false;  // no count holds it: the page writer reports it
                }
            }
            // The records come in stream order, so only a record's own fields need ordering.
            std::sort(
                replacements_.begin() + static_cast<std::ptrdiff_t>(first), replacements_.end(),
                [](const Replacement& a, const Replacement& b) { return a.field.begin < b.field.begin; });
        }
    } catch (const ParameterStreamError&) {
        return false;  // the page reader reports it
    }
    return true;
}

void AgencyMerger::WriteSpliced(std::string_view head, std::string& out) const {
    const std::string_view bytes = scanner_.bytes();
    size_t size = head.size() + bytes.size();
    for (const Replacement& r : replacements_) {
        size = size - (r.field.end - r.field.begin) + 4 + r.text.size();
    }
    out.clear();
    out.reserve(size);
    out.append(head);
    size_t at = 0;
    for (const Replacement& r : replacements_) {
        out.append(bytes.substr(at, r.field.begin - at));
        char count[4];
        util::EncodeFixed32(count, static_cast<uint32_t>(r.value));
        out.append(count, 4);
        out.append(r.text);
        at = r.field.end;
    }
    out.append(bytes.substr(at));
}

std::string AgencyMerger::Merge(const std::string& key, std::string oldValue, const std::string& openFile,
                                std::string newValue, const std::string& newerFile, UpgradePlan& plan,
                                bool throughModels) {
    // Each record is taken apart in place, in the buffer it was expanded into: its head read where
    // it lies (damage reported as Parse reports it), its parameter stream a view. The old controls'
    // values are views into the old record, which is kept until the merged record is made.
    util::MemoryStream oldIn(std::move(oldValue));
    const AgencyRecord::HeadView oldHead = AgencyRecord::ReadHeadView(oldIn, openFile, key);
    const std::string_view oldStream = std::string_view(oldIn.bytes()).substr(oldHead.end);
    if (throughModels || !ScanOldPage(oldStream)) {
        ReadOldPage(std::string(oldStream), openFile, key);
    }

    util::MemoryStream newIn(std::move(newValue));
    const AgencyRecord::HeadView newHead = AgencyRecord::ReadHeadView(newIn, newerFile, key);
    const std::string_view newStream = std::string_view(newIn.bytes()).substr(newHead.end);
    // Whether the agency is sent is the user's choice, not the edition's: it travels with the values.
    // A head written back unchanged is the bytes it was read from.
    lastChecked_ = HeaderLines::IsCheckedIn(oldHead.headerText);
    lastCategoryText_.assign(newHead.categoryText);
    std::string_view head = std::string_view(newIn.bytes()).substr(0, newHead.end);
    util::MemoryStream rewrittenHead;
    if (HeaderLines::IsCheckedIn(newHead.headerText) != lastChecked_) {
        newIn.rewind();
        AgencyRecord record = AgencyRecord::ReadHead(newIn, newerFile, key);
        record.header.SetChecked(lastChecked_);
        record.WriteHead(rewrittenHead);
        head = rewrittenHead.bytes();
    }
    used_.assign(oldCount_, false);
    carriedFrom_.clear();
    searchFrom_ = 0;
    lastSpliced_ = !throughModels && FindSplices(newStream);
    std::string value;
    if (lastSpliced_) {
        WriteSpliced(head, value);
    } else {
        used_.assign(oldCount_, false);
        carriedFrom_.clear();
        searchFrom_ = 0;
        util::MemoryStream merged;
        merged.write(head);
        WriteNewPage(std::string(newStream), newerFile, key, merged);
        value = merged.take();
    }

    for (const size_t i : carriedFrom_) {
        AddValue(plan.carried, key, old_[i]);
    }
    for (size_t i = 0; i < oldCount_; ++i) {
        const OldControl& old = old_[i];
        if (!used_[i] && (!old.shown.empty() || !old.sent.empty())) {
            AddValue(plan.lost, key, old);
        }
    }
    return value;
}

void AgencyMerger::AddValue(std::vector<UpgradeValue>& values, const std::string& key,
                            const OldControl& old) {
    values.push_back({key, std::string(old.name), std::string(ListKey(old.kind)), std::string(old.shown),
                      std::string(old.sent)});
}

namespace {

// The stored forms of the records at `indexes` of `db` (keys `keys`), read together; when that fails
// each is read alone, so that the error names the record.
std::vector<std::string> ReadStored(storage::TQDB& db, const std::string& file,
                                    const std::vector<int>& indexes,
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

// Whether a compressed record is sound (ExpandStored would expand it) and unchecked, told from the
// head of its value and a walk over the rest; false also when the head does not tell (damaged, or
// longer than the part read).
bool IsSoundAndUnchecked(storage::TQDB& db, std::string_view stored) {
    try {
        db.StoredValueLength(stored, true);
    } catch (const storage::EQDBError&) {
        return false;
    }
    // The head is short: the first few hundred bytes nearly always hold it. A head read from the
    // start of a value reads the same from the whole value, which only has more after it.
    for (const size_t want : {size_t{256}, size_t{4096}}) {
        util::MemoryStream head(db.ExpandStoredPrefix(stored, true, want));
        try {
            return !AgencyRecord::ReadHead(head).header.IsChecked();
        } catch (const DamagedRecordError&) {
            if (head.size() < want) {
                return false;  // that was the whole value
            }
        }
    }
    return false;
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

// Added: the newer record, unchecked. One that is unchecked already has its stored bytes copied
// without being expanded and compressed again when the open database would store it in the same form
// (compressed, `compressing`). That takes only its head and a walk over the rest that proves it sound
// (a damaged record stops the plan); anything else (a checked record, one stored plain, a head that
// does not read) is expanded whole, which also names the damage.
UpgradePlan::RecordWrite AddedWrite(storage::TQDB& newer, bool compressing, const std::string& file,
                                    const std::string& key, int index, std::string stored) {
    const bool copyable = compressing && newer.IsCompressedAt(index);
    if (copyable && IsSoundAndUnchecked(newer, stored)) {
        return {key, std::move(stored), true, true, false, {}};
    }
    const std::string value = Expanded(newer, file, key, index, stored);
    std::string written = Unchecked(value, file, key);
    if (written == value && copyable) {
        return {key, std::move(stored), true, true, false, {}};
    }
    return {key, std::move(written), true, false, false, {}};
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
        folded_.insert(Folded(key));
    }
}

bool ChangeList::Contains(std::string_view key) const {
    // Keys are folded on the stack (record keys have at most 255 bytes), not into a new string each.
    std::array<char, 256> room;
    if (key.size() > room.size()) {
        return folded_.contains(Folded(key));
    }
    FoldInto(key, room.data());
    return folded_.contains(std::string_view(room.data(), key.size()));
}

bool CarriesUserValue(std::string_view listKey) {
    const auto kind = KindFromListKey(listKey);
    return kind && CarriesValue(*kind);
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
        std::vector<std::string> keys;
        keys.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            keys.push_back(newer.KeyAt(i));
        }
        // The newer keys come in key order, so the open database finds each onwards from the one before.
        const std::vector<int> foundAt = database.IndexesOf(std::vector<std::string_view>(keys.begin(), keys.end()));
        int present = 0;
        for (int i = 0; i < count; ++i) {
            std::string& key = keys[static_cast<size_t>(i)];
            const int openIndex = foundAt[static_cast<size_t>(i)];
            if (openIndex < 0) {
                plan.added.push_back(key);
                work.push_back({std::move(key), i, -1});
            } else {
                ++present;
                if (changeList.Contains(key)) {
                    plan.replaced.push_back(key);
                    work.push_back({std::move(key), i, openIndex});
                } else {
                    plan.kept.push_back(std::move(key));
                }
            }
        }
        AgencyMerger merger(options, open.translator());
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
                    plan.writes.push_back(AddedWrite(newer, database.Compression, plan.newerPath, w.key,
                                                     w.newerIndex, std::move(stored)));
                } else {
                    std::string oldValue = Expanded(database, openFile, w.key, w.openIndex, openStored[old++]);
                    std::string newValue = Expanded(newer, plan.newerPath, w.key, w.newerIndex, stored);
                    std::string merged = merger.Merge(w.key, std::move(oldValue), openFile, std::move(newValue),
                                                      plan.newerPath, plan);
                    plan.writes.push_back({w.key, std::move(merged), false, false, merger.lastChecked(),
                                           merger.lastCategoryText()});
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

namespace {

// What takes back one record the upgrade wrote.
struct RecordUndo {
    std::string key;
    std::optional<std::string> oldStored;  // the old value as stored; none: the record was added
    bool compressed = false;
};

// Writes the plan's records, adding to `undo` what takes each back. What is built to write them (the
// stored forms of hundreds of records) goes at the return, before the trees are built.
void WriteRecords(storage::TQDB& db, const UpgradePlan& plan, const std::string& file, std::vector<RecordUndo>& undo) {
    // Where each record is now; the plan must still fit the database.
    std::vector<std::string_view> keys;
    keys.reserve(plan.writes.size());
    for (const auto& write : plan.writes) {
        keys.push_back(write.key);
    }
    const std::vector<int> at = db.IndexesOf(keys);
    std::vector<int> replacedIndexes;
    for (size_t k = 0; k < plan.writes.size(); ++k) {
        if ((at[k] >= 0) == plan.writes[k].add) {
            throw AgencyDbError("the database changed after the upgrade was planned; plan it again", file,
                                plan.writes[k].key);
        }
        if (at[k] >= 0) {
            replacedIndexes.push_back(at[k]);
        }
    }
    // The old values of the records to replace, as stored, read together before anything changes:
    // putting one back needs no expanding or compressing.
    std::vector<std::string> oldStored = db.ReadStoredRecords(replacedIndexes);
    // The records in their stored forms, written together in the plan's order with one write and
    // one pass over the index; agencies copied as stored are added after the others.
    std::vector<std::string> storedForms;
    storedForms.reserve(plan.writes.size());  // the writes below refer into it
    std::vector<storage::TQDB::StoredWrite> written;
    written.reserve(plan.writes.size());
    std::vector<RecordUndo> writtenUndo;  // what takes them back, in the same order
    for (size_t k = 0, old = 0; k < plan.writes.size(); ++k) {
        const auto& write = plan.writes[k];
        if (write.add && write.storedForm) {
            continue;
        }
        bool compressed = false;
        storedForms.push_back(db.StoredFormOf(write.value, compressed));
        written.push_back({write.key, storedForms.back(), compressed, write.add});
        if (write.add) {
            writtenUndo.push_back({write.key, std::nullopt});
        } else {
            writtenUndo.push_back({write.key, std::move(oldStored[old++]), db.IsCompressedAt(at[k])});
        }
    }
    for (const auto& write : plan.writes) {
        if (write.add && write.storedForm) {
            written.push_back({write.key, write.value, true, true});
            writtenUndo.push_back({write.key, std::nullopt});
        }
    }
    db.WriteStoredRecords(written);
    std::move(writtenUndo.begin(), writtenUndo.end(), std::back_inserter(undo));
}

}  // namespace

void ApplyUpgrade(AgencyDatabase& open, const UpgradePlan& plan, std::string_view programLanguage,
                  const LanguageTexts* texts, bool reloadTrees, const std::function<void()>& setMarks) {
    storage::TQDB& db = open.Storage();
    const std::string file = open.FilePath();
    std::vector<RecordUndo> undo;
    undo.reserve(plan.writes.size());
    // The tree attributes that the upgrade changes, as they were (set before they are written).
    storage::AttributesBefore treesBefore;
    try {
        db.Edit();
        WriteRecords(db, plan, file, undo);
        if (!reloadTrees) {
            ReplaceTreeAttributes(db, plan.treeAttributes, treesBefore);
            db.Post();
            return;
        }
        // The pages are built (from the plan's attributes, as they would read back) into a fresh
        // model; the old one comes back unless all of the upgrade is done.
        TreeModel previous = std::move(open.Trees());
        open.Trees().Clear();
        try {
            open.LoadTreePagesFrom(plan.treeAttributes.Views(), true, programLanguage, texts);
            if (setMarks) {
                db.Post();
                setMarks();
                open.WriteTrees(programLanguage, &treesBefore);
            } else {
                ReplaceTreeAttributes(db, plan.treeAttributes, treesBefore);
                db.Post();
            }
        } catch (...) {
            open.Trees() = std::move(previous);
            throw;
        }
    } catch (const std::exception& failure) {
        try {
            db.RestoreAttributes(treesBefore);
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
