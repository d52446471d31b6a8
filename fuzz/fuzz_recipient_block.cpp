// Fuzzes the recipient-block reader (ParseRecipients) with arbitrary blocks.
//
// Checks beyond "no crash": a block that parses serializes to a block that parses to the same tree
// and serializes again to itself, and the checked recipient is found in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agencydb/AgencyErrors.h"
#include "agencydb/RecipientBlock.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    hirelark::model::RecipientTree tree;
    try {
        tree = hirelark::model::ParseRecipients(bytes, "fuzz.mfd", "key");
    } catch (const hirelark::model::DamagedRecordError&) {
        return 0;
    }
    const std::string once = hirelark::model::SerializeRecipients(tree);
    const hirelark::model::RecipientTree again = hirelark::model::ParseRecipients(once);
    Check(again == tree);
    Check(hirelark::model::SerializeRecipients(again) == once);
    const auto* checked = tree.FirstChecked();
    const auto* checkedAgain = again.FirstChecked();
    Check((checked == nullptr) == (checkedAgain == nullptr));
    Check(checked == nullptr || *checked == *checkedAgain);
    return 0;
}
