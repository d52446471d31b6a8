/*
 * Reads and writes details record values. Parse runs a Reader over a copy of the bytes; the Reader
 * fills a DetailsRecord depth first, checks every length and count against the bytes still left,
 * and throws DamagedRecordError with the file, key and offset. Serialize writes the same fields
 * back in the same order through WriteNode. Counts are kept as read: WriteNode writes pageCount
 * and rowCount as stored while looping over the vectors, so records built in code need
 * NormalizeCounts first. CachedText and DetailsNode retranslate stored captions and grid cells,
 * and DetailsBlob splits rich-text and picture payloads into their carried text and their data.
 */
#include "agencydb/DetailsNode.h"

#include "agencydb/AgencyErrors.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// Smallest encodings, used to bound counts before allocating: a page is three texts and a kind; a
// grid row is four texts.
constexpr size_t kMinPageSize = 16;
constexpr size_t kMinRowSize = 16;

// file_ and key_ are references to the arguments of Parse, which outlive the Reader because the
// Reader lives only inside that call.
class Reader {
public:
    Reader(std::string_view value, const std::string& file, const std::string& key)
        : in_(std::string(value)), file_(file), key_(key) {}

    DetailsRecord Read() {
        DetailsRecord record;
        record.carried = Int32("leading value");
        ReadNode(record.root, 0);
        record.trailing = in_.readRest();
        return record;
    }

private:
    [[noreturn]] void Fail(const std::string& what, size_t offset) {
        throw DamagedRecordError("details record damaged: " + what, file_, key_, offset);
    }

    // Checks that four bytes are left before reading, so a cut-off record gives DamagedRecordError
    // rather than a stream error.
    int32_t Int32(const char* what) {
        if (in_.remaining() < 4) {
            Fail(std::string("record ends inside the ") + what, in_.position());
        }
        return in_.readInt32();
    }

    // A zero or negative length reads as an empty text and uses only the four length bytes. A
    // length that runs past the end fails at the offset of its prefix, not at the offset of the
    // text.
    std::string Text(const char* what) {
        size_t at = in_.position();
        int32_t count = Int32(what);
        if (count <= 0) {
            return {};
        }
        if (static_cast<size_t>(count) > in_.remaining()) {
            Fail(std::string("the ") + what + " of " + std::to_string(count) +
                     " bytes runs past the record's end",
                 at);
        }
        return in_.read(static_cast<size_t>(count));
    }

    // Rejects counts that the remaining bytes could not hold even at minSize bytes each, and does
    // so before any vector is resized. With 100 bytes left and minSize 16, 100 / 16 = 6, so a
    // count of 7 fails. Zero and negative counts pass and give empty vectors later.
    void CheckCount(int32_t count, size_t minSize, const char* what, size_t at) {
        if (count > 0 && static_cast<size_t>(count) > in_.remaining() / minSize) {
            Fail(std::string("impossible ") + what + " " + std::to_string(count), at);
        }
    }

    DetailsBlob Blob(const char* what) {
        size_t at = in_.position();
        int32_t length = Int32(what);
        // Unlike Text, a negative length counts as damage here, because the blob's bytes are kept
        // as stored.
        if (length < 0 || static_cast<size_t>(length) > in_.remaining()) {
            Fail(std::string("the ") + what + " of " + std::to_string(length) +
                     " bytes does not fit the record",
                 at);
        }
        DetailsBlob blob{in_.read(static_cast<size_t>(length))};
        // The payload must start with a whole length-prefixed text.
        util::MemoryStream inner(blob.payload);
        try {
            (void)util::ReadText(inner);
        } catch (const util::StreamError&) {
            // at + 4 is the offset of the payload, just past its length prefix.
            Fail(std::string("the text inside the ") + what + " runs past its end", at + 4);
        }
        return blob;
    }

