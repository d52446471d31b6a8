/*
 * Walks every record of an open database from the first and rewrites each one through
 * ApplyCommonValuesToRecord, replacing and posting it. Along the way it counts rewritten records
 * and filled forms, collects failures, and makes a progress call after each record.
 */
#include "agencydb/CommonValues.h"

#include <cmath>

#include "agencydb/AgencyErrors.h"
#include "params/ParameterStreamError.h"

namespace hirelark::model {

CommonValuesResult ApplyCommonValues(storage::TQDB& database, const CommonValueTable& table,
                                     const ProgressFunction& progress) {
    CommonValuesResult result;
    const int n = database.RecordCount();
    // First is called only when there are records. An empty database gives an empty result and a
    // single progress call of 0.
    if (n > 0) {
        database.First();
    }
    for (int k = 0; k < n; ++k) {
        util::MemoryStream value;
        database.ReadRecord(value);
        try {
            // The table counts filled controls itself, so a rise across this record means the
            // record took at least one marked value.
            const int filledBefore = table.controlsFilled;
            util::MemoryStream rewritten(ApplyCommonValuesToRecord(value.take(), table));
            if (table.controlsFilled > filledBefore) {
                ++result.formsFilled;
            }
            // Edit, ReplaceRecord and Post run only after the rewrite has succeeded, so a record
            // that throws is left as it was. Storage errors from these calls are not caught.
            database.Edit();
            database.ReplaceRecord(rewritten);
            database.Post();
            ++result.recordsRewritten;
        } catch (const DamagedRecordError& e) {
            result.failures.push_back({k, database.CurrentKey(), e.what()});
        } catch (const ParameterStreamError& e) {
            result.failures.push_back({k, database.CurrentKey(), e.what()});
        }
        if (progress) {
            // k counts the records done before this one, so with n = 4 the calls are 0, 25, 50 and
            // 75, followed by 0 at the end.
            progress(static_cast<int>(std::lround(static_cast<double>(k) / n * 100.0)));
        }
        // Next runs for failed records too, so one damaged record does not stop the walk.
        database.Next();
    }
    if (progress) {
        progress(0);
    }
    return result;
}

}  // namespace hirelark::model
