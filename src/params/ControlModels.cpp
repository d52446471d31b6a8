/*
 * Builds and copies control models by kind. NewControlModel turns a ControlKind into a
 * default-constructed model of its concrete type. CloneControlModel copies a model through the
 * concrete type its kind names, so every field of that kind is copied, not just the TControlModel
 * base. Both switch over the same thirteen kinds, and a kind neither lists yields nullptr.
 */
#include "params/ControlModels.h"

namespace hirelark::model {

std::unique_ptr<TControlModel> NewControlModel(ControlKind kind) {
    switch (kind) {
        case ControlKind::HiddenValue:
            return std::make_unique<THiddenValueModel>();
        case ControlKind::Label:
            return std::make_unique<TLabelModel>();
        case ControlKind::Edit:
            return std::make_unique<TEditModel>();
        case ControlKind::FileName:
            return std::make_unique<TFileNameModel>();
        // Check box and radio button share TCheckControlModel's fields but keep separate types,
        // whose constructors give the parameter its own kind.
        case ControlKind::CheckBox:
            return std::make_unique<TCheckBoxModel>();
        case ControlKind::RadioButton:
            return std::make_unique<TRadioButtonModel>();
        case ControlKind::ListBox:
            return std::make_unique<TListBoxModel>();
        case ControlKind::ComboBox:
            return std::make_unique<TComboBoxModel>();
        case ControlKind::Memo:
            return std::make_unique<TMemoModel>();
        case ControlKind::GroupBox:
            return std::make_unique<TGroupBoxModel>();
        case ControlKind::ScrollBox:
            return std::make_unique<TScrollBoxModel>();
        case ControlKind::TabSheet:
            return std::make_unique<TTabSheetModel>();
        case ControlKind::PageControl:
            return std::make_unique<TPageControlModel>();
    }
    // Reached only for a kind value outside the cases above; callers get nullptr, not a model.
    return nullptr;
}

std::unique_ptr<TControlModel> CloneControlModel(const TControlModel& control) {
    switch (control.kind()) {
// The downcast holds because each concrete constructor fixes its own kind. Copying through the
// base alone would drop the kind's own fields.
#define HIRELARK_CLONE_MODEL(Kind, Type) \
    case ControlKind::Kind:              \
        return std::make_unique<Type>(static_cast<const Type&>(control));
        HIRELARK_CLONE_MODEL(HiddenValue, THiddenValueModel)
        HIRELARK_CLONE_MODEL(Label, TLabelModel)
        HIRELARK_CLONE_MODEL(Edit, TEditModel)
        HIRELARK_CLONE_MODEL(FileName, TFileNameModel)
        HIRELARK_CLONE_MODEL(CheckBox, TCheckBoxModel)
        HIRELARK_CLONE_MODEL(RadioButton, TRadioButtonModel)
        HIRELARK_CLONE_MODEL(ListBox, TListBoxModel)
        HIRELARK_CLONE_MODEL(ComboBox, TComboBoxModel)
        HIRELARK_CLONE_MODEL(Memo, TMemoModel)
        HIRELARK_CLONE_MODEL(GroupBox, TGroupBoxModel)
        HIRELARK_CLONE_MODEL(ScrollBox, TScrollBoxModel)
        HIRELARK_CLONE_MODEL(TabSheet, TTabSheetModel)
        HIRELARK_CLONE_MODEL(PageControl, TPageControlModel)
#undef HIRELARK_CLONE_MODEL
    }
    return nullptr;
}

}  // namespace hirelark::model
