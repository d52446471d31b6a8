// Unchecking every agency of the open database: what clearing the sender's name or subject does while
// e-mail is the preferred way (an e-mail without them cannot be sent, so nothing stays checked).
//
// The agency tree (the first category page of the tree model) loses every check mark, and every
// record whose header line 7 marks it checked gets the fixed "unchecked" line; the rest of each record
// (category text, other header lines, recipient block, parameter stream) is written back byte for
// byte. Records are read into buffers of their own: the agency on view in the window is not touched,
// so the window must reload it (or leave it) as it sees fit.
//
// REQUIRES: the database is open. Storage errors propagate. A record too damaged to find its header
// is left unchanged and reported; the walk goes on. Afterwards the database is packed and saved once,
// and its current record is the one that was current before (when it still exists).
#pragma once

#include <string>
#include <vector>

namespace hirelark::model {

class AgencyDatabase;

struct UncheckFailure {
    std::string key;
    std::string message;
};

struct UncheckResult {
    int treeItemsUnchecked = 0;
    int recordsUnchecked = 0;
    std::vector<UncheckFailure> failures;
};

UncheckResult UncheckAllAgencies(AgencyDatabase& database);

}  // namespace hirelark::model
