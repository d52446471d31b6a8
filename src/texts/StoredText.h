// The one bridge between the stored texts of the core (std::string holding Windows-1250 bytes) and
// QString, with one policy for every window, dialog, tool and network peer:
//
//  - Stored to shown (FromStored): every byte Windows-1250 defines becomes its character. The five
//    bytes the code page leaves undefined (81, 83, 88, 90, 98 hex) show as U+FFFD, the replacement
//    character. Showing never fails and never changes what is stored; a text shown with U+FFFD must
//    not be stored back unchanged (ToStored refuses it, since U+FFFD is not in the code page).
//  - Typed to stored (ToStored): a text that holds a character Windows-1250 cannot hold is refused
//    as a whole: nothing is stored and the caller gets StoredTextRefusal, whose message names the
//    first such character ("The character "😀" (U+1F600) cannot be stored: ..."). Input fields put
//    the last stored text back and show that message; nothing is ever stored as "?" silently.
//  - Stored to kept (FromStoredExact): a stored text written on into a Unicode store from which it
//    must come back byte for byte (the settings file, the desktop keyring, a JSON export) is
//    converted exactly; an undefined byte there throws util::CodePageError naming its offset
//    instead of being written as U+FFFD.
//  - Texts that are not the user's own but must be recorded (an answer's reason phrase, a host name,
//    the system's date and time) go through ApproximateStored: characters the code page lacks are
//    transliterated where a close form exists and become "?" otherwise. Never use it for a text the
//    user typed or for a value that is sent on.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hirelark::texts {

// A text refused by ToStored. message() is the text the user is shown.
class StoredTextRefusal : public std::runtime_error {
public:
    StoredTextRefusal(const QString& message, char32_t codePoint)
        : std::runtime_error(message.toStdString()), message_(message), codePoint_(codePoint) {}
    const QString& message() const { return message_; }
    // The first character of the text that Windows-1250 cannot hold.
    char32_t codePoint() const { return codePoint_; }

private:
    QString message_;
    char32_t codePoint_;
};

// Windows-1250 bytes as a QString; undefined bytes show as U+FFFD.
QString FromStored(std::string_view bytes);

// Windows-1250 bytes as a QString for a store that must give them back unchanged (see above). Throws
// util::CodePageError at a byte the code page leaves undefined.
QString FromStoredExact(std::string_view bytes);

// The text as Windows-1250 bytes. Throws StoredTextRefusal when it holds a character the code page
// cannot hold (unpaired surrogates included).
std::string ToStored(const QString& text);

// The same, without throwing: nullopt when refused, with the message in *refusal when given.
std::optional<std::string> TryToStored(const QString& text, QString* refusal = nullptr);

// The message ToStored's refusal carries for `text`, or an empty string when the text can be stored.
QString RefusalMessage(const QString& text);

// For recorded texts that are not the user's own (see above): transliterated, "?" where nothing
// close exists. Never throws.
std::string ApproximateStored(const QString& text);

}  // namespace hirelark::texts
