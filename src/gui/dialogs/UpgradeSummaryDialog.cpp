/*
 * Renders an upgrade plan as a headline of counts and a read-only listing, with Apply and Cancel
 * in a button box wired to accept and reject. Listing is static, so the same text can be built
 * without a dialog.
 */
#include "gui/dialogs/UpgradeSummaryDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "agencydb/AgencyUpgrade.h"
#include "texts/StoredText.h"

namespace hirelark::gui {

namespace {

QString Shown(const std::string& ansi) {
    QString text = texts::FromStored(ansi);
    // Line breaks become spaces and character 7 becomes a comma separator, so each stored text
    // fits on one listing line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QChar(7), QStringLiteral(", "));
    return text;
}

QString ValueLine(const model::UpgradeValue& v) {
    // Example: agency "A", control "Name", shown "x" and sent "y" give `  A / Name: "x" (sent
    // "y")`; when shown and sent are equal, the bracket is left out.
    return QStringLiteral("  %1 / %2: \"%3\"").arg(Shown(v.agency), Shown(v.control), Shown(v.shownValue)) +
           (v.sentValue != v.shownValue ? QStringLiteral(" (sent \"%1\")").arg(Shown(v.sentValue))
                                        : QString());
}

}  // namespace

QString UpgradeSummaryDialog::Listing(const model::UpgradePlan& plan) {
    QStringList lines;
    // Lost values come first, and each section is followed by an empty line; a section with
    // nothing in it is left out entirely.
    if (!plan.lost.empty()) {
        lines << UpgradeSummaryDialog::tr(
            "Values that cannot be carried (the newer edition renamed or dropped "
            "the control); they are lost when you apply:");
        for (const auto& v : plan.lost) {
            lines << ValueLine(v);
        }
        lines << QString();
    }
    auto keys = [&](const QString& title, const std::vector<std::string>& list) {
        if (list.empty()) {
            return;
        }
        lines << title;
        for (const auto& key : list) {
            lines << QStringLiteral("  ") + Shown(key);
        }
        lines << QString();
    };
    keys(UpgradeSummaryDialog::tr("Agencies added:"), plan.added);
    keys(UpgradeSummaryDialog::tr("Agencies replaced by their new form:"), plan.replaced);
    // The carried values come last, with no empty line after them, so the listing ends on its last
    // entry.
    if (!plan.carried.empty()) {
        lines << UpgradeSummaryDialog::tr("Values carried to the new forms:");
        for (const auto& v : plan.carried) {
            lines << ValueLine(v);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

UpgradeSummaryDialog::UpgradeSummaryDialog(const model::UpgradePlan& plan, const QString& databaseName,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("UpgradeSummary"));
    setWindowTitle(tr("Upgrade %1").arg(databaseName));
    headline_ =
        new QLabel(tr("Agencies: %1 added, %2 replaced, %3 kept. Values: %4 carried, %5 cannot be carried.")
                       .arg(plan.added.size())
                       .arg(plan.replaced.size())
                       .arg(plan.kept.size() + static_cast<size_t>(plan.untouched))
                       .arg(plan.carried.size())
                       .arg(plan.lost.size()));
    headline_->setObjectName(QStringLiteral("Headline"));
    headline_->setWordWrap(true);
    listing_ = new QPlainTextEdit(Listing(plan));
    listing_->setObjectName(QStringLiteral("Listing"));
    listing_->setReadOnly(true);
    // Long value lines wrap at the widget's width instead of scrolling sideways.
    listing_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    buttons_ = new QDialogButtonBox;
    buttons_->addButton(tr("Apply"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("Apply"));
    buttons_->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(headline_);
    layout->addWidget(listing_, 1);
    layout->addWidget(buttons_);
    // This sets only the initial size; the dialog stays resizable and the listing takes the extra
    // height.
    resize(640, 420);
}

QString UpgradeSummaryDialog::headline() const {
    return headline_->text();
}

QString UpgradeSummaryDialog::listing() const {
    return listing_->toPlainText();
}

}  // namespace hirelark::gui
