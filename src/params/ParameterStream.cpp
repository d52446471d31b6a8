/*
 * Converts the parameter stream to and from page models, scans it without building models, and
 * copies it record by record. A record is a length-prefixed tag followed by its kind's fields, and
 * VisitFields drives every pass over those fields: FieldReader fills a fresh model, FieldWriter
 * emits one, and LayoutRecorder notes where each field sits. Reading then names the control,
 * resolves its parent, applies visibility, kind values and translation rules, and appends it to
 * FParameters. Writing swaps a few model fields into their stored form and back. The scanner
 * learns each kind's layout once and checks records by byte extents only, leaving the exact error
 * message to the reader.
 */
#include "params/ParameterStream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>

#include "params/ControlFields.h"
#include "params/SameText.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

using util::MemoryStream;

bool Contains(std::string_view text, char c) {
    return text.find(c) != std::string_view::npos;
}
bool StartsWithDollar(std::string_view text) {
    return !text.empty() && text.front() == '$';
}

// Stored docking code to docking: 1..5 stand for themselves, every other code is "none".
int32_t DockingFromCode(int32_t code) {
    // Example: a stored code of 9 reads as kDockNone, so writing the record again does not
    // reproduce the 9. storedAsWritten relies on this round trip.
    return code >= kDockTop && code <= kDockFill ? code : kDockNone;
}

// The code written for a docking: "none" for anything but 0..5.
int32_t DockingToCode(int32_t docking) {
    return docking >= kDockNone && docking <= kDockFill ? docking : kDockNone;
}

// Reads the fields of one record; every failure names the tag, the field and where it began.
class FieldReader {
public:
    FieldReader(MemoryStream& stream, ControlKind kind, size_t recordStart)
        : stream_(stream), kind_(kind), recordStart_(recordStart) {}

    // The position is taken before the read, so the error points at the field's first byte rather
    // than at the place where the stream ran out.
    void text(const char* field, std::string& value) {
        const size_t at = stream_.position();
        try {
            value.assign(util::ReadTextView(stream_));  // into the member's own buffer
        } catch (const util::StreamError& e) {
            fail(field, at, e);
        }
    }
    void lines(const char* field, util::StringList& value) {
        const size_t at = stream_.position();
        try {
            util::ReadLines(value, stream_);
        } catch (const util::StreamError& e) {
            fail(field, at, e);
        }
    }
    void integer(const char* field, int32_t& value) {
        const size_t at = stream_.position();
        try {
            value = stream_.readInt32();
        } catch (const util::StreamError& e) {
            fail(field, at, e);
        }
    }
    // Only exactly 1 reads as true. A stored 2 reads as false and is written back as 0, which is
    // why the scanner treats flag values above 1 as not stored as written.
    void boolean(const char* field, bool& value) {
        int32_t raw = 0;
        integer(field, raw);
        value = raw == 1;
    }
    void docking(const char* field, int32_t& value) {
        int32_t raw = 0;
        integer(field, raw);
        value = DockingFromCode(raw);
    }
    void tabPosition(const char* field, bool& bottom) {
        int32_t raw = 0;
        integer(field, raw);
        bottom = raw != 0;
    }

private:
    // Example message: "parameter stream ends inside field X of the LEGEND record at offset 0: the
    // field begins at offset 10, 4 bytes wanted, 2 left". The tag, field and offset are also
    // passed as separate values for callers that do not parse the text.
    [[noreturn]] void fail(const char* field, size_t at, const util::StreamError& e) {
        const std::string tag(RecordTag(kind_));
        throw ParameterStreamError("parameter stream ends inside field " + std::string(field) + " of the " +
                                       tag + " record at offset " + std::to_string(recordStart_) +
                                       ": the field begins at offset " + std::to_string(at) + ", " +
                                       std::to_string(e.wanted()) + " bytes wanted, " +
                                       std::to_string(e.available()) + " left",
                                   tag, field, at);
    }

    MemoryStream& stream_;
    ControlKind kind_;
    size_t recordStart_;
};

