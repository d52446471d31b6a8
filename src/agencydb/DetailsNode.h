// The descriptive pages of an agency as kept in the details database, and their retranslation.
//
// Details record value: a 32-bit value carried through, then a page-control node. A node is a
// 32-bit page count, a name, a carried text, then per page: page name, caption source, cached caption
// (caption, char 7, language code), a 32-bit kind and the content of that kind: 0 name/value grid,
// 1 rich text, 2 picture, 3 nested node. Texts are length-prefixed. Layout with byte tables:
// docs/formats/agency-database.md.
//
// Parse + Serialize gives back the same bytes (counts are kept as stored; a negative text length,
// which reads as an empty text, is the one thing written back normalised to 0). Parsing is bounded:
// counts are checked against the bytes left before anything is allocated and nesting is limited to
// kMaxDetailsDepth; damage throws DamagedRecordError with the offset in the record value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/Translator.h"

namespace hirelark::model {

inline constexpr int kMaxDetailsDepth = 16;

enum class DetailsPageKind : int32_t { Grid = 0, RichText = 1, Picture = 2, Nested = 3 };
enum class PictureType : int32_t { Bitmap = 0, Jpeg = 1, Gif = 2 };

// A text stored with its source: `source` may hold $-words; `cached` is the text as last shown,
// followed by char 7 and the language it was shown in (or without a tag).
struct CachedText {
    std::string source;
    std::string cached;

    // The cached text up to its char 7: what is shown.
    std::string Shown() const;
    // The two characters after char 7, "" when there is no tag.
    std::string Language() const;
    // Retranslates when the cached text holds "$", or carries a language tag other than `language`:
    // cached := translation of the source + char 7 + language. Returns whether it changed anything.
    bool Retranslate(std::string_view language, Translator& translator);

    bool operator==(const CachedText&) const = default;
};

struct DetailsNode;

struct DetailsGrid {
    int32_t carried = 0;
    int32_t rowCount = 1;  // as stored, the header row included; rows.size() == max(0, rowCount - 1)
    std::string carriedText;
    std::vector<std::pair<CachedText, CachedText>> rows;  // (name, value)

    bool operator==(const DetailsGrid&) const = default;
};

// Rich text and picture contents keep their L bytes as stored; the parts are views into them.
struct DetailsBlob {
    std::string payload;  // the L bytes: a length-prefixed text carried through, then the data

    std::string CarriedText() const;
    std::string Data() const;
    static DetailsBlob Make(std::string_view carriedText, std::string_view data);

    bool operator==(const DetailsBlob&) const = default;
};

struct DetailsPage {
    std::string name;
    CachedText caption;  // source: caption source; cached: cached caption
    int32_t kind = 0;
    DetailsGrid grid;                 // kind 0
    DetailsBlob richText;             // kind 1
    int32_t pictureType = 0;          // kind 2
    DetailsBlob picture;              // kind 2
    std::vector<DetailsNode> nested;  // kind 3: exactly one node

    bool operator==(const DetailsPage&) const = default;
};

struct DetailsNode {
    int32_t pageCount = 0;  // as stored; pages.size() == max(0, pageCount)
    std::string name;
    std::string carriedText;
    std::vector<DetailsPage> pages;

    // Retranslates every cached caption and grid cell of this node and the nodes below; returns
    // whether any changed. Rich texts are translated when shown, never stored.
    bool Retranslate(std::string_view language, Translator& translator);

    bool operator==(const DetailsNode&) const = default;
};

struct DetailsRecord {
    int32_t carried = 0;
    DetailsNode root;
    std::string trailing;  // bytes after the root node, carried through

    std::string Serialize() const;
    // Throws DamagedRecordError naming `file`, `key` and the offset.
    static DetailsRecord Parse(std::string_view value, const std::string& file = {},
                               const std::string& key = {});

    bool operator==(const DetailsRecord&) const = default;
};

// Keeps pageCount and rowCount in step with the vectors (for records built in code).
void NormalizeCounts(DetailsNode& node);

}  // namespace hirelark::model
