// The field lists of the control records of a parameter stream: one template per control kind,
// naming every stored field in stored order (docs/formats/parameter-stream.md). The binary reader,
// writer and copier (ParameterStream.cpp) and the readable agency source (AgencySourceControls.cpp)
// all run these lists, so a field added or moved here changes every form at once.
//
// A list calls its visitor `io` once per field with the field's name and the model member:
//   io.text(name, std::string&)        io.lines(name, util::StringList&)
//   io.integer(name, int32_t&)         io.boolean(name, bool&)
//   io.docking(name, int32_t&)         io.tabPosition(name, bool&)
// Flags, docking codes and the tab position are stored as 32-bit integers; each visitor decides
// how it maps them. The model may be const (a writer), the members are then passed const.
//
// Header only, stateless; the visitor carries all state.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "params/ControlModels.h"

namespace hirelark::model::control_fields {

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

// Placement, background colour and font: how most kinds begin.
template <class IO, class M>
void FramedFields(IO& io, M& m) {
    PlacementFields(io, m);
    io.integer("Colour", m.colour);
    FontFields(io, m.font);
}

// The texts that end a label, a group box and a tab sheet.
template <class IO, class M>
void CaptionTailFields(IO& io, M& m) {
    io.text("Caption", m.caption);
    io.text("Hint", m.hint);
    io.text("Language", m.param.FShownLanguage);
    io.text("CaptionSource", m.param.FProgramText);
    io.text("HintSource", m.param.FHintSource);
}

// The four texts that follow the kind's own fields in every value kind.
template <class IO, class P>
void ValueHeadFields(IO& io, P& p) {
    io.text("ReportCaption", p.FReportCaption);
    io.text("FieldName", p.FFieldName);
    io.text("ShownValue", p.FShownValue);
    io.text("SentValue", p.FSentValue);
}

// The texts that end every value kind (before its TitleSource).
template <class IO, class P>
void ValueTailFields(IO& io, P& p) {
    io.text("Language", p.FShownLanguage);
    io.text("ReportLanguage", p.FReportTextLanguage);
    io.text("HintSource", p.FHintSource);
    io.text("ProgramText", p.FProgramText);
    io.text("ReportText", p.FReportText);
}

// The typed-entry checks and the value tail that end an edit, a combo box and a memo.
template <class IO, class P>
void EntryTailFields(IO& io, P& p) {
    io.integer("MinLength", p.FMinLength);
    io.text("CarriedText", p.FCarriedText);
    io.text("Special", p.FSpecial);
    ValueTailFields(io, p);
}

// The value head, the required check and the state flags in the middle of an edit and a file name.
template <class IO, class M>
void EntryStateFields(IO& io, M& m) {
    ValueHeadFields(io, m.param);
    io.boolean("Required", m.param.FRequired);
    io.text("EmptyValue", m.param.FEmptyValue);
    io.text("MissingMessage", m.param.FMissingMessage);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    io.boolean("ReadOnly", m.readOnly);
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
    CaptionTailFields(io, m);
}

// The edit's stored TitleSource is kept aside (storedTitleSource), not in its parameter.
template <class IO, class M>
void EditFields(IO& io, M& m) {
    FramedFields(io, m);
    io.integer("Alignment", m.alignment);
    io.integer("CharCase", m.charCase);
    io.integer("MaxLength", m.maxLength);
    io.integer("PasswordChar", m.passwordChar);
    io.text("Text", m.text);
    io.text("EmptyText", m.unusedText);
    EntryStateFields(io, m);
    io.text("CommonParameter", m.param.FCommonParameter);
    io.text("Hint", m.hint);
    EntryTailFields(io, m.param);
    io.text("TitleSource", m.storedTitleSource);
}

template <class IO, class M>
void FileNameFields(IO& io, M& m) {
    FramedFields(io, m);
    io.text("DefaultExt", m.defaultExt);
    io.text("DialogTitle", m.dialogTitle);
    io.integer("FilterIndex", m.filterIndex);
    io.boolean("AcceptFiles", m.acceptFiles);
    io.text("FileName", m.fileName);
    EntryStateFields(io, m);
    io.text("Filter", m.filter);
    io.text("Hint", m.hint);
    ValueTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

// Check box and radio button.
template <class IO, class M>
void CheckControlFields(IO& io, M& m) {
    FramedFields(io, m);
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
    FramedFields(io, m);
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
    FramedFields(io, m);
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
    EntryTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void MemoFields(IO& io, M& m) {
    FramedFields(io, m);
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
    EntryTailFields(io, m.param);
    io.text("TitleSource", m.param.FTitleSource);
}

template <class IO, class M>
void GroupBoxFields(IO& io, M& m) {
    FramedFields(io, m);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    CaptionTailFields(io, m);
}

template <class IO, class M>
void ScrollBoxFields(IO& io, M& m) {
    FramedFields(io, m);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Border", m.border);
}

// A tab sheet has no placement or font; its parent is stored as PageControl.
template <class IO, class M>
void TabSheetFields(IO& io, M& m) {
    io.text("Name", m.name);
    io.text("PageControl", m.parentField);
    io.boolean("TabVisible", m.tabVisible);
    io.docking("Docking", m.docking);
    io.boolean("Visible", m.visible);
    io.boolean("Enabled", m.enabled);
    CaptionTailFields(io, m);
}

template <class IO, class M>
void PageControlFields(IO& io, M& m) {
    PlacementFields(io, m);
    FontFields(io, m.font);
    io.docking("Docking", m.docking);
    io.boolean("MultiLine", m.multiLine);
    io.tabPosition("TabPosition", m.tabsAtBottom);
}

// Runs the field list of the control's kind with `io`; `Base` is TControlModel or const
// TControlModel.
template <class IO, class Base>
void VisitFields(IO& io, Base& control) {
    static_assert(std::is_same_v<std::remove_const_t<Base>, TControlModel>);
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

namespace detail {

// A field visitor that looks only at text members: every other kind of field is passed over.
struct TextFieldsOnly {
    template <class T>
    void lines(const char*, T&) {}
    template <class T>
    void integer(const char*, T&) {}
    template <class T>
    void boolean(const char*, T&) {}
    template <class T>
    void docking(const char*, T&) {}
    template <class T>
    void tabPosition(const char*, T&) {}
};

// Finds the text member stored under one field name; every other call is ignored.
class TextFieldFinder : public TextFieldsOnly {
public:
    explicit TextFieldFinder(std::string_view field) : field_(field) {}
    std::string* found = nullptr;

    void text(const char* name, std::string& value) {
        if (found == nullptr && field_ == name) {
            found = &value;
        }
    }

private:
    std::string_view field_;
};

}  // namespace detail

// The members holding the "Caption" and "Hint" fields of the control's kind (nullptr for a field its
// kind does not store), found in one walk over its fields.
struct CaptionAndHint {
    std::string* caption = nullptr;
    std::string* hint = nullptr;
};

namespace detail {

class CaptionAndHintFinder : public TextFieldsOnly {
public:
    CaptionAndHint found;

    void text(const char* name, std::string& value) {
        const std::string_view field(name);
        if (found.caption == nullptr && field == "Caption") {
            found.caption = &value;
        } else if (found.hint == nullptr && field == "Hint") {
            found.hint = &value;
        }
    }
};

}  // namespace detail

inline CaptionAndHint CaptionAndHintOf(TControlModel& control) {
    detail::CaptionAndHintFinder finder;
    VisitFields(finder, control);
    return finder.found;
}

// The member holding the text field `field` ("Caption", "Hint", ...) of the control's kind;
// nullptr when its kind stores no such field.
inline std::string* TextFieldOf(TControlModel& control, std::string_view field) {
    detail::TextFieldFinder finder(field);
    VisitFields(finder, control);
    return finder.found;
}

}  // namespace hirelark::model::control_fields
