// Builds parameter pages for the widget tests: a visible, enabled control of a kind, placed under
// its parent.
#pragma once

#include <memory>
#include <string>

#include "params/ControlModels.h"
#include "params/ParameterPageModel.h"

namespace hirelark::gui::test {

template <typename Model>
Model& Add(model::TParameterPageModel& page, const std::string& name, const std::string& parent,
           model::TPlacement placement = {}) {
    auto control = std::make_unique<Model>();
    control->name = name;
    control->parent = parent;
    control->parentField = parent;
    control->visible = true;
    if constexpr (requires { control->placement; }) {
        control->placement = placement;
    }
    if constexpr (requires { control->enabled; }) {
        control->enabled = true;
    }
    Model& ref = *control;
    page.FParameters.push_back({std::string(model::ListKey(ref.kind())), std::move(control)});
    return ref;
}

}  // namespace hirelark::gui::test
