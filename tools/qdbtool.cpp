// qdbtool: inspects, dumps, loads and packs storage containers, and compresses or expands one record
// value. A thin main over the storage library; each subcommand is one function.
//
// Exit status: 0 on success, 1 with the engine's one-line message on stderr on failure, 2 for a
// command line that cannot be understood.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HirelarkVersion.h"
#include "storage/Compression.h"
#include "storage/ContainerFormat.h"
#include "storage/QDB.h"
#include "util/CodePage.h"

namespace {

using hirelark::storage::TQDB;

constexpr const char* kUsage = R"(Usage: qdbtool COMMAND [ARGUMENTS]

Commands:
  dump FILE [--password PW] [--stored]
      Prints the container as one JSON object without changing it:
      {"protected", "case_sensitive", "attributes": [{"key", "value"}],
       "records": [{"key", "value", "compressed"}]}, both lists in ascending key order.
      Keys are the Windows-1250 key bytes as text; values are Base64 (records expanded, or as
      stored with --stored).
  load JSON FILE [--password PW]
      Creates FILE (which must not exist) from a JSON object of the shape dump prints: every
      attribute, then every record in the given order ("compressed": true stores it compressed),
      then packs it. JSON "-" reads standard input.
  pack FILE [--password PW]
      Compacts the container, dropping bytes no value uses.
  compress
      Reads a record value on standard input and writes its compressed block sequence.
  expand
      Reads a compressed block sequence on standard input and writes the value.
  --help
      Shows this text.
  --version
      Shows the version.

Exit status: 0 success, 1 failure (message on standard error), 2 bad command line.
)";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    std::vector<std::string> positional;
    std::optional<std::string> password;
    bool stored = false;
};

Options ParseOptions(int argc, char** argv, int first, bool allowStored) {
    Options o;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--password") {
            if (i + 1 >= argc)
                throw UsageError("--password needs a value");
            o.password = argv[++i];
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

std::string PasswordBytes(const Options& o) {
    return o.password ? hirelark::util::Utf8ToAnsi(*o.password) : std::string();
}

QString KeyText(const std::string& key) {
    return QString::fromStdString(hirelark::util::AnsiToUtf8(key));
}

QString Base64(const std::string& bytes) {
    return QString::fromLatin1(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64());
}

std::string ReadAll(std::istream& in) {
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens an existing container (never creating one).
void OpenExisting(TQDB& q, const std::string& name, const Options& o, bool readOnly) {
    const std::string file = ContainerName(name);
    if (!std::filesystem::exists(file))
        throw ToolError("Could not find the file " + file);
    q.SetReadOnly(readOnly);
    q.Password = PasswordBytes(o);
    q.SetFileName(file);
}

int Dump(const Options& o) {
    if (o.positional.size() != 1)
        throw UsageError("dump needs exactly one FILE");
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

Loaded ParseDump(const std::string& jsonPath) {
    std::string text;
    if (jsonPath == "-") {
        text = ReadAll(std::cin);
    } else {
        QFile file(QString::fromStdString(jsonPath));
        if (!file.open(QIODevice::ReadOnly))
            throw ToolError("Could not find the file " + jsonPath);
        text = file.readAll().toStdString();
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

int Load(const Options& o) {
    if (o.positional.size() != 2)
        throw UsageError("load needs JSON and FILE");
    const std::string file = ContainerName(o.positional[1]);
    if (std::filesystem::exists(file))
        throw ToolError(file + " already exists");
    const Loaded loaded = ParseDump(o.positional[0]);
    try {
        TQDB q;
        Fill(q, file, PasswordBytes(o), loaded);
    } catch (...) {
        std::filesystem::remove(file);  // we made it; leave nothing half-loaded behind
        throw;
    }
    return 0;
}

int Pack(const Options& o) {
    if (o.positional.size() != 1)
        throw UsageError("pack needs exactly one FILE");
    TQDB q;
    OpenExisting(q, o.positional[0], o, false);
    q.Pack();
    q.SetFileName("");
    return 0;
}

int Compress(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("compress reads standard input and takes no arguments");
    std::string out;
    hirelark::storage::CompressValue(ReadAll(std::cin), out);
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    return 0;
}

int Expand(const Options& o) {
    if (!o.positional.empty())
        throw UsageError("expand reads standard input and takes no arguments");
    std::string value;
    try {
        value = hirelark::storage::ExpandValue(ReadAll(std::cin));
    } catch (const hirelark::storage::CompressionError& e) {
        throw ToolError(std::string("The compressed value is damaged: ") + e.what());
    }
    std::cout.write(value.data(), static_cast<std::streamsize>(value.size()));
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
