/*
 * Keeps the edited CV, its modified flag and its file name in step with edits, file reads, saves
 * and imports.
 */
#include "cv/CVSession.h"

namespace hirelark::cv {

void CVSession::SetField(int index, std::string value) {
    std::string& current = data_.at(index);
    // Setting a field to its current value leaves the CV unmodified.
    if (current == value)
        return;
    current = std::move(value);
    modified_ = true;
}

void CVSession::Open(const std::string& path, const PasswordPrompt& prompt) {
    // Reading into a local first means a throwing read leaves the data, the flag and the name
    // untouched.
    CVData read = ReadCVFile(path, prompt);
    data_ = std::move(read);
    modified_ = false;
    fileName_ = path;
}

std::string CVSession::Save(const std::string& path, const std::string& password) {
    const std::string target = WithCVExtension(path);
    WriteCVFile(target, data_, password);
    modified_ = false;
    fileName_ = target;
    return target;
}

ResumeImport CVSession::Import(std::string_view json, const std::string& source) {
    ResumeImport imported = ImportJsonResume(json, source);
    data_ = imported.cv;
    modified_ = true;
    return imported;
}

}  // namespace hirelark::cv
