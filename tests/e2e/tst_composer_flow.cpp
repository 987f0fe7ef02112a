// The chat's composer as a person narrows the chat pane to its narrowest:
// the whole placeholder, the model button and Send uncut and apart, and
// Send, where it has moved, still sends.
#include "AppDriver.h"

#include "app/ui/TamvelResizeHandle.h"
#include "chat/ui/PromptField.h"
#include "models/ui/ModelPickerMenu.h"

using namespace e2e;

namespace {

class Composer : public AppFixture
{
protected:
    // Drags the handle between the preview and the chat sideways by dx, in steps.
    void dragChatHandle(int dx)
    {
        TamvelResizeHandle *handle = nullptr;
        for (TamvelResizeHandle *candidate : screen()->findChildren<TamvelResizeHandle *>())
            if (candidate->isVisible() && candidate->mapTo(window(), QPoint()).x() > window()->width() / 2)
                handle = candidate;
        ASSERT_TRUE(handle);
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(handle, start + QPoint(step * dx / 4, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QTest::qWait(200);
    }

    // The bar's buttons whole, apart and inside the prompt box, under the whole placeholder.
    void expectComposerWhole() const
    {
        const QList<QWidget *> buttons = bar();
        ASSERT_EQ(buttons.size(), 3);
        QWidget *box = chatPanel()->promptField()->parentWidget();
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            EXPECT_TRUE(box->rect().contains(buttons[i]->geometry())) << buttons[i]->metaObject()->className();
            for (qsizetype j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE(buttons[i]->geometry().intersects(buttons[j]->geometry()));
        }
        QPushButton *send = chatPanel()->sendButton();
        EXPECT_GE(send->width(), send->sizeHint().width()) << "Send is cut";
        EXPECT_EQ(send->text(), QStringLiteral("Send"));
        auto *picker = chatPanel()->findChild<ModelPickerMenu *>();
        EXPECT_GE(picker->width(), picker->minimumSizeHint().width()) << picker->shownLabel().toStdString();
        PromptField *field = chatPanel()->promptField();
        EXPECT_GE(field->viewport()->height(), field->placeholderHeight()) << "the placeholder's last line is cut";
        EXPECT_GE(field->y(), 0);
        EXPECT_LE(field->geometry().bottom(), buttons.first()->y());
    }

    // The attach button, the model button and Send, in the prompt box's order.
    QList<QWidget *> bar() const
    {
        QList<QWidget *> buttons;
        for (QWidget *child : chatPanel()->promptField()->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (qobject_cast<QAbstractButton *>(child) && child->isVisible())
                buttons.append(child);
        return buttons;
    }
};

} // namespace

TEST_F(Composer, TheNarrowestChatPaneShowsTheComposerWholeAndSendStillSends)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<!doctype html><html><body><h1>Harbor Bakery</h1></body></html>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Harbor Bakery")));
    chooseModel(kModel);
    auto *picker = chatPanel()->findChild<ModelPickerMenu *>();
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->labelText(), kModel);

    ASSERT_NO_FATAL_FAILURE(dragChatHandle(600));
    ASSERT_TRUE(waitFor([&] { return chatPanel()->width() == 235; })) << chatPanel()->width();

    ASSERT_NO_FATAL_FAILURE(expectComposerWhole());
    EXPECT_GT(chatPanel()->sendButton()->y(), picker->geometry().bottom()) << "Send stands on a line of its own";
    screenshots(QStringLiteral("composer-narrowest"));

    // Send where it now stands sends the prompt.
    QPushButton *send = chatPanel()->sendButton();
    PromptField *field = chatPanel()->promptField();
    lastReply = QStringLiteral("```file:index.html\n<!doctype html><html><body><h1>Warm bread at dawn</h1></body></html>\n```\n");
    ASSERT_NO_FATAL_FAILURE(click(field));
    QTest::keyClicks(field, QStringLiteral("The heading should read Warm bread at dawn"));
    ASSERT_TRUE(waitFor([&] { return send->isEnabled(); }));
    ASSERT_NO_FATAL_FAILURE(click(send));
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("Warm bread at dawn")); }))
        << chatTexts().join(u" | ").toStdString();
    // The prompt box empty again, the Copy All row above it: still whole.
    ASSERT_TRUE(waitFor([&] { return chatPanel()->copyAllRow()->isVisible() && field->toPlainText().isEmpty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_NO_FATAL_FAILURE(expectComposerWhole());
    screenshots(QStringLiteral("composer-narrowest-after-reply"));

    // Widened again, the bar is one line.
    ASSERT_NO_FATAL_FAILURE(dragChatHandle(-600));
    ASSERT_TRUE(waitFor([&] { return chatPanel()->width() == 440; })) << chatPanel()->width();
    EXPECT_TRUE(waitFor([&] { return send->geometry().center().y() == picker->geometry().center().y(); }));
}
