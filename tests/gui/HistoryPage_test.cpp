// The History page over a small history: what a receipt shows (outcome unknown, the refused-form
// flag), the agency, outcome and date filters alone and together, sorting, and Enter opening the
// receipt's report folder.
#include "gui/app/HistoryPage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>

#include "GuiTestSupport.h"
#include "submit/HistoryStore.h"
#include "texts/LanguageTexts.h"

namespace hirelark::gui {
namespace {

using submit::ReceiptOutcome;

class HistoryPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication(); }

    void SetUp() override {
        // Each test gets its own temporary folder and history file.
        ASSERT_TRUE(folder.isValid());
        {
            submit::HistoryStore store;
            store.Open(folder.filePath("history.sqlite"));
            // Noon UTC: the same day in every time zone the tests run in.
            Add(store, "Agency One", "2026-12-01T12:00:00.000Z", ReceiptOutcome::Sent,
                "/reports/run1/Agency One");
            // A non-ASCII agency name exercises trimmed, case-insensitive filtering. The final
            // true marks an answer that looks like a refused form.
            Add(store, "Agentura \u010Cesk\u00E1", "2026-12-02T12:00:00.000Z", ReceiptOutcome::Sent, "",
                true);
            // The failed receipt goes by mail, with an SMTP reply in place of an HTTP status.
            Add(store, "Agency Two", "2026-12-03T12:00:00.000Z", ReceiptOutcome::Failed, "");
            // Dated December 5, this is the newest receipt and heads the default order.
            Add(store, "Agency Three", "2026-12-05T12:00:00.000Z", ReceiptOutcome::Unknown, "");
        }
        submit::HistoryStore store;
        store.Open(folder.filePath("history.sqlite"));
        // Every expected label below is one of these built-in English texts.
        page.setTexts(texts, "en");
        page.Load(store);
        // Records each URL instead of opening it, so the Enter test can count opens.
        page.opener = [this](const QUrl& url) { opened << url; };
        page.resize(900, 300);
        // show() without a modal loop, so key events and the current index reach the table.
        page.show();
    }

    // Writes one receipt: Begin stores the start and returns the id that Complete is given. Failed
    // receipts use CvMail and a mail target, and all others use an urlencoded web post.
    static void Add(submit::HistoryStore& store, const char* agency, const char* started,
                    ReceiptOutcome outcome, const char* reportFolder, bool looksLikeForm = false) {
        submit::Receipt r;
        r.runId = "run";
        r.started = started;
        r.databaseFile = "/data/jobs.mfd";
        r.databaseIdentity = "jobs";
        r.agencyKey = agency;
        r.agency = agency;
        r.way = outcome == ReceiptOutcome::Failed ? submit::ReceiptWay::CvMail
                                                  : submit::ReceiptWay::WebPostUrlEncoded;
        r.target = outcome == ReceiptOutcome::Failed ? "hr@two.example" : "http://agency.example/form";
        r.id = store.Begin(r);
        if (outcome == ReceiptOutcome::Unknown) {
            return;  // never completed: reads back as "unknown" once this store is closed
        }
        r.finished = started;
        r.outcome = outcome;
        r.reportFolder = reportFolder;
        r.answerLooksLikeForm = looksLikeForm;
        // The failed receipt's reply and error are shown joined as "reply: error", and sent
        // receipts get status 200.
        if (outcome == ReceiptOutcome::Failed) {
            r.smtpReply = "550 no such user";
            r.error = "the server refused the recipient";
        } else {
            r.httpStatus = 200;
        }
        store.Complete(r);
    }

    // The shown column of every row, top down.
    QStringList Column(int column) {
        // Reads through the table's own model, so it sees rows as filtered and sorted.
        QStringList values;
        const QAbstractItemModel* m = page.table()->model();
        for (int row = 0; row < m->rowCount(); ++row) {
            values << m->index(row, column).data().toString();
        }
        return values;
    }
    QStringList Agencies() { return Column(HistoryTableModel::Agency); }

    QTemporaryDir folder;
    model::LanguageTexts texts;  // the built-in English texts
    HistoryPage page;
    QList<QUrl> opened;
};

TEST_F(HistoryPageTest, ShowsEveryReceiptNewestFirstWithUnknownOutcomesAndTheRefusedFormFlag) {
    // With no sort chosen, rows run from the newest start to the oldest.
    EXPECT_EQ(Agencies(),
              (QStringList{"Agency Three", "Agency Two", "Agentura \u010Cesk\u00E1", "Agency One"}));
    EXPECT_EQ(Column(HistoryTableModel::Outcome), (QStringList{"outcome unknown", "failed", "sent", "sent"}));
    EXPECT_EQ(Column(HistoryTableModel::Way),
              (QStringList{"web-post-urlencoded", "cv-mail", "web-post-urlencoded", "web-post-urlencoded"}));
    const QStringList status = Column(HistoryTableModel::Status);
    EXPECT_EQ(status[0], QString()) << "nothing is known of a cut-off job's answer";
    // Failed: the SMTP reply, a colon and the error text.
    EXPECT_EQ(status[1], QStringLiteral("550 no such user: the server refused the recipient"));
    // The refused-form flag adds a warning after the status.
    EXPECT_EQ(status[2], QStringLiteral("200 - the site may have refused the form: see the saved answer"));
    EXPECT_EQ(status[3], QStringLiteral("200"));
    // The receipt that never completed has no finish time.
    EXPECT_EQ(Column(HistoryTableModel::Finished)[0], QString());
    EXPECT_EQ(page.table()->model()->headerData(HistoryTableModel::Status, Qt::Horizontal).toString(),
              QStringLiteral("Status or reply"));
}

