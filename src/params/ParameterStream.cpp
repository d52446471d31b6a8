#include "params/ParameterStream.h"

#include <charconv>
#include <cstdint>

#include "params/SameText.h"
#include "util/SmallHelpers.h"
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
    try {
        return util::DigitValue(std::to_string(code));
    } catch (const util::ConversionError&) {
        return kDockNone;
    }
}

int32_t DockingToCode(int32_t docking) {
    const std::string digit = util::DigitText(docking);
    return digit.empty() ? kDockNone : docking;
}

// Reads the fields of one record; every failure names the tag, the field and where it began.
class FieldReader {
public:
    FieldReader(MemoryStream& stream, ControlKind kind, size_t recordStart)
        : stream_(stream), kind_(kind), recordStart_(recordStart) {}

    void text(const char* field, std::string& value) {
        const size_t at = stream_.position();
        try {
            value = util::ReadText(stream_);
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

class FieldWriter {
public:
    explicit FieldWriter(MemoryStream& stream) : stream_(stream) {}
    void text(const char*, const std::string& value) { util::WriteText(value, stream_); }
    void lines(const char*, const util::StringList& value) { util::WriteLines(value, stream_); }
    void integer(const char*, int32_t value) { stream_.writeInt32(value); }
    void boolean(const char*, bool value) { stream_.writeInt32(value ? 1 : 0); }
    void docking(const char*, int32_t value) { stream_.writeInt32(DockingToCode(value)); }
    void tabPosition(const char*, bool bottom) { stream_.writeInt32(bottom ? 1 : 0); }

private:
    MemoryStream& stream_;
};

// ---- Field lists, one per kind, shared by reading, writing and copying --------------------------
// M is a model type, const for writing.

template <class IO, class M>
void PlacementFields(IO& io, M& m) {
    io.text("Name", m.name);
    io.text("Parent", m.parentField);
    io.integer("Left", m.placement.left);
    io.integer("Top", m.placement.top);
    io.integer("Width", m.placement.width);
    io.integer("Height", m.placement.height);
    io.boolean("ShowHint", m.placement.showHint);
}

template <class IO, class F>
void FontFields(IO& io, F& f) {
    io.integer("FontColour", f.colour);
    io.text("FontName", f.name);
    io.integer("FontSize", f.size);
    io.boolean("Bold", f.bold);
    io.boolean("Italic", f.italic);
    io.boolean("Underline", f.underline);
}

template <class IO, class M>
void HiddenValueFields(IO& io, M& m) {
    io.text("ReportCaption", m.values.FReportCaption);
    io.text("FieldName", m.values.FFieldName);
    io.text("ReportValue", m.values.FReportValue);
    io.text("Value", m.values.FValue);
}

template <class IO, class M>
void LabelFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.boolean("AutoSize", m.autoSize);
    io.boolean("WordWrap", m.wordWrap);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.boolean("Enabled", m.enabled);
    io.boolean("Visible", m.visible);
    io.text("FocusControl", m.focusControl);
    io.text("Caption", m.caption);
    io.text("Hint", m.hint);
    io.text("Language", m.param.FShownLanguage);
    io.text("CaptionSource", m.param.FProgramText);
    io.text("HintSource", m.param.FHintSource);
}

// The six fields that end every value kind.
template <class IO, class P>
void ValueTailFields(IO& io, P& p) {
    io.text("Language", p.FShownLanguage);
    io.text("ReportLanguage", p.FReportTextLanguage);
    io.text("HintSource", p.FHintSource);
    io.text("ProgramText", p.FProgramText);
    io.text("ReportText", p.FReportText);
}

template <class IO, class P>
void ValueHeadFields(IO& io, P& p) {
    io.text("ReportCaption", p.FReportCaption);
    io.text("FieldName", p.FFieldName);
    io.text("ShownValue", p.FShownValue);
    io.text("SentValue", p.FSentValue);
}

template <class IO, class M>
void EditFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.integer("Alignment", m.alignment);
    io.integer("CharCase", m.charCase);
    io.integer("MaxLength", m.maxLength);
    io.integer("PasswordChar", m.passwordChar);
    io.text("Text", m.text);
    io.text("EmptyText", m.unusedText);
    ValueHeadFields(io, m.param);
    io.boolean("Required", m.param.FRequired);
    io.text("EmptyValue", m.param.FEmptyValue);
    io.text("MissingMessage", m.param.FMissingMessage);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.boolean("ReadOnly", m.readOnly);
    io.text("CommonParameter", m.param.FCommonParameter);
    io.text("Hint", m.hint);
    io.integer("MinLength", m.param.FMinLength);
    io.text("CarriedText", m.param.FCarriedText);
    io.text("Special", m.param.FSpecial);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.storedTitleSource);
}