// Notes the stored order and the kind of every field of a model, for the scanner.
class LayoutRecorder {
public:
    // Records the address of each member of one model instance in visit order, which is also the
    // stored order. Learn turns these addresses into offsets within the model.
    explicit LayoutRecorder(std::vector<ParameterStreamScanner::LayoutField>& layout) : layout_(layout) {}
    using Type = ParameterStreamScanner::FieldType;
    void text(const char*, const std::string& value) { layout_.push_back({&value, Type::Text}); }
    void lines(const char*, const util::StringList& value) { layout_.push_back({&value, Type::Lines}); }
    void integer(const char*, const int32_t& value) { layout_.push_back({&value, Type::Integer}); }
    void boolean(const char*, const bool& value) { layout_.push_back({&value, Type::Flag}); }
    void docking(const char*, const int32_t& value) { layout_.push_back({&value, Type::Docking}); }
    void tabPosition(const char*, const bool& value) { layout_.push_back({&value, Type::TabPosition}); }

private:
    std::vector<ParameterStreamScanner::LayoutField>& layout_;
};

// True for the text of a line list as the writer writes it: every line ended by CR LF, no lone CR
// or LF.
bool IsWrittenLineList(std::string_view text) {
    // Examples: "a CR LF b CR LF" and the empty text pass. "a LF b CR LF" fails on its lone LF,
    // and "a CR LF b" fails because it does not end in LF.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return text.empty() || text.back() == '\n';
}

class FieldWriter {
public:
    explicit FieldWriter(MemoryStream& stream) : stream_(stream) {}
    void text(const char*, const std::string& value) { util::WriteText(value, stream_); }
    void lines(const char*, const util::StringList& value) { util::WriteLines(value, stream_); }
    void integer(const char*, int32_t value) { stream_.writeInt32(value); }
    // Booleans are written as 0 or 1, and docking values outside the known range are written as
    // kDockNone.
    void boolean(const char*, bool value) { stream_.writeInt32(value ? 1 : 0); }
    void docking(const char*, int32_t value) { stream_.writeInt32(DockingToCode(value)); }
    void tabPosition(const char*, bool bottom) { stream_.writeInt32(bottom ? 1 : 0); }

private:
    MemoryStream& stream_;
};

// Reading, writing and copying run the same field lists (params/ControlFields.h).
using control_fields::VisitFields;

// ---- Reader steps ----------------------------------------------------------------------------

// The decimal number that ends `name`, or the first scroll-box number when there is none (or it
// does not fit an int).
int ScrollBoxNumber(std::string_view name) {
    // Example: "ScrollBox12" gives 12. A run of digits too large for an int makes from_chars
    // report a range error, so kFirstScrollBoxNumber is used instead.
    const std::string digits = util::TrailingNumber(name);
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return kFirstScrollBoxNumber;
    }
    return number;
}

void NameControl(TParameterPageModel& page, TControlModel& control, size_t recordStart) {
    // Each scroll box is renamed "SB" plus a number. Counting starts at the number its stored name
    // ends in and goes up while a form component or an earlier control already has that name.
    // Example: stored "Box3", with SB3 taken and SB4 free, becomes SB4.
    if (control.kind() == ControlKind::ScrollBox) {
        int number = ScrollBoxNumber(control.name);
        std::string name = "SB" + std::to_string(number);
        while (page.HasComponent(name) && number < INT32_MAX) {
            name = "SB" + std::to_string(++number);
        }
        control.name = name;
        return;
    }
    // Other kinds keep their stored name. A non-empty name already held by a form component or an
    // earlier control aborts the read, while any number of unnamed controls are accepted.
    if (!control.name.empty() && page.HasComponent(control.name)) {
        throw DuplicateComponentError(control.name, std::string(RecordTag(control.kind())), recordStart);
    }
}

// The component a control is attached to: a tab sheet only to a page control, any other control to
// a form component or to a windowed control read before it (a label cannot hold controls).
std::string ResolveParent(const TParameterPageModel& page, const TControlModel& control) {
    if (control.kind() == ControlKind::HiddenValue) {
        return {};
    }
    if (control.kind() == ControlKind::TabSheet) {
        const TControlModel* pc = page.FindControl(control.parentField);
        return pc != nullptr && pc->kind() == ControlKind::PageControl ? pc->name : std::string();
    }
    // Form components are looked up before controls. The parent text takes the spelling of the
    // component or control that was found, not the spelling in parentField.
    if (const TFormComponent* fc = page.FindFormComponent(control.parentField)) {
        return fc->name;
    }
    const TControlModel* parent = page.FindControl(control.parentField);
    if (parent == nullptr || parent->kind() == ControlKind::Label ||
        parent->kind() == ControlKind::HiddenValue) {
        return {};
    }
    return parent->name;
}

