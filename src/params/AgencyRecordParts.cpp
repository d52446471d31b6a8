#include "params/AgencyRecordParts.h"

#include <charconv>

#include "util/TextHelpers.h"

namespace hirelark::model {

std::string RawHeaderLine(std::string_view headerText, int index) {
    if (index < 0) {
        return {};
    }
    const util::StringList lines = util::TextLines(headerText);
    return static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)] : std::string();
}

std::string HeaderLineValue(std::string_view headerText, int index) {
    const std::string line = RawHeaderLine(headerText, index);
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon + 2 > line.size()) {
        return {};
    }
    return line.substr(colon + 2);
}

size_t RecipientBlockSize(std::string_view headerText) {
    const std::string line = RawHeaderLine(headerText, 21);
    long long n = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    if (line.empty() || ec != std::errc() || end != line.data() + line.size() || n <= 0) {
        return 0;
    }
    return static_cast<size_t>(n);
}

AgencyRecordParts ReadAgencyRecordHead(util::MemoryStream& stream) {
    AgencyRecordParts parts;
    const char* part = "category text";
    size_t at = stream.position();
    try {
        parts.categoryText = util::ReadText(stream);
        part = "header text";
        at = stream.position();
        parts.headerText = util::ReadText(stream);
    } catch (const util::StreamError& e) {
        throw AgencyRecordError("agency record ends inside its " + std::string(part) + " at offset " +
                                    std::to_string(at) + ": " + std::to_string(e.wanted()) +
                                    " bytes wanted, " + std::to_string(e.available()) + " left",
                                at);
    }
    const size_t n = RecipientBlockSize(parts.headerText);
    if (n > stream.remaining()) {
        throw AgencyRecordError("agency record ends inside its recipient block at offset " +
                                    std::to_string(stream.position()) + ": header line 21 gives " +
                                    std::to_string(n) + " bytes, " + std::to_string(stream.remaining()) +
                                    " left",
                                stream.position());
    }
    parts.recipients = stream.read(n);
    return parts;
}

AgencyRecordParts SplitAgencyRecord(std::string record) {
    util::MemoryStream stream(std::move(record));
    AgencyRecordParts parts = ReadAgencyRecordHead(stream);
    parts.parameterStream = stream.readRest();
    return parts;
}

void WriteAgencyRecordHead(const AgencyRecordParts& parts, util::MemoryStream& stream) {
    util::WriteText(parts.categoryText, stream);
    util::WriteText(parts.headerText, stream);
    if (!parts.recipients.empty()) {
        stream.write(parts.recipients);
    }
}

std::string JoinAgencyRecord(const AgencyRecordParts& parts) {
    util::MemoryStream stream;
    WriteAgencyRecordHead(parts, stream);
    stream.write(parts.parameterStream);
    return stream.take();
}

}  // namespace hirelark::model
