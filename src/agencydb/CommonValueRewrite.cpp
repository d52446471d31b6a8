// The per-record part of ApplyCommonValues, kept apart from the database walk so that it can be used
// (and linked) without the storage engine.
#include "agencydb/AgencyRecord.h"
#include "agencydb/CommonValues.h"
#include "params/ParameterStream.h"

namespace hirelark::model {

std::string ApplyCommonValuesToRecord(std::string record, const CommonValueTable& table) {
    util::MemoryStream source(std::move(record));
    const AgencyRecord head = AgencyRecord::ReadHead(source);
    util::MemoryStream target;
    head.WriteHead(target);
    CopyParameterStream(source, target, &table);
    return target.take();
}

}  // namespace hirelark::model
