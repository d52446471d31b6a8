// The engine's temporary files: working copies, index rewrites, compaction and container rebuilds.
//
// Working copies live in the folder set by SetTempDirectory when it exists; otherwise in a private
// per-process folder made with mkdtemp under the system's temporary folder ($TMPDIR, else /tmp),
// mode 0700, removed at exit when it is empty. The private folder holds a lock file ("owner.lock",
// the owner's process id) that its process keeps locked (flock) for as long as it lives; the first
// use of the working folder in a process removes the leftovers of our own earlier processes that
// died without cleaning up (a folder whose lock file is unlocked), and nothing else (see
// RemoveLeftoverFolders).
//
// Working copies of protected containers never get a name on disk: they are anonymous memory files
// (MakeMemoryFile), so a crash leaves nothing readable behind.
#pragma once

#include <string>
#include <string_view>

#include "storage/PosixFile.h"

namespace hirelark::storage {

struct TempFile {
    // The file's path; for a file without a name (MakeMemoryFile, MakeUnnamedFile) a text naming
    // it in messages only.
    std::string path;
    posix::FileHandle handle;
    // False for a file that has no name in any folder.
    bool named = true;
};

// The folder where working copies go (created on first use).
// Throws EQDBIndexError "Could not create a necessary temporary file" when none can be made.
std::string WorkingFolder();

// A new, empty, uniquely named file "<folder>/<prefix>XXXXXX" opened for reading and writing,
// mode 0600. An empty folder means WorkingFolder(). Throws EQDBIndexError "Could not create a
// necessary temporary file".
TempFile MakeTempFile(std::string_view prefix, const std::string& folder = {});

// A new, empty anonymous memory file (memfd_create) for reading and writing. It lives only as long
// as its descriptor and never reaches a folder; the kernel may still page it to swap. Throws
// EQDBIndexError "Could not create a necessary temporary file".
TempFile MakeMemoryFile(std::string_view prefix);

// A new, empty file in `folder` without a name (O_TMPFILE) when the file system supports it, so
// that a process that dies while writing it leaves nothing behind; otherwise a named file as
// MakeTempFile makes it. PublishTempFile gives an unnamed file its name.
TempFile MakeUnnamedFile(std::string_view prefix, const std::string& folder);

// Gives a file of MakeUnnamedFile a unique name "<folder>/<prefix>XXXXXX" (nothing to do for a
// named one) and returns its path. Throws EQDBIndexError "Could not create a necessary temporary
// file".
std::string PublishTempFile(TempFile& file, std::string_view prefix, const std::string& folder);

// Creates `path` exclusively (it must not exist), opened for reading and writing, mode 0600.
// Throws EQDBIndexError "Could not create a necessary temporary file".
posix::FileHandle CreateExclusive(const std::string& path);

// Removes the leftovers of our own dead processes under `parent` (the system's temporary folder
// when empty): every folder "hirelark-XXXXXX" that belongs to this user and holds a lock file with
// a process id that no living process holds locked loses its working copies (files named with the
// engine's prefixes QDB, QIX, QDT), its lock file and then itself when nothing else is left in it.
// A folder without a lock file (an older version's, or one being made right now), one owned by
// another user, a symbolic link, and any other file are left alone. Returns the number of folders
// removed. Never throws.
int RemoveLeftoverFolders(const std::string& parent = {});

}  // namespace hirelark::storage