void ApplyVisibility(TParameterPageModel& page, TControlModel& control, bool visible) {
    // Hidden values are never visible. A page control takes the page's visibility as is. Every
    // other control is visible only when it was stored visible and is read into a visible page.
    switch (control.kind()) {
        case ControlKind::HiddenValue:
            control.visible = false;
            return;
        case ControlKind::PageControl:
            control.visible = visible;
            return;
        default:
            // A control stored visible but read into an invisible page is remembered by name, so
            // WriteControlRecord still writes it as visible.
            if (control.visible && !visible) {
                page.FVisibleNames.push_back(control.name);
            }
            control.visible = control.visible && visible;
    }
}

// Translation rules. `storedLanguage` is the Language field as read.
void CaptionRule(TParameterPageModel& page, std::string& caption, TParameter& p,
                 const std::string& storedLanguage) {
    // Nothing changes when the record was saved in the program language and the caption has no $.
    // Example otherwise: stored language en, program language de, caption Name, empty
    // FProgramText. FProgramText becomes Name, the caption becomes Name translated into de, and
    // the page is flagged for a rewrite.
    if (storedLanguage == page.FProgramLanguage && !Contains(caption, '$')) {
        return;
    }
    if (p.FProgramText.empty()) {
        p.FProgramText = caption;
    }
    caption = page.Translate(p.FProgramText, page.FProgramLanguage);
    page.FPageRewrite = true;
}

void HintRule(TParameterPageModel& page, std::string& hint, const TParameter& p,
              const std::string& storedLanguage) {
    // The translation comes from FHintSource, not from the hint text. An empty hint stays empty
    // even when the language differs.
    if (storedLanguage == page.FProgramLanguage && !Contains(hint, '$')) {
        return;
    }
    if (!hint.empty()) {
        hint = page.Translate(p.FHintSource, page.FProgramLanguage);
        page.FPageRewrite = true;
    }
}

void MessageRule(TParameterPageModel& page, TParameter& p, const std::string& storedLanguage) {
    // This rule runs after CaptionRule, so a FProgramText set by the caption rule counts as
    // present here. Outside the program language, or when the missing message contains the field
    // separator and FProgramText is empty, FProgramText becomes the translated message.
    if (storedLanguage == page.FProgramLanguage &&
        (!Contains(p.FMissingMessage, util::kFieldSeparator) || !p.FProgramText.empty())) {
        return;
    }
    p.FProgramText = page.Translate(p.FMissingMessage, page.FProgramLanguage);
    page.FPageRewrite = true;
}

void ReportCaptionRule(TParameterPageModel& page, TParameter& p) {
    // This mirrors MessageRule on the report side: FReportTextLanguage is compared with
    // FReportLanguage, and the translation of FReportCaption goes to FReportText.
    if (p.FReportTextLanguage == page.FReportLanguage &&
        (!Contains(p.FReportCaption, util::kFieldSeparator) || !p.FReportText.empty())) {
        return;
    }
    p.FReportText = page.Translate(p.FReportCaption, page.FReportLanguage);
    page.FPageRewrite = true;
}

void ApplyTranslationRules(TParameterPageModel& page, TControlModel& control) {
    TParameter* p = control.parameter();
    if (p == nullptr) {
        return;
    }
    // Every rule compares against this copy of the language the record was saved in. Afterwards
    // FShownLanguage is set to the program language, so a rewrite stores the language now shown.
    const std::string storedLanguage = p->FShownLanguage;
    const ControlKind kind = control.kind();
    const control_fields::CaptionAndHint texts = control_fields::CaptionAndHintOf(control);
    if (texts.caption != nullptr) {
        CaptionRule(page, *texts.caption, *p, storedLanguage);
    }
    if (texts.hint != nullptr) {
        HintRule(page, *texts.hint, *p, storedLanguage);
    }
    if (IsValueKind(kind)) {
        MessageRule(page, *p, storedLanguage);
        ReportCaptionRule(page, *p);
    }
    p->FShownLanguage = page.FProgramLanguage;
    // The report language is recorded for check boxes and radio buttons as well, although the
    // report caption rule runs only for value kinds.
    if (IsValueKind(kind) || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton) {
        p->FReportTextLanguage = page.FReportLanguage;
    }
}

