// qdbtool: inspects, dumps, loads and packs storage containers, and compresses or expands one record
// value. A thin main over the storage library; each subcommand is one function.
//
// Exit status: 0 on success, 1 with the engine's one-line message on stderr on failure, 2 for a
// command line that cannot be understood.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ByteSize.h"
#include "HirelarkVersion.h"
#include "PasswordInput.h"
#include "storage/Compression.h"
#include "storage/ContainerFormat.h"
#include "storage/QDB.h"
#include "util/CodePage.h"
#include "util/Coding.h"

namespace {

using hirelark::storage::TQDB;

constexpr const char* kUsage = R"(Usage: qdbtool COMMAND [ARGUMENTS]

Commands:
  dump FILE [PASSWORD] [--stored]
      Prints the container as one JSON object without changing it:
      {"protected", "case_sensitive", "attributes": [{"key", "value"}],
       "records": [{"key", "value", "compressed"}]}, both lists in ascending key order.
      Keys are the Windows-1250 key bytes as text; values are Base64 (records expanded, or as
      stored with --stored).
  load JSON FILE [PASSWORD] [--max-input-size SIZE]
      Creates FILE (which must not exist) from a JSON object of the shape dump prints: every
      attribute, then every record in the given order ("compressed": true stores it compressed),
      then packs it. JSON "-" reads standard input. JSON larger than SIZE bytes (default 1G;
      suffixes K, M, G) is refused before it is read in full.
  pack FILE [PASSWORD]
      Compacts the container, dropping bytes no value uses.
  compress
      Reads a record value on standard input and writes its compressed block sequence.
  expand
      Reads a compressed block sequence on standard input and writes the value.
  --help
      Shows this text.
  --version
      Shows the version.

PASSWORD (for a protected container; none means an unprotected one):
  --password-file FILE   the first line of FILE ("-" for standard input)
  --ask-password         asked on the terminal, not echoed
  QDBTOOL_PASSWORD       taken from this environment variable when no option gives one
  --password PW          still understood, with a warning: every user can see it in the
                         process list
  Without any of them, opening a protected container asks on the terminal when there is one.

Exit status: 0 success, 1 failure (message on standard error), 2 bad command line.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kPasswordVariable = "QDBTOOL_PASSWORD";
constexpr int64_t kDefaultMaxInput = int64_t{1} << 30;

struct Options {
    std::vector<std::string> positional;
    hirelark::tools::PasswordChoice passwordChoice;
    std::optional<std::string> password;  // resolved from passwordChoice by the subcommand
    bool stored = false;
    int64_t maxInput = kDefaultMaxInput;
};

// --max-input-size: a byte count of at least 1 ("2G").
int64_t ParseSize(const std::string& text) {
    const int64_t size = hirelark::tools::ParseByteSize(text);
    if (size == 0)
        throw UsageError("--max-input-size needs a size such as 2G, not " + text);
    return size;
}

Options ParseOptions(int argc, char** argv, int first, bool allowStored) {
    Options o;
    auto value = [&](int& i, const std::string& arg) {
        if (i + 1 >= argc)
            throw UsageError(arg + " needs a value");
        return std::string(argv[++i]);
    };
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password") {
            o.passwordChoice.commandLine = value(i, arg);
        } else if (arg == "--password-file") {
            o.passwordChoice.file = value(i, arg);
        } else if (arg == "--ask-password") {
            o.passwordChoice.ask = true;
        } else if (arg == "--max-input-size") {
            o.maxInput = ParseSize(value(i, arg));
        } else if (arg == "--stored" && allowStored) {
            o.stored = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw UsageError("unknown option " + arg);
        } else {
            o.positional.push_back(arg);
        }
    }
    return o;
}

// The name the engine will use: ".QDB" added when the name has no extension.
std::string ContainerName(const std::string& name) {
    if (std::filesystem::path(name).has_extension())
        return name;
    return name + std::string(hirelark::storage::format::kDefaultExtension);
}

