// Small shared helpers: file-type registration with the desktop, token extraction from web pages,
// HTTP client state names, one-digit numbers, and finding a tree item by the texts along its path.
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

// The token after `marker` in `text`: collecting starts after the first `start` character and stops
// at `end`; the token is the leading run of ASCII letters and digits of what was collected.
std::string ExtractToken(std::string_view text, std::string_view marker, char end, char start);

// Name of an HTTP client state (only the low seven bits count); "" for states without a name.
std::string HttpStateName(int state);

// 1 to 5 for those numbers, else 0. Throws ConversionError naming the text when it is not a decimal
// integer (an optional sign and digits) in the 32-bit range.
int DigitValue(std::string_view text);
// "0" to "5" for 0 to 5, else "".
std::string DigitText(int number);

// What FindTreeItemByPath needs of a tree: the first top-level item, an item's first child and next
// sibling, and its text. Both the window's trees and plain test trees offer it.
template <typename Item>
class TreeView {
public:
    virtual ~TreeView() = default;
    virtual Item* firstTopLevel() const = 0;
    virtual Item* firstChild(Item* item) const = 0;
    virtual Item* nextSibling(Item* item) const = 0;
    virtual std::string text(Item* item) const = 0;
};

// Splits `path` at `separator` and walks the tree from the top level, comparing texts exactly.
// Returns nullptr when a part is not found.
template <typename Item>
Item* FindTreeItemByPath(const TreeView<Item>& tree, std::string_view path, char separator);

}  // namespace hirelark::util

// FindTreeItemByPath is a template; its definition follows.
#include "util/SmallHelpersImpl.h"