// Values that a kind applies to its control beyond storing the fields.
void ApplyKindValues(TParameterPageModel& page, TControlModel& control) {
    const std::string& programLanguage = page.FProgramLanguage;
    switch (control.kind()) {
        case ControlKind::Label: {
            auto& label = static_cast<TLabelModel&>(control);
            // The focus control as read is moved to storedFocusControl. The clear is explicit
            // because a moved-from string is left in an unspecified state.
            label.storedFocusControl = std::move(label.focusControl);
            label.focusControl.clear();
            break;
        }
        case ControlKind::Edit: {
            auto& edit = static_cast<TEditModel&>(control);
            TParameter& p = edit.param;
            // Example: text $Hello with an empty shown value. The text is translated; the shown
            // value takes the translation because it differs; the sent value takes it because the
            // text is not empty; and the text finally shows the shown value. An empty text leaves
            // the sent value as stored.
            if (StartsWithDollar(edit.text)) {
                edit.text = page.Translate(edit.text, programLanguage);
            }
            if (p.FShownValue != edit.text) {
                p.FShownValue = edit.text;
                if (StartsWithDollar(p.FShownValue)) {
                    p.FShownValue = page.Translate(p.FShownValue, programLanguage);
                }
            }
            if (!edit.text.empty()) {
                p.FSentValue = edit.text;
            }
            edit.text = p.FShownValue;
            break;
        }
        case ControlKind::FileName: {
            auto& file = static_cast<TFileNameModel&>(control);
            // The title source as read moves to storedTitleSource. After this, FTitleSource holds
            // a source only when the dialog title starts with $, and the title shows its
            // translation. A filter containing $ is kept the same way in FCheckedValue, which
            // WriteControlRecord restores before saving.
            file.storedTitleSource = std::move(file.param.FTitleSource);
            file.param.FTitleSource.clear();
            if (StartsWithDollar(file.dialogTitle)) {
                file.param.FTitleSource = file.dialogTitle;
                file.dialogTitle = page.Translate(file.param.FTitleSource, programLanguage);
            }
            if (Contains(file.filter, '$')) {
                file.param.FCheckedValue = file.filter;
                file.filter = page.TranslateFilter(file.param.FCheckedValue);
            }
            break;
        }
        case ControlKind::CheckBox:
            static_cast<TCheckBoxModel&>(control).param.FOnlyWhenChecked = true;
            break;
        case ControlKind::ListBox: {
            auto& list = static_cast<TListBoxModel&>(control);
            list.selected.assign(list.items.size(), false);
            break;
        }
        case ControlKind::ComboBox: {
            auto& combo = static_cast<TComboBoxModel&>(control);
            combo.text = combo.param.FShownValue;
            SelectComboItem(combo);
            break;
        }
        default:
            break;
    }
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------------------

void SelectComboItem(TComboBoxModel& combo) {
    // Picks the first item that is SameText-equal to the text, or -1 when none is.
    // ParameterComboChange then uses this index to choose the sent value.
    combo.itemIndex = -1;
    for (size_t i = 0; i < combo.items.size(); ++i) {
        if (SameText(combo.items[i], combo.text)) {
            combo.itemIndex = static_cast<int>(i);
            break;
        }
    }
}

ControlKind ReadRecordTag(MemoryStream& stream) {
    const size_t at = stream.position();
    std::string tag;
    try {
        tag = util::ReadText(stream);
    } catch (const util::StreamError& e) {
        throw ParameterStreamError("parameter stream ends inside a record tag at offset " +
                                       std::to_string(at) + ": " + std::to_string(e.wanted()) +
                                       " bytes wanted, " + std::to_string(e.available()) + " left",
                                   {}, "tag", at);
    }
    const auto kind = KindFromTag(tag);
    if (!kind) {
        // For an unknown tag the stream is moved back to the tag's count, so after the error it
        // points at the start of the unreadable record.
        stream.seek(at);
        throw ParameterStreamError("unknown record tag '" + PrintableText(tag) + "' at offset " +
                                       std::to_string(at) + " of the parameter stream",
                                   PrintableText(tag), {}, at);
    }
    return *kind;
}

void ReadControlRecord(ControlKind kind, TParameterPageModel& page, MemoryStream& stream, bool visible) {
    // The record began at its tag; the tag's length prefix is 4 bytes plus the tag itself.
    const size_t recordStart = stream.position() - 4 - RecordTag(kind).size();
    std::unique_ptr<TControlModel> control = NewControlModel(kind);
    FieldReader reader(stream, kind, recordStart);
    VisitFields(reader, *control);

    // Every step runs before the control joins FParameters, so name and parent look-ups see only
    // earlier records, and the control can neither clash with nor parent itself. If a step throws,
    // the control is dropped and the records read before it remain in the page.
    NameControl(page, *control, recordStart);
    control->parent = ResolveParent(page, *control);
    ApplyVisibility(page, *control, visible);
    ApplyKindValues(page, *control);
    ApplyTranslationRules(page, *control);
    page.FParameters.push_back({std::string(ListKey(kind)), std::move(control)});
}

void ReadParameterStream(TParameterPageModel& page, MemoryStream& stream, bool visible) {
    while (!stream.atEnd()) {
        const ControlKind kind = ReadRecordTag(stream);
        ReadControlRecord(kind, page, stream, visible);
    }
}

// ---- Writing -----------------------------------------------------------------------------------

void WriteControlRecord(TParameterPageModel& page, TControlModel& control, MemoryStream& stream,
                        const std::string& parentName) {
    // What the live control does to itself before it is saved.
    if (control.kind() == ControlKind::FileName) {
        // These adjustments stay after the write: the filter source replaces the translated
        // filter, FCheckedValue is emptied, and scroll positions are set to 0.
        auto& file = static_cast<TFileNameModel&>(control);
        if (!file.param.FCheckedValue.empty()) {
            file.filter = file.param.FCheckedValue;
            file.param.FCheckedValue.clear();
        }
    } else if (control.kind() == ControlKind::ScrollBox) {
        auto& box = static_cast<TScrollBoxModel&>(control);
        box.horizontalPosition = 0;
        box.verticalPosition = 0;
    }

    // A few stored fields differ from the model's: they are swapped in for the write and back after
    // it (a copy of the whole control for every record written cost more than the writing).
    bool visible = control.visible || (!control.name.empty() && page.IsVisibleName(control.name));
    // A tab sheet writes its own resolved parent, which is the page control's name. Every other
    // control writes the name chosen by WriteParameterStream.
    std::string parentField = control.kind() == ControlKind::TabSheet ? control.parent : parentName;
    // An edit is written with unusedText and storedTitleSource empty, whatever the model holds.
    std::string unusedText;
    std::string storedTitleSource;
    std::string dialogTitle;
    auto* edit = control.kind() == ControlKind::Edit ? static_cast<TEditModel*>(&control) : nullptr;
    auto* file = control.kind() == ControlKind::FileName ? static_cast<TFileNameModel*>(&control) : nullptr;
    // A file-name control writes its title source as the dialog title only when it has one.
    // Otherwise the title is written as shown.
    if (file != nullptr && file->param.FTitleSource.empty()) {
        file = nullptr;
    }
    if (file != nullptr) {
        dialogTitle = file->param.FTitleSource;
    }
    // Each swap undoes itself, so running the lambda a second time restores the model exactly.
    const auto swapStoredFields = [&] {
        std::swap(control.visible, visible);
        std::swap(control.parentField, parentField);
        if (edit != nullptr) {
            std::swap(edit->unusedText, unusedText);
            std::swap(edit->storedTitleSource, storedTitleSource);
        }
        if (file != nullptr) {
            std::swap(file->dialogTitle, dialogTitle);
        }
    };
    swapStoredFields();
    // The destructor runs the swap again when the function is left, including when writing throws,
    // so the model returns to its live form either way.
    struct Restore {
        const decltype(swapStoredFields)& swapBack;
        ~Restore() { swapBack(); }
    } restore{swapStoredFields};

    util::WriteText(RecordTag(control.kind()), stream);
    FieldWriter writer(stream);
    VisitFields(writer, static_cast<const TControlModel&>(control));
}

void WriteParameterStream(TParameterPageModel& page, MemoryStream& stream) {
    // parentName carries over from one entry to the next. A control whose parent is not the main
    // area, a notebook page, a group box, a scroll box or a tab sheet writes the previous entry's
    // parent name, or an empty one if it comes first. Example: a notebook page with notebookName
    // NB and tabOrder 2 gives NB2.
    std::string parentName;
    for (auto& entry : page.FParameters) {
        TControlModel& control = *entry.control;
        if (const TFormComponent* fc = page.FindFormComponent(control.parent)) {
            if (fc->role == TFormComponent::Role::MainArea) {
                parentName = fc->name;
            } else if (fc->role == TFormComponent::Role::NotebookPage) {
                parentName = fc->notebookName + std::to_string(fc->tabOrder);
            }
        } else if (const TControlModel* parent = page.FindControl(control.parent)) {
            const ControlKind k = parent->kind();
            if (k == ControlKind::GroupBox || k == ControlKind::ScrollBox || k == ControlKind::TabSheet) {
                parentName = parent->name;
            }
        }
        WriteControlRecord(page, control, stream, parentName);
    }
}

// ---- Scanning ----------------------------------------------------------------------------------

void ParameterStreamScanner::Start(std::string_view bytes) {
    // Learned layouts survive Start; only the position and the current record are reset. The bytes
    // are held as a view, so they must stay alive while scanning.
    bytes_ = bytes;
    position_ = 0;
    layout_ = nullptr;
    recordBegin_ = 0;
}

void ParameterStreamScanner::Learn(ControlKind kind) {
    Layout& layout = layouts_[static_cast<size_t>(kind)];
    layout.kind = kind;
    layout.model = NewControlModel(kind);
    LayoutRecorder recorder(layout.fields);
    VisitFields(recorder, static_cast<const TControlModel&>(*layout.model));
    // A run is the fixed-width stretch from the end of one text up to and including the next
    // text's 4-byte count; the text's own bytes lie between runs. Example: integer, text, integer,
    // flag give run 0 of 8 bytes with the count at offset 4, then a tail of 8 bytes with the flag
    // at run 1, offset 4. Run index 1 equals the run count, whose begin slot marks the tail.
    uint32_t runBytes = 0;  // of the run being laid out
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldType type = layout.fields[i].type;
        const bool text = type == FieldType::Text || type == FieldType::Lines;
        const FieldPlace place{static_cast<uint16_t>(layout.runs.size()), static_cast<uint16_t>(runBytes),
                               text};
        layout.places.push_back(place);
        runBytes += 4;
        if (text) {
            layout.runs.push_back(runBytes);
            runBytes = 0;
        }
        // Flags and tab positions are later checked for 0 or 1, and line lists and docking codes
        // by content. Plain integers and texts need no check.
        if (type == FieldType::Flag || type == FieldType::TabPosition) {
            layout.flags.emplace_back(place.run, place.offset);
        } else if (type == FieldType::Lines || type == FieldType::Docking) {
            layout.checked.push_back({place, type});
        }
        // fieldAtOffset maps a member's offset within the model to its field index. Offsets where
        // no field starts hold -1.
        const size_t offset = OffsetIn(layout, layout.fields[i].member);
        if (offset >= layout.fieldAtOffset.size()) {
            layout.fieldAtOffset.resize(offset + 1, -1);
        }
        layout.fieldAtOffset[offset] = static_cast<int16_t>(i);
    }
    layout.tailBytes = runBytes;
}

