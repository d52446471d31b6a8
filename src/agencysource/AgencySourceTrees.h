// Step of the agency-source compiler: the category trees, stored as attributes of the database (a
// tree page attribute per tree, an item attribute per item with its parent's index). Internal to
// the agencysource library.
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include "agencysource/AgencySourceCommon.h"

namespace hirelark::model::source_records {

// The attributes of the source's "trees", added to `out`.
void AddTreeAttributes(const QJsonObject& source, AttributeMap& out, const BuildContext& context);
// Tree pages and items of the attributes as source trees. Items whose indexes are not in tree order
// are left out (the attribute overrides keep them).
QJsonArray DumpTrees(const AttributeMap& attributes);

}  // namespace hirelark::model::source_records
