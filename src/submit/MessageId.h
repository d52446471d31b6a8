// A new RFC 5322 Message-ID for a message from `senderAddress`: "<random@domain>", the domain taken
// from the sender's address (the part after its last "@"), "hirelark.invalid" when it has none.
// The random part is a version 4 UUID in hex: unique without any state kept between runs.
#pragma once

#include <string>

namespace hirelark::submit {

std::string NewMessageId(const std::string& senderAddress);

}  // namespace hirelark::submit