void ParameterStreamScanner::ThrowDamage(size_t recordBegin) const {
    // The stream reader reads the record again from its tag, so that the error is exactly its own.
    MemoryStream stream{std::string(bytes_)};
    stream.seek(recordBegin);
    const ControlKind kind = ReadRecordTag(stream);
    std::unique_ptr<TControlModel> control = NewControlModel(kind);
    FieldReader reader(stream, kind, recordBegin);
    VisitFields(reader, *control);
    // Reaching this line means the reader read the record whole although the scanner judged it
    // damaged. A logic_error reports that mismatch.
    throw std::logic_error("parameter stream scanner: a record it found damaged reads whole");
}

bool ParameterStreamScanner::Next() {
    // layout_ is cleared first, so a false return or a throw leaves no current record for
    // storedAsWritten or Integer.
    layout_ = nullptr;
    const char* const data = bytes_.data();
    const size_t size = bytes_.size();
    size_t at = position_;
    if (at >= size) {
        return false;
    }
    recordBegin_ = at;
    // Only where the fields lie decides damage: a record is damaged when it ends before its last
    // field does (the reader then names the field; ThrowDamage has it do so). A negative count
    // reads as the empty text. skipText skips the text whose count ends just before `at`.
    const auto skipText = [&]() -> int32_t {
        // The count is read from the 4 bytes just passed. A zero or negative count skips nothing,
        // and a count larger than the bytes left is damage.
        const int32_t count = util::DecodeInt32(data + at - 4);
        if (count > 0) {
            if (static_cast<size_t>(count) > size - at) {
                ThrowDamage(recordBegin_);
            }
            at += static_cast<size_t>(count);
        }
        return count;
    };
    if (size - at < 4) {
        ThrowDamage(recordBegin_);
    }
    at += 4;
    const size_t tagBegin = at;
    skipText();
    // An unknown tag is also damage. ThrowDamage then lets ReadRecordTag raise its unknown-tag
    // error.
    const auto kind = KindFromTag(std::string_view(data + tagBegin, at - tagBegin));
    if (!kind) {
        ThrowDamage(recordBegin_);
    }
    const Layout& layout = layouts_[static_cast<size_t>(*kind)];
    if (!layout.model) {
        Learn(*kind);
    }
    const size_t runCount = layout.runs.size();
    // runBegins_ needs one begin per run plus one for the tail, so it must hold runCount + 1
    // entries.
    if (runBegins_.size() <= runCount) {
        runBegins_.resize(runCount + 1);  // kept at the most runs of a kind read: never shrinks
    }
    size_t* const begins = runBegins_.data();
    const uint32_t* const runs = layout.runs.data();
    // Or-ing the counts keeps the sign bit of any negative one, so a single test after the loop
    // tells whether some text would be written back differently.
    int32_t textCounts = 0;  // the counts of the texts or-ed: negative when one is
    for (size_t r = 0; r < runCount; ++r) {
        begins[r] = at;
        if (size - at < runs[r]) {
            ThrowDamage(recordBegin_);
        }
        at += runs[r];
        textCounts |= skipText();
    }
    begins[runCount] = at;
    if (size - at < layout.tailBytes) {
        ThrowDamage(recordBegin_);
    }
    at += layout.tailBytes;
    negativeCount_ = textCounts < 0;
    layout_ = &layout;
    // The position moves only once the whole record is known to fit, so a throw leaves it at the
    // damaged record.
    position_ = at;
    return true;
}

