// The byte counts the tools take on their command line ("1048576", "512K", "64M", "2G"; the suffix
// in either letter case), shared so that every tool reads them alike.
#pragma once

#include <cstdint>
#include <exception>
#include <limits>
#include <string>

namespace hirelark::tools {

// The count `text` names, at least 1; 0 for anything else (no number, another suffix, too large).
inline int64_t ParseByteSize(const std::string& text) {
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string suffix = text.substr(used);
    int shift = -1;
    if (suffix.empty())
        shift = 0;
    else if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    if (shift < 0 || value < 1 || value > (std::numeric_limits<int64_t>::max() >> shift))
        return 0;
    return static_cast<int64_t>(value) << shift;
}

}  // namespace hirelark::tools
