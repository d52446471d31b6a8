#include "options/UncheckAgencies.h"

#include "agencydb/AgencyDatabase.h"
#include "agencydb/HeaderLines.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

UncheckResult UncheckAllAgencies(AgencyDatabase& database) {
    UncheckResult result;

    // 1. The agency tree.
    TreeModel& trees = database.Trees();
    if (!trees.pages.empty()) {
        for (TreeItem* item : trees.pages.front().ItemsInTreeOrder()) {
            if (item->checked) {
                item->checked = false;
                ++result.treeItemsUnchecked;
            }
        }
    }

    // 2. The records.
    storage::TQDB& db = database.Storage();
    const std::string remembered = db.RecordCount() > 0 ? std::string(db.CurrentKey()) : std::string();
    const int n = db.RecordCount();
    if (n > 0) {
        db.First();
    }
    for (int k = 0; k < n; ++k) {
        util::MemoryStream value;
        db.ReadRecord(value);
        try {
            const std::string categoryText = util::ReadText(value);
            HeaderLines header(util::ReadText(value));
            if (header.IsChecked()) {
                header.SetChecked(false);
                util::MemoryStream rewritten;
                util::WriteText(categoryText, rewritten);
                util::WriteText(header.Text(), rewritten);
                rewritten.write(value.readRest());
                db.Edit();
                db.ReplaceRecord(rewritten);
                db.Post();
                ++result.recordsUnchecked;
            }
        } catch (const util::StreamError& e) {
            result.failures.push_back({std::string(db.CurrentKey()), e.what()});
        }
        db.Next();
    }

    // 3. One pack for the whole walk, then the index; back to the agency that was current.
    if (result.recordsUnchecked > 0) {
        db.Pack();
    }
    db.Save();
    if (!remembered.empty()) {
        db.FindRecord(remembered);
    }
    return result;
}

}  // namespace hirelark::model
