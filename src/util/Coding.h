// Little-endian encoding and decoding of fixed-width integers.
//
// Every binary format of the program is little-endian (containers, parameter streams, agency records).
// All encoding goes through these functions so that no format scatters its own byte shuffling.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace hirelark::util {

inline void EncodeFixed32(char* dst, uint32_t value) {
    dst[0] = static_cast<char>(value & 0xff);
    dst[1] = static_cast<char>((value >> 8) & 0xff);
    dst[2] = static_cast<char>((value >> 16) & 0xff);
    dst[3] = static_cast<char>((value >> 24) & 0xff);
}

inline void EncodeFixed16(char* dst, uint16_t value) {
    dst[0] = static_cast<char>(value & 0xff);
    dst[1] = static_cast<char>((value >> 8) & 0xff);
}

// REQUIRES: src points at 4 readable bytes.
inline uint32_t DecodeFixed32(const char* src) {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// REQUIRES: src points at 2 readable bytes.
inline uint16_t DecodeFixed16(const char* src) {
    const auto* p = reinterpret_cast<const unsigned char*>(src);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int32_t DecodeInt32(const char* src) {
    return static_cast<int32_t>(DecodeFixed32(src));
}

inline void PutFixed32(std::string* dst, uint32_t value) {
    char buf[4];
    EncodeFixed32(buf, value);
    dst->append(buf, 4);
}

inline void PutInt32(std::string* dst, int32_t value) {
    PutFixed32(dst, static_cast<uint32_t>(value));
}

inline void PutFixed16(std::string* dst, uint16_t value) {
    char buf[2];
    EncodeFixed16(buf, value);
    dst->append(buf, 2);
}

}  // namespace hirelark::util