// Fills o.password from the options, the environment or a prompt naming `file`.
void ResolvePassword(Options& o, const std::string& file) {
    try {
        o.password = hirelark::tools::ResolvePassword(o.passwordChoice, kPasswordVariable,
                                                      "Password for " + file + ": ");
    } catch (const hirelark::tools::PasswordError& e) {
        throw ToolError(e.what());
    }
}

std::string PasswordBytes(const Options& o) {
    return o.password ? hirelark::util::Utf8ToAnsi(*o.password) : std::string();
}

// Reads all of `fd` (named `name` in messages), refusing more than `limit` bytes as soon as it sees
// them, so that an endless source (/dev/zero, a pipe that never ends) cannot exhaust memory.
std::string ReadAllLimited(int fd, const std::string& name, int64_t limit) {
    std::string out;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(name + ": cannot be read: " + std::strerror(errno));
        }
        if (got == 0)
            return out;
        if (static_cast<int64_t>(out.size()) + got > limit) {
            throw ToolError(name + ": larger than the limit of " + std::to_string(limit) +
                            " bytes (raise it with --max-input-size)");
        }
        out.append(buffer.data(), static_cast<size_t>(got));
    }
}

QString KeyText(const std::string& key) {
    return QString::fromStdString(hirelark::util::AnsiToUtf8(key));
}

QString Base64(const std::string& bytes) {
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64());
}

// Opens an existing container (never creating one).
void OpenExisting(TQDB& q, const std::string& name, const Options& o, bool readOnly) {
    const std::string file = ContainerName(name);
    if (!std::filesystem::exists(file))
        throw ToolError("Could not find the file " + file);
    q.SetReadOnly(readOnly);
    q.Password = PasswordBytes(o);
    if (!o.password) {
        // A protected container met without a password given: ask on the terminal when the tool
        // runs in one (standard input a terminal), never in a script or a pipe.
        q.OnDemandPassword = [file](TQDB&, hirelark::storage::TPassword& pw) {
            if (::isatty(STDIN_FILENO) == 0)
                return;
            try {
                if (auto typed = hirelark::tools::AskPassword("Password for " + file + ": "))
                    pw = hirelark::util::Utf8ToAnsi(*typed);
            } catch (const hirelark::tools::PasswordError& e) {
                throw ToolError(e.what());
            }
        };
    }
    q.SetFileName(file);
}

int Dump(Options o) {
    if (o.positional.size() != 1)
        throw UsageError("dump needs exactly one FILE");
    ResolvePassword(o, o.positional[0]);
    TQDB q;
    q.SetCacheSize(0);
    OpenExisting(q, o.positional[0], o, true);
    const bool isProtected = !q.Password.empty();
    const std::string flagKey(hirelark::storage::format::kCaseSensitiveAttribute);

    QJsonObject root;
    root["protected"] = isProtected;
    root["case_sensitive"] = q.AttributeExists(flagKey) && q.ReadAttributeFlag(flagKey);

    QJsonArray attributes;
    std::vector<std::string> keys;
    q.ListAttributeKeys(keys, "");
    for (const auto& key : keys) {
        q.FindAttribute(key);
        attributes.append(QJsonObject{{"key", KeyText(key)}, {"value", Base64(q.ReadAttributeBytes())}});
    }
    root["attributes"] = attributes;

    QJsonArray records;
    for (int i = 0; i < q.RecordCount(); ++i) {
        q.GoToIndex(i);
        std::string value;
        if (o.stored) {
            value = q.ReadStoredRecord();
        } else {
            hirelark::util::MemoryStream out;
            q.ReadRecord(out);
            value = out.take();
        }
        records.append(QJsonObject{
            {"key", KeyText(q.KeyAt(i))}, {"value", Base64(value)}, {"compressed", q.IsCompressedAt(i)}});
    }
    root["records"] = records;
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}

std::string DecodeBase64(const QJsonValue& v, const QString& where) {
    if (!v.isString())
        throw ToolError(where.toStdString() + ": \"value\" must be a Base64 string");
    auto result =
        QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw ToolError(where.toStdString() + ": \"value\" is not valid Base64");
    return result.decoded.toStdString();
}

