// Reading and writing whole containers (docs/formats/container.md).
//
// ReadContainer copies the data section of a container into the caller's data working copy and
// returns its index section, both deciphered (ReadContainerInPlace instead keeps the file open and
// reads its data section from it as it is needed); ParseIndex turns an index section into entries after
// checking every count, length, position and size against the bytes actually present, so that a
// damaged file is reported ("The file %s is not a valid QDB file") before anything is allocated for
// it. WriteContainer builds a container into a temporary file in the destination's folder, flushes
// it and renames it over the destination: at any moment the destination is either the old complete
// file or the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/Compression.h"
#include "storage/IndexList.h"
#include "storage/PosixFile.h"
#include "storage/StorageErrors.h"

namespace hirelark::storage {

namespace seams {
// Test seam: when set, the container writer calls the hook with the number of bytes written to the
// new file so far before every small piece it writes (it then writes in pieces of a few dozen
// bytes), and with UINT64_MAX - 1 before the flush and UINT64_MAX right before the rename. A hook
// that throws aborts the rebuild at that point; one that ends the process simulates a crash there.
using ContainerWriteHook = std::function<void(uint64_t bytesWritten)>;
void SetContainerWriteHook(ContainerWriteHook hook);
}  // namespace seams

struct ContainerSections {
    bool isProtected = false;
    int64_t dataLength = 0;
    std::string index;  // the index section in plain
};

// Reads the container at `path` (named `fileName` in messages), copying its data section in plain
// to `dataFd` from offset 0. For a protected container an empty `password` is first filled by
// `demandPassword` (when set), then checked. Throws EQDBFileError for a wrong signature or a file
// that cannot be read, EQDBIndexError for damaged sections, EQDBInvalidPW for a wrong password.
ContainerSections ReadContainer(const std::string& path, const std::string& fileName, int dataFd,
                                TPassword& password, const std::function<void(TPassword&)>& demandPassword);

// Where a container's data and index sections lie in its file, and the digest they are enciphered
// with when it is protected.
struct SectionPlaces {
    bool isProtected = false;
    Digest digest{};
    int64_t dataOffset = 0, dataLength = 0;
    int64_t indexOffset = 0, indexLength = 0;
};

// A container read in place, for reading only: the file stays open and its data section is read
// from it, deciphered for just the bytes read, so that no working copy of it is made. The open
// descriptor keeps the file as it was opened when it is replaced on disk (as the engine's writers
// replace containers); a file cut short meanwhile fails the read.
class ContainerFile {
public:
    bool IsOpen() const { return file_.valid(); }
    bool IsProtected() const { return places_.isProtected; }
    // Reads `n` bytes at `position` of the data section, in plain. False when the section or the
    // file ends first; throws EQDBFileError naming the file for a failing read.
    bool ReadData(int64_t position, char* buffer, size_t n) const;
    // Copies the whole data section in plain to `fd` from offset 0, and gives the index section in
    // plain: what ReadContainer gives, for working copies made later. False when the file ends first.
    bool CopySections(int fd, std::string& index) const;
    void Close() { file_.reset(); }

private:
    friend ContainerSections ReadContainerInPlace(const std::string&, const std::string&, ContainerFile&,
                                                  TPassword&, const std::function<void(TPassword&)>&);
    posix::FileHandle file_;
    std::string fileName_;
    SectionPlaces places_;
};

// As ReadContainer, with the same checks and errors, but the data section is not copied: `file`
// is opened on the container and reads it.
ContainerSections ReadContainerInPlace(const std::string& path, const std::string& fileName, ContainerFile& file,
                                       TPassword& password, const std::function<void(TPassword&)>& demandPassword);

// The entries of an index section in their stored order. Every entry must lie within a data
// section of `dataLength` bytes. Throws EQDBIndexError "not a valid QDB file" naming `fileName`.
std::vector<IndexEntry> ParseIndex(std::string_view index, int64_t dataLength, const std::string& fileName);

// Appends one entry in the stored form to `out`.
void AppendEntry(const IndexEntry& entry, std::string& out);
// An index section: the count, the attributes from the last to the first, then the records from
// the last to the first (both lists given in ascending order).
std::string SerializeIndex(const std::vector<IndexEntry>& attributes, const std::vector<IndexEntry>& records);

// Writes a container from `dataLength` bytes of `dataFd` and the index section `index`, enciphered
// when `password` is not empty, atomically replacing `path`.
void WriteContainer(const std::string& path, int dataFd, int64_t dataLength, std::string_view index,
                    const TPassword& password);

}  // namespace hirelark::storage