template <class IO, class M>
void FileNameFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.text("DefaultExt", m.defaultExt);
    io.text("DialogTitle", m.dialogTitle);
    io.integer("FilterIndex", m.filterIndex);
    io.boolean("AcceptFiles", m.acceptFiles);
    io.text("FileName", m.fileName);
    ValueHeadFields(io, m.param);
    io.boolean("Required", m.param.FRequired);
    io.text("EmptyValue", m.param.FEmptyValue);
    io.text("MissingMessage", m.param.FMissingMessage);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.boolean("ReadOnly", m.readOnly);
    io.text("Filter", m.filter);
    io.text("Hint", m.hint);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void CheckControlFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.integer("Alignment", m.alignment);
    io.integer("VerticalAlignment", m.verticalAlignment);
    io.integer("BoxSide", m.boxSide);
    io.boolean("WordWrap", m.wordWrap);
    io.boolean("Checked", m.checked);
    ValueHeadFields(io, m.param);
    io.text("CheckedValue", m.param.FCheckedValue);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.text("Caption", m.caption);
    io.text("Hint", m.hint);
    io.text("Language", m.param.FShownLanguage);
    io.text("ReportLanguage", m.param.FReportTextLanguage);
    io.text("CaptionSource", m.param.FProgramText);
    io.text("HintSource", m.param.FHintSource);
}

template <class IO, class M>
void ListBoxFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.docking("Docking", m.docking);
    io.boolean("MultiSelect", m.multiSelect);
    io.boolean("ExtendedSelect", m.extendedSelect);
    ValueHeadFields(io, m.param);
    io.boolean("Visible", m.visible);
    io.boolean("Required", m.param.FRequired);
    io.text("Hint", m.hint);
    io.lines("Items", m.items);
    io.lines("Values", m.param.FValues);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void ComboBoxFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.boolean("AutoComplete", m.autoComplete);
    ValueHeadFields(io, m.param);
    io.boolean("Required", m.param.FRequired);
    io.integer("MaxLength", m.maxLength);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.text("EmptyValue", m.param.FEmptyValue);
    io.text("MissingMessage", m.param.FMissingMessage);
    io.text("Hint", m.hint);
    io.lines("Items", m.items);
    io.lines("Values", m.param.FValues);
    io.integer("MinLength", m.param.FMinLength);
    io.text("CarriedText", m.param.FCarriedText);
    io.text("Special", m.param.FSpecial);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void MemoFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    ValueHeadFields(io, m.param);
    io.boolean("Required", m.param.FRequired);
    io.integer("MaxLength", m.maxLength);
    io.integer("Alignment", m.alignment);
    io.docking("Docking", m.docking);
    io.boolean("WordWrap", m.wordWrap);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.boolean("ReadOnly", m.readOnly);
    io.text("EmptyValue", m.param.FEmptyValue);
    io.text("MissingMessage", m.param.FMissingMessage);
    io.text("CommonParameter", m.param.FCommonParameter);
    io.text("Hint", m.hint);
    io.text("Lines", m.lines);
    io.integer("MinLength", m.param.FMinLength);
    io.text("CarriedText", m.param.FCarriedText);
    io.text("Special", m.param.FSpecial);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void GroupBoxFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.text("Caption", m.caption);
    io.text("Hint", m.hint);
    io.text("Language", m.param.FShownLanguage);
    io.text("CaptionSource", m.param.FProgramText);
    io.text("HintSource", m.param.FHintSource);
}

template <class IO, class M>
void ScrollBoxFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Border", m.border);
}

template <class IO, class M>
void TabSheetFields(IO& io, M& m) {
    io.text("Name", m.name);
    io.text("PageControl", m.parentField);
    io.boolean("TabVisible", m.tabVisible);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.text("Caption", m.caption);
    io.text("Hint", m.hint);
    io.text("Language", m.param.FShownLanguage);
    io.text("CaptionSource", m.param.FProgramText);
    io.text("HintSource", m.param.FHintSource);
}

template <class IO, class M>
void PageControlFields(IO& io, M& m) {
    PlacementFields(io, m);
    FontFields(io, m.font);
    io.docking("Docking", m.docking);
    io.boolean("MultiLine", m.multiLine);
    io.tabPosition("TabPosition", m.tabsAtBottom);
}

