// What the control-widget builders share: texts between the stored Windows-1250 form and the widgets,
// and the placement, look and docking every kind takes from its model.
//
// User-interface thread only.
#pragma once

#include <QPalette>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

class QAbstractButton;
class QWidget;

namespace hirelark::model {
struct TFontModel;
struct TPlacement;
class TCheckControlModel;
}  // namespace hirelark::model

namespace hirelark::gui::control_widgets {

// A stored (Windows-1250) text as shown.
QString Show(const std::string& stored);
// The text as Windows-1250, or nullopt after refusing it at `field` (a character the code page lacks).
std::optional<std::string> Store(QWidget* field, const QString& text);

// A memo's stored lines (CR LF between them) as shown, and a shown text with CR LF line ends.
QString FromCrLf(const std::string& stored);
std::string ToCrLf(const std::string& text);

// Font and colours: `colour` (0x00BBGGRR) paints `background`; system colours (0x80000000 + index)
// keep the widget's palette.
void ApplyLook(QWidget* w, int32_t colour, const model::TFontModel& font, QPalette::ColorRole background);
// Geometry, and the hint as a tooltip when the control shows hints.
void ApplyPlacement(QWidget* w, const model::TPlacement& p, const std::string& hint);
// Stream alignment code (0 left, 1 centre, 2 right) as a Qt alignment.
Qt::Alignment AlignmentOf(int32_t code);
// Keeps a docked widget (docking code 1..5) sized to its parent; other codes leave it where it is.
void ApplyDocking(QWidget* widget, int docking);
// What check boxes and radio buttons share after their check state: placement, look, enabled state,
// the side of the box and visibility.
void ApplyCheckControl(QAbstractButton* w, const model::TCheckControlModel& m);

}  // namespace hirelark::gui::control_widgets
