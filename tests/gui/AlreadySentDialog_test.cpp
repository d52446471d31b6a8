// The question before a run about agencies sent before: what it lists, which answer Enter gives,
// and which choice each button (and Escape) makes.
#include "gui/dialogs/AlreadySentDialog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>

#include "GuiTestSupport.h"
#include "texts/LanguageTexts.h"

namespace hirelark::gui {
namespace {

class AlreadySentDialogTest : public ::testing::Test {
protected:
    // One application object is made for the whole suite before any widget exists.
    static void SetUpTestSuite() { test::EnsureApplication(); }

    // The dialog is shown so that key events reach it and `isVisible` means something. It always
    // uses the "en" texts.
    std::unique_ptr<AlreadySentDialog> Make() {
        auto dialog = std::make_unique<AlreadySentDialog>(agencies, texts, "en");
        dialog->show();
        return dialog;
    }

    model::LanguageTexts texts;  // no text database: the built-in English texts
    // The second agency's name uses escaped Czech letters. Both times are in UTC with
    // milliseconds.
    std::vector<submit::SentBefore> agencies{{"One", "Agency One", "2026-12-01T09:30:00.000Z"},
                                             {"Two", "Agency \u010Cesk\u00E1", "2026-12-02T18:05:59.999Z"}};
};

TEST_F(AlreadySentDialogTest, ListsTheAgenciesWithTheirLocalDateAndSkipIsTheDefault) {
    auto dialog = Make();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Sent before"));
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AlreadySentList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    // The expected text converts the stored UTC time into the machine's zone, so the test holds
    // anywhere. For example, in UTC+1 it reads "2026-12-02 19:05", because seconds and
    // milliseconds are dropped.
    const QString local = QDateTime(QDate(2026, 12, 2), QTime(18, 5, 59, 999), Qt::UTC)
                              .toLocalTime()
                              .toString("yyyy-MM-dd HH:mm");
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Agency \u010Cesk\u00E1 (%1)").arg(local));
    EXPECT_EQ(dialog->skipButton()->text(), QStringLiteral("Skip these"));
    EXPECT_EQ(dialog->sendAgainButton()->text(), QStringLiteral("Send again"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    // Skip is the default button, so Enter presses it rather than Send again.
    EXPECT_TRUE(dialog->skipButton()->isDefault());
    EXPECT_FALSE(dialog->sendAgainButton()->isDefault());

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &enter);
    // Enter accepts the dialog, and the choice it records is Skip.
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->choice(), AlreadySentChoice::Skip);
}

TEST_F(AlreadySentDialogTest, EachButtonMakesItsChoiceAndEscapeCancels) {
    struct Case {
        // A pointer to the const member function that returns the case's button.
        QPushButton* (AlreadySentDialog::*button)() const;
        AlreadySentChoice choice;
        int result;
    };
    const Case cases[] = {
        {&AlreadySentDialog::skipButton, AlreadySentChoice::Skip, QDialog::Accepted},
        {&AlreadySentDialog::sendAgainButton, AlreadySentChoice::SendAgain, QDialog::Accepted},
        {&AlreadySentDialog::cancelButton, AlreadySentChoice::Cancel, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        // A fresh dialog is made for each case, because the click closes it.
        auto dialog = Make();
        ((*dialog).*c.button)()->click();
        EXPECT_EQ(dialog->choice(), c.choice);
        EXPECT_EQ(dialog->result(), c.result);
        // Every button closes the dialog as well as recording its choice.
        EXPECT_FALSE(dialog->isVisible());
    }
    auto dialog = Make();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape gives the same result as the Cancel button: rejected, with the Cancel choice.
    QApplication::sendEvent(dialog.get(), &escape);
    EXPECT_EQ(dialog->choice(), AlreadySentChoice::Cancel);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

}  // namespace
}  // namespace hirelark::gui