// Runs the field list of the model's kind with `io`.
template <class IO, class Base>
void VisitFields(IO& io, Base& control) {
    constexpr bool kConst = std::is_const_v<Base>;
    auto as = [&control]<class T>() -> std::conditional_t<kConst, const T&, T&> {
        return static_cast<std::conditional_t<kConst, const T&, T&>>(control);
    };
    switch (control.kind()) {
        case ControlKind::HiddenValue:
            return HiddenValueFields(io, as.template operator()<THiddenValueModel>());
        case ControlKind::Label:
            return LabelFields(io, as.template operator()<TLabelModel>());
        case ControlKind::Edit:
            return EditFields(io, as.template operator()<TEditModel>());
        case ControlKind::FileName:
            return FileNameFields(io, as.template operator()<TFileNameModel>());
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return CheckControlFields(io, as.template operator()<TCheckControlModel>());
        case ControlKind::ListBox:
            return ListBoxFields(io, as.template operator()<TListBoxModel>());
        case ControlKind::ComboBox:
            return ComboBoxFields(io, as.template operator()<TComboBoxModel>());
        case ControlKind::Memo:
            return MemoFields(io, as.template operator()<TMemoModel>());
        case ControlKind::GroupBox:
            return GroupBoxFields(io, as.template operator()<TGroupBoxModel>());
        case ControlKind::ScrollBox:
            return ScrollBoxFields(io, as.template operator()<TScrollBoxModel>());
        case ControlKind::TabSheet:
            return TabSheetFields(io, as.template operator()<TTabSheetModel>());
        case ControlKind::PageControl:
            return PageControlFields(io, as.template operator()<TPageControlModel>());
    }
}

// ---- Reader steps ----------------------------------------------------------------------------

// The decimal number that ends `name`, or the first scroll-box number when there is none (or it
// does not fit an int).
int ScrollBoxNumber(std::string_view name) {
    const std::string digits = util::TrailingNumber(name);
    int number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        return kFirstScrollBoxNumber;
    }
    return number;
}

void NameControl(TParameterPageModel& page, TControlModel& control, size_t recordStart) {
    if (control.kind() == ControlKind::ScrollBox) {
        int number = ScrollBoxNumber(control.name);
        std::string name = "SB" + std::to_string(number);
        while (page.HasComponent(name) && number < INT32_MAX) {
            name = "SB" + std::to_string(++number);
        }
        control.name = name;
        return;
    }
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
    switch (control.kind()) {
        case ControlKind::HiddenValue:
            control.visible = false;
            return;
        case ControlKind::PageControl:
            control.visible = visible;
            return;
        default:
            if (control.visible && !visible) {
                page.FVisibleNames.push_back(control.name);
            }
            control.visible = control.visible && visible;
    }
}

// Translation rules. `storedLanguage` is the Language field as read.
void CaptionRule(TParameterPageModel& page, std::string& caption, TParameter& p,
                 const std::string& storedLanguage) {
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
    if (storedLanguage == page.FProgramLanguage && !Contains(hint, '$')) {
        return;
    }
    if (!hint.empty()) {
        hint = page.Translate(p.FHintSource, page.FProgramLanguage);
        page.FPageRewrite = true;
    }
}

void MessageRule(TParameterPageModel& page, TParameter& p, const std::string& storedLanguage) {
    if (storedLanguage == page.FProgramLanguage &&
        (!Contains(p.FMissingMessage, util::kFieldSeparator) || !p.FProgramText.empty())) {
        return;
    }
    p.FProgramText = page.Translate(p.FMissingMessage, page.FProgramLanguage);
    page.FPageRewrite = true;
}

void ReportCaptionRule(TParameterPageModel& page, TParameter& p) {
    if (p.FReportTextLanguage == page.FReportLanguage &&
        (!Contains(p.FReportCaption, util::kFieldSeparator) || !p.FReportText.empty())) {
        return;
    }
    p.FReportText = page.Translate(p.FReportCaption, page.FReportLanguage);
    page.FPageRewrite = true;
}

std::string* HintOf(TControlModel& c) {
    switch (c.kind()) {
        case ControlKind::Label:
            return &static_cast<TLabelModel&>(c).hint;
        case ControlKind::Edit:
            return &static_cast<TEditModel&>(c).hint;
        case ControlKind::FileName:
            return &static_cast<TFileNameModel&>(c).hint;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return &static_cast<TCheckControlModel&>(c).hint;
        case ControlKind::ListBox:
            return &static_cast<TListBoxModel&>(c).hint;
        case ControlKind::ComboBox:
            return &static_cast<TComboBoxModel&>(c).hint;
        case ControlKind::Memo:
            return &static_cast<TMemoModel&>(c).hint;
        case ControlKind::GroupBox:
            return &static_cast<TGroupBoxModel&>(c).hint;
        case ControlKind::TabSheet:
            return &static_cast<TTabSheetModel&>(c).hint;
        default:
            return nullptr;
    }
}

