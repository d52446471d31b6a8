// Fuzzes the agency-record splitter (AgencyRecord, HeaderLines) and the common-value rewrite that
// walks through it, with arbitrary record values.
//
// Checks beyond "no crash": a record that parses serializes to the same bytes; its header text reads
// back as parsed; the common-value rewrite with no marked rows gives back the record unchanged; and a
// recipient block that parses is a fixed point of serializing and parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "agencydb/AgencyRecord.h"
#include "agencydb/CommonValues.h"
#include "params/ParameterStreamError.h"

namespace {

using hirelark::model::AgencyRecord;
using hirelark::model::CommonValueTable;
using hirelark::model::DamagedRecordError;
using hirelark::model::ParameterStreamError;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    AgencyRecord record;
    try {
        record = AgencyRecord::Parse(bytes, "fuzz.mfd", "key");
    } catch (const DamagedRecordError&) {
        return 0;
    }
    Check(record.Serialize() == bytes);
    Check(hirelark::model::HeaderLines(record.header.Text()) == record.header);

    // Every header line, as the window and the workers read them.
    for (int n = -1; n <= record.header.Count(); ++n) {
        (void)record.header.Value(n);
        (void)record.header.Label(n);
    }
    (void)record.header.IsChecked();
    (void)record.header.OffersEmail();
    (void)record.CategoryLines();

    try {
        const auto tree = record.Recipients("fuzz.mfd", "key");
        const std::string block = hirelark::model::SerializeRecipients(tree);
        Check(hirelark::model::ParseRecipients(block) == tree);
    } catch (const DamagedRecordError&) {
    }

    // No marked row: the rewrite is a plain copy of the whole record.
    try {
        Check(hirelark::model::ApplyCommonValuesToRecord(bytes, CommonValueTable{}) == bytes);
    } catch (const ParameterStreamError&) {
    }
    try {
        const CommonValueTable table{{{"$Name", "Jan", true}, {"$City", "Brno", false}}};
        (void)hirelark::model::ApplyCommonValuesToRecord(bytes, table);
    } catch (const ParameterStreamError&) {
    }

    // Setting a value keeps every other line.
    AgencyRecord changed = record;
    changed.header.SetChecked(!record.header.IsChecked());
    for (int n = 0; n < record.header.Count(); ++n) {
        if (n != hirelark::model::kLineChecked) {
            Check(changed.header.Raw(n) == record.header.Raw(n));
        }
    }
    return 0;
}
