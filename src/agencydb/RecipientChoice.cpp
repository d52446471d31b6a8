/*
 * Turns the chooser's tree into stored values: it pads column texts, finds the chosen recipient
 * and, on confirmation, rewrites the recipient block and the header lines that mirror it.
 */
#include "agencydb/RecipientChoice.h"

#include "agencydb/AgencyConstants.h"
#include "agencydb/HeaderLines.h"
#include "params/Translator.h"

namespace hirelark::model {

namespace {

// Only grows the list; an item with more than three column texts keeps them all.
void PadItem(RecipientItem& item) {
    if (item.columns.size() < 3) {
        item.columns.resize(3);
    }
    for (RecipientItem& child : item.children) {
        PadItem(child);
    }
}

// Unlike RecipientTree::FirstChecked, this passes over a checked item without column texts and
// goes on into its children and later items.
const RecipientItem* FirstCheckedWithColumns(const std::vector<RecipientItem>& items) {
    for (const RecipientItem& item : items) {
        if (item.checked && !item.columns.empty()) {
            return &item;
        }
        if (const RecipientItem* found = FirstCheckedWithColumns(item.children)) {
            return found;
        }
    }
    return nullptr;
}

// Missing columns read as empty text, so an unpadded item still yields a pick.
std::string Column(const RecipientItem& item, size_t index) {
    return index < item.columns.size() ? item.columns[index] : std::string();
}

}  // namespace

void PadRecipientColumns(RecipientTree& tree) {
    for (RecipientItem& item : tree.items) {
        PadItem(item);
    }
}

std::string RecipientDisplayName(const std::string& name, Translator* translator, std::string_view language) {
    if (translator == nullptr || name.find('$') == std::string::npos) {
        return name;
    }
    return translator->translate(name, language);
}

std::optional<RecipientPick> PickRecipient(const RecipientTree& tree) {
    const RecipientItem* item = FirstCheckedWithColumns(tree.items);
    if (item == nullptr) {
        return std::nullopt;
    }
    return RecipientPick{Column(*item, 0), Column(*item, 1), Column(*item, 2), item->text};
}

bool StoreRecipientChoice(const RecipientTree& tree, HeaderLines& header, std::string& recipientBlock) {
    const std::optional<RecipientPick> pick = PickRecipient(tree);
    // An empty address returns before anything is written, leaving header and block as they were.
    if (!pick || pick->address.empty()) {
        return false;
    }
    recipientBlock = SerializeRecipients(tree);
    header.SetRaw(kLineRecipientBlockSize, std::to_string(recipientBlock.size()));
    header.SetRaw(kLineActiveRecipient, pick->name);
    header.SetRaw(kLineRecipientValue13, std::string(kLine13Label) + pick->value13);
    header.SetRaw(kLineRecipientValue16, std::string(kLine16Label) + pick->value16);
    header.SetRaw(kLineRecipientAddress, std::string(kLine9Label) + pick->address);
    return true;
}

}  // namespace hirelark::model
