/*
 * Writes the recipient tree as a flat byte stream and reads it back with every count and length
 * checked before use. SerializeRecipients writes the magic number and the top-level count, and
 * WriteItem emits each item depth-first. Reader mirrors that order field by field, so a field
 * added on one side must be added on the other at the same point. Every fault throws
 * DamagedRecordError with the byte offset where it was found.
 */
#include "agencydb/RecipientBlock.h"

#include "agencydb/AgencyErrors.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// Smallest encoding of one item: text count, check state, column count, child count.
constexpr size_t kMinItemSize = 16;

// Counts precede their lists so the reader knows how many entries to take, and children follow
// their parent's fields, the order ReadItems expects.
void WriteItem(const RecipientItem& item, util::MemoryStream& out) {
    util::WriteText(item.text, out);
    out.writeInt32(item.checked ? 1 : 0);
    out.writeInt32(static_cast<int32_t>(item.columns.size()));
    for (const auto& column : item.columns) {
        util::WriteText(column, out);
    }
    out.writeInt32(static_cast<int32_t>(item.children.size()));
    for (const auto& child : item.children) {
        WriteItem(child, out);
    }
}

class Reader {
public:
    // file and record are held by reference and used only in error messages, so they must outlive
    // the Reader.
    Reader(std::string_view block, const std::string& file, const std::string& record)
        : in_(std::string(block)), file_(file), record_(record) {}

    RecipientTree Read() {
        RecipientTree tree;
        // An empty block is the empty tree, since SerializeRecipients writes nothing for one, not
        // a damaged block.
        if (in_.size() == 0) {
            return tree;
        }
        uint32_t magic = static_cast<uint32_t>(Int32("magic number"));
        if (magic != kRecipientBlockMagic) {
            Fail("recipient block has an unknown format", 0);
        }
        ReadItems(tree.items, 0);
        // Leftover bytes mean the counts and the data disagree, so the block is rejected rather
        // than read in part.
        if (!in_.atEnd()) {
            Fail("recipient block has " + std::to_string(in_.remaining()) + " bytes after its last item",
                 in_.position());
        }
        return tree;
    }

private:
    [[noreturn]] void Fail(const std::string& what, size_t offset) {
        throw DamagedRecordError(what, file_, record_, offset);
    }

    int32_t Int32(const char* what) {
        size_t at = in_.position();
        if (in_.remaining() < 4) {
            Fail(std::string("recipient block ends inside the ") + what, at);
        }
        return in_.readInt32();
    }

    std::string Text() {
        size_t at = in_.position();
        int32_t count = Int32("length of a text");
        if (count > 0 && static_cast<size_t>(count) > in_.remaining()) {
            Fail("recipient text of " + std::to_string(count) + " bytes runs past the block's end", at);
        }
        return count > 0 ? in_.read(static_cast<size_t>(count)) : std::string();
    }

    size_t Count(const char* what, size_t minSize) {
        size_t at = in_.position();
        int32_t count = Int32(what);
        // Each entry needs at least minSize bytes, so the count is bounded by the bytes left
        // before resize allocates. With 40 bytes left and minSize 16, at most 2 items pass.
        if (count < 0 || static_cast<size_t>(count) > in_.remaining() / minSize) {
            Fail(std::string("recipient block has an impossible ") + what + " " + std::to_string(count), at);
        }
        return static_cast<size_t>(count);
    }

    void ReadItems(std::vector<RecipientItem>& items, int depth) {
        // The top level is depth 0, so child lists down to depth kMaxRecipientDepth are read and
        // one deeper fails, bounding the recursion.
        if (depth > kMaxRecipientDepth) {
            Fail("recipient tree is nested more than " + std::to_string(kMaxRecipientDepth) + " levels deep",
                 in_.position());
        }
        size_t count = Count("item count", kMinItemSize);
        items.resize(count);
        for (auto& item : items) {
            item.text = Text();
            item.checked = Int32("check state") != 0;
            item.columns.resize(Count("column count", 4));
            for (auto& column : item.columns) {
                column = Text();
            }
            ReadItems(item.children, depth + 1);
        }
    }

    util::MemoryStream in_;
    const std::string& file_;
    const std::string& record_;
};

// Pre-order: an item is tested before its children, so a checked item's own children are never
// reached.
const RecipientItem* FindChecked(const std::vector<RecipientItem>& items) {
    for (const auto& item : items) {
        if (item.checked) {
            return &item;
        }
        if (const RecipientItem* found = FindChecked(item.children)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

const RecipientItem* RecipientTree::FirstChecked() const {
    return FindChecked(items);
}

std::string SerializeRecipients(const RecipientTree& tree) {
    if (tree.items.empty()) {
        return {};
    }
    util::MemoryStream out;
    out.writeInt32(static_cast<int32_t>(kRecipientBlockMagic));
    out.writeInt32(static_cast<int32_t>(tree.items.size()));
    for (const auto& item : tree.items) {
        WriteItem(item, out);
    }
    return out.take();
}

RecipientTree ParseRecipients(std::string_view block, const std::string& file, const std::string& record) {
    return Reader(block, file, record).Read();
}

}  // namespace hirelark::model
