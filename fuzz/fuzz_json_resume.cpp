// Fuzzes the JSON Resume reader with arbitrary bytes.
//
// Checks beyond "no crash": a document that imports is exported without error (every text the
// reader accepted is Windows-1250 the code page defines), and exporting is a fixed point after one
// import: export(import(export(cv))) gives the same document as export(cv).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cv/JsonResume.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    hirelark::cv::ResumeImport imported;
    try {
        imported = hirelark::cv::ImportJsonResume(bytes, "fuzz.json");
    } catch (const hirelark::cv::ResumeError& e) {
        Check(!e.problems().empty());
        return 0;
    }
    const std::string first = hirelark::cv::ExportJsonResume(imported.cv);
    const hirelark::cv::ResumeImport again = hirelark::cv::ImportJsonResume(first, "export.json");
    Check(again.keptOut.empty());
    Check(hirelark::cv::ExportJsonResume(again.cv) == first);
    hirelark::cv::CVFieldsJson(imported.cv);
    return 0;
}
