// LoadParameterPage: builds the page of the agency on view from its record's parameter stream and,
// when the reading had to translate texts for a new language, writes the record back so that the
// next reading finds them cached.
#pragma once

#include "agencydb/AgencyRecord.h"
#include "params/ParameterPageModel.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace hirelark::model {

// `stream` is positioned at the parameter stream; `head` holds the record's category text, header
// text and recipient block (as read by AgencyRecord::ReadHead; its parameterStream is not used). With
// `rewrite` set and a database given, a page whose reading set FPageRewrite is written back into the
// database's current record (ReplaceRecord, then Post and Pack when a file is open) and FPageRewrite and
// FVisibleNames are cleared. When `visible` is set every page control shows its first page. Returns true when
// the record was written back. Reading errors propagate (ParameterStreamError); nothing is written then.
bool LoadParameterPage(TParameterPageModel& page, util::MemoryStream& stream, const AgencyRecord& head,
                       bool rewrite, storage::TQDB* database, bool visible);

}  // namespace hirelark::model
