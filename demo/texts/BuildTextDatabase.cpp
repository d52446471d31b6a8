// hirelark-texts: builds the text database of the user interface from readable JSON sources.
//
//   hirelark-texts OUTPUT SOURCE.json...
//
// Each source is {"language": "<code>", "texts": {"<text id>": "<text>", ...}} in UTF-8. Every id
// must be one of the built-in text ids (texts/LanguageTexts.h), so a misspelt id fails the build
// instead of silently never being found. The texts are stored in Windows-1250 as attributes
// "<id><code>" of a new storage file (an existing OUTPUT is replaced). Exit code 0 on success, 1 on
// any error (printed to stderr).
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "storage/QDB.h"
#include "texts/LanguageTexts.h"
#include "util/CodePage.h"

namespace {

using hirelark::model::FindBuiltInText;

std::string Utf8(const QString& text) {
    QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

int AddSource(hirelark::storage::TQDB& db, const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(path + ": cannot be read: " + Utf8(file.errorString()));
    }
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull() || !document.isObject()) {
        throw std::runtime_error(path + ": not a JSON object (" + Utf8(error.errorString()) + " at offset " +
                                 std::to_string(error.offset) + ")");
    }
    QJsonObject root = document.object();
    const std::string language = Utf8(root.value("language").toString());
    if (language.size() != 2) {
        throw std::runtime_error(path + ": \"language\" must be a two-letter code");
    }
    QJsonObject texts = root.value("texts").toObject();
    int count = 0;
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const std::string id = Utf8(it.key());
        if (FindBuiltInText(id) == nullptr) {
            throw std::runtime_error(path + ": unknown text id \"" + id + "\"");
        }
        if (!it.value().isString()) {
            throw std::runtime_error(path + ": the text of \"" + id + "\" is not a string");
        }
        std::string text;
        try {
            text = hirelark::util::Utf8ToAnsi(Utf8(it.value().toString()));
        } catch (const hirelark::util::CodePageError& e) {
            throw std::runtime_error(path + ": text of \"" + id + "\": " + e.what());
        }
        if (text.find('\0') != std::string::npos) {
            throw std::runtime_error(path + ": text of \"" + id + "\" holds a NUL character");
        }
        db.WriteAttributeString(id + language, text);
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: %s OUTPUT SOURCE.json...\n", argv[0]);
        return argc < 3 ? 1 : 0;
    }
    const std::string output = argv[1];
    try {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(output).parent_path(), ec);
        std::filesystem::remove(output, ec);
        hirelark::storage::TQDB db;
        db.SetFileName(output);
        int total = 0;
        for (int i = 2; i < argc; ++i) {
            total += AddSource(db, argv[i]);
        }
        db.SetFileName("");
        std::printf("%s: %d texts\n", output.c_str(), total);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hirelark-texts: %s\n", e.what());
        std::error_code ec;
        std::filesystem::remove(output, ec);
        return 1;
    }
}
