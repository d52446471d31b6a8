// CheckAgencyDatabase: what is wrong with an agency database and its companion files, for
// `hirelark-db check`.
//
// Looks for: companion attributes that are missing or name files that do not exist; files that do
// not open; agency records that cannot be taken apart (texts or recipient block running past the
// end, a damaged recipient block); control records with an unknown tag or that end early; control
// names used twice; controls whose parent (a tab sheet: whose page control) does not exist when
// they are read; required value controls without a missing-value message; details records and
// language-list records that cannot be read; tree items whose parent index names no earlier item;
// agency-tree entries without an agency record.
//
// Every finding names the file and, where it applies, the record key and the byte offset inside
// the record value. Opens every file read-only and writes nothing. Single-threaded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "agencydb/AgencyDatabaseSettings.h"
#include "params/ParameterStreamError.h"

namespace hirelark::model {

struct DatabaseFinding {
    static constexpr size_t kNoOffset = static_cast<size_t>(-1);

    std::string file;
    std::string record;  // record key ("" for the file as a whole)
    size_t offset = kNoOffset;
    std::string message;

    // "<file>: record '<key>' at offset <n>: <message>" (parts that do not apply left out).
    std::string Text() const;
};

std::vector<DatabaseFinding> CheckAgencyDatabase(const std::string& path,
                                                 const AgencyDatabaseSettings& settings);

// What a parameter stream's read error means, in the words the check uses ("the Edit control
// record ends inside its field Caption: the record is cut short"); the caller adds the offset.
// Used by the check and by the submission's dry run, so both name the same damage the same way.
std::string ParameterStreamDamage(const ParameterStreamError& error);

}  // namespace hirelark::model
