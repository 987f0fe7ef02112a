/*
 * Tests the hang watchdog on a clock advanced by hand, and once as the shared instance with an
 * event loop that really blocks. A heartbeat sets the moment a stall is measured from;
 * checkForHang logs one report once the limit is passed and stays quiet until the next heartbeat.
 * Tracked activities are named in that report. The outcome is read from the captured log, so the
 * wording of its lines is under test too.
 */
#include "platform/MainThreadHangWatchdog.h"
#include "support/LogCapture.h"
#include "support/TestClock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
// The rule turns on every level of the program's log categories, since info lines are read as well
// as faults. The clock belongs to the fixture and so outlives the watchdog a test builds on it.
struct WatchdogTest : ::testing::Test
{
    void SetUp() override { QLoggingCategory::setFilterRules(QStringLiteral("com.kelvoran.Tamvel.*=true")); }
    TestClock clock;
    LogCapture log;
};
} // namespace

TEST_F(WatchdogTest, ReportsAStallOnceWithOneDigitAndTheActivitiesOldestFirst)
{
    MainThreadHangWatchdog watchdog(clock);
    watchdog.beginTrackedActivity(QStringLiteral("A.load"));
    watchdog.beginTrackedActivity(QStringLiteral("B.build: site"));

    clock.advance(3000);
    EXPECT_FALSE(watchdog.checkForHang()) << "exactly 3.0 s is not a hang";
    // 3000 + 640 = 3640 ms, which is past the limit and appears as 3.6s.
    clock.advance(640);
    EXPECT_TRUE(watchdog.checkForHang());
    clock.advance(5000);
    EXPECT_FALSE(watchdog.checkForHang()) << "one report per stall";

    const QStringList hangs = log.linesContaining(QStringLiteral("HANG DETECTED"));
    ASSERT_EQ(hangs.size(), 1);
    EXPECT_TRUE(hangs[0].startsWith(QStringLiteral("[fault] com.kelvoran.Tamvel.HangWatchdog:")));
    EXPECT_TRUE(hangs[0].endsWith(QStringLiteral(
        "TAMVEL MAIN THREAD HANG DETECTED, no heartbeat for 3.6s. Active operations: A.load -> B.build: site")))
        << hangs[0].toStdString();

    watchdog.recordHeartbeat();
    clock.advance(4000);
    EXPECT_TRUE(watchdog.checkForHang()) << "a heartbeat re-arms the report";
}

TEST_F(WatchdogTest, NothingTrackedIsSaidSo)
{
    MainThreadHangWatchdog watchdog(clock);
    // No heartbeat is recorded here, so the 10.0s in the report counts from the watchdog's
    // construction.
    clock.advance(10000);
    ASSERT_TRUE(watchdog.checkForHang());
    EXPECT_TRUE(log.linesContaining(QStringLiteral("no heartbeat for 10.0s. Active operations: none tracked")).size() == 1);
}

TEST_F(WatchdogTest, ActivityStackRules)
{
    MainThreadHangWatchdog watchdog(clock);
    watchdog.beginTrackedActivity(QStringLiteral("A"));
    watchdog.beginTrackedActivity(QStringLiteral("B"));
    watchdog.beginTrackedActivity(QStringLiteral("A"));
    // Ending a name removes its latest entry: A, B, A becomes A, B.
    watchdog.endTrackedActivity(QStringLiteral("A"));
    EXPECT_EQ(watchdog.activities(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    watchdog.endTrackedActivity(QStringLiteral("A"));
    EXPECT_EQ(watchdog.activities(), QStringList{QStringLiteral("B")});
    watchdog.endTrackedActivity(QStringLiteral("missing"));
    EXPECT_EQ(watchdog.activities(), QStringList{QStringLiteral("B")});
    EXPECT_EQ(log.linesContaining(QStringLiteral("END missing")).size(), 1);

    const auto start = watchdog.now();
    clock.advance(1234);
    // Logs the time with two decimals, 1234 ms as 1.23s, and ends the activity as well, which
    // leaves the list empty.
    watchdog.logActivityDuration(QStringLiteral("B"), start);
    EXPECT_TRUE(watchdog.activities().isEmpty());
    EXPECT_EQ(log.linesContaining(QStringLiteral("[info] com.kelvoran.Tamvel.HangWatchdog: B finished in 1.23s")).size(), 1);
}

TEST_F(WatchdogTest, RealMainThreadStallIsReportedByTheRunningWatchdog)
{
    auto &watchdog = MainThreadHangWatchdog::shared();
    watchdog.startHangWatchdog();
    watchdog.startHangWatchdog();
    EXPECT_EQ(log.linesContaining(QStringLiteral("Hang watchdog started")).size(), 1);

    // An idle event loop is no hang, however long it waits.
    QEventLoop loop;
    // 4600 ms is well past the 3 s limit, so this passes only if heartbeats go on while the loop
    // is idle.
    QTimer::singleShot(4600, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(log.linesContaining(QStringLiteral("HANG DETECTED")).isEmpty());

    // A handler that blocks the loop is.
    QTimer::singleShot(100, &loop, [&loop] {
        // The activity ends with this handler. A report that names it must therefore have been
        // made during the sleep, by something other than the blocked loop.
        TrackedActivity activity(QStringLiteral("Test.stall"));
        QThread::msleep(4600);
        loop.quit();
    });
    loop.exec();
    const QStringList hangs = log.linesContaining(QStringLiteral("HANG DETECTED"));
    ASSERT_EQ(hangs.size(), 1);
    EXPECT_TRUE(hangs[0].endsWith(QStringLiteral("Active operations: Test.stall")));
}
