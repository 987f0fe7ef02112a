/*
 * Drives the welcome screen by clicks, keys and direct calls, and checks what it hands on. The
 * fixture is the view's host as well: the view asks it whether it may be dismissed, whether to
 * locate a missing folder and which folder to take, and its signals are collected in lists and a
 * counter. Rows come from the recent projects in the settings, so folders are recorded before
 * make() builds the view, and the settings are emptied before each test.
 */
#include "account/TamvelAccountStore.h"
#include "platform/Clock.h"
#include "app/RecentProjects.h"
#include "app/ui/ReturnKeyButtons.h"
#include "app/ui/WelcomeOverlayView.h"
#include "support/LastResort.h"
#include "support/QStringPrinting.h"
#include "account/AccountServiceClient.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
struct WelcomeOverlayTest : ::testing::Test, WelcomeOverlayHost
{
    void SetUp() override { Settings::remove(RecentProjects::settingsKey); }

    bool canDismissWelcome() const override { return hasProject; }
    QCoro::Task<bool> askToLocateProject(QString title, QString message) override
    {
        // The alert is kept as title|message, and locate is the answer the test set beforehand;
        // nothing is shown.
        alerts << title + u'|' + message;
        co_return bool(locate);
    }
    QCoro::Task<std::optional<QString>> chooseProjectFolder(QString, QString) override
    {
        // An empty optional stands for a cancelled chooser.
        co_return std::optional<QString>(chosen);
    }

    std::unique_ptr<WelcomeOverlayView> make()
    {
        auto overlay = std::make_unique<WelcomeOverlayView>(*this, store);
        QObject::connect(overlay.get(), &WelcomeOverlayView::onOpenProject,
                         [this](const QString &path) { opened << path; });
        QObject::connect(overlay.get(), &WelcomeOverlayView::windowRequested, [this](const QString &id) { windows << id; });
        QObject::connect(overlay.get(), &WelcomeOverlayView::onDismiss, [this] { ++dismissed; });
        // At 1200 by 800 the point (5, 5) lies beside the card and (600, 400) on it, which the
        // dismissal test relies on.
        overlay->resize(1200, 800);
        overlay->show();
        return overlay;
    }

    // Lists the children of one type and name that aren't hidden. isHidden() tells of explicit
    // hiding, not of being scrolled out, so rows below the visible part of a long list are still
    // counted.
    template <typename T>
    QList<T *> named(QWidget *root, const QString &name)
    {
        // Widgets added to a shown layout are shown on the next event turn.
        QApplication::processEvents();
        QList<T *> out;
        for (T *w : root->findChildren<T *>(name))
            if (!w->isHidden())
                out << w;
        return out;
    }

    AccountServiceClient client;
    SystemClock clock;
    // The store is given client and clock, so both are declared, and thus built, before it.
    TamvelAccountStore store{client, clock};
    QStringList opened, windows, alerts;
    int dismissed = 0;
    bool hasProject = false;
    bool locate = false;
    std::optional<QString> chosen;
    QTemporaryDir dir;
};
} // namespace

TEST_F(WelcomeOverlayTest, RecentRowsOpenRemoveAndClear)
{
    const QString a = dir.filePath(u"alpha"_qs), b = dir.filePath(u"beta"_qs);
    QDir().mkpath(a);
    QDir().mkpath(b);
    RecentProjects::recordRecentProject(a);
    RecentProjects::recordRecentProject(b);
    auto overlay = make();
    ASSERT_EQ(overlay->recentProjects().size(), 2);
    EXPECT_EQ(overlay->recentProjects().first().path, b) << "newest first";

    auto opens = named<QPushButton>(overlay.get(), u"openRecentButton"_qs);
    ASSERT_EQ(opens.size(), 2);
    // Newest first means beta, alpha: the last button is alpha, and opening it moves alpha to the
    // front of the stored list.
    opens.last()->click();
    EXPECT_EQ(opened, QStringList{a});
    EXPECT_EQ(RecentProjects::loadRecentProjects().first().path, a) << "recorded before the main window loads it";

    named<QToolButton>(overlay.get(), u"removeRecentButton"_qs).first()->click();
    EXPECT_EQ(overlay->recentProjects().size(), 1);
    EXPECT_EQ(opened.size(), 1) << "removing never opens";
    named<QPushButton>(overlay.get(), u"clearAllButton"_qs).first()->click();
    EXPECT_TRUE(overlay->recentProjects().isEmpty());
    EXPECT_TRUE(named<QPushButton>(overlay.get(), u"clearAllButton"_qs).isEmpty());
    EXPECT_EQ(named<QLabel>(overlay.get(), u"recentEmptyState"_qs).size(), 1);
    EXPECT_EQ(Settings::value(RecentProjects::settingsKey).toByteArray(), QByteArray("[]"));
}

