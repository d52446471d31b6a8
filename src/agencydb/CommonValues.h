// ApplyCommonValues: writes the marked common-parameter values into every linked edit and memo of
// every agency record of an open agency database ("Set values" of the options).
//
// Each record is taken apart (category text, header text, recipient block: AgencyRecord::ReadHead), its
// parameter stream is copied control by control with the common values applied, and the record is
// replaced and posted. Everything but the rewritten controls is written back byte for byte.
// Controls without a link, and links to unmarked or missing rows, are copied unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "params/CommonValueTable.h"
#include "storage/QDB.h"

namespace hirelark::model {

// A record that could not be taken apart; it is left unchanged.
struct CommonValuesFailure {
    int index = 0;
    std::string key;
    std::string message;
};

struct CommonValuesResult {
    int recordsRewritten = 0;
    // Records with at least one linked control that took a marked value: the forms filled.
    int formsFilled = 0;
    std::vector<CommonValuesFailure> failures;
};

// Called with round(k / n * 100) after record k of n, and with 0 at the end.
using ProgressFunction = std::function<void(int percent)>;

// REQUIRES: `database` has a file open (else the storage engine's no-file error). Storage errors
// propagate; a damaged record (DamagedRecordError, ParameterStreamError) is reported in the result,
// left as it was, and the walk goes on.
CommonValuesResult ApplyCommonValues(storage::TQDB& database, const CommonValueTable& table,
                                     const ProgressFunction& progress = {});

// One record's value with the common values applied. Throws DamagedRecordError or
// ParameterStreamError for a damaged record.
std::string ApplyCommonValuesToRecord(std::string record, const CommonValueTable& table);

}  // namespace hirelark::model
