// Reading and writing CV files (.mcv): storage containers with no records and one string attribute
// per CV field (the key of kCVFields, the Windows-1250 text and one NUL), protected by a password
// when one is given. Byte layout: docs/formats/cv-file.md.
//
// The engine instance is set up as the CV file always has been: no compression, save on close,
// cache of 65,536 bytes.
//
// Contract:
// - ReadCVFile is all-or-nothing: every field is read before anything is returned; a missing field,
//   a damaged container or a wrong password throws CVFileError naming the file (and the field) and
//   the caller's data stays as it was. It never creates a file and never writes the one it reads.
// - WriteCVFile replaces the 47 fields and keeps every other attribute of an existing file. An
//   existing protected file is written only with its own password. The file gets mode 0600 and is
//   replaced atomically (the engine rebuilds it in a temporary file in the same folder, flushes it
//   and renames it over the old one), so a failure leaves the old file or none, never half a file.
// - A password is used for the one call and not kept anywhere.
//
// Single-threaded; each call uses an engine instance of its own.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "cv/CVFields.h"

namespace hirelark::cv {

// The extension the open and save dialogs give to CV files.
inline constexpr std::string_view kCVFileExtension = "mcv";

class CVFileError : public std::runtime_error {
public:
    enum class Kind {
        NotFound,         // the file does not exist (or is not a regular file)
        NoExtension,      // the engine cannot address a file without an extension
        WrongPassword,    // the engine's "The password you have provided is invalid"
        PasswordRefused,  // the password prompt was cancelled: nothing happened
        MissingField,     // a CV field's attribute is not in the file
        Damaged,          // any other failure of the engine or the file system
    };

    CVFileError(Kind kind, std::string file, std::string field, const std::string& message)
        : std::runtime_error(message), kind_(kind), file_(std::move(file)), field_(std::move(field)) {}

    Kind kind() const { return kind_; }
    const std::string& file() const { return file_; }
    // The control name of the field concerned ("" when no single field is).
    const std::string& field() const { return field_; }

private:
    Kind kind_;
    std::string file_;
    std::string field_;
};

// Asked when the file turns out to be protected. Returns false when the user cancels; otherwise
// fills `password`.
using PasswordPrompt = std::function<bool(std::string& password)>;

// Reads all 47 fields of `path`. An empty prompt means "no password available": a protected file
// then fails with WrongPassword.
CVData ReadCVFile(const std::string& path, const PasswordPrompt& prompt);

// `path` with ".mcv" added when its name has no extension (what the save dialog does).
std::string WithCVExtension(const std::string& path);

// Writes `data` into `path` (created when missing), protected by `password` when it is not empty.
// REQUIRES: `path` has an extension (see WithCVExtension); else CVFileError NoExtension.
void WriteCVFile(const std::string& path, const CVData& data, const std::string& password);

}  // namespace hirelark::cv
