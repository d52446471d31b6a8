// Typed-field records from arbitrary bytes: the input gives the field definitions and one record
// value, written as a container and read through TQDBItem. Field errors, conversion errors and
// stream read errors are the only acceptable failures.
//
// Input: byte 0 = number of fields (mod 8); then that many definition texts, each ended by a NUL;
// the rest is the record value.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "storage/QDBView.h"
#include "util/Coding.h"

using namespace hirelark::storage;
using hirelark::util::PutFixed32;
using hirelark::util::PutInt32;

namespace {

struct Value {
    std::string key, bytes;
    uint32_t flags;
};

// A plain container holding the values (attributes first in the index), keys in descending order
// within each kind as the writer produces them.
std::string Container(const std::vector<Value>& attributes, const Value& record) {
    std::string data, index;
    std::vector<std::string> entries;
    auto add = [&](const Value& v) {
        std::string e = v.key;
        e.push_back('\0');
        PutInt32(&e, static_cast<int32_t>(data.size()));
        PutInt32(&e, static_cast<int32_t>(v.bytes.size()));
        PutFixed32(&e, v.flags);
        data += v.bytes;
        entries.push_back(e);
    };
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
        add(*it);
    add(record);
    PutInt32(&index, static_cast<int32_t>(entries.size()));
    for (const auto& e : entries)
        index += e;
    std::string file("QDB\0", 4);
    PutInt32(&file, static_cast<int32_t>(data.size()));
    file += data;
    file += std::string("QIX\0", 4);
    PutInt32(&file, static_cast<int32_t>(index.size()));
    return file + index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char* p = reinterpret_cast<const char*>(data);
    size_t at = 1;
    const int fields = data[0] % 8;
    std::vector<Value> attributes;
    for (int i = 0; i < fields && at < size; ++i) {
        const void* nul = std::memchr(p + at, 0, size - at);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : size;
        std::string definition(p + at, end - at);
        definition.push_back('\0');
        attributes.push_back({"QF." + std::to_string(i), definition, 1});
        at = end + 1;
    }
    const Value record{"row", at < size ? std::string(p + at, size - at) : std::string(), 0};
    const std::string bytes = Container(attributes, record);
    const std::string path =
        WriteFuzzFile("fields.qdb", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    TQDBItem q;
    q.SetReadOnly(true);
    q.SetFileName(path);
    try {
        q.LoadFieldDefinitions();
        q.RealFormatStr = (data[0] & 0x80) ? "#,##0.00" : "";
        q.First();
        for (int i = 0; i < q.FieldCount(); ++i) {
            try {
                q.AsText(i);
            } catch (const EQDBConvertError&) {
            }
            q.FieldType(i);
        }
    } catch (const EQDBItemError&) {
    } catch (const hirelark::util::StreamError&) {
    }
    return 0;
}