TEST_F(HistoryPageTest, FiltersByAgencyTextOutcomeAndFirstDayAloneAndTogether) {
    // Combo entries carry the outcome as int data, so indexes are looked up rather than assumed.
    const int unknown = page.outcomeFilter()->findData(static_cast<int>(ReceiptOutcome::Unknown));
    const int sent = page.outcomeFilter()->findData(static_cast<int>(ReceiptOutcome::Sent));
    ASSERT_EQ(page.outcomeFilter()->itemText(unknown), QStringLiteral("outcome unknown"));
    struct Case {
        const char* agency;
        int outcome;  // index in the outcome list, 0: all
        QDate since;  // invalid: no date filter
        QStringList rows;
    };
    // Each case sets all four controls, so nothing carries over from the case before. For example,
    // "sent" since December 2 keeps only the Czech agency, because Agency One started December 1.
    // Adding "one" then leaves no rows. The date bound is inclusive: since December 3 keeps Agency
    // Two.
    const Case cases[] = {
        {"", 0, {}, {"Agency Three", "Agency Two", "Agentura \u010Cesk\u00E1", "Agency One"}},
        {"  \u010Desk ", 0, {}, {"Agentura \u010Cesk\u00E1"}},  // trimmed, any case
        {"agency t", 0, {}, {"Agency Three", "Agency Two"}},
        {"", unknown, {}, {"Agency Three"}},
        {"", sent, {}, {"Agentura \u010Cesk\u00E1", "Agency One"}},
        {"", 0, QDate(2026, 12, 3), {"Agency Three", "Agency Two"}},
        {"", sent, QDate(2026, 12, 2), {"Agentura \u010Cesk\u00E1"}},
        {"one", sent, QDate(2026, 12, 2), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agency) + " " + std::to_string(c.outcome) + " " +
                     c.since.toString(Qt::ISODate).toStdString());
        page.agencyFilter()->setText(QString::fromUtf8(c.agency));
        page.outcomeFilter()->setCurrentIndex(c.outcome);
        // The check box decides whether the date counts; an unchecked filter keeps its last date.
        page.sinceEnabled()->setChecked(c.since.isValid());
        if (c.since.isValid()) {
            page.sinceFilter()->setDate(c.since);
        }
        EXPECT_EQ(Agencies(), c.rows);
    }
}

TEST_F(HistoryPageTest, SortsByAnyColumnAndEnterOpensTheReportFolder) {
    page.table()->sortByColumn(HistoryTableModel::Agency, Qt::AscendingOrder);
    // Plain text order puts "Agency" before "Agentura", since 'c' comes before 't'.
    EXPECT_EQ(Agencies(),
              (QStringList{"Agency One", "Agency Three", "Agency Two", "Agentura \u010Cesk\u00E1"}));
    page.table()->sortByColumn(HistoryTableModel::Started, Qt::AscendingOrder);
    EXPECT_EQ(Agencies(),
              (QStringList{"Agency One", "Agentura \u010Cesk\u00E1", "Agency Two", "Agency Three"}));
    page.table()->sortByColumn(HistoryTableModel::Outcome, Qt::AscendingOrder);
    // "failed" < "outcome unknown" < "sent", alphabetical by shown label.
    EXPECT_EQ(Column(HistoryTableModel::Outcome), (QStringList{"failed", "outcome unknown", "sent", "sent"}));

    // Sorting by start again puts Agency One in row 0 and Agency Two in row 2.
    page.table()->sortByColumn(HistoryTableModel::Started, Qt::AscendingOrder);
    page.table()->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    page.table()->setCurrentIndex(page.table()->model()->index(0, 0));  // Agency One
    // sendEvent delivers the key press at once, so the count can be checked right after.
    QApplication::sendEvent(page.table(), &enter);
    ASSERT_EQ(opened.size(), 1);
    // The stored folder path comes back as a local file URL.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/reports/run1/Agency One")));
    page.table()->setCurrentIndex(page.table()->model()->index(2, 0));  // Agency Two: no report
    QApplication::sendEvent(page.table(), &enter);
    // Agency Two stored an empty report folder, so Enter opens nothing.
    EXPECT_EQ(opened.size(), 1);
}

}  // namespace
}  // namespace hirelark::gui
