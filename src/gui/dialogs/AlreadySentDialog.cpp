/*
 * Lists the agencies the CV was already sent to, each with its last send time in local time. The
 * user chooses Skip, Send again or Cancel. The button clicked is stored in choice_ and closes the
 * dialog: Cancel as rejected, the other two as accepted.
 */
#include "gui/dialogs/AlreadySentDialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "texts/LanguageTexts.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace ids = model::text_ids;

QString AlreadySentDialog::LocalTime(const std::string& receiptTime) {
    // The receipt time is read as ISO 8601 with milliseconds. A string that does not parse is
    // shown as it stands; a valid one is shown in local time to the minute.
    const QDateTime utc = QDateTime::fromString(QString::fromStdString(receiptTime), Qt::ISODateWithMs);
    if (!utc.isValid()) {
        return QString::fromStdString(receiptTime);
    }
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

AlreadySentDialog::AlreadySentDialog(const std::vector<submit::SentBefore>& agencies,
                                     const model::LanguageTexts& texts, const std::string& language,
                                     QWidget* parent)
    : QDialog(parent) {
    auto t = [&](std::string_view id) { return texts::FromStored(texts.Text(id, language)); };
    setObjectName(QStringLiteral("AlreadySentDialog"));
    setWindowTitle(t(ids::kAlreadySentCaption));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(t(ids::kAlreadySentText));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("AlreadySentList"));
    for (const submit::SentBefore& a : agencies) {
        // Each row reads "agency (last send time)".
        list->addItem(QStringLiteral("%1 (%2)").arg(QString::fromStdString(a.agency), LocalTime(a.lastSent)));
    }
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    skip_ = new QPushButton(t(ids::kAlreadySentSkip));
    sendAgain_ = new QPushButton(t(ids::kAlreadySentSendAgain));
    cancel_ = new QPushButton(t(ids::kAlreadySentCancel));
    skip_->setObjectName(QStringLiteral("SkipButton"));
    sendAgain_->setObjectName(QStringLiteral("SendAgainButton"));
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    for (QPushButton* b : {skip_, sendAgain_, cancel_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Skip is the default button, so Enter chooses it. The other two have auto-default off, so
    // they never take Enter by getting focus.
    skip_->setDefault(true);
    layout->addLayout(buttons);
    connect(skip_, &QPushButton::clicked, this, [this] { choose(AlreadySentChoice::Skip); });
    connect(sendAgain_, &QPushButton::clicked, this, [this] { choose(AlreadySentChoice::SendAgain); });
    connect(cancel_, &QPushButton::clicked, this, [this] { choose(AlreadySentChoice::Cancel); });
    skip_->setFocus();
    // The window is at least 520 by 360 pixels, and larger when its contents need it.
    resize(std::max(sizeHint().width(), 520), std::max(sizeHint().height(), 360));
}

void AlreadySentDialog::choose(AlreadySentChoice choice) {
    choice_ = choice;
    // choice_ is set before the dialog closes, so callers can read it after either a rejected or
    // an accepted result.
    if (choice == AlreadySentChoice::Cancel) {
        reject();
    } else {
        accept();
    }
}

}  // namespace hirelark::gui
