/*
 * Out-of-line members of MemoryStream: handover and replacement of the buffer, seeking, the
 * non-append path of write, and reads that check the count through require first, so a failing
 * read throws before pos_ moves.
 */
#include "util/MemoryStream.h"

#include <cstring>

#include "util/Coding.h"

namespace hirelark::util {

StreamError::StreamError(const std::string& what, size_t offset, size_t wanted, size_t available)
    : std::runtime_error(what), offset_(offset), wanted_(wanted), available_(available) {}

std::string MemoryStream::take() {
    std::string out = std::move(data_);
    // Moving leaves data_ in an unspecified state; clear makes it empty for reuse.
    data_.clear();
    pos_ = 0;
    return out;
}

void MemoryStream::assign(std::string bytes) {
    data_ = std::move(bytes);
    pos_ = 0;
}

void MemoryStream::clear() {
    data_.clear();
    pos_ = 0;
}

void MemoryStream::seek(size_t pos) {
    if (pos > data_.size()) {
        throw StreamError("stream position " + std::to_string(pos) + " is past the end (" +
                              std::to_string(data_.size()) + " bytes)",
                          pos, 0, 0);
    }
    pos_ = pos;
}

void MemoryStream::overwrite(std::string_view bytes) {
    // Only the bytes up to the end are replaced and the rest are appended: with 10 bytes at
    // position 8 and a 5-byte write, overlap is 2, the buffer grows to 13 and the position ends at
    // 13.
    const size_t overlap = std::min(bytes.size(), data_.size() - pos_);
    data_.replace(pos_, overlap, bytes);
    pos_ += bytes.size();
}

void MemoryStream::ThrowPastEnd(size_t n) const {
    throw StreamError("stream ends at offset " + std::to_string(data_.size()) + ": " + std::to_string(n) +
                          " bytes wanted at offset " + std::to_string(pos_) + ", " + std::to_string(remaining()) +
                          " left",
                      pos_, n, remaining());
}

std::string MemoryStream::read(size_t n) {
    require(n);
    std::string out = data_.substr(pos_, n);
    pos_ += n;
    return out;
}

void MemoryStream::read(void* dst, size_t n) {
    require(n);
    // A zero count touches neither dst nor the buffer.
    if (n > 0) {
        std::memcpy(dst, data_.data() + pos_, n);
    }
    pos_ += n;
}

std::string MemoryStream::readRest() {
    std::string out = data_.substr(pos_);
    pos_ = data_.size();
    return out;
}

}  // namespace hirelark::util
