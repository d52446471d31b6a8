// Plain models of the agency input controls: one struct per control kind, holding every field its
// stream record stores plus the live state a parameter page needs (resolved parent, visibility,
// selection, check state). The window builds its widgets from these models and writes the user's
// changes back into them; the stream reader fills them and the stream writer writes them.
//
// Fields whose value belongs to the control's parameter object (TParameter) live only there. Sizes,
// colours and codes are kept as stored: colours in the 0x00BBGGRR / 0x80000000+index encoding,
// alignments and docking as their stream codes. Field order and meaning:
// docs/formats/parameter-stream.md.
//
// Not thread-safe; models belong to one page (TParameterPageModel) or one caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "params/ParameterConstants.h"
#include "params/THPProperties.h"
#include "params/TParameter.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

// Docking codes of the stream; a stored code outside 1..5 reads as kDockNone.
enum DockingCode : int32_t {
    kDockNone = 0,
    kDockTop = 1,
    kDockBottom = 2,
    kDockLeft = 3,
    kDockRight = 4,
    kDockFill = 5,
};

// Text alignment 0 left, 1 centre, 2 right; vertical alignment 0 top, 1 centre, 2 bottom.
inline constexpr int32_t kButtonFaceColour = static_cast<int32_t>(0x8000000F);

struct TPlacement {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool showHint = false;
    friend bool operator==(const TPlacement&, const TPlacement&) = default;
};

struct TFontModel {
    int32_t colour = 0;
    std::string name;
    int32_t size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const TFontModel&, const TFontModel&) = default;
};

// What every control has. `name` is the component name (a scroll box's is assigned on reading);
// `parentField` is the stored Parent text (a tab sheet: its PageControl text); `parent` is the name
// of the owner-form component it was attached to, empty when there was none (the control is then
// not shown). `visible` is the control's Visible property on the page.
class TControlModel {
public:
    explicit TControlModel(ControlKind kind) : kind_(kind) {}
    virtual ~TControlModel() = default;
    TControlModel(const TControlModel&) = default;
    TControlModel& operator=(const TControlModel&) = default;

    ControlKind kind() const { return kind_; }
    // The control's parameter object, or nullptr for kinds without one.
    virtual TParameter* parameter() { return nullptr; }
    const TParameter* parameter() const { return const_cast<TControlModel*>(this)->parameter(); }

    std::string name;
    std::string parentField;
    std::string parent;
    bool visible = false;

private:
    ControlKind kind_;
};

// A hidden form value: no name, no parent, never shown.
class THiddenValueModel final : public TControlModel {
public:
    THiddenValueModel() : TControlModel(ControlKind::HiddenValue) {}
    THPProperties values;
};

class TLabelModel final : public TControlModel {
public:
    TLabelModel() : TControlModel(ControlKind::Label) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    bool autoSize = false;
    bool wordWrap = false;
    int32_t colour = 0;
    TFontModel font;
    bool enabled = false;
    // The control the label is linked to; reading never links one, so it starts empty and is
    // written as it stands. `storedFocusControl` keeps the text that was read.
    std::string focusControl;
    std::string storedFocusControl;
    std::string caption;  // as shown (translated)
    std::string hint;     // as shown (translated)
    TParameter param{kParamLabel};
};

// The edit's Colour is its normal and its focused colour.
class TEditModel final : public TControlModel {
public:
    TEditModel() : TControlModel(ControlKind::Edit) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t alignment = 0;
    int32_t charCase = 0;      // 0 as typed, 1 upper case, 2 lower case
    int32_t maxLength = 0;     // 0 no limit
    int32_t passwordChar = 0;  // character code, 0 none
    std::string text;
    std::string unusedText;  // the text stored after Text; written empty
    bool enabled = false;
    bool readOnly = false;
    std::string hint;
    std::string storedTitleSource;  // the TitleSource stored last; written empty
    TParameter param{kParamEdit};
};

class TFileNameModel final : public TControlModel {
public:
    TFileNameModel() : TControlModel(ControlKind::FileName) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    std::string defaultExt;
    std::string dialogTitle;  // as shown (translated when its source is in param.FTitleSource)
    int32_t filterIndex = 0;  // 1-based
    bool acceptFiles = false;
    std::string fileName;  // the control's text
    bool enabled = false;
    bool readOnly = false;
    std::string filter;  // as shown; its `$`-source is in param.FCheckedValue while translated
    std::string hint;
    std::string storedTitleSource;  // the TitleSource field as read; not used
    TParameter param{kParamFileName};
};

