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
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
  compress [--threads N]
      Reads a record value on standard input and writes its compressed block sequence.
  expand [--threads N]
      Reads a compressed block sequence on standard input and writes the value. A damaged
      block stops it with the offset of that block's length field; everything before the
      block has been written, nothing after it.
      Both work on standard input as it arrives, with a few MB in memory whatever its size.
      Their 32 KB blocks are independent and go to N threads at once (default: the processors
      the tool may use, at most 4); the output is the same whatever N. --threads 1 works
      through the blocks one after another on the main thread.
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
    unsigned threads = 0;  // 0: the default for the machine
};

// The options a subcommand understands beyond the password ones.
struct Accepts {
    bool stored = false;
    bool threads = false;
};

constexpr unsigned kMaxThreads = 64;
constexpr unsigned kDefaultThreadCap = 4;

// --threads: a whole number from 1 to kMaxThreads.
unsigned ParseThreads(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 2 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const unsigned n = digits ? static_cast<unsigned>(std::stoul(text)) : 0;
    if (n < 1 || n > kMaxThreads)
        throw UsageError("--threads needs a whole number from 1 to " + std::to_string(kMaxThreads) + ", not " + text);
    return n;
}

// The processors this process may run on (its affinity mask, which taskset and container limits
// narrow), at most kDefaultThreadCap: every thread adds its batches' memory, and past a few the
// one thread that reads and writes is the limit.
unsigned DefaultThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int available = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    if (available < 1)
        available = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(static_cast<unsigned>(available), kDefaultThreadCap);
}

// --max-input-size: a byte count of at least 1 ("2G").
int64_t ParseSize(const std::string& text) {
    const int64_t size = hirelark::tools::ParseByteSize(text);
    if (size == 0)
        throw UsageError("--max-input-size needs a size such as 2G, not " + text);
    return size;
}

Options ParseOptions(int argc, char** argv, int first, Accepts accepts = {}) {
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
        } else if (arg == "--stored" && accepts.stored) {
            o.stored = true;
        } else if (arg == "--threads" && accepts.threads) {
            o.threads = ParseThreads(value(i, arg));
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

// Memory for the large buffers of compress and expand, asked for in 2 MB pages. Every buffer is
// touched once per run, and the first touch of each 4 KB page is a page fault: 512 of them per
// 2 MB, which on a virtual machine cost as much time as expanding several MB. Where the system
// does not give large pages on request the arena is ordinary memory. Slices are handed out in
// order and live as long as the arena.
class BufferArena {
public:
    explicit BufferArena(size_t size) : size_((size + kLargePage - 1) / kLargePage * kLargePage) {
        // Mapped one large page longer, so that a large-page-aligned stretch can be kept.
        const size_t mapped = size_ + kLargePage;
        void* const p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(p);
        const uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
        if (aligned > start)
            ::munmap(p, aligned - start);
        if (const uintptr_t tail = start + mapped - (aligned + size_); tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + size_), tail);
        base_ = reinterpret_cast<char*>(aligned);
        ::madvise(base_, size_, MADV_HUGEPAGE);  // a hint: without it the pages are 4 KB
    }
    ~BufferArena() { ::munmap(base_, size_); }
    BufferArena(const BufferArena&) = delete;
    BufferArena& operator=(const BufferArena&) = delete;

    // n bytes at a cache-line boundary.
    char* take(size_t n) {
        const size_t at = used_;
        used_ += (n + kLine - 1) / kLine * kLine;
        if (used_ > size_)
            throw std::logic_error("buffer arena too small");
        return base_ + at;
    }
    // The size to ask for to take slices of these sizes.
    static constexpr size_t SizeFor(std::initializer_list<size_t> slices) {
        size_t total = 0;
        for (const size_t n : slices)
            total += (n + kLine - 1) / kLine * kLine;
        return total;
    }

private:
    static constexpr size_t kLargePage = size_t{2} << 20;
    static constexpr size_t kLine = 64;
    const size_t size_;
    char* base_ = nullptr;
    size_t used_ = 0;
};

