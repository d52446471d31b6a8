// HistoryMarks: what the category trees show of the history of what was sent. An agency whose
// latest receipt failed, or whose outcome is unknown (the program stopped mid-send), gets an orange
// mark and a tooltip saying so; otherwise an agency sent before gets a green mark with the date of
// its latest sending in the tooltip. The marks are item roles of the tree models (Data, installed
// through CategoryTreePage::setRoleProvider), so views draw them and tests read them headless.
#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <string>

#include "submit/HistoryStore.h"

namespace hirelark::model {
class LanguageTexts;
struct TreeItem;
}  // namespace hirelark::model

namespace hirelark::gui {

class HistoryMarks {
public:
    enum class Kind { None = 0, Sent, Uncertain };
    // The role that gives an item's Kind as an int.
    static constexpr int KindRole = Qt::UserRole + 40;

    struct Mark {
        Kind kind = Kind::None;
        QString tip;
    };

    // The mark of an agency with this history, its tooltip in `language`.
    static Mark MarkOf(const submit::AgencyHistory& history, const model::LanguageTexts& texts,
                       const std::string& language);
    // The marks of every agency of the database with `identity`. Throws HistoryError.
    void Load(submit::HistoryStore& store, const std::string& identity, const model::LanguageTexts& texts,
              const std::string& language);
    void Clear() { marks_.clear(); }

    // The roles of a tree item: decoration (the mark's colour), tooltip and KindRole. Leaves only;
    // in the agency tree an item stands for its AgencyKey(), in the other trees for its text.
    QVariant Data(const model::TreeItem& item, bool agencyTree, int role) const;

private:
    std::map<std::string, Mark> marks_;  // by agency key, UTF-8 as the history keeps it
};

}  // namespace hirelark::gui
