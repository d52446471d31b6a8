#include "submit/MessageId.h"

#include <QUuid>

namespace hirelark::submit {

std::string NewMessageId(const std::string& senderAddress) {
    const size_t at = senderAddress.rfind('@');
    std::string domain = at == std::string::npos ? std::string() : senderAddress.substr(at + 1);
    // An address that reaches here has passed the header check; anything else gets the reserved name.
    for (const char c : domain) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
        if (!ok) {
            domain.clear();
            break;
        }
    }
    if (domain.empty()) {
        domain = "hirelark.invalid";
    }
    return "<" + QUuid::createUuid().toString(QUuid::Id128).toStdString() + "@" + domain + ">";
}

}  // namespace hirelark::submit
