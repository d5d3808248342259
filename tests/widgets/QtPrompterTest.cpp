// The real boxes: each answer is a button of the box, the program's own
// answers carry their captions, and closing the box counts as its escape.

#include "widgets/QtPrompter.h"
#include "widgets/TitleBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

using namespace corvidane;

namespace {

// Runs `act` on the box once it shows (ask() runs its own event loop).
void whenBoxShows(std::function<void(QMessageBox&)> act) {
    // Held in shared pointers so every queued call of the lambda sees the same count and function
    // after whenBoxShows returns.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, tries, poll] {
        // Looks for the active modal QMessageBox; until one shows, the lambda queues itself again
        // every 10 ms.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *poll = nullptr;
            act(*box);
            return;
        }
        // Gives up after 500 tries, about five seconds, and fails the test rather than waiting for
        // ever.
        if (++*tries > 500) {
            *poll = nullptr;
            ADD_FAILURE() << "the box did not show";
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    // Queued at 0 ms, so the first look happens once ask() has entered its event loop.
    QTimer::singleShot(0, *poll);
}

QAbstractButton* buttonCalled(QMessageBox& box, const QString& text) {
    for (QAbstractButton* b : box.buttons())
        if (b->text().remove('&') == text)
            return b;
    return nullptr;
}

// The Box gives no default button of its own; the escape test still expects OK to be the shown
// box's default.
const Box kCloseQuestion{"ConfirmExit",
                         BoxIcon::Warning,
                         "Confirm Closing Corvidane",
                         "Are you sure that you want to flush your current project and close "
                         "Corvidane!",
                         {},
                         {Answer::Ok, Answer::KeepPages, Answer::Cancel}};

} // namespace

TEST(QtPrompter, EachButtonGivesItsOwnAnswer) {
    QtPrompter prompter;
    const std::pair<const char*, Answer> rows[] = {
        {"OK", Answer::Ok}, {"Keep Pages", Answer::KeepPages}, {"Cancel", Answer::Cancel}};
    for (const auto& [caption, expected] : rows) {
        QStringList shown;
        // The callback runs during ask(), so shown is complete when it is read after ask returns.
        whenBoxShows([&shown, caption](QMessageBox& box) {
            for (QAbstractButton* b : box.buttons())
                shown << b->text().remove('&');
            QAbstractButton* b = buttonCalled(box, caption);
            // On failure ASSERT_NE returns from the callback only, not from the test.
            ASSERT_NE(b, nullptr) << caption;
            b->click();
        });
        EXPECT_EQ(prompter.ask(kCloseQuestion), expected) << caption;
        shown.sort();
        // Sorted, so the check does not depend on the order in which the box lays out its buttons.
        EXPECT_EQ(shown, (QStringList{"Cancel", "Keep Pages", "OK"}));
    }
}

TEST(QtPrompter, EscapeOrTheCloseBoxIsTheEscapeAnswer) {
    QtPrompter prompter;
    whenBoxShows([](QMessageBox& box) {
        EXPECT_EQ(box.text(), kCloseQuestion.text);
        EXPECT_EQ(box.windowTitle(), kCloseQuestion.caption);
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), buttonCalled(box, "OK"));
        // The key goes to the box itself, so QMessageBox's own escape handling picks the answer.
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_EQ(prompter.ask(kCloseQuestion), Answer::Cancel);

    // A Yes/No question without Cancel: closing it is No.
    whenBoxShows([](QMessageBox& box) { box.close(); });
    EXPECT_EQ(prompter.ask(Box{"ConfirmReplaceProject",
                               BoxIcon::Question,
                               "Open Corvidane Project",
                               "Replace?",
                               {},
                               {Answer::Yes, Answer::No}}),
              Answer::No);
}

TEST(QtPrompter, ABoxIsWideEnoughForItsWholeCaption) {
    QtPrompter prompter;
    const Box shortText{
        "DeleteSelectedPage",     BoxIcon::Question, "Delete Scanned Document", "Delete Page3?", {},
        {Answer::Yes, Answer::No}};
    int width = 0;
    int needed = 0;
    whenBoxShows([&](QMessageBox& box) {
        width = box.width();
        // The width the caption needs in the box's font; a short text like "Delete Page3?" must
        // not make the box narrower than its title.
        needed = titleBarWidth(box.windowTitle(), box.font());
        // Closes the box so ask() returns; the answer is not checked in this test.
        box.reject();
    });
    prompter.ask(shortText);
    EXPECT_GE(width, needed);
}