// Writes n bytes at `data` to standard output, retrying short writes.
void WriteOut(const char* data, size_t n) {
    size_t at = 0;
    while (at < n) {
        const ssize_t put = ::write(STDOUT_FILENO, data + at, n - at);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw ToolError(std::string("standard output: cannot be written: ") + std::strerror(errno));
        }
        at += static_cast<size_t>(put);
    }
}

// Output gathered in a buffer of its own and handed to standard output in large writes. Callers
// write straight into it: reserve() gives room for a block, commit() keeps what was written.
class OutputBuffer {
public:
    static constexpr size_t kSize = size_t{1} << 20;
    explicit OutputBuffer(BufferArena& arena) : buffer_(arena.take(kSize)) {}
    char* reserve(size_t n) {
        if (kSize - used_ < n)
            flush();
        return buffer_ + used_;
    }
    void commit(size_t n) { used_ += n; }
    void flush() {
        WriteOut(buffer_, used_);
        used_ = 0;
    }

private:
    char* const buffer_;
    size_t used_ = 0;
};

// Standard input read in large chunks and handed out in pieces of the size asked for.
class InputBuffer {
public:
    static constexpr size_t kSize = size_t{1} << 20;
    explicit InputBuffer(BufferArena& arena) : buffer_(arena.take(kSize)) {}
    // Up to n bytes (n <= 64 KB) at the returned pointer; fewer only at the end of input.
    std::string_view take(size_t n) {
        if (end_ - at_ < n && !ended_) {
            std::memmove(buffer_, buffer_ + at_, end_ - at_);
            end_ -= at_;
            at_ = 0;
            const size_t want = kSize - end_;
            const size_t got = ReadUpTo(STDIN_FILENO, buffer_ + end_, want, "standard input");
            end_ += got;
            ended_ = got < want;
        }
        const size_t k = std::min(n, end_ - at_);
        const std::string_view piece(buffer_ + at_, k);
        at_ += k;
        return piece;
    }

private:
    char* const buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
};

// Compresses standard input piece by piece as it arrives, on this thread: the output is byte for
// byte that of the whole value compressed at once, and memory stays at two 1 MB buffers whatever
// the input's size.
void CompressOnOneThread() {
    using hirelark::storage::kPieceSize;
    BufferArena arena(BufferArena::SizeFor({InputBuffer::kSize, OutputBuffer::kSize}));
    InputBuffer in(arena);
    OutputBuffer out(arena);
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
}

// The error of a damaged block whose length field is at `offset`.
ToolError Damaged(const std::string& what, uint64_t offset) {
    return ToolError("The compressed value is damaged: " + what + " at offset " + std::to_string(offset));
}

