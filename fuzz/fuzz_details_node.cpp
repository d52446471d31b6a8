// Fuzzes the details-record reader (DetailsRecord, DetailsNode) with arbitrary record values, and the
// retranslation of what it read.
//
// Checks beyond "no crash": a record that parses serializes to bytes that parse to the same record and
// serialize again to themselves (the one normalisation, a negative text length written as 0, happens
// in the first pass only), and retranslating a second time for the same language gives the same
// record, which serializes and parses back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agencydb/AgencyErrors.h"
#include "agencydb/DetailsNode.h"

namespace {

using hirelark::model::DamagedRecordError;
using hirelark::model::DetailsRecord;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Every "$" becomes "T", so that a retranslated text holds no "$" any more; texts without "$" stay.
class FixedTranslator : public hirelark::model::Translator {
public:
    std::string translate(std::string_view text, std::string_view) override {
        std::string out(text);
        for (char& c : out) {
            c = c == '$' ? 'T' : c;
        }
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    DetailsRecord record;
    try {
        record = DetailsRecord::Parse(bytes, "fuzz.dtl", "key");
    } catch (const DamagedRecordError&) {
        return 0;
    }
    const std::string once = record.Serialize();
    const DetailsRecord again = DetailsRecord::Parse(once);
    Check(again == record);
    Check(again.Serialize() == once);

    FixedTranslator translator;
    DetailsRecord translated = record;
    translated.root.Retranslate("cs", translator);
    const DetailsRecord settled = translated;
    translated.root.Retranslate("cs", translator);
    Check(translated == settled);
    Check(DetailsRecord::Parse(translated.Serialize()) == translated);
    return 0;
}