std::string DecodeKey(const QJsonValue& v, const QString& where) {
    if (!v.isString())
        throw ToolError(where.toStdString() + ": \"key\" must be a string");
    return hirelark::util::Utf8ToAnsi(v.toString().toStdString());
}

struct Loaded {
    std::vector<std::pair<std::string, std::string>> attributes;
    struct Record {
        std::string key, value;
        bool compressed;
    };
    std::vector<Record> records;
    bool caseSensitive = false;
};

Loaded ParseDump(const std::string& jsonPath, int64_t maxInput) {
    std::string text;
    if (jsonPath == "-") {
        text = ReadAllLimited(STDIN_FILENO, "standard input", maxInput);
    } else {
        const int fd = ::open(jsonPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw ToolError("Could not find the file " + jsonPath);
        try {
            text = ReadAllLimited(fd, jsonPath, maxInput);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (doc.isNull()) {
        throw ToolError(jsonPath + ": " + error.errorString().toStdString() + " at offset " +
                        std::to_string(error.offset));
    }
    if (!doc.isObject())
        throw ToolError(jsonPath + ": the document must be a JSON object");
    const QJsonObject root = doc.object();
    Loaded loaded;
    loaded.caseSensitive = root.value("case_sensitive").toBool(false);
    const QJsonArray attributes = root.value("attributes").toArray();
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        const QString where = QString("attributes[%1]").arg(i);
        const QJsonObject a = attributes[i].toObject();
        loaded.attributes.emplace_back(DecodeKey(a.value("key"), where),
                                       DecodeBase64(a.value("value"), where));
    }
    const QJsonArray records = root.value("records").toArray();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString where = QString("records[%1]").arg(i);
        const QJsonObject r = records[i].toObject();
        loaded.records.push_back({DecodeKey(r.value("key"), where), DecodeBase64(r.value("value"), where),
                                  r.value("compressed").toBool()});
    }
    return loaded;
}

void Fill(TQDB& q, const std::string& file, const std::string& password, const Loaded& loaded) {
    q.Password = password;
    q.SetFileName(file);
    const std::string flagKey(hirelark::storage::format::kCaseSensitiveAttribute);
    for (const auto& [key, value] : loaded.attributes)
        q.AddAttribute(key, value.data(), value.size());
    if (loaded.caseSensitive && !q.AttributeExists(flagKey))
        q.AddAttribute(flagKey, "\x01", 1);
    if (q.AttributeExists(flagKey) && q.ReadAttributeFlag(flagKey)) {
        // The records' case mode is read when a file opens: reopen before adding them.
        q.SetFileName("");
        q.Password = password;
        q.SetFileName(file);
    }
    for (const auto& r : loaded.records) {
        q.Compression = r.compressed;
        hirelark::util::MemoryStream value(r.value);
        q.AddRecord(r.key, value);
    }
    q.Pack();
    q.SetFileName("");
}

int Load(Options o) {
    if (o.positional.size() != 2)
        throw UsageError("load needs JSON and FILE");
    const std::string file = ContainerName(o.positional[1]);
    if (std::filesystem::exists(file))
        throw ToolError(file + " already exists");
    ResolvePassword(o, file);
    const Loaded loaded = ParseDump(o.positional[0], o.maxInput);
    try {
        TQDB q;
        Fill(q, file, PasswordBytes(o), loaded);
    } catch (...) {
        std::filesystem::remove(file);  // we made it; leave nothing half-loaded behind
        throw;
    }
    return 0;
}

int Pack(Options o) {
    if (o.positional.size() != 1)
        throw UsageError("pack needs exactly one FILE");
    ResolvePassword(o, o.positional[0]);
    TQDB q;
    OpenExisting(q, o.positional[0], o, false);
    q.Pack();
    q.SetFileName("");
    return 0;
}

// Reads up to n bytes of `fd` into `buffer`, retrying short reads; fewer only at the end of input.
size_t ReadUpTo(int fd, char* buffer, size_t n, const char* name) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, buffer + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(std::string(name) + ": cannot be read: " + std::strerror(errno));
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// Output gathered in a buffer of its own and handed to standard output in large writes. Callers
// write straight into it: reserve() gives room for a block, commit() keeps what was written.
class OutputBuffer {
public:
    OutputBuffer() : buffer_(std::make_unique_for_overwrite<char[]>(kSize)) {}
    char* reserve(size_t n) {
        if (kSize - used_ < n)
            flush();
        return buffer_.get() + used_;
    }
    void commit(size_t n) { used_ += n; }
    void flush() {
        size_t at = 0;
        while (at < used_) {
            const ssize_t put = ::write(STDOUT_FILENO, buffer_.get() + at, used_ - at);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                throw ToolError(std::string("standard output: cannot be written: ") + std::strerror(errno));
            }
            at += static_cast<size_t>(put);
        }
        used_ = 0;
    }

private:
    static constexpr size_t kSize = size_t{1} << 20;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
};

