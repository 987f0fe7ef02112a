/*
 * Opens real windows through WindowRegistry and follows their life: made at the first open, raised
 * by the next, destroyed on closing and then made anew. Each is registered with an identifier, a
 * title, a size and flags, plus a function that builds its content when the window is opened.
 * Closed windows go through a deferred delete, so tests send that event by hand before they look
 * at the outcome. Placement over the active window, content-sized windows and the closing keys are
 * covered as well.
 */
#include "platform/ui/WindowRegistry.h"

#include "support/LogCapture.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter tells a window that was raised from one that was built again.
        registry.registerWindow(
            {QStringLiteral("model-management"), QStringLiteral("Model Management"), QSize(720, 580), false}, [this] {
                ++made;
                return new QLabel(QStringLiteral("content"));
            });
        // The registered 340 by 420 differs from the board's fixed 320 by 400, so a test can tell
        // which of the two the window took.
        registry.registerWindow({QStringLiteral("snake-game"), QStringLiteral("Tamvel Snake"), QSize(340, 420), true},
                                [] {
                                    auto *board = new QWidget;
                                    board->setFixedSize(320, 400);
                                    return board;
                                });
    }

    WindowRegistry registry;
    int made = 0;
};

} // namespace

TEST_F(WindowRegistryTest, OpensOnceRaisesAfterwardsAndMakesAnewAfterClosing)
{
    QSignalSpy closed(&registry, &WindowRegistry::windowClosed);
    QWidget *first = registry.open(QStringLiteral("model-management"));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Model Management"));
    EXPECT_EQ(first->size(), QSize(720, 580));
    EXPECT_NE(first->findChild<QLabel *>(), nullptr);

    // Minimised first, so that the second open has to restore the window and not merely return it.
    first->showMinimized();
    EXPECT_EQ(registry.open(QStringLiteral("model-management")), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(registry.openWindow(QStringLiteral("model-management")), first);

    QPointer<QWidget> watch(first);
    first->close();
    QTest::qWait(0);
    // Deferred deletes may wait for an outer event loop that the test doesn't run; unless they are
    // sent here, the closed window could still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(closed.count(), 1);
    // openWindow only looks a window up, so null shows that the registry has forgotten the closed
    // one.
    EXPECT_EQ(registry.openWindow(QStringLiteral("model-management")), nullptr);

    QWidget *second = registry.open(QStringLiteral("model-management"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(made, 2);
}

TEST(WindowRegistryEnd, DestroysTheWindowsStillOpen)
{
    auto registry = std::make_unique<WindowRegistry>();
    // A QPointer turns null when its widget is destroyed, so the windows can be checked after the
    // registry has gone.
    QList<QPointer<QWidget>> windows;
    for (const QString &identifier : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        registry->registerWindow({identifier, identifier, QSize(200, 100), false}, [] { return new QWidget; });
        windows << registry->open(identifier);
    }
    QSignalSpy closed(registry.get(), &WindowRegistry::windowClosed);
    registry.reset();
    for (const QPointer<QWidget> &window : windows)
        EXPECT_TRUE(window.isNull());
    // Destruction is not a close: a listener must not be called by a registry that is going away.
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(WindowRegistryTest, ContentSizedWindowFollowsItsContent)
{
    QWidget *snake = registry.open(QStringLiteral("snake-game"));
    ASSERT_NE(snake, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(snake->size(), QSize(320, 400));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(snake->minimumSize(), QSize(320, 400));
    EXPECT_EQ(snake->maximumSize(), QSize(320, 400));

    QWidget *free = registry.open(QStringLiteral("model-management"));
    // QWIDGETSIZE_MAX is Qt's default and means no upper limit.
    EXPECT_EQ(free->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(WindowRegistryTest, UnknownIdentifierOpensNothing)
{
    LogCapture log;
    EXPECT_EQ(registry.open(QStringLiteral("nowhere")), nullptr);
    EXPECT_EQ(log.linesContaining(QStringLiteral("nowhere")).size(), 1);
    EXPECT_FALSE(registry.isRegistered(QStringLiteral("nowhere")));
}

TEST_F(WindowRegistryTest, OpensCentredOverTheWindowItWasOpenedFrom)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        const char *name;
        QRect mainFrame;
        QSize expectedSize;
        // A null point means the centre isn't checked, only that the window stays on the screen.
        QPoint expectedCentre;
    };
    // The first frame's centre is (399, 309), so a window of 720 by 580 starts at about (40, 20).
    // The sizes are bounded by the screen, which may be smaller than the window asks for.
    const Case cases[] = {
        {"small window inside the screen", QRect(20, 30, 760, 560), QSize(720, 580).boundedTo(available.size()),
         QRect(20, 30, 760, 560).center()},
        {"main window near the edge: kept on screen", QRect(500, 300, 300, 300), QSize(720, 580).boundedTo(available.size()),
         QPoint()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget main;
        main.setGeometry(c.mainFrame);
        main.show();
        QApplication::setActiveWindow(&main);
        // The new window is centred over the active one, so open must not be called before main
        // has become active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main, kLastResortWaitMs));
        QWidget *window = registry.open(QStringLiteral("model-management"));
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), c.expectedSize);
        // Within a window frame's margins of the ideal place.
        const QRect frame = window->geometry();
        EXPECT_TRUE(available.adjusted(-4, -4, 4, 4).contains(frame)) << frame.x() << "," << frame.y();
        if (!c.expectedCentre.isNull()) {
            EXPECT_LE((frame.center() - c.expectedCentre).manhattanLength(), 6);
        }
        EXPECT_NE(frame.topLeft(), QPoint(0, 0));
        // Without closing and deleting it here, the next case would only raise this window and
        // never place a new one.
        window->close();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Ctrl+W closes every window as its close button does; Escape only one that asks for it.
TEST(WindowRegistryKeys, CtrlWClosesEveryWindowAndEscapeTheOnesThatSaySo)
{
    WindowRegistry registry;
    // The fifth field lets Escape close the window; "stays" leaves it out.
    registry.registerWindow({QStringLiteral("escapes"), QStringLiteral("Escapes"), QSize(300, 200), false, true},
                            [] { return new QLineEdit; });
    registry.registerWindow({QStringLiteral("stays"), QStringLiteral("Stays"), QSize(300, 200), false},
                            [] { return new QLineEdit; });
    // Returns true if the keys closed the window. They go to a focused line edit inside it, so
    // they must work while the user is typing in a field.
    const auto press = [&](const QString &identifier, const QKeySequence &keys) {
        QWidget *window = registry.open(identifier);
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, kLastResortWaitMs));
        auto *field = window->findChild<QLineEdit *>();
        field->setFocus();
        QTest::keySequence(field, keys);
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return registry.openWindow(identifier) == nullptr;
    };
    EXPECT_TRUE(press(QStringLiteral("escapes"), QKeySequence(Qt::Key_Escape)));
    EXPECT_TRUE(press(QStringLiteral("escapes"), QKeySequence(Qt::CTRL | Qt::Key_W)));
    EXPECT_FALSE(press(QStringLiteral("stays"), QKeySequence(Qt::Key_Escape)));
    // Escape left this window open, so press raises the same one and Ctrl+W then closes it.
    EXPECT_TRUE(press(QStringLiteral("stays"), QKeySequence(Qt::CTRL | Qt::Key_W)));
}
