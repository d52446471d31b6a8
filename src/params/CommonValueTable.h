// The common-parameter values the user marked to apply: one row per common-parameter definition,
// with the definition text itself (the link text stored in a control record), the value, and the
// apply mark. The options grid maps onto it; the edit and memo copiers consult it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "params/SameText.h"

namespace hirelark::model {

struct CommonValueRow {
    std::string definition;  // untranslated definition text (the grid's hidden column)
    std::string value;       // may hold several lines
    bool marked = false;     // the grid shows "X"
};

struct CommonValueTable {
    std::vector<CommonValueRow> rows;
    // Linked controls the copiers gave a marked row's value, counted across every record copied with
    // this table (ApplyCommonValues reads it to tell how many forms it filled).
    mutable int controlsFilled = 0;

    // The first row whose definition equals `link` without regard to letter case, or nullptr.
    const CommonValueRow* Find(std::string_view link) const {
        for (const auto& r : rows) {
            if (SameText(r.definition, link)) {
                return &r;
            }
        }
        return nullptr;
    }
};

}  // namespace hirelark::model