    void ReadNode(DetailsNode& node, int depth) {
        // The root is read at depth 0, so nested nodes are accepted down to depth
        // kMaxDetailsDepth. This keeps a damaged record from driving the recursion without limit.
        if (depth > kMaxDetailsDepth) {
            Fail("pages nested more than " + std::to_string(kMaxDetailsDepth) + " levels deep",
                 in_.position());
        }
        size_t at = in_.position();
        node.pageCount = Int32("page count");
        CheckCount(node.pageCount, kMinPageSize, "page count", at);
        node.name = Text("page-control name");
        node.carriedText = Text("page-control text");
        // pageCount has already been bounded by CheckCount, so this resize stays within what the
        // bytes left allow. A negative count gives no pages but is kept as stored.
        node.pages.resize(node.pageCount > 0 ? static_cast<size_t>(node.pageCount) : 0);
        for (auto& page : node.pages) {
            page.name = Text("page name");
            page.caption.source = Text("caption source");
            page.caption.cached = Text("cached caption");
            size_t kindAt = in_.position();
            page.kind = Int32("page kind");
            switch (page.kind) {
                case static_cast<int32_t>(DetailsPageKind::Grid): {
                    page.grid.carried = Int32("grid value");
                    size_t rowsAt = in_.position();
                    page.grid.rowCount = Int32("row count");
                    page.grid.carriedText = Text("grid text");
                    // The stored count includes a header row that has no cells in the record, so a
                    // rowCount of 3 gives 2 rows, and 0 or 1 gives none. The check runs after the
                    // grid text has been read, but it reports the offset of the count.
                    int32_t rows = page.grid.rowCount - 1;
                    CheckCount(rows, kMinRowSize, "row count", rowsAt);
                    page.grid.rows.resize(rows > 0 ? static_cast<size_t>(rows) : 0);
                    for (auto& [name, value] : page.grid.rows) {
                        name.source = Text("cell source");
                        name.cached = Text("cell text");
                        value.source = Text("cell source");
                        value.cached = Text("cell text");
                    }
                    break;
                }
                case static_cast<int32_t>(DetailsPageKind::RichText):
                    page.richText = Blob("rich text");
                    break;
                case static_cast<int32_t>(DetailsPageKind::Picture):
                    page.pictureType = Int32("picture type");
                    page.picture = Blob("picture");
                    break;
                case static_cast<int32_t>(DetailsPageKind::Nested):
                    page.nested.resize(1);
                    ReadNode(page.nested.front(), depth + 1);
                    break;
                default:
                    // Fail never returns, so an unknown kind ends the parse and a parsed record
                    // holds only the four known kinds.
                    Fail("unknown page kind " + std::to_string(page.kind), kindAt);
            }
        }
    }

    util::MemoryStream in_;
    const std::string& file_;
    const std::string& key_;
};

// Mirrors ReadNode field for field. It writes the counts as stored but loops over the vectors, so
// the output reads back only while counts and vectors agree, as they do after parsing or after
// NormalizeCounts.
void WriteNode(const DetailsNode& node, util::MemoryStream& out) {
    out.writeInt32(node.pageCount);
    util::WriteText(node.name, out);
    util::WriteText(node.carriedText, out);
    for (const auto& page : node.pages) {
        util::WriteText(page.name, out);
        util::WriteText(page.caption.source, out);
        util::WriteText(page.caption.cached, out);
        out.writeInt32(page.kind);
        switch (page.kind) {
            case static_cast<int32_t>(DetailsPageKind::Grid):
                out.writeInt32(page.grid.carried);
                out.writeInt32(page.grid.rowCount);
                util::WriteText(page.grid.carriedText, out);
                for (const auto& [name, value] : page.grid.rows) {
                    util::WriteText(name.source, out);
                    util::WriteText(name.cached, out);
                    util::WriteText(value.source, out);
                    util::WriteText(value.cached, out);
                }
                break;
            case static_cast<int32_t>(DetailsPageKind::RichText):
                // The length prefix is taken from the payload itself, so a blob built with Make or
                // edited in code is written back consistently.
                out.writeInt32(static_cast<int32_t>(page.richText.payload.size()));
                out.write(page.richText.payload);
                break;
            case static_cast<int32_t>(DetailsPageKind::Picture):
                out.writeInt32(page.pictureType);
                out.writeInt32(static_cast<int32_t>(page.picture.payload.size()));
                out.write(page.picture.payload);
                break;
            case static_cast<int32_t>(DetailsPageKind::Nested):
                if (!page.nested.empty()) {
                    WriteNode(page.nested.front(), out);
                } else {
                    // An empty nested vector is written as a default node, with page count 0 and
                    // two empty texts, so the bytes after it stay readable.
                    WriteNode(DetailsNode{}, out);
                }
                break;
            default:
                break;  // unknown kinds cannot be parsed, so they are never written either
        }
    }
}

}  // namespace

