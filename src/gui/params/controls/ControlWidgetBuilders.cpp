#include "gui/params/controls/ControlWidgetBuilders.h"

#include <array>
#include <utility>

namespace hirelark::gui::control_widgets {

using model::ControlKind;

namespace {

// One row per control kind, in the order of ControlKind; the static_assert below stops the build
// when a kind is added to the enumeration without its row.
constexpr std::array<std::pair<ControlKind, Builder>, model::kControlKindCount> kBuilders{{
    {ControlKind::HiddenValue, nullptr},  // never shown
    {ControlKind::Label, BuildLabel},
    {ControlKind::Edit, BuildEdit},
    {ControlKind::FileName, BuildFileName},
    {ControlKind::CheckBox, BuildCheckBox},
    {ControlKind::RadioButton, BuildRadioButton},
    {ControlKind::ListBox, BuildListBox},
    {ControlKind::ComboBox, BuildComboBox},
    {ControlKind::Memo, BuildMemo},
    {ControlKind::GroupBox, BuildGroupBox},
    {ControlKind::ScrollBox, BuildScrollBox},
    {ControlKind::TabSheet, BuildTabSheet},
    {ControlKind::PageControl, BuildPageControl},
}};

constexpr bool InKindOrder() {
    for (size_t i = 0; i < kBuilders.size(); ++i) {
        if (static_cast<size_t>(kBuilders[i].first) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InKindOrder(), "kBuilders needs one row per ControlKind, in the enumeration's order");

}  // namespace

Builder BuilderFor(ControlKind kind) {
    const auto index = static_cast<size_t>(kind);
    return index < kBuilders.size() ? kBuilders[index].second : nullptr;
}

}  // namespace hirelark::gui::control_widgets
