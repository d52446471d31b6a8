// The per-record part of ApplyCommonValues, kept apart from the database walk so that it can be used
// (and linked) without the storage engine.
#include "params/AgencyRecordParts.h"
#include "params/CommonValues.h"
#include "params/ParameterStream.h"

namespace hirelark::model {

std::string ApplyCommonValuesToRecord(std::string record, const CommonValueTable& table) {
    util::MemoryStream source(std::move(record));
    const AgencyRecordParts head = ReadAgencyRecordHead(source);
    util::MemoryStream target;
    WriteAgencyRecordHead(head, target);
    CopyParameterStream(source, target, &table);
    return target.take();
}

}  // namespace hirelark::model