// Expands standard input block by block, on this thread. A damaged or cut block stops with the
// offset of its length field; what was expanded before it has been written.
void ExpandOnOneThread() {
    BufferArena arena(BufferArena::SizeFor({InputBuffer::kSize, OutputBuffer::kSize}));
    InputBuffer in(arena);
    OutputBuffer out(arena);
    uint64_t offset = 0;
    auto damaged = [&](const std::string& what) {
        out.flush();
        return Damaged(what, offset);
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
}

// Batches of blocks worked on by a few threads while the calling thread reads the input into them
// and writes their results out in the order it read them. At most threads + 2 batches exist, so
// memory stays bounded however far the input runs ahead of the output.
template <class Batch>
class OrderedWorkers {
public:
    static constexpr size_t BatchesFor(unsigned threads) { return threads + 2; }

    template <class Work>
    OrderedWorkers(unsigned threads, Work work) : batches_(BatchesFor(threads)), finished_(BatchesFor(threads)) {
        threads_.reserve(threads);
        try {
            for (unsigned t = 0; t < threads; ++t)
                threads_.emplace_back([this, work] { Serve(work); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~OrderedWorkers() { Stop(); }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // fill(batch) reads the next batch and says whether more input may follow it; drain(batch)
    // writes a worked batch out. Either may throw, which ends the run: the workers stop after
    // their current batch, and nothing after the batch that threw is written.
    template <class Fill, class Drain>
    void Run(Fill fill, Drain drain) {
        const size_t n = batches_.size();
        size_t head = 0;   // the oldest batch handed out
        size_t count = 0;  // batches handed out and not yet drained
        bool more = true;
        while (more || count > 0) {
            // Finished batches go out as soon as they are at the head, so that a reader behind
            // a pipe gets them while this thread waits for more input.
            while (count > 0 && IsFinished(head, more && count < n)) {
                drain(batches_[head]);
                head = (head + 1) % n;
                --count;
            }
            if (more && count < n) {
                const size_t i = (head + count) % n;
                more = fill(batches_[i]);
                {
                    const std::lock_guard lock(mutex_);
                    finished_[i] = 0;
                    queue_.push_back(i);
                }
                workCv_.notify_one();
                ++count;
            }
        }
    }

private:
    // Whether batch i is worked; waits for it unless `poll`.
    bool IsFinished(size_t i, bool poll) {
        std::unique_lock lock(mutex_);
        if (!poll)
            doneCv_.wait(lock, [&] { return finished_[i] != 0; });
        return finished_[i] != 0;
    }

    template <class Work>
    void Serve(const Work& work) {
        for (;;) {
            size_t i;
            {
                std::unique_lock lock(mutex_);
                workCv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                i = queue_.front();
                queue_.pop_front();
            }
            work(batches_[i]);
            {
                const std::lock_guard lock(mutex_);
                finished_[i] = 1;
            }
            doneCv_.notify_one();
        }
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        workCv_.notify_all();
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    std::vector<Batch> batches_;
    std::vector<char> finished_;  // per batch, guarded by mutex_
    std::deque<size_t> queue_;    // batches waiting for a worker, guarded by mutex_
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable doneCv_;
    std::vector<std::thread> threads_;
};

// Blocks per batch: 512 KB of value, under a millisecond (expanding) to two (compressing) of work,
// so that the hand-overs between threads cost little beside it.
constexpr size_t kBatchPieces = 16;

// Pieces of the value read straight into the batch, and their blocks (with length fields) back to
// back as the worker writes them.
struct CompressBatch {
    char* input = nullptr;
    size_t size = 0;
    char* output = nullptr;
    size_t produced = 0;
    std::exception_ptr error;
};

void CompressOnThreads(unsigned threads) {
    using hirelark::storage::kCompressRoom;
    using hirelark::storage::kMaxBlockSize;
    using hirelark::storage::kPieceSize;
    constexpr size_t kInput = kBatchPieces * kPieceSize;
    // Every block but the last takes at most 2 + kMaxBlockSize; the last needs its full room.
    constexpr size_t kOutput = (kBatchPieces - 1) * (2 + kMaxBlockSize) + 2 + kCompressRoom;
    auto work = [](CompressBatch& b) {
        b.produced = 0;
        b.error = nullptr;
        try {
            for (size_t at = 0; at < b.size; at += kPieceSize) {
                const std::string_view piece(b.input + at, std::min(kPieceSize, b.size - at));
                char* const out = b.output + b.produced;
                const size_t length = hirelark::storage::CompressBlockInto(piece, out + 2);
                hirelark::util::EncodeFixed16(out, static_cast<uint16_t>(length));
                b.produced += 2 + length;
            }
        } catch (...) {
            b.error = std::current_exception();
        }
    };
    using Workers = OrderedWorkers<CompressBatch>;
    BufferArena arena(Workers::BatchesFor(threads) * BufferArena::SizeFor({kInput, kOutput}));
    Workers workers(threads, work);
    workers.Run(
        [&](CompressBatch& b) {
            if (!b.input) {
                b.input = arena.take(kInput);
                b.output = arena.take(kOutput);
            }
            b.size = ReadUpTo(STDIN_FILENO, b.input, kInput, "standard input");
            return b.size == kInput;
        },
        [](CompressBatch& b) {
            if (b.error)
                std::rethrow_exception(b.error);
            WriteOut(b.output, b.produced);
        });
}

// Whole blocks (their data back to back, without length fields) as the reading thread framed them,
// and what the worker expanded from them.
struct ExpandBatch {
    char* input = nullptr;
    size_t size = 0;
    std::vector<uint16_t> sizes;
    uint64_t offset = 0;         // of the first block's length field in the input
    const char* cut = nullptr;   // the input ended inside the block after these: how
    char* output = nullptr;
    size_t produced = 0;         // bytes of the blocks before `failed`
    size_t failed = 0;           // the first damaged block (== sizes.size(): none)
    std::string failure;         // what is wrong with it
    std::exception_ptr error;    // anything else that went wrong
};

void ExpandOnThreads(unsigned threads) {
    using hirelark::storage::kExpandRoom;
    using hirelark::storage::kPieceSize;
    constexpr size_t kOutput = (kBatchPieces - 1) * kPieceSize + kExpandRoom;
    // Input for a batch's blocks: about kBatchPieces stored blocks. A batch ends early when the
    // next block might not fit.
    constexpr size_t kInput = kBatchPieces * kPieceSize;
    constexpr size_t kLargestBlock = std::numeric_limits<uint16_t>::max();
    auto work = [](ExpandBatch& b) {
        b.produced = 0;
        b.failed = b.sizes.size();
        b.error = nullptr;
        size_t at = 0;
        for (size_t i = 0; i < b.sizes.size(); ++i) {
            try {
                b.produced += hirelark::storage::ExpandBlockInto(std::string_view(b.input + at, b.sizes[i]),
                                                                 b.output + b.produced);
            } catch (const hirelark::storage::CompressionError& e) {
                b.failed = i;
                b.failure = e.what();
                return;
            } catch (...) {
                b.failed = i;
                b.error = std::current_exception();
                return;
            }
            at += b.sizes[i];
        }
    };
    using Workers = OrderedWorkers<ExpandBatch>;
    BufferArena arena(BufferArena::SizeFor({InputBuffer::kSize}) +
                      Workers::BatchesFor(threads) * BufferArena::SizeFor({kInput, kOutput}));
    InputBuffer in(arena);
    uint64_t offset = 0;
    Workers workers(threads, work);
    workers.Run(
        [&](ExpandBatch& b) {
            if (!b.input) {
                b.input = arena.take(kInput);
                b.output = arena.take(kOutput);
                b.sizes.reserve(kBatchPieces);
            }
            b.size = 0;
            b.sizes.clear();
            b.offset = offset;
            b.cut = nullptr;
            while (b.sizes.size() < kBatchPieces && kInput - b.size >= kLargestBlock) {
                const std::string_view length = in.take(2);
                if (length.empty())
                    return false;
                if (length.size() < 2) {
                    b.cut = "block length cut short";
                    return false;
                }
                const uint16_t size = hirelark::util::DecodeFixed16(length.data());
                const std::string_view block = in.take(size);
                if (block.size() < size) {
                    b.cut = "block cut short";
                    return false;
                }
                std::memcpy(b.input + b.size, block.data(), size);
                b.size += size;
                b.sizes.push_back(size);
                offset += 2 + size;
            }
            return true;
        },
        [](ExpandBatch& b) {
            WriteOut(b.output, b.produced);
            if (b.error)
                std::rethrow_exception(b.error);
            uint64_t offset = b.offset;
            for (size_t i = 0; i < b.failed; ++i)
                offset += 2 + b.sizes[i];
            if (b.failed < b.sizes.size())
                throw Damaged(b.failure, offset);
            if (b.cut)
                throw Damaged(b.cut, offset);
        });
}

unsigned ThreadsFor(const Options& o) {
    return o.threads != 0 ? o.threads : DefaultThreads();
}

int Compress(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("compress reads standard input and takes no arguments");
    const unsigned threads = ThreadsFor(o);
    if (threads == 1)
        CompressOnOneThread();
    else
        CompressOnThreads(threads);
    return 0;
}

int Expand(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("expand reads standard input and takes no arguments");
    const unsigned threads = ThreadsFor(o);
    if (threads == 1)
        ExpandOnOneThread();
    else
        ExpandOnThreads(threads);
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
            return Dump(ParseOptions(argc, argv, 2, {.stored = true}));
        if (command == "load")
            return Load(ParseOptions(argc, argv, 2));
        if (command == "pack")
            return Pack(ParseOptions(argc, argv, 2));
        if (command == "compress")
            return Compress(ParseOptions(argc, argv, 2, {.threads = true}));
        if (command == "expand")
            return Expand(ParseOptions(argc, argv, 2, {.threads = true}));
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::cerr << "qdbtool: " << e.what() << " (see qdbtool --help)\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