// Three tries at the same missing folder: refusing to locate it, agreeing but cancelling the
// chooser, then choosing moved. Only the last opens anything, and it replaces the entry rather
// than adding a second.
TEST_F(WelcomeOverlayTest, MissingFolderAlertAndRelocation)
{
    const QString gone = dir.filePath(u"gone"_qs), moved = dir.filePath(u"moved"_qs);
    QDir().mkpath(moved);
    RecentProjects::recordRecentProject(gone);
    auto overlay = make();

    overlay->openRecentProject(overlay->recentProjects().first());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first(), u"Project folder not found|“gone” is no longer at "_qs + gone
                                  + u". It may have been moved or renamed. Locate it to update the saved path."_qs);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(overlay->recentProjects().size(), 1) << "Cancel keeps the entry";

    locate = true;
    overlay->openRecentProject(overlay->recentProjects().first());
    EXPECT_TRUE(opened.isEmpty()) << "a cancelled chooser changes nothing";
    chosen = moved;
    overlay->openRecentProject(overlay->recentProjects().first());
    EXPECT_EQ(opened, QStringList{moved});
    ASSERT_EQ(overlay->recentProjects().size(), 1);
    EXPECT_EQ(overlay->recentProjects().first().name, u"moved"_qs);
}

TEST_F(WelcomeOverlayTest, DismissOnlyWithAProjectAndConnectMenuPostsTheDestination)
{
    auto overlay = make();
    QTest::keyClick(overlay.get(), Qt::Key_Escape);
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dismissed, 0);
    EXPECT_FALSE(named<QToolButton>(overlay.get(), u"welcomeCloseButton"_qs).size());
    hasProject = true;
    // Nothing signals that the host's answer has changed, so the view is told to ask again.
    overlay->updateDismissability();
    EXPECT_EQ(named<QToolButton>(overlay.get(), u"welcomeCloseButton"_qs).size(), 1);
    QTest::keyClick(overlay.get(), Qt::Key_Escape);
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(overlay.get(), Qt::LeftButton, {}, QPoint(600, 400)); // inside the card
    // One from Escape and one from the click beside the card; the click on the card adds nothing.
    EXPECT_EQ(dismissed, 2);

    std::optional<ExportDestination> posted;
    QObject context;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelOpenExportDestination, &context,
                                                [&](const QVariant &object) { posted = object.value<ExportDestination>(); });
    overlay->openExportDestination(ExportDestination::gitHub());
    EXPECT_EQ(windows, QStringList{u"export"_qs});
    EXPECT_FALSE(posted) << "posted a moment after the window opens";
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.has_value(); }, kLastResortWaitMs));
    EXPECT_EQ(posted->kind, ExportDestination::Kind::gitHub);
}

// At any length of the list the focus starts on the newest project, Tab goes
// down the list row by row (each row's open button, then its ×) and a row
// taking the keys is scrolled into view; Return opens the focused one.
TEST_F(WelcomeOverlayTest, FocusAndTabFollowTheListAtAnyLength)
{
    for (const int count : {3, 8, 12}) {
        SCOPED_TRACE(count);
        // Each length starts from an empty list, or the folders of the shorter run before would be
        // counted too.
        Settings::remove(RecentProjects::settingsKey);
        QStringList paths;
        // Recorded from the highest number down, so site3-1 is the newest of three; prepending
        // keeps paths in the same newest-first order as the screen.
        for (int i = count; i >= 1; --i) {
            paths.prepend(dir.filePath(QStringLiteral("site%1-%2").arg(count).arg(i)));
            QDir().mkpath(paths.first());
            RecentProjects::recordRecentProject(paths.first());
        }
        auto overlay = make();
        QApplication::setActiveWindow(overlay.get());
        overlay->setFocus(Qt::ActiveWindowFocusReason);
        QApplication::processEvents();
        auto opens = named<QPushButton>(overlay.get(), u"openRecentButton"_qs);
        auto removes = named<QToolButton>(overlay.get(), u"removeRecentButton"_qs);
        ASSERT_EQ(opens.size(), count);
        EXPECT_EQ(QApplication::focusWidget(), opens.first());

        // Rows are measured against the viewport, the visible part of the list: a row scrolled out
        // maps to a rectangle outside it, and one half shown fails too.
        QWidget *scrollView = overlay->findChild<QScrollArea *>()->viewport();
        const auto inView = [&](QWidget *widget) {
            const QRect shown(widget->mapTo(scrollView, QPoint(0, 0)), widget->size());
            return scrollView->rect().contains(shown);
        };
        // Each row takes two Tabs, so after 3 rows six have been pressed and the focus is past the
        // list.
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(QApplication::focusWidget(), opens[i]) << "row " << i + 1;
            EXPECT_TRUE(inView(opens[i])) << "row " << i + 1;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), removes[i]) << "row " << i + 1;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(QApplication::focusWidget()->objectName(), u"openOtherProjectButton"_qs);

        // Back up to the newest project, and Return opens it.
        for (int i = 0; i < 2 * count; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // The loop above goes back 2 × count steps, 24 for twelve rows, from the button after the
        // list to the first row's open button.
        ASSERT_EQ(QApplication::focusWidget(), opens.first());
        EXPECT_TRUE(inView(opens.first()));
        opened.clear();
        // Lives only from here to the end of the round, after the Tab checks. Outside a dialog a
        // QPushButton isn't auto-default, so by default Return doesn't press it.
        const ReturnKeyButtons returnKeys; // as the application has it
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(opened, QStringList{paths.first()});
    }
}
