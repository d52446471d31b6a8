// Step of the agency-source compiler: the agency records of the database (.mfd): category lines,
// header lines (AgencySourceHeader), recipients and input controls (AgencySourceControls), or a
// record's raw bytes when the readable form does not give them back exactly. Internal to the
// agencysource library.
#pragma once

#include <QJsonObject>
#include <string>

#include "agencysource/AgencySourceCommon.h"

namespace hirelark::model::source_records {

// One agency record's stored value from its source object, and the source object of a stored one.
std::string BuildAgency(const QJsonObject& agency, const BuildContext& context, const std::string& where);
QJsonObject DumpAgency(const std::string& key, const std::string& value);

// The source's "agencies" into the database's records, and the records into "agencies".
void BuildAgencies(const QJsonObject& source, storage::TQDB& records, const BuildContext& context);
void DumpAgencies(storage::TQDB& records, QJsonObject& source);

}  // namespace hirelark::model::source_records
