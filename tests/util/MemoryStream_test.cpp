// The in-memory stream: writing over and past the end, positions, and reads that never yield bytes
// the buffer does not hold.
#include "util/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hirelark::util {
namespace {

using namespace std::string_literals;

// Writing at a position overwrites the bytes there and grows the buffer only by what runs past the
// end. The position moves by the bytes written: 2 + 2 = 4, then 4 + 4 = 8, which is also the new
// size.
TEST(MemoryStreamTest, WritesOverwriteInsideAndExtendPastTheEnd) {
    MemoryStream stream;
    stream.write("abcdef");
    EXPECT_EQ(stream.position(), 6u);
    stream.seek(2);
    stream.write("XY");
    EXPECT_EQ(stream.bytes(), "abXYef");
    EXPECT_EQ(stream.position(), 4u);
    stream.write("1234");  // two bytes over, two past the end
    EXPECT_EQ(stream.bytes(), "abXY1234");
    EXPECT_EQ(stream.position(), 8u);
    stream.seek(3);
    // truncate cuts the buffer at the current position, so seeking to 3 first leaves "abX" with
    // the position at the new end.
    stream.truncate();
    EXPECT_EQ(stream.bytes(), "abX");
    EXPECT_TRUE(stream.atEnd());
}

TEST(MemoryStreamTest, Int32IsLittleEndianAndSigned) {
    MemoryStream stream;
    // Each int32 takes four bytes, lowest first: 0x04030201 gives 01 02 03 04, and -2 in two's
    // complement gives FE FF FF FF.
    stream.writeInt32(0x04030201);
    stream.writeInt32(-2);
    EXPECT_EQ(stream.bytes(), "\x01\x02\x03\x04\xFE\xFF\xFF\xFF"s);
    stream.rewind();
    EXPECT_EQ(stream.readInt32(), 0x04030201);
    EXPECT_EQ(stream.readInt32(), -2);
}

TEST(MemoryStreamTest, ReadsExactlyWhatIsAsked) {
    // The s suffix keeps the embedded NUL in the string; without it the buffer would end at
    // "hello".
    MemoryStream stream("hello\0world"s);
    EXPECT_EQ(stream.read(5), "hello");
    char byte = 'x';
    stream.read(&byte, 1);
    EXPECT_EQ(byte, '\0');
    // A zero-length read succeeds and leaves the position alone, so remaining is still 11 - 6 = 5.
    EXPECT_EQ(stream.read(0), "");
    EXPECT_EQ(stream.remaining(), 5u);
    EXPECT_EQ(stream.readRest(), "world");
    EXPECT_TRUE(stream.atEnd());
    // readRest at the end gives an empty string rather than throwing.
    EXPECT_EQ(stream.readRest(), "");
}

struct ShortRead {
    const char* what;
    size_t size;
    size_t position;
    size_t wanted;
};

class MemoryStreamShortReadTest : public ::testing::TestWithParam<ShortRead> {};

// A read past the end throws naming where it began and what it wanted, and moves nothing.
TEST_P(MemoryStreamShortReadTest, ThrowsAndKeepsThePosition) {
    const ShortRead& c = GetParam();
    MemoryStream stream(std::string(c.size, 'z'));
    stream.seek(c.position);
    // left is the count the error must report as available: for "mid-way" that is 10 - 7 = 3 bytes
    // against 4 wanted.
    const size_t left = c.size - c.position;
    // check runs one form of read and expects a StreamError that carries offset, wanted and
    // available and has "offset N" in its message. Either way, the position must be unchanged
    // afterwards.
    auto check = [&](auto&& read) {
        try {
            read();
            FAIL() << c.what;
        } catch (const StreamError& e) {
            EXPECT_EQ(e.offset(), c.position) << c.what;
            EXPECT_EQ(e.wanted(), c.wanted) << c.what;
            EXPECT_EQ(e.available(), left) << c.what;
            EXPECT_NE(std::string(e.what()).find("offset " + std::to_string(c.position)), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(stream.position(), c.position);
    };
    check([&] { stream.read(c.wanted); });
    char buffer[16];
    // The pointer form is tried only when wanted fits the 16-byte buffer, so the "huge" case tests
    // only the string read.
    if (c.wanted <= sizeof buffer) {
        std::memset(buffer, 'q', sizeof buffer);
        check([&] { stream.read(buffer, c.wanted); });
        EXPECT_EQ(buffer[0], 'q');  // nothing was copied
    }
    // readInt32 always asks for four bytes, so it only belongs to the cases whose wanted is 4.
    if (c.wanted == 4) {
        check([&] { stream.readInt32(); });
    }
}

// "huge" asks for the largest size_t from offset 2, so position plus wanted overflows size_t. The
// error must still report 8 bytes available.
INSTANTIATE_TEST_SUITE_P(Cases, MemoryStreamShortReadTest,
                         ::testing::Values(ShortRead{"empty", 0, 0, 4}, ShortRead{"one short", 3, 0, 4},
                                           ShortRead{"at the end", 8, 8, 1}, ShortRead{"mid-way", 10, 7, 4},
                                           ShortRead{"huge", 10, 2, static_cast<size_t>(-1)}));

TEST(MemoryStreamTest, SeekPastTheEndThrows) {
    MemoryStream stream("abc");
    stream.seek(3);
    // Seeking to the size itself is allowed; one past it throws and keeps the position at 3.
    EXPECT_THROW(stream.seek(4), StreamError);
    EXPECT_EQ(stream.position(), 3u);
}

TEST(MemoryStreamTest, TakeAndAssignHandOverTheBuffer) {
    MemoryStream stream("abc");
    stream.seek(2);
    // take hands over the whole buffer whatever the position, and leaves an empty stream at 0.
    // assign then loads new bytes with the position back at 0.
    EXPECT_EQ(stream.take(), "abc");
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.position(), 0u);
    stream.assign("xyz");
    EXPECT_EQ(stream.position(), 0u);
    EXPECT_EQ(stream.read(3), "xyz");
    stream.clear();
    EXPECT_TRUE(stream.atEnd());
    EXPECT_EQ(stream.size(), 0u);
}

}  // namespace
}  // namespace hirelark::util
