// Fuzzes the parameter stream reader, writer and copier with arbitrary bytes.
//
// Checks beyond "no crash": a copy without common values reproduces the records it read byte for
// byte, and a stream written from a page reads back and writes again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "params/ParameterStream.h"

namespace {

using hirelark::model::ParameterStreamError;
using hirelark::model::TParameterPageModel;
using hirelark::util::MemoryStream;

std::string ReadAndWrite(const std::string& bytes, bool visible) {
    TParameterPageModel page;
    page.FProgramLanguage = "en";
    page.FReportLanguage = "en";
    MemoryStream in(bytes);
    try {
        hirelark::model::ReadParameterStream(page, in, visible);
    } catch (const ParameterStreamError&) {
        // The controls read before the damage stay and are written below.
    }
    MemoryStream out;
    hirelark::model::WriteParameterStream(page, out);
    return out.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Copy: the copied prefix equals the input prefix up to the first damaged record.
    {
        MemoryStream source(bytes);
        MemoryStream target;
        try {
            hirelark::model::CopyParameterStream(source, target, nullptr);
        } catch (const ParameterStreamError&) {
        }
        if (bytes.compare(0, target.size(), target.bytes()) != 0) {
            std::abort();
        }
    }

    // Read and write: a written stream is a fixed point of reading and writing.
    const std::string once = ReadAndWrite(bytes, (size & 1) == 0);
    const std::string twice = ReadAndWrite(once, true);
    if (once != twice) {
        std::abort();
    }
    return 0;
}
