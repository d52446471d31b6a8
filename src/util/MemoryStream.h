// A byte buffer with a read/write position: the in-memory stream through which records, parameter
// streams and attribute values are built and taken apart.
//
// Writing at the position overwrites and, past the end, extends the buffer. Reading never yields a
// byte that is not in the buffer: a read that asks for more than is left throws StreamError naming
// the offset and the count, and leaves the position unchanged.
//
// Not thread-safe; one owner at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/Coding.h"

namespace hirelark::util {

// A read past the end of a stream (damaged input). offset() is where the read began, wanted() how
// many bytes it asked for, available() how many were left.
class StreamError : public std::runtime_error {
public:
    StreamError(const std::string& what, size_t offset, size_t wanted, size_t available);
    size_t offset() const { return offset_; }
    size_t wanted() const { return wanted_; }
    size_t available() const { return available_; }

private:
    size_t offset_;
    size_t wanted_;
    size_t available_;
};

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

    const std::string& bytes() const { return data_; }
    // Hands the buffer over; the stream is left empty at position 0.
    std::string take();
    // Replaces the content and rewinds.
    void assign(std::string bytes);
    void clear();

    size_t size() const { return data_.size(); }
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }
    // REQUIRES: pos <= size(). A position past the end throws StreamError.
    void seek(size_t pos);
    void rewind() { pos_ = 0; }
    // Cuts the buffer at the current position.
    void truncate() { data_.resize(pos_); }

    void write(std::string_view bytes) {
        if (pos_ == data_.size()) {  // the usual case, appending: inline, as records are built of many small writes
            data_.append(bytes);
            pos_ += bytes.size();
        } else {
            overwrite(bytes);
        }
    }
    void write(const void* data, size_t n) { write(std::string_view(static_cast<const char*>(data), n)); }
    void writeInt32(int32_t value) {
        char buf[4];
        EncodeFixed32(buf, static_cast<uint32_t>(value));
        write(std::string_view(buf, 4));
    }

    // Reads exactly n bytes or throws StreamError.
    std::string read(size_t n);
    void read(void* dst, size_t n);
    int32_t readInt32() {
        require(4);
        const int32_t value = DecodeInt32(data_.data() + pos_);
        pos_ += 4;
        return value;
    }
    // The bytes from the position to the end; the position moves to the end.
    std::string readRest();

private:
    void require(size_t n) const {
        if (n > remaining()) {
            ThrowPastEnd(n);
        }
    }
    [[noreturn]] void ThrowPastEnd(size_t n) const;
    void overwrite(std::string_view bytes);

    std::string data_;
    size_t pos_ = 0;
};

}  // namespace hirelark::util
