/*
 * Reads a parameter page from a stream. When the reading leaves FPageRewrite set and the caller
 * allows it, the record is written back as head plus parameters. FPageRewrite and FVisibleNames
 * are cleared before reading and again after a rewrite. The function returns true only when the
 * record was replaced.
 */
#include "agencydb/ParameterPageLoading.h"

#include "params/ParameterStream.h"

namespace hirelark::model {

bool LoadParameterPage(TParameterPageModel& page, util::MemoryStream& stream, const AgencyRecord& head,
                       bool rewrite, storage::TQDB* database, bool visible) {
    page.FPageRewrite = false;
    page.FVisibleNames.clear();
    ReadParameterStream(page, stream, visible);

    if (visible) {
        for (auto& entry : page.FParameters) {
            if (entry.control->kind() == ControlKind::PageControl) {
                auto& pageControl = static_cast<TPageControlModel&>(*entry.control);
                // On a visible page, each page control shows its first page, or -1 when it has
                // none.
                pageControl.activePage = page.PagesOf(pageControl).empty() ? -1 : 0;
            }
        }
    }

    if (!page.FPageRewrite || !rewrite || database == nullptr) {
        return false;
    }
    util::MemoryStream record;
    head.WriteHead(record);
    WriteParameterStream(page, record);
    // Rewound so that ReplaceRecord reads the record from its start.
    record.rewind();
    database->ReplaceRecord(record);
    // Post and Pack run only for a database that has a file name.
    if (!database->GetFileName().empty()) {
        database->Post();
        database->Pack();
    }
    page.FPageRewrite = false;
    page.FVisibleNames.clear();
    return true;
}

}  // namespace hirelark::model