bool ParameterStreamScanner::storedAsWritten() const {
    // This is meaningful only after Next has returned true, because it reads layout_ and
    // runBegins_ for the current record.
    if (negativeCount_) {
        return false;  // read as the empty text, written with a count of 0
    }
    const char* const data = bytes_.data();
    const size_t* const runBegins = runBegins_.data();
    for (const auto& [run, offset] : layout_->flags) {
        if (util::DecodeFixed32(data + runBegins[run] + offset) > 1) {
            return false;  // only 0 and 1 are written
        }
    }
    for (const CheckedField& checked : layout_->checked) {
        const Field field = FieldAt(checked.place);
        if (checked.type == FieldType::Lines) {
            // field.begin + 4 skips the line list's count, so only its text is tested.
            if (!IsWrittenLineList(bytes_.substr(field.begin + 4, field.end - field.begin - 4))) {
                return false;
            }
        } else {  // docking
            const int32_t code = util::DecodeInt32(data + field.begin);
            // A docking code counts as written only when normalising it gives back the same code.
            if (DockingToCode(DockingFromCode(code)) != code) {
                return false;
            }
        }
    }
    return true;
}

int32_t ParameterStreamScanner::Integer(const void* member) const {
    const Field field = FieldOf(member);
    return field.end == 0 ? 0 : util::DecodeInt32(bytes_.data() + field.begin);
}