std::string* CaptionOf(TControlModel& c) {
    switch (c.kind()) {
        case ControlKind::Label:
            return &static_cast<TLabelModel&>(c).caption;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return &static_cast<TCheckControlModel&>(c).caption;
        case ControlKind::GroupBox:
            return &static_cast<TGroupBoxModel&>(c).caption;
        case ControlKind::TabSheet:
            return &static_cast<TTabSheetModel&>(c).caption;
        default:
            return nullptr;
    }
}

void ApplyTranslationRules(TParameterPageModel& page, TControlModel& control) {
    TParameter* p = control.parameter();
    if (p == nullptr) {
        return;
    }
    const std::string storedLanguage = p->FShownLanguage;
    const ControlKind kind = control.kind();
    if (std::string* caption = CaptionOf(control)) {
        CaptionRule(page, *caption, *p, storedLanguage);
    }
    if (std::string* hint = HintOf(control)) {
        HintRule(page, *hint, *p, storedLanguage);
    }
    if (IsValueKind(kind)) {
        MessageRule(page, *p, storedLanguage);
        ReportCaptionRule(page, *p);
    }
    p->FShownLanguage = page.FProgramLanguage;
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
            label.storedFocusControl = std::move(label.focusControl);
            label.focusControl.clear();
            break;
        }
        case ControlKind::Edit: {
            auto& edit = static_cast<TEditModel&>(control);
            TParameter& p = edit.param;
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
            combo.itemIndex = -1;
            for (size_t i = 0; i < combo.items.size(); ++i) {
                if (SameText(combo.items[i], combo.text)) {
                    combo.itemIndex = static_cast<int>(i);
                    break;
                }
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

// ---- Reading -----------------------------------------------------------------------------------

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

    std::unique_ptr<TControlModel> copy = CloneControlModel(control);
    copy->visible = control.visible || (!control.name.empty() && page.IsVisibleName(control.name));
    copy->parentField = control.kind() == ControlKind::TabSheet ? control.parent : parentName;
    if (copy->kind() == ControlKind::Edit) {
        auto& edit = static_cast<TEditModel&>(*copy);
        edit.unusedText.clear();
        edit.storedTitleSource.clear();
    } else if (copy->kind() == ControlKind::FileName) {
        auto& file = static_cast<TFileNameModel&>(*copy);
        if (!file.param.FTitleSource.empty()) {
            file.dialogTitle = file.param.FTitleSource;
        }
    }

    util::WriteText(RecordTag(control.kind()), stream);
    FieldWriter writer(stream);
    VisitFields(writer, static_cast<const TControlModel&>(*copy));
}

void WriteParameterStream(TParameterPageModel& page, MemoryStream& stream) {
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

// ---- Copying -----------------------------------------------------------------------------------

void CopyRecord(ControlKind kind, MemoryStream& source, MemoryStream* target, TParameter* parameter,
                THPProperties* hidden, CopierOutputs& outputs, const CommonValueTable* common) {
    outputs = CopierOutputs{};
    const size_t fieldsStart = source.position();
    const size_t recordStart = fieldsStart - 4 - RecordTag(kind).size();
    std::unique_ptr<TControlModel> control = NewControlModel(kind);
    FieldReader reader(source, kind, recordStart);
    VisitFields(reader, *control);
    const size_t fieldsEnd = source.position();

    const TParameter* stored = control->parameter();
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
            if (target != nullptr && common != nullptr && !p.FCommonParameter.empty()) {
                const CommonValueRow* row = common->Find(p.FCommonParameter);
                if (row != nullptr && row->marked) {
                    rewrite = true;
                    p.FShownValue = row->value;
                    p.FSentValue = row->value;
                    if (kind == ControlKind::Edit) {
                        static_cast<TEditModel&>(*control).text = row->value;
                    } else {
                        static_cast<TMemoModel&>(*control).lines = row->value;
                    }
                }
            }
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
        const size_t at = source.position() >= 4 + tag.size() ? source.position() - 4 - tag.size() : 0;
        throw ParameterStreamError("unknown record tag '" + PrintableText(tag) + "' at offset " +
                                       std::to_string(at) + " of the parameter stream",
                                   PrintableText(tag), {}, at);
    }
    CopyRecord(*kind, source, target, parameter, hidden, outputs, common);
}

void CopyParameterStream(MemoryStream& source, MemoryStream& target, const CommonValueTable* common) {
    CopierOutputs outputs;
    while (!source.atEnd()) {
        const ControlKind kind = ReadRecordTag(source);
        CopyRecord(kind, source, &target, nullptr, nullptr, outputs, common);
    }
}

}  // namespace hirelark::model
