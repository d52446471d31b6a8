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

// Registers a file type with the desktop (XDG): a shared-mime-info package for the extension and a
// desktop entry whose Exec runs `command` on the file, written below `dataHome` ($XDG_DATA_HOME, else
// ~/.local/share, when empty). Dots are removed from the extension; an empty extension or command
// writes nothing; an empty type name becomes the extension + "_auto_file". Refreshes the MIME and
// desktop databases when update-mime-database and update-desktop-database are installed.
// Returns false when nothing was written (empty extension or command). Throws std::runtime_error
// naming the file when a file cannot be written.
bool RegisterFileType(std::string_view extension, std::string_view typeName, std::string_view description,
                      std::string_view icon, std::string_view command, std::string dataHome = {});

// The token after `marker` in `text`: collecting starts after the first `start` character and stops
// at `end`; the token is the leading run of ASCII letters and digits of what was collected.
std::string ExtractToken(std::string_view text, std::string_view marker, char end, char start);

// Name of an HTTP client state (only the low seven bits count); "" for states without a name.
std::string HttpStateName(int state);

// 1 to 5 for those numbers, else 0. Throws ConversionError when the text is not a decimal number.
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
