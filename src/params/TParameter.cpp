/*
 * Tells which parameter kinds carry a per-item list of submitted values.
 */
#include "params/TParameter.h"

#include "params/ParameterConstants.h"

namespace hirelark::model {

bool TParameter::HasValues() const {
    return FKind == kParamListBox || FKind == kParamComboBox;
}

}  // namespace hirelark::model
