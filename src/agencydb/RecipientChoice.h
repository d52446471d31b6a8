// What the recipient chooser stores when the user confirms a recipient: the pick written into the
// header lines of the agency on view and the recipient block saved anew.
//
// The recipient tree's items (RecipientBlock.h) carry, per recipient, its display name (may hold
// $-words; always kept untranslated here), the check mark of the chosen one and the column texts
// 0 address, 1 value of header line 13, 2 value of header line 16. While the chooser is open every
// item has at least three column texts (PadRecipientColumns), so they are stored that way.
//
// Headless: the chooser widget (EmailEdit_f) shows a tree and hands its check marks back here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agencydb/RecipientBlock.h"

namespace hirelark::model {

class HeaderLines;
class Translator;

struct RecipientPick {
    std::string address;  // column text 0
    std::string value13;  // column text 1
    std::string value16;  // column text 2
    std::string name;     // the untranslated display name
};

// Adds empty column texts to every item (children too) until it has three.
void PadRecipientColumns(RecipientTree& tree);

// The name as the chooser shows it: translated into `language` when it holds "$" and a translator
// is given; otherwise as stored.
std::string RecipientDisplayName(const std::string& name, Translator* translator, std::string_view language);

// The first checked item in tree order that has column texts, as a pick; nullopt when none.
std::optional<RecipientPick> PickRecipient(const RecipientTree& tree);

// The chooser's OK: when the pick has an address, `recipientBlock` := the serialized tree, and the
// header gets line 21 := the block's size in bytes, line 32 := the name, line 13 := its label and
// value 13, line 16 := its label and value 16, line 9 := its label and the address. Returns true
// then; otherwise changes nothing and returns false.
bool StoreRecipientChoice(const RecipientTree& tree, HeaderLines& header, std::string& recipientBlock);

}  // namespace hirelark::model
