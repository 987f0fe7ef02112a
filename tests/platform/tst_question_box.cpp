/*
 * Opens a modal question as a coroutine, closes it in different ways and checks which button index
 * the awaiting side receives. A test starts QuestionBox::answerLater without awaiting it, finds
 * the box on screen, ends it, and only then waits for the task. The box therefore has to be found
 * and closed while the coroutine is still suspended.
 */
#include "platform/ui/QuestionBox.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Answers are positions in this button list: Trust is 0, Later 1 and Cancel 2. Reordering the
// buttons changes the numbers both tests expect.
const Question question{QMessageBox::Question,
                        QStringLiteral("Unknown Server"),
                        QStringLiteral("Connect?"),
                        {},
                        QStringLiteral("awaitedQuestion"),
                        {{QStringLiteral("Trust"), QMessageBox::AcceptRole},
                         {QStringLiteral("Later"), QMessageBox::ActionRole},
                         {QStringLiteral("Cancel"), QMessageBox::RejectRole}},
                        2};

QuestionBox *shownBox()
{
    QuestionBox *shown = nullptr;
    // qWaitFor keeps the event loop running between polls, so a box that is shown later can still
    // appear.
    const bool appeared = QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QuestionBox *>(widget); box && box->isVisible())
                    shown = box;
            return shown != nullptr;
        },
        120000);
    // EXPECT does not leave the function, so after a timeout null goes back and the callers stop
    // on their own ASSERT_NE.
    EXPECT_TRUE(appeared) << "no question was shown";
    return shown;
}

QPushButton *button(QuestionBox *box, const QString &text)
{
    for (QPushButton *candidate : box->findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

} // namespace

TEST(QuestionBox, AnAwaitedQuestionEndsWithTheAnswerOfEveryWayItCloses)
{
    const struct
    {
        const char *name;
        std::function<void(QuestionBox *)> close;
        int answer;
    } cases[] = {
        {"first button", [](QuestionBox *box) { QTest::mouseClick(button(box, QStringLiteral("Trust")), Qt::LeftButton); }, 0},
        {"middle button", [](QuestionBox *box) { QTest::mouseClick(button(box, QStringLiteral("Later")), Qt::LeftButton); }, 1},
        {"Escape", [](QuestionBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, 2},
        {"close button", [](QuestionBox *box) { box->close(); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        QCoro::Task<int> asking = QuestionBox::answerLater(question, &window);
        QuestionBox *box = shownBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        QPointer<QuestionBox> watched(box);
        c.close(box);
        // The box may not be deleted inside close(); the QPointer would already be null here if it
        // were.
        EXPECT_TRUE(watched) << "alive until the await has resumed";
        EXPECT_EQ(QCoro::waitFor(std::move(asking)), c.answer);
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kLastResortWaitMs)) << "the box goes once answered";
    }
}

TEST(QuestionBox, AnAwaitedQuestionWhoseWindowGoesAnswersWithCancel)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    QCoro::Task<int> asking = QuestionBox::answerLater(question, window.get());
    ASSERT_NE(shownBox(), nullptr);
    // Destroying the parent deletes the child box with no button pressed, yet the task must still
    // finish, with Cancel's index.
    window.reset(); // takes the box with it, once
    EXPECT_EQ(QCoro::waitFor(std::move(asking)), 2);
}
