// Fixed texts of the parameter control stream: the record tag of every control kind (written into
// agency records), the list key under which a page's control list holds the control, and the
// parameter kind stored in the control's parameter object. Tags must never change once streams
// exist; list keys and parameter kinds are run-time names only.
//
// Each family is distinct among the thirteen kinds, and every text has the fixed length the stream
// format gives it (checked below). Byte layout of the stream: docs/formats/parameter-stream.md.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace hirelark::model {

// The thirteen kinds of control record, in the order of the format description.
enum class ControlKind {
    HiddenValue,
    Label,
    Edit,
    FileName,
    CheckBox,
    RadioButton,
    ListBox,
    ComboBox,
    Memo,
    GroupBox,
    ScrollBox,
    TabSheet,
    PageControl,
};

inline constexpr int kControlKindCount = 13;

// ---- Record tags (length-prefixed at the start of every record) ---------------------------------
inline constexpr std::string_view kTagHiddenValue = "HIDDEN";          // 6
inline constexpr std::string_view kTagLabel = "LEGEND";                // 6
inline constexpr std::string_view kTagEdit = "INPUT-FIELD";            // 11
inline constexpr std::string_view kTagFileName = "FILE-NAME-EDIT";     // 14
inline constexpr std::string_view kTagCheckBox = "CHECK-FIELD";        // 11
inline constexpr std::string_view kTagRadioButton = "RADIO-SELECTOR";  // 14
inline constexpr std::string_view kTagListBox = "LIST-BOX";            // 8
inline constexpr std::string_view kTagComboBox = "COMBO-FIELD";        // 11
inline constexpr std::string_view kTagMemo = "MEMO-EDITOR";            // 11
inline constexpr std::string_view kTagGroupBox = "GROUP-BOX";          // 9
inline constexpr std::string_view kTagScrollBox = "SCROLL-BOX";        // 10
inline constexpr std::string_view kTagTabSheet = "TAB-SHEET";          // 9
inline constexpr std::string_view kTagPageControl = "PAGE-CONTROL";    // 12

// ---- List keys of the page's control list (FParameters) -----------------------------------------
inline constexpr std::string_view kKeyHiddenValue = "hidden";
inline constexpr std::string_view kKeyLabel = "legend";
inline constexpr std::string_view kKeyEdit = "input-field";
inline constexpr std::string_view kKeyFileName = "file-name-edit";
inline constexpr std::string_view kKeyCheckBox = "check-field";
inline constexpr std::string_view kKeyRadioButton = "radio-selector";
inline constexpr std::string_view kKeyListBox = "list-box";
inline constexpr std::string_view kKeyComboBox = "combo-field";
inline constexpr std::string_view kKeyMemo = "memo-editor";
inline constexpr std::string_view kKeyGroupBox = "group-box";
inline constexpr std::string_view kKeyScrollBox = "scroll-box";
inline constexpr std::string_view kKeyTabSheet = "tab-sheet";
inline constexpr std::string_view kKeyPageControl = "page-control";

// ---- Parameter kinds (TParameter::FKind); hidden values, scroll boxes and page controls have none --
inline constexpr std::string_view kParamLabel = "Legend";              // 6
inline constexpr std::string_view kParamEdit = "Input";                // 5
inline constexpr std::string_view kParamFileName = "FileAttachment";   // 14
inline constexpr std::string_view kParamCheckBox = "CheckMark";        // 9
inline constexpr std::string_view kParamRadioButton = "OptionButton";  // 12
inline constexpr std::string_view kParamListBox = "ListPick";          // 8
inline constexpr std::string_view kParamComboBox = "ComboPick";        // 9
inline constexpr std::string_view kParamMemo = "TextBlock";            // 9
inline constexpr std::string_view kParamGroupBox = "GroupArea";        // 9
inline constexpr std::string_view kParamTabSheet = "TabHeader";        // 9

// Raw header line 0 of an agency record that begins with this text marks a form sent by e-mail.
inline constexpr std::string_view kFormByMailMark = "form-by-mail:";  // 13

// A scroll box whose stored name ends in no digits is numbered from this value.
inline constexpr int kFirstScrollBoxNumber = 1;

struct ControlKindTexts {
    ControlKind kind;
    std::string_view tag;
    std::string_view listKey;
    std::string_view parameterKind;  // empty: the kind has no parameter object
};

