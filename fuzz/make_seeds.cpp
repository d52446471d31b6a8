// Writes a handful of valid containers as seed corpora for the storage fuzzers:
//   make_seeds FOLDER   creates FOLDER/fuzz_container_open/ and FOLDER/fuzz_typed_fields/.
// The protected seeds use the fuzzers' fixed password "fuzz".
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "storage/ContainerFormat.h"
#include "storage/QDB.h"

using namespace hirelark::storage;

namespace {

// Builds a seed container at path, deleting any file there first: a title and a one-byte flag
// attribute, then five records, or six when caseSensitive is set.
void MakeContainer(const std::string& path, bool compression, const char* password, bool caseSensitive) {
    std::filesystem::remove(path);
    TQDB q;
    q.Password = password;
    q.SetFileName(path);
    q.WriteAttributeString("title", "Seed container");
    q.AddAttribute("flag", "\x01", 1);
    // With the case-sensitivity attribute added, the file name is cleared and assigned again, with
    // the password set once more before the new assignment, so the records below are added after
    // that reassignment.
    if (caseSensitive) {
        q.AddAttribute(std::string(format::kCaseSensitiveAttribute), "\x01", 1);
        q.SetFileName("");
        q.Password = password;
        q.SetFileName(path);
    }
    q.Compression = compression;
    // The literal is split after "\xE8" because a hex escape would otherwise take the following
    // 'e' as one more hex digit.
    const char* keys[] = {"alpha",
                          "Beta",
                          "gamma",
                          "\xE8"
                          "esky",
                          "empty",
                          "beta"};
    for (int i = 0; i < 6; ++i) {
        // "beta" differs from "Beta" only in case, so it is added only to the case-sensitive seed.
        if (!caseSensitive && i == 5)
            break;
        // Each value is a run of 10 + 37 * i copies of 'a' + i, e.g. 47 'b' for "Beta" and 121 'd'
        // for the fourth key; "empty" (i = 4) gets no bytes.
        std::string value = i == 4
                                ? std::string()
                                : std::string(static_cast<size_t>(10 + 37 * i), static_cast<char>('a' + i));
        if (i == 2)
            value += "some text that repeats, some text that repeats, some text that repeats";
        hirelark::util::MemoryStream s(value);
        q.AddRecord(keys[i], s);
    }
    q.Pack();
    q.SetFileName("");
}

void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 when any std::exception escapes, else 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_seeds FOLDER\n";
        return 2;
    }
    try {
        const std::string root = argv[1];
        const std::string open = root + "/fuzz_container_open";
        const std::string fields = root + "/fuzz_typed_fields";
        std::filesystem::create_directories(open);
        std::filesystem::create_directories(fields);
        WriteRaw(open + "/empty.qdb", std::string(format::kEmptyContainer));
        MakeContainer(open + "/plain.qdb", false, "", false);
        MakeContainer(open + "/compressed.qdb", true, "", false);
        MakeContainer(open + "/protected.qdb", true, "fuzz", false);
        MakeContainer(open + "/case_sensitive.qdb", false, "", true);
        // Typed fields: count byte, NUL-ended definitions, record value.
        auto field = [](int32_t n, const std::string& bytes) {
            std::string out(4, '\0');
            for (int i = 0; i < 4; ++i)
                out[static_cast<size_t>(i)] = static_cast<char>(n >> (8 * i));
            return out + bytes;
        };
        // One count byte, then each definition text ended by a NUL, the layout the typed-field
        // fuzzer splits its input by.
        auto definitions = [](char count, std::initializer_list<std::string> texts) {
            std::string out(1, count);
            for (const auto& t : texts)
                out += t + std::string(1, '\0');
            return out;
        };
        WriteRaw(fields + "/text.bin",
                 definitions('\x02', {"\x06.Code", "\x07.Name.x"}) + field(2, "cs") + field(5, "Czech"));
        // The count byte 0x84 gives 4 definitions (0x84 % 8) and, through its top bit, makes the
        // fuzzer set the real-number format string; the four field lengths 4, 1, 8 and 10 match
        // their byte strings.
        WriteRaw(fields + "/numbers.bin", definitions('\x84', {"\x01.I", "\x04.B", "\x05.D", "\x03.R"}) +
                                              field(4, std::string("\x2A\0\0\0", 4)) + field(1, "\x01") +
                                              field(8, std::string("\0\0\0\0\0\xF8\xE5\x40", 8)) +
                                              field(10, std::string("\0\0\0\0\0\0\0\x80\xFF\x3F", 10)));
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
