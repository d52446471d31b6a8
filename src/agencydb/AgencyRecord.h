// One agency record taken apart: category text, header text, recipient block and parameter stream.
//
// Record value, in order: the category text and the header text (length-prefixed texts), the
// recipient block (exactly as many bytes as header line 21 says; absent when that line is empty, 0 or
// not a number), then the parameter stream to the end. Layout: docs/formats/agency-database.md.
//
// Serialize() of a parsed record gives back the same bytes: the header text is split at CR LF only
// (HeaderLines), so a lone CR or LF inside a line stays where it was. A record whose header promises a
// longer recipient block than the record holds, whose texts run past its end, or whose category or
// header text has a negative length (which no writer produces and which could not be written back
// as it was), is damaged: Parse throws DamagedRecordError naming the file, the record key and the
// offset, and the caller has nothing half-read that it could write back.
//
// This is the one splitter of agency records: the parameter layer (LoadParameterPage, the common-value
// rewrite, the completeness check) reads and writes records through it too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "agencydb/HeaderLines.h"
#include "agencydb/RecipientBlock.h"
#include "util/MemoryStream.h"

namespace hirelark::model {

struct AgencyRecord {
    std::string categoryText;
    HeaderLines header;
    std::string recipients;       // the raw recipient block (FRecipients)
    std::string parameterStream;  // the agency's input controls, to the record's end

    // The record value. Header line 21 is not touched: a caller that changes the recipient block
    // must set it (SetRecipients does).
    std::string Serialize() const;
    // Throws DamagedRecordError (file and key are for the message only).
    static AgencyRecord Parse(std::string_view value, const std::string& file = {},
                              const std::string& key = {});

    // LoadAgencyRecord's reading: category text, header text and recipient block from `in`, leaving
    // `in` at the start of the parameter stream (parameterStream stays empty). Offsets in errors are
    // positions in `in`. Throws DamagedRecordError; `in` is then left somewhere inside the head.
    static AgencyRecord ReadHead(util::MemoryStream& in, const std::string& file = {},
                                 const std::string& key = {});
    // The head read in place: the category and header texts as views into the stream's bytes (valid
    // while it is not written) and where the recipient block and the parameter stream begin. The same
    // checks and errors as ReadHead, which takes it apart from this; `in` is left at the parameter
    // stream.
    struct HeadView {
        std::string_view categoryText;
        std::string_view headerText;
        size_t recipientsBegin = 0;
        size_t end = 0;  // where the parameter stream begins
    };
    static HeadView ReadHeadView(util::MemoryStream& in, const std::string& file = {},
                                 const std::string& key = {});
    // The head as SaveCurrentAgency writes it: category text and header text (length-prefixed), then
    // the recipient block (nothing when it is empty). The caller writes the parameter stream after it.
    void WriteHead(util::MemoryStream& out) const;

    // The category lines (split at CR and LF, empty lines skipped), each split at char 7 into the
    // tree name and the item texts from the top level down.
    std::vector<std::vector<std::string>> CategoryLines() const;
    // The lines of `categoryText` as CategoryLines finds them, not split: views into it.
    static std::vector<std::string_view> CategoryLineTexts(std::string_view categoryText);

    RecipientTree Recipients(const std::string& file = {}, const std::string& key = {}) const;
    // Stores the serialized tree and its size in header line 21.
    void SetRecipients(const RecipientTree& tree);

    bool operator==(const AgencyRecord&) const = default;
};

}  // namespace hirelark::model