// ---- Copying -----------------------------------------------------------------------------------

void CopyRecord(ControlKind kind, MemoryStream& source, MemoryStream* target, TParameter* parameter,
                THPProperties* hidden, CopierOutputs& outputs, const CommonValueTable* common) {
    // outputs is reset first, so a field that a kind does not fill keeps its default instead of
    // the previous record's value.
    outputs = CopierOutputs{};
    const size_t fieldsStart = source.position();
    const size_t recordStart = fieldsStart - 4 - RecordTag(kind).size();
    std::unique_ptr<TControlModel> control = NewControlModel(kind);
    FieldReader reader(source, kind, recordStart);
    // The record is read in full through FieldReader, so a short record fails with the same
    // message as a normal read, and nothing has been written to target yet.
    VisitFields(reader, *control);
    const size_t fieldsEnd = source.position();

    const TParameter* stored = control->parameter();
    // fill copies each listed member from the stored parameter to the caller's parameter, using a
    // fold over member pointers. It does nothing when either parameter is absent.
    auto fill = [&](auto... members) {
        if (parameter != nullptr && stored != nullptr) {
            ((parameter->*members = stored->*members), ...);
        }
    };
    using P = TParameter;
    bool rewrite = false;

    switch (kind) {
        case ControlKind::HiddenValue:
            if (hidden != nullptr) {
                *hidden = static_cast<THiddenValueModel&>(*control).values;
            }
            break;
        case ControlKind::Label: {
            auto& label = static_cast<TLabelModel&>(*control);
            outputs.caption = label.caption;
            outputs.hint = label.hint;
            outputs.language = label.param.FShownLanguage;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::Memo: {
            TParameter& p = *control->parameter();
            if (kind == ControlKind::Edit) {
                fill(&P::FReportCaption, &P::FFieldName, &P::FShownValue, &P::FSentValue, &P::FRequired,
                     &P::FEmptyValue, &P::FMissingMessage, &P::FCommonParameter, &P::FCarriedText,
                     &P::FSpecial);
            } else {
                fill(&P::FReportCaption, &P::FFieldName, &P::FShownValue, &P::FSentValue, &P::FEmptyValue,
                     &P::FMissingMessage, &P::FCommonParameter, &P::FMinLength, &P::FCarriedText,
                     &P::FSpecial);
            }
            outputs.language = p.FShownLanguage;
            outputs.reportLanguage = p.FReportTextLanguage;
            outputs.reportText = p.FReportText;
            // A marked row found for FCommonParameter overwrites the shown value, the sent value
            // and the control's text or lines, and forces the record to be re-encoded. This
            // happens only when there is a target to write to.
            if (target != nullptr && common != nullptr && !p.FCommonParameter.empty()) {
                const CommonValueRow* row = common->Find(p.FCommonParameter);
                if (row != nullptr && row->marked) {
                    rewrite = true;
                    ++common->controlsFilled;
                    p.FShownValue = row->value;
                    p.FSentValue = row->value;
                    if (kind == ControlKind::Edit) {
                        static_cast<TEditModel&>(*control).text = row->value;
                    } else {
                        static_cast<TMemoModel&>(*control).lines = row->value;
                    }
                }
            }
            // For edits and memos, the shown and sent values are reported only when copying to a
            // target, and only after any common value has been applied.
            if (target != nullptr) {
                outputs.shownValue = p.FShownValue;
                outputs.sentValue = p.FSentValue;
            }
            break;
        }
        case ControlKind::FileName:
            fill(&P::FReportCaption, &P::FFieldName, &P::FShownValue, &P::FSentValue, &P::FRequired,
                 &P::FEmptyValue, &P::FMissingMessage);
            outputs.shownValue = stored->FShownValue;
            outputs.sentValue = stored->FSentValue;
            break;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            fill(&P::FReportCaption, &P::FFieldName, &P::FShownValue, &P::FSentValue, &P::FCheckedValue);
            outputs.shownValue = stored->FShownValue;
            outputs.sentValue = stored->FSentValue;
            outputs.language = stored->FShownLanguage;
            outputs.reportLanguage = stored->FReportTextLanguage;
            if (kind == ControlKind::RadioButton) {
                outputs.captionSource = stored->FProgramText;
            }
            break;
        case ControlKind::ListBox:
        case ControlKind::ComboBox:
            fill(&P::FReportCaption, &P::FFieldName, &P::FShownValue, &P::FSentValue);
            outputs.shownValue = stored->FShownValue;
            outputs.sentValue = stored->FSentValue;
            outputs.language = stored->FShownLanguage;
            outputs.reportLanguage = stored->FReportTextLanguage;
            outputs.reportText = stored->FReportText;
            break;
        case ControlKind::GroupBox:
        case ControlKind::ScrollBox:
        case ControlKind::TabSheet:
        case ControlKind::PageControl:
            break;
    }

    if (target != nullptr) {
        util::WriteText(RecordTag(kind), *target);
        // An untouched record is copied as its original field bytes, so values the writer would
        // normalise, such as flags above 1, survive the copy. Only a filled record goes through
        // FieldWriter.
        if (rewrite) {
            FieldWriter writer(*target);
            VisitFields(writer, static_cast<const TControlModel&>(*control));
        } else {
            target->write(std::string_view(source.bytes()).substr(fieldsStart, fieldsEnd - fieldsStart));
        }
    }
}

void CopyControlRecord(std::string_view tag, MemoryStream& source, MemoryStream* target,
                       TParameter* parameter, THPProperties* hidden, CopierOutputs& outputs,
                       const CommonValueTable* common) {
    const auto kind = KindFromTag(tag);
    if (!kind) {
        // The caller has already read the tag, so its start is worked out from the current
        // position, or set to 0 when the position is too small for that. Unlike ReadRecordTag,
        // this does not move the stream back.
        const size_t at = source.position() >= 4 + tag.size() ? source.position() - 4 - tag.size() : 0;
        throw ParameterStreamError("unknown record tag '" + PrintableText(tag) + "' at offset " +
                                       std::to_string(at) + " of the parameter stream",
                                   PrintableText(tag), {}, at);
    }
    CopyRecord(*kind, source, target, parameter, hidden, outputs, common);
}

void CopyParameterStream(MemoryStream& source, MemoryStream& target, const CommonValueTable* common) {
    CopierOutputs outputs;
    // outputs is overwritten for each record. On an error, copying stops with target holding every
    // earlier record and nothing of the failing one, because CopyRecord writes only after reading
    // the record whole.
    while (!source.atEnd()) {
        const ControlKind kind = ReadRecordTag(source);
        CopyRecord(kind, source, &target, nullptr, nullptr, outputs, common);
    }
}

}  // namespace hirelark::model