// A cached value of Size, the separator, then en gives Shown Size and Language en. Without a
// separator, Shown is the whole cached text and Language is empty.
std::string CachedText::Shown() const {
    size_t tag = cached.find(util::kFieldSeparator);
    return tag == std::string::npos ? cached : cached.substr(0, tag);
}

std::string CachedText::Language() const {
    size_t tag = cached.find(util::kFieldSeparator);
    // Takes up to two characters, or fewer if the text ends sooner.
    return tag == std::string::npos ? std::string() : cached.substr(tag + 1, 2);
}

bool CachedText::Retranslate(std::string_view language, Translator& translator) {
    size_t tag = cached.find(util::kFieldSeparator);
    // A cached text with no tag and no $ is kept whatever the language. With cached Size, the
    // separator, then en and language de, the text is stale and becomes the translation of source,
    // then the separator, then de.
    bool stale = cached.find('$') != std::string::npos ||
                 (tag != std::string::npos && cached.substr(tag + 1, 2) != language);
    if (!stale) {
        return false;
    }
    cached = translator.translate(source, language);
    cached += util::kFieldSeparator;
    cached += language;
    return true;
}

// A payload whose leading text is cut off gives an empty text instead of throwing. Data below does
// the same and otherwise returns every byte after that text.
std::string DetailsBlob::CarriedText() const {
    util::MemoryStream in(payload);
    try {
        return util::ReadText(in);
    } catch (const util::StreamError&) {
        return {};
    }
}

std::string DetailsBlob::Data() const {
    util::MemoryStream in(payload);
    try {
        (void)util::ReadText(in);
    } catch (const util::StreamError&) {
        return {};
    }
    return in.readRest();
}

// Builds the layout that CarriedText and Data read: the length-prefixed text followed by the data
// bytes.
DetailsBlob DetailsBlob::Make(std::string_view carriedText, std::string_view data) {
    util::MemoryStream out;
    util::WriteText(carriedText, out);
    out.write(data);
    return DetailsBlob{out.take()};
}

bool DetailsNode::Retranslate(std::string_view language, Translator& translator) {
    bool changed = false;
    for (auto& page : pages) {
        // The call comes before || changed so that it runs for every caption and cell. With
        // changed first, the first change would skip all the rest.
        changed = page.caption.Retranslate(language, translator) || changed;
        if (page.kind == static_cast<int32_t>(DetailsPageKind::Grid)) {
            for (auto& [name, value] : page.grid.rows) {
                changed = name.Retranslate(language, translator) || changed;
                changed = value.Retranslate(language, translator) || changed;
            }
        } else if (page.kind == static_cast<int32_t>(DetailsPageKind::Nested) && !page.nested.empty()) {
            changed = page.nested.front().Retranslate(language, translator) || changed;
        }
    }
    return changed;
}

// Writes carried, the root node and the trailing bytes in the order that Read takes them apart.
std::string DetailsRecord::Serialize() const {
    util::MemoryStream out;
    out.writeInt32(carried);
    WriteNode(root, out);
    out.write(trailing);
    return out.take();
}

DetailsRecord DetailsRecord::Parse(std::string_view value, const std::string& file, const std::string& key) {
    return Reader(value, file, key).Read();
}

// Sets rowCount to the number of rows plus one for the header row, and gives a nested page with no
// node one default node, so that counts and vectors agree before Serialize.
void NormalizeCounts(DetailsNode& node) {
    node.pageCount = static_cast<int32_t>(node.pages.size());
    for (auto& page : node.pages) {
        if (page.kind == static_cast<int32_t>(DetailsPageKind::Grid)) {
            page.grid.rowCount = static_cast<int32_t>(page.grid.rows.size() + 1);
        }
        if (page.kind == static_cast<int32_t>(DetailsPageKind::Nested)) {
            if (page.nested.empty()) {
                page.nested.resize(1);
            }
            NormalizeCounts(page.nested.front());
        }
    }
}

}  // namespace hirelark::model
