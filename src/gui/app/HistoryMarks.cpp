/*
 * Gives agency tree items a mark of earlier submissions. Load asks the history store for a
 * per-agency summary for one identity, turns each entry into a Mark with MarkOf, and keeps only
 * real marks in a map keyed by agency key. Data answers model roles for leaf items by looking up
 * their key in that map.
 */
#include "gui/app/HistoryMarks.h"

#include <QColor>

#include "agencydb/TreeModel.h"
#include "gui/dialogs/AlreadySentDialog.h"
#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace ids = model::text_ids;

HistoryMarks::Mark HistoryMarks::MarkOf(const submit::AgencyHistory& history,
                                        const model::LanguageTexts& texts, const std::string& language) {
    auto t = [&](std::string_view id) { return texts::FromStored(texts.Text(id, language)); };
    Mark mark;
    // A failed or unknown last outcome wins over an earlier successful send. The mark becomes
    // Uncertain, its tip names the start time, and the last sent time is added as a second line
    // when there is one.
    if (history.lastOutcome == submit::ReceiptOutcome::Failed ||
        history.lastOutcome == submit::ReceiptOutcome::Unknown) {
        mark.kind = Kind::Uncertain;
        mark.tip = t(history.lastOutcome == submit::ReceiptOutcome::Failed ? ids::kHistoryMarkFailed
                                                                           : ids::kHistoryMarkUnknown)
                       .arg(AlreadySentDialog::LocalTime(history.lastStarted));
        if (!history.lastSent.empty()) {
            mark.tip += QLatin1Char('\n') +
                        t(ids::kHistoryMarkSent).arg(AlreadySentDialog::LocalTime(history.lastSent));
        }
    } else if (!history.lastSent.empty()) {
        mark.kind = Kind::Sent;
        mark.tip = t(ids::kHistoryMarkSent).arg(AlreadySentDialog::LocalTime(history.lastSent));
    }
    return mark;
}

void HistoryMarks::Load(submit::HistoryStore& store, const std::string& identity,
                        const model::LanguageTexts& texts, const std::string& language) {
    // The map is built locally and moved in, so marks_ is replaced whole and keys from an earlier
    // Load do not remain.
    std::map<std::string, Mark> marks;
    for (const auto& [key, history] : store.AgencySummary(identity)) {
        Mark mark = MarkOf(history, texts, language);
        // Only marks of a kind other than None are stored, so an empty map means there is nothing
        // to show.
        if (mark.kind != Kind::None) {
            marks.emplace(key, std::move(mark));
        }
    }
    marks_ = std::move(marks);
}

QVariant HistoryMarks::Data(const model::TreeItem& item, bool agencyTree, int role) const {
    // Only leaves at level 1 or deeper carry a mark. The empty-map test skips the key conversion
    // when there is nothing to find.
    if (!item.IsLeaf() || item.Level() < 1 || marks_.empty()) {
        return {};
    }
    // The agency tree looks up by AgencyKey and other trees by the item's text, both converted to
    // the same string form as the stored keys.
    const std::string key = texts::FromStored(agencyTree ? item.AgencyKey() : item.text).toStdString();
    const auto found = marks_.find(key);
    if (found == marks_.end()) {
        // An unmarked leaf still answers KindRole with None; every other role gets an empty value.
        return role == KindRole ? QVariant(static_cast<int>(Kind::None)) : QVariant();
    }
    switch (role) {
        case KindRole:
            return static_cast<int>(found->second.kind);
        case Qt::DecorationRole:
            // The decoration is green for Sent and orange for Uncertain.
            return found->second.kind == Kind::Sent ? QColor(0, 150, 0) : QColor(230, 120, 0);
        case Qt::ToolTipRole:
            return found->second.tip;
        default:
            return {};
    }
}

}  // namespace hirelark::gui
