// Step of the agency-source compiler: the attributes of the database (.mfd): the companion file
// names, the enciphered identity name, common-parameter definitions and the change list (in chunks),
// shared texts and the category trees (AgencySourceTrees). What the readable members do not give
// back exactly is kept as attribute overrides ("attributes": "set" and "remove"). Internal to the
// agencysource library.
#pragma once

#include <QJsonObject>

#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencyDatabaseSettings.h"
#include "agencysource/AgencySourceCommon.h"

namespace hirelark::model::source_records {

// Every attribute the source gives the database, overrides applied.
AttributeMap ComputeAttributes(const QJsonObject& source, const CompanionNames& companions,
                               const AgencyDatabaseSettings& settings, const BuildContext& context);
// Makes the attributes of `records` those of the source (removing the others) and posts them.
void BuildAttributes(const QJsonObject& source, const CompanionNames& companions,
                     const AgencyDatabaseSettings& settings, const BuildContext& context,
                     storage::TQDB& records);
// The readable parts of the database's attributes; what they do not give back exactly becomes an
// attribute override.
void DumpAttributes(const AttributeMap& attributes, QJsonObject& source, const CompanionNames& companions,
                    const AgencyDatabaseSettings& settings);

}  // namespace hirelark::model::source_records
