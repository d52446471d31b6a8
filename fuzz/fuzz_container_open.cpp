// Opening containers from arbitrary bytes, plain and protected (with the fixed password "fuzz"),
// then reading every record and attribute. Any outcome but a value or an EQDBError is a fault; so is
// a working copy left behind after a failure. Inputs whose length is a multiple of 8 are also
// packed and written back, and the result must open again with the same records.
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "storage/QDB.h"

using namespace hirelark::storage;

namespace {

constexpr const char* kPassword = "fuzz";

int CountWorkingCopies() {
    int n = 0;
    DIR* dir = ::opendir(FuzzScratchFolder().c_str());
    if (dir == nullptr)
        std::abort();
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind("QDB", 0) == 0 || name.rfind("QIX", 0) == 0 || name.rfind("QDT", 0) == 0 ||
            name.rfind("QDD", 0) == 0) {
            ++n;
        }
    }
    ::closedir(dir);
    return n;
}

std::vector<std::string> ReadAll(TQDB& q) {
    std::vector<std::string> keys;
    for (int i = 0; i < q.RecordCount(); ++i) {
        q.GoToIndex(i);
        hirelark::util::MemoryStream out;
        try {
            q.ReadRecord(out);
        } catch (const EQDBError&) {
            // A damaged value is reported per record; the others must still read.
        }
        keys.push_back(q.KeyAt(i));
    }
    std::vector<std::string> attributes;
    q.ListAttributeKeys(attributes, "");
    for (const auto& k : attributes)
        q.ReadAttributeString(k);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteFuzzFile("input.qdb", data, size);
    std::vector<std::string> keys;
    bool opened = false;
    try {
        TQDB q;
        q.SetCacheSize(1 << 16);
        q.SetReadOnly(true);
        q.Password = kPassword;
        q.SetFileName(path);
        opened = true;
        keys = ReadAll(q);
        q.First();
        while (!q.Eof())
            q.Next();
    } catch (const EQDBError&) {
    }
    if (CountWorkingCopies() != 0)
        std::abort();

    if (opened && size % 8 == 0) {
        bool packed = false;
        try {
            TQDB q;
            q.Password = kPassword;
            q.SetFileName(path);
            q.Pack();
            q.SetFileName("");
            packed = true;
        } catch (const EQDBError&) {
        }
        if (packed) {
            TQDB q;
            q.SetReadOnly(true);
            q.Password = kPassword;
            q.SetFileName(path);  // a container the engine wrote must open
            std::vector<std::string> again;
            for (int i = 0; i < q.RecordCount(); ++i)
                again.push_back(q.KeyAt(i));
            if (again != keys)
                std::abort();
        }
        if (CountWorkingCopies() != 0)
            std::abort();
    }
    return 0;
}
