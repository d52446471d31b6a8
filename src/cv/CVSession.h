// The CV the wizard edits: the 47 values, whether they changed since they were last opened, saved
// or started empty, and the CV file last opened or saved. The wizard is a view over it: it shows
// data(), reports edits through SetField, and asks whether to save before the values are replaced
// or the program ends while Modified() is true.
//
// Open and Import are all-or-nothing: on any error they throw (CVFileError, ResumeError) and
// nothing here changes. No password is kept: Open asks through the prompt it is given, Save takes
// the password for that one call.
//
// Single-threaded (the user-interface thread).
#pragma once

#include <string>
#include <string_view>

#include "cv/CVFields.h"
#include "cv/CVFile.h"
#include "cv/JsonResume.h"

namespace hirelark::cv {

class CVSession {
public:
    const CVData& Data() const { return data_; }
    bool Modified() const { return modified_; }
    // The file last opened or saved; "" before either.
    const std::string& FileName() const { return fileName_; }

    // An edit of one field (index into kCVFields); marks the CV modified when the value changes.
    void SetField(int index, std::string value);

    // Reads `path` (CVFileError on failure, nothing changed); the CV is then unmodified.
    void Open(const std::string& path, const PasswordPrompt& prompt);
    // Writes the CV to `path` (".mcv" added to a name without extension), protected by `password`
    // when it is not empty. Returns the name written. CVFileError on failure, nothing changed.
    std::string Save(const std::string& path, const std::string& password);

    // Replaces the CV by a JSON Resume document's (ResumeError on failure, nothing changed). The CV
    // is then modified: it exists in no CV file yet.
    ResumeImport Import(std::string_view json, const std::string& source);
    std::string Export() const { return ExportJsonResume(data_); }

private:
    CVData data_;
    bool modified_ = false;
    std::string fileName_;
};

}  // namespace hirelark::cv
