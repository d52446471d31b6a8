// The fixed collation of container keys.
//
// A file's record order must not depend on who opens it, so keys are never compared through the
// process locale. Two comparisons exist (docs/formats/container.md, "Key collation"):
//   - case-insensitive: every byte mapped through the Windows-1250 upper-case table (FoldCase), the
//     results compared as unsigned bytes, a shorter key before a longer one it begins. Keys that
//     differ only in letter case are equal, i.e. the same key.
//   - case-sensitive: plain unsigned byte order.
// Attribute keys always compare case-insensitively; record keys do unless the file's
// "QDBCaseSensitive" attribute is exactly the byte 1.
#pragma once

#include <string_view>

namespace hirelark::storage {

// The Windows-1250 upper case of one byte: a-z and the code page's accented lower-case letters map
// to their capitals; every other byte is unchanged.
unsigned char FoldCase(unsigned char c);

// <0, 0 or >0 as a sorts before, equal to or after b.
int CompareKeys(std::string_view a, std::string_view b, bool caseSensitive);

}  // namespace hirelark::storage
