// Taking what the user types or chooses into a stored text: the one way every window and dialog
// refuses a character that Windows-1250 cannot hold (texts/StoredText.h has the policy).
//
// A refused text changes nothing in the model: the program beeps, shows the refusal message as a
// tool tip at the field, and keeps it in the field's dynamic property kRefusalProperty (read by tests
// and by anything that wants to show it elsewhere); the caller puts the stored text back into the
// field. A text that is taken clears that property. User-interface thread only.
#pragma once

#include <optional>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QString;
class QWidget;

namespace hirelark::gui {

inline constexpr const char* kRefusalProperty = "storedTextRefusal";

// The text as stored bytes, or nullopt after refusing it at `field` as described above.
std::optional<std::string> TakeTyped(QWidget* field, const QString& text);

// Puts `shown` back into the field without raising its change signals, keeping the cursor where it
// was as far as the text allows.
void PutBack(QLineEdit* field, const QString& shown);
void PutBack(QPlainTextEdit* field, const QString& shown);

}  // namespace hirelark::gui