// Standard input read in large chunks and handed out in pieces of the size asked for.
class InputBuffer {
public:
    InputBuffer() : buffer_(std::make_unique_for_overwrite<char[]>(kSize)) {}
    // Up to n bytes (n <= 64 KB) at the returned pointer; fewer only at the end of input.
    std::string_view take(size_t n) {
        if (end_ - at_ < n && !ended_) {
            std::memmove(buffer_.get(), buffer_.get() + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
            const size_t want = kSize - end_;
            const size_t got = ReadUpTo(STDIN_FILENO, buffer_.get() + end_, want, "standard input");
            end_ += got;
            ended_ = got < want;
        }
        const size_t k = std::min(n, end_ - at_);
        const std::string_view piece(buffer_.get() + at_, k);
        at_ += k;
        return piece;
    }

private:
    static constexpr size_t kSize = size_t{1} << 20;
    std::unique_ptr<char[]> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};

// Compresses standard input piece by piece as it arrives: the output is byte for byte that of the
// whole value compressed at once, and memory stays at two 1 MB buffers whatever the input's size.
int Compress(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("compress reads standard input and takes no arguments");
    using hirelark::storage::kPieceSize;
    InputBuffer in;
    OutputBuffer out;
    for (;;) {
        const std::string_view piece = in.take(kPieceSize);
        if (piece.empty())
            break;
        char* const at = out.reserve(2 + hirelark::storage::kCompressRoom);
        const size_t length = hirelark::storage::CompressBlockInto(piece, at + 2);
        hirelark::util::EncodeFixed16(at, static_cast<uint16_t>(length));
        out.commit(2 + length);
        if (piece.size() < kPieceSize)
            break;
    }
    out.flush();
    return 0;
}

// Expands standard input block by block. A damaged or cut block stops with the offset of its length
// field; what was expanded before it has been written.
int Expand(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("expand reads standard input and takes no arguments");
    InputBuffer in;
    OutputBuffer out;
    uint64_t offset = 0;
    auto damaged = [&](const std::string& what) {
        out.flush();
        return ToolError("The compressed value is damaged: " + what + " at offset " + std::to_string(offset));
    };
    for (;;) {
        const std::string_view length = in.take(2);
        if (length.empty())
            break;
        if (length.size() < 2)
            throw damaged("block length cut short");
        const size_t size = hirelark::util::DecodeFixed16(length.data());
        const std::string_view block = in.take(size);
        if (block.size() < size)
            throw damaged("block cut short");
        char* const at = out.reserve(hirelark::storage::kExpandRoom);
        try {
            out.commit(hirelark::storage::ExpandBlockInto(block, at));
        } catch (const hirelark::storage::CompressionError& e) {
            throw damaged(e.what());
        }
        offset += 2 + size;
    }
    out.flush();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "qdbtool " HIRELARK_VERSION "\n";
        return 0;
    }
    try {
        if (command == "dump")
            return Dump(ParseOptions(argc, argv, 2, true));
        if (command == "load")
            return Load(ParseOptions(argc, argv, 2, false));
        if (command == "pack")
            return Pack(ParseOptions(argc, argv, 2, false));
        if (command == "compress")
            return Compress(ParseOptions(argc, argv, 2, false));
        if (command == "expand")
            return Expand(ParseOptions(argc, argv, 2, false));
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::cerr << "qdbtool: " << e.what() << " (see qdbtool --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
