// Template definitions of SmallHelpers.h; include SmallHelpers.h instead.
#pragma once

#include "util/TextHelpers.h"

namespace hirelark::util {

// Follows a separated path down a TreeView, taking at each level the first item whose text equals
// that part, starting among the top-level items; returns null as soon as a level has no match.
template <typename Item>
Item* FindTreeItemByPath(const TreeView<Item>& tree, std::string_view path, char separator) {
    const StringList parts = SplitText(path, separator);
    Item* item = tree.firstTopLevel();
    while (item != nullptr && tree.text(item) != parts[0]) {
        item = tree.nextSibling(item);
    }
    for (size_t i = 1; item != nullptr && i < parts.size(); ++i) {
        item = tree.firstChild(item);
        while (item != nullptr && tree.text(item) != parts[i]) {
            item = tree.nextSibling(item);
        }
    }
    return item;
}

}  // namespace hirelark::util