// Check box and radio button store the same fields.
class TCheckControlModel : public TControlModel {
public:
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t alignment = 0;
    int32_t verticalAlignment = 0;
    int32_t boxSide = 0;  // 0 or 1
    bool wordWrap = false;
    bool checked = false;
    bool enabled = false;
    std::string caption;
    std::string hint;
    TParameter param;

protected:
    TCheckControlModel(ControlKind kind, std::string_view parameterKind)
        : TControlModel(kind), param(parameterKind) {}
};

class TCheckBoxModel final : public TCheckControlModel {
public:
    TCheckBoxModel() : TCheckControlModel(ControlKind::CheckBox, kParamCheckBox) {}
};

class TRadioButtonModel final : public TCheckControlModel {
public:
    TRadioButtonModel() : TCheckControlModel(ControlKind::RadioButton, kParamRadioButton) {}
};

class TListBoxModel final : public TControlModel {
public:
    TListBoxModel() : TControlModel(ControlKind::ListBox) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t docking = kDockNone;
    bool multiSelect = false;
    bool extendedSelect = false;
    std::string hint;
    util::StringList items;
    // Selection state of the items, parallel to `items` (missing entries count as unselected).
    std::vector<bool> selected;
    TParameter param{kParamListBox};
};

class TComboBoxModel final : public TControlModel {
public:
    TComboBoxModel() : TControlModel(ControlKind::ComboBox) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    bool autoComplete = false;
    int32_t maxLength = 0;
    bool enabled = false;
    std::string hint;
    util::StringList items;
    std::string text;    // the combo's text
    int itemIndex = -1;  // selected item, -1 none
    TParameter param{kParamComboBox};
};

// The memo always shows both scroll bars.
class TMemoModel final : public TControlModel {
public:
    TMemoModel() : TControlModel(ControlKind::Memo) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t maxLength = 0;
    int32_t alignment = 0;
    int32_t docking = kDockNone;
    bool wordWrap = false;
    bool enabled = false;
    bool readOnly = false;
    std::string hint;
    std::string lines;  // the memo's text, lines separated by CR LF
    TParameter param{kParamMemo};
};

class TGroupBoxModel final : public TControlModel {
public:
    TGroupBoxModel() : TControlModel(ControlKind::GroupBox) {}
    TParameter* parameter() override { return &param; }
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t docking = kDockNone;
    bool enabled = false;
    std::string caption;
    std::string hint;
    TParameter param{kParamGroupBox};
};

// Positions of the controls inside a scroll box are kept unscrolled; the window must store them so.
class TScrollBoxModel final : public TControlModel {
public:
    TScrollBoxModel() : TControlModel(ControlKind::ScrollBox) {}
    TPlacement placement;
    int32_t colour = 0;
    TFontModel font;
    int32_t docking = kDockNone;
    bool border = false;             // true: single border
    int32_t horizontalPosition = 0;  // scroll positions, set to 0 when the record is written
    int32_t verticalPosition = 0;
};

// `parentField` holds the PageControl text; `parent` the page control it was attached to.
class TTabSheetModel final : public TControlModel {
public:
    TTabSheetModel() : TControlModel(ControlKind::TabSheet) {}
    TParameter* parameter() override { return &param; }
    bool tabVisible = false;
    int32_t docking = kDockNone;
    bool enabled = false;
    std::string caption;
    std::string hint;
    TParameter param{kParamTabSheet};
};

// Has no Visible field: it is visible exactly when its page was read visible.
class TPageControlModel final : public TControlModel {
public:
    TPageControlModel() : TControlModel(ControlKind::PageControl) {}
    TPlacement placement;
    TFontModel font;
    int32_t docking = kDockNone;
    bool multiLine = false;
    bool tabsAtBottom = false;  // stored 0 for top; any other value reads as bottom, written as 1
    int activePage = -1;        // index among its tab sheets in page order, -1 none
};

// Creates the empty model of a kind.
std::unique_ptr<TControlModel> NewControlModel(ControlKind kind);
// A copy of the model with every field of its kind.
std::unique_ptr<TControlModel> CloneControlModel(const TControlModel& control);

}  // namespace hirelark::model
