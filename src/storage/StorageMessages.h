// The fixed messages of the storage engine. "%s" stands for the file name, key or number that the
// failing operation fills in (FormatMessage).
#pragma once

#include <string>
#include <string_view>

namespace hirelark::storage::msg {

inline constexpr std::string_view kNotValid = "The file %s is not a valid QDB file";
inline constexpr std::string_view kInvalidPassword = "The password you have provided is invalid";
inline constexpr std::string_view kNoMemoryIndex = "Not enough memory to extend the index to %s";
inline constexpr std::string_view kNoData = "File %s is empty";
inline constexpr std::string_view kOutOfBounds = "The list index is out of bounds";
inline constexpr std::string_view kReadOnly = "%s is marked as read-only";
inline constexpr std::string_view kNoFile = "Illegal operation - no file assigned";
inline constexpr std::string_view kBadKey = "The key '%s' does not exist";
inline constexpr std::string_view kDuplicateKey = "Duplicate keys are not allowed";
inline constexpr std::string_view kCannotExtend = "Unable to extend the file %s";
inline constexpr std::string_view kNoTempFile = "Could not create a necessary temporary file";
inline constexpr std::string_view kNoCompress = "Insufficient memory to compress or expand";
// A key the container cannot hold (longer than 255 bytes or with a NUL).
inline constexpr std::string_view kInvalidKey = "The key '%s' is not a valid key";

// File-error codes and their messages.
inline constexpr std::string_view kFileNotFound = "Could not find the file %s";                        // -2
inline constexpr std::string_view kDriveNotReady = "The drive you are trying to access is not ready";  // -3
inline constexpr std::string_view kNoHandles = "No more file handles are available";                   // -4
inline constexpr std::string_view kInUse = "The file %s seems to be in use by another program";        // -5
inline constexpr std::string_view kDiskFull = "The drive is full";                                     // -101
inline constexpr std::string_view kUnidentified = "Unidentified problem -  %s";

// Typed-field records.
inline constexpr std::string_view kFieldProblem = "problem with fields";
inline constexpr std::string_view kFieldIndex = "index doesn't correspond to a field";
inline constexpr std::string_view kNoOnKey = "Cannot store data unless an OnKey handler is assigned";
inline constexpr std::string_view kNotValidValue = "%s is not a valid value";

// The message with its first "%s" replaced by `arg`.
inline std::string FormatMessage(std::string_view message, std::string_view arg) {
    std::string out(message);
    if (auto at = out.find("%s"); at != std::string::npos)
        out.replace(at, 2, arg);
    return out;
}

}  // namespace hirelark::storage::msg
