// The recipient block of an agency record: the recipient tree of the recipient chooser, saved.
//
// Each recipient item carries its display text (may hold $-words), its check state (the recipient
// currently chosen), its column texts (0: e-mail address, 1: value for header line 13, 2: value for
// header line 16) and its children. The byte layout is our own (docs/formats/agency-database.md,
// "Recipient block"): a magic number, then the items depth-first.
//
// Reading is bounded: counts are checked against the bytes left before anything is allocated, the
// nesting depth is limited, and a block that ends early or has bytes left over is damaged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hirelark::model {

struct RecipientItem {
    std::string text;
    bool checked = false;
    std::vector<std::string> columns;
    std::vector<RecipientItem> children;

    bool operator==(const RecipientItem&) const = default;
};

struct RecipientTree {
    std::vector<RecipientItem> items;

    bool empty() const { return items.empty(); }
    // The first checked item in tree order, or nullptr.
    const RecipientItem* FirstChecked() const;
    bool operator==(const RecipientTree&) const = default;
};

// "HLR1" as a little-endian 32-bit number.
inline constexpr uint32_t kRecipientBlockMagic = 0x31524C48;
inline constexpr int kMaxRecipientDepth = 32;

// An empty tree serializes to an empty block (an agency without recipients has none).
std::string SerializeRecipients(const RecipientTree& tree);
// Throws DamagedRecordError naming `file`, `record` and the offset inside the block.
RecipientTree ParseRecipients(std::string_view block, const std::string& file = {},
                              const std::string& record = {});

}  // namespace hirelark::model
