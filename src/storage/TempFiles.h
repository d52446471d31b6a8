// The engine's temporary files: working copies, index rewrites, compaction and container rebuilds.
//
// Working copies live in the folder set by SetTempDirectory when it exists; otherwise in a private
// per-process folder made with mkdtemp under the system's temporary folder ($TMPDIR, else /tmp),
// mode 0700, removed at exit when it is empty. A leftover of a crashed run lives in that run's own
// folder and is never mistaken for a working copy of this one.
#pragma once

#include <string>
#include <string_view>

#include "storage/PosixFile.h"

namespace hirelark::storage {

struct TempFile {
    std::string path;
    posix::FileHandle handle;
};

// The folder where working copies go (created on first use).
// Throws EQDBIndexError "Could not create a necessary temporary file" when none can be made.
std::string WorkingFolder();

// A new, empty, uniquely named file "<folder>/<prefix>XXXXXX" opened for reading and writing,
// mode 0600. An empty folder means WorkingFolder(). Throws EQDBIndexError "Could not create a
// necessary temporary file".
TempFile MakeTempFile(std::string_view prefix, const std::string& folder = {});

// Creates `path` exclusively (it must not exist), opened for reading and writing, mode 0600.
// Throws EQDBIndexError "Could not create a necessary temporary file".
posix::FileHandle CreateExclusive(const std::string& path);

}  // namespace hirelark::storage