inline constexpr std::array<ControlKindTexts, kControlKindCount> kControlKinds = {{
    {ControlKind::HiddenValue, kTagHiddenValue, kKeyHiddenValue, {}},
    {ControlKind::Label, kTagLabel, kKeyLabel, kParamLabel},
    {ControlKind::Edit, kTagEdit, kKeyEdit, kParamEdit},
    {ControlKind::FileName, kTagFileName, kKeyFileName, kParamFileName},
    {ControlKind::CheckBox, kTagCheckBox, kKeyCheckBox, kParamCheckBox},
    {ControlKind::RadioButton, kTagRadioButton, kKeyRadioButton, kParamRadioButton},
    {ControlKind::ListBox, kTagListBox, kKeyListBox, kParamListBox},
    {ControlKind::ComboBox, kTagComboBox, kKeyComboBox, kParamComboBox},
    {ControlKind::Memo, kTagMemo, kKeyMemo, kParamMemo},
    {ControlKind::GroupBox, kTagGroupBox, kKeyGroupBox, kParamGroupBox},
    {ControlKind::ScrollBox, kTagScrollBox, kKeyScrollBox, {}},
    {ControlKind::TabSheet, kTagTabSheet, kKeyTabSheet, kParamTabSheet},
    {ControlKind::PageControl, kTagPageControl, kKeyPageControl, {}},
}};

constexpr const ControlKindTexts& KindTexts(ControlKind kind) {
    return kControlKinds[static_cast<int>(kind)];
}
constexpr std::string_view RecordTag(ControlKind kind) {
    return KindTexts(kind).tag;
}
constexpr std::string_view ListKey(ControlKind kind) {
    return KindTexts(kind).listKey;
}
constexpr std::string_view ParameterKind(ControlKind kind) {
    return KindTexts(kind).parameterKind;
}

// The kind whose record tag is exactly `tag`, or none.
constexpr std::optional<ControlKind> KindFromTag(std::string_view tag) {
    for (const auto& k : kControlKinds) {
        if (k.tag == tag) {
            return k.kind;
        }
    }
    return std::nullopt;
}

// The kind whose list key is exactly `key`, or none.
constexpr std::optional<ControlKind> KindFromListKey(std::string_view key) {
    for (const auto& k : kControlKinds) {
        if (k.listKey == key) {
            return k.kind;
        }
    }
    return std::nullopt;
}

// Edit, file name, list box, combo box and memo: the kinds whose value the user types or picks.
constexpr bool IsValueKind(ControlKind kind) {
    return kind == ControlKind::Edit || kind == ControlKind::FileName || kind == ControlKind::ListBox ||
           kind == ControlKind::ComboBox || kind == ControlKind::Memo;
}

namespace detail {
constexpr bool LengthsMatch() {
    // Tag and list-key length, parameter-kind length (0: none), in kind order.
    constexpr int lengths[kControlKindCount][2] = {{6, 0},   {6, 6}, {11, 5}, {14, 14}, {11, 9},
                                                   {14, 12}, {8, 8}, {11, 9}, {11, 9},  {9, 9},
                                                   {10, 0},  {9, 9}, {12, 0}};
    for (int i = 0; i < kControlKindCount; ++i) {
        const auto& k = kControlKinds[i];
        if (static_cast<int>(k.kind) != i || static_cast<int>(k.tag.size()) != lengths[i][0] ||
            static_cast<int>(k.listKey.size()) != lengths[i][0] ||
            static_cast<int>(k.parameterKind.size()) != lengths[i][1]) {
            return false;
        }
    }
    return true;
}
constexpr bool AllDistinct() {
    for (int i = 0; i < kControlKindCount; ++i) {
        for (int j = i + 1; j < kControlKindCount; ++j) {
            const auto& a = kControlKinds[i];
            const auto& b = kControlKinds[j];
            if (a.tag == b.tag || a.listKey == b.listKey ||
                (!a.parameterKind.empty() && a.parameterKind == b.parameterKind)) {
                return false;
            }
        }
    }
    return true;
}
}  // namespace detail

static_assert(detail::LengthsMatch(), "a fixed text of the parameter stream has the wrong length");
static_assert(detail::AllDistinct(), "record tags, list keys and parameter kinds must differ per kind");
static_assert(kFormByMailMark.size() == 13);

}  // namespace hirelark::model
