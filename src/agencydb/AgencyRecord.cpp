/*
 * Takes an agency record value apart into category text, header text, recipient block and
 * parameter stream, and puts it back together byte for byte. Parse and ReadHead both go through
 * ReadHeadView. ReadHeadView checks each length against the bytes left and throws
 * DamagedRecordError with the file, key and offset. Serialize writes the head through WriteHead,
 * then the parameter stream unchanged.
 */
#include "agencydb/AgencyRecord.h"

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyErrors.h"
#include "util/MemoryStream.h"
#include "util/TextHelpers.h"

namespace hirelark::model {

namespace {

// A negative count, which ReadText would take for an empty text, is damage here: a record read that
// way would be written back with a different count, and records are written back byte for byte.
std::string_view ReadRecordText(util::MemoryStream& in, const char* what, const std::string& file,
                                const std::string& key) {
    // The count is only peeked and the stream is rewound, so ReadTextView still sees the whole
    // text. With fewer than four bytes left, the short read is left for ReadTextView to report.
    size_t at = in.position();
    if (in.remaining() >= 4) {
        const int32_t count = in.readInt32();
        in.seek(at);
        if (count < 0) {
            throw DamagedRecordError(
                std::string("the ") + what + " has a negative length (" + std::to_string(count) + ")", file,
                key, at);
        }
    }
    try {
        return util::ReadTextView(in);
    } catch (const util::StreamError& e) {
        // The offset reported is where the text's length prefix starts, not where the read ran
        // out.
        throw DamagedRecordError(std::string("the ") + what + " runs past the end of the record (" +
                                     std::to_string(e.wanted()) + " bytes wanted, " +
                                     std::to_string(e.available()) + " left)",
                                 file, key, at);
    }
}

}  // namespace

std::string AgencyRecord::Serialize() const {
    util::MemoryStream out;
    WriteHead(out);
    out.write(parameterStream);
    return out.take();
}

void AgencyRecord::WriteHead(util::MemoryStream& out) const {
    util::WriteText(categoryText, out);
    util::WriteText(header.Text(), out);
    out.write(recipients);
}

AgencyRecord AgencyRecord::Parse(std::string_view value, const std::string& file, const std::string& key) {
    util::MemoryStream in{std::string(value)};
    AgencyRecord record = ReadHead(in, file, key);
    // The rest is the parameter stream: the value's own copy, its head cut off, rather than a second one.
    const size_t headSize = in.position();
    record.parameterStream = in.take();
    record.parameterStream.erase(0, headSize);
    return record;
}

AgencyRecord::HeadView AgencyRecord::ReadHeadView(util::MemoryStream& in, const std::string& file,
                                                  const std::string& key) {
    HeadView head;
    head.categoryText = ReadRecordText(in, "category text", file, key);
    head.headerText = ReadRecordText(in, "header text", file, key);
    head.recipientsBegin = in.position();
    // A size of zero or less means there is no block, so recipientsBegin and end coincide.
    const int blockSize = HeaderLines::RecipientBlockSizeIn(head.headerText);
    if (blockSize > 0) {
        // The cast comes after the positive check, so no negative value wraps. A block of 40 bytes
        // with 30 left throws at the block's start.
        if (static_cast<size_t>(blockSize) > in.remaining()) {
            throw DamagedRecordError("header line 21 announces a recipient block of " +
                                         std::to_string(blockSize) + " bytes but only " +
                                         std::to_string(in.remaining()) + " bytes are left",
                                     file, key, in.position());
        }
        in.seek(in.position() + static_cast<size_t>(blockSize));
    }
    head.end = in.position();
    return head;
}

AgencyRecord AgencyRecord::ReadHead(util::MemoryStream& in, const std::string& file, const std::string& key) {
    const HeadView head = ReadHeadView(in, file, key);
    AgencyRecord record;
    record.categoryText = head.categoryText;
    record.header.Parse(head.headerText);
    // Assigning the view copies the bytes into the string, so the record does not depend on the
    // stream afterwards.
    record.recipients = std::string_view(in.bytes()).substr(head.recipientsBegin, head.end - head.recipientsBegin);
    return record;
}

std::vector<std::vector<std::string>> AgencyRecord::CategoryLines() const {
    std::vector<std::vector<std::string>> lines;
    for (const std::string_view line : CategoryLineTexts(categoryText)) {
        lines.push_back(util::SplitText(line, util::kFieldSeparator));
    }
    return lines;
}

std::vector<std::string_view> AgencyRecord::CategoryLineTexts(std::string_view categoryText) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The loop runs while start <= size, so the last line is taken even without a trailing break.
    // A CR LF pair leaves an empty span between its two characters, which is skipped: "a\r\nb"
    // gives "a" and "b".
    while (start <= categoryText.size()) {
        size_t end = categoryText.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = categoryText.size();
        }
        if (end > start) {
            lines.push_back(categoryText.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

RecipientTree AgencyRecord::Recipients(const std::string& file, const std::string& key) const {
    return ParseRecipients(recipients, file, key);
}

void AgencyRecord::SetRecipients(const RecipientTree& tree) {
    recipients = SerializeRecipients(tree);
    header.SetRaw(kLineRecipientBlockSize, std::to_string(recipients.size()));
}

}  // namespace hirelark::model
