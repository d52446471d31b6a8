// Small shared helpers: file-type registration with the desktop and one-digit numbers.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hirelark::util {

// A text that is not a decimal number where one was required.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Registers a file type with the desktop (XDG). Below `dataHome` ($XDG_DATA_HOME, else ~/.local/share,
// when empty) it writes a shared-mime-info package mime/packages/<name>.xml declaring the MIME type
// application/x-<name> with the glob *.<extension> and the description, and a desktop entry
// applications/<name>.desktop whose Exec runs `command` (one program path, quoted by the Desktop
// Entry rules) on the file (%f), with MimeType= the type and Icon= `icon` when given.
//
// Dots are removed from the extension; an empty extension or command writes nothing; an empty type
// name becomes the extension + "_auto_file". <name> is the type name made safe for a file name and a
// MIME subtype: ASCII letters (lower-cased), digits, "-", "+" and "_" kept, every other byte "_".
// Each file is written atomically (temporary file in the same folder, then renamed), and only when
// its content changes. After a change the MIME or desktop database is refreshed by
// update-mime-database or update-desktop-database when installed (run without a shell; their
// absence or failure is ignored).
//
// The texts are UTF-8 (convert stored Windows-1250 texts with AnsiToUtf8 first).
// Returns false when nothing was written (empty extension or command). Throws std::invalid_argument
// when a text is not UTF-8 or the command holds a control character, and std::runtime_error naming
// the file when a file cannot be written.
bool RegisterFileType(std::string_view extension, std::string_view typeName, std::string_view description,
                      std::string_view icon, std::string_view command, std::string dataHome = {});

// 1 to 5 for those numbers, else 0. Throws ConversionError naming the text when it is not a decimal
// integer (an optional sign and digits) in the 32-bit range.
int DigitValue(std::string_view text);
// "0" to "5" for 0 to 5, else "".
std::string DigitText(int number);

}  // namespace hirelark::util
