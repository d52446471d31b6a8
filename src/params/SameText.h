// Comparison of names and texts without regard to letter case, through the Windows-1250 upper-case
// table (component names, common-parameter links, combo items).
#pragma once

#include <array>
#include <string_view>

#include "util/TextHelpers.h"

namespace hirelark::model {

inline bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::array<unsigned char, 256>& upper = util::AnsiUpperTable();
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper[static_cast<unsigned char>(a[i])] != upper[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

}  // namespace hirelark::model
