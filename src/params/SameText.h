// Comparison of names and texts without regard to letter case, through the Windows-1250 upper-case
// table (component names, common-parameter links, combo items).
#pragma once

#include <string_view>

#include "util/TextHelpers.h"

namespace hirelark::model {

inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (util::AnsiUpper(a[i]) != util::AnsiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace hirelark::model
