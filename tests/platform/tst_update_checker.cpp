/*
 * Runs the update checker against a local HTTP server, then checks the notice shown for a result.
 * The fixture stores the server's feed address in the settings and collects the results from
 * checkFinished; a test sets a reply, starts a check and waits for the signal before it reads
 * them. The address is a stored setting, so TearDown removes it for the tests that follow. The
 * notice test needs no server: it builds results by hand and reads the opened addresses from
 * DesktopStandIn.
 */
#include "platform/Settings.h"
#include "platform/UpdateChecker.h"
#include "platform/ui/QuestionBox.h"
#include "platform/ui/UpdateNotice.h"

#include "support/DesktopStandIn.h"
#include "support/TestHttpServer.h"
#include "support/LastResort.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = UpdateCheckResult::Kind;

class UpdateCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The checker is constructed before this runs, so it can't rely on an address read in its
        // constructor.
        Settings::setValue(UpdateChecker::feedUrlKey, server.url(QStringLiteral("/feed.json")).toString());
        QObject::connect(&checker, &UpdateChecker::checkFinished,
                         [this](const UpdateCheckResult &result) { results << result; });
    }
    void TearDown() override { Settings::remove(UpdateChecker::feedUrlKey); }

    void serveFeed(const QJsonValue &feed) { server.setReply("GET", "/feed.json", TestHttpReply::json(200, feed)); }

    // Call this right after starting a check, without running the event loop in between: the spy
    // sees only signals sent after it is made. Returns false if none comes within the limit.
    bool waitForResult()
    {
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        return finished.wait(kLastResortWaitMs);
    }

    // The .invalid domain is reserved and never resolves, so a stray request can't reach a real
    // host.
    static QJsonObject feed(const QString &version, const QString &url = QStringLiteral("https://example.invalid/get"))
    {
        return {{QStringLiteral("version"), version}, {QStringLiteral("url"), url}};
    }

    TestHttpServer server;
    UpdateChecker checker{QStringLiteral("1.9.0")};
    QList<UpdateCheckResult> results;
};

} // namespace

TEST_F(UpdateCheckerTest, NewerVersionIsReportedAndTheCommandIsDisabledWhileChecking)
{
    // Parts must compare as numbers: 10 is above 9, whereas as text "1.10" would sort before
    // "1.9.0".
    serveFeed(feed(QStringLiteral("1.10")));
    QSignalSpy canCheck(&checker, &UpdateChecker::canCheckForUpdatesChanged);
    EXPECT_TRUE(checker.canCheckForUpdates());
    checker.checkInBackground();
    EXPECT_FALSE(checker.canCheckForUpdates());
    checker.checkForUpdates(); // ignored while the first check runs
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(checker.canCheckForUpdates());
    // One change when the check starts and one when it ends; the ignored call must add neither a
    // change nor a request.
    EXPECT_EQ(canCheck.count(), 2);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.lastRequest().path, QByteArray("/feed.json"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].kind, Kind::updateAvailable);
    // The result belongs to the background check. The ignored call must not turn it into one the
    // user asked for.
    EXPECT_FALSE(results[0].userInitiated);
    EXPECT_EQ(results[0].entry, (UpdateFeedEntry{QStringLiteral("1.10"), QUrl(QStringLiteral("https://example.invalid/get"))}));
}

TEST_F(UpdateCheckerTest, SameOrOlderVersionIsUpToDate)
{
    // 1.9 equals the running 1.9.0 because a missing part counts as 0, and 1.8.12 is older because
    // 8 against 9 decides before 12 is looked at.
    for (const QString &version : {QStringLiteral("1.9"), QStringLiteral("1.8.12")}) {
        serveFeed(feed(version));
        checker.checkForUpdates();
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(results.last().kind, Kind::upToDate) << version.toStdString();
        EXPECT_TRUE(results.last().userInitiated);
    }
}

TEST_F(UpdateCheckerTest, UnusableFeedsFailWithoutOpeningAnything)
{
    // Each reply fails for a reason of its own: a local file as download page, plain http, a
    // malformed version, an error status with a good body, and broken JSON. The well-formed
    // version is 2.0, newer than 1.9.0, so none of these can pass as up to date.
    const QList<TestHttpReply> replies = {
        TestHttpReply::json(200, feed(QStringLiteral("2.0"), QStringLiteral("file:///tmp/installer.sh"))),
        TestHttpReply::json(200, feed(QStringLiteral("2.0"), QStringLiteral("http://example.invalid/get"))),
        TestHttpReply::json(200, feed(QStringLiteral("v2; rm -rf"))),
        TestHttpReply::json(500, feed(QStringLiteral("2.0"))),
        TestHttpReply::text(200, "{not json"),
    };
    // The same checker is used throughout, so a failed check must also leave it ready for the next
    // one.
    for (const TestHttpReply &reply : replies) {
        server.setReply("GET", "/feed.json", reply);
        checker.checkForUpdates();
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(results.last().kind, Kind::failed);
        EXPECT_EQ(results.last().errorText, QStringLiteral("The update information could not be read. Try again later."));
    }
}

TEST_F(UpdateCheckerTest, FeedAddressMustBeSecureUnlessLocal)
{
    Settings::remove(UpdateChecker::feedUrlKey);
    EXPECT_FALSE(checker.canCheckForUpdates());
    Settings::setValue(UpdateChecker::feedUrlKey, QStringLiteral("http://example.invalid/feed.json"));
    EXPECT_FALSE(checker.canCheckForUpdates());
    // Runs while the insecure address is still set and must do nothing, which the empty results
    // and requests below confirm. The secure address is set only afterwards, so no check starts
    // for it.
    checker.checkForUpdates();
    Settings::setValue(UpdateChecker::feedUrlKey, QStringLiteral("https://example.invalid/feed.json"));
    EXPECT_TRUE(checker.canCheckForUpdates());
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(UpdateChecker, VersionOrder)
{
    struct Row { const char *a, *b; int expected; };
    const Row rows[] = {{"1.10", "1.9", 1}, {"1.0", "1", 0}, {"1.0.1", "1.0", 1}, {"0.9.9", "1.0", -1}, {"2", "10", -1}};
    for (const Row &row : rows)
        EXPECT_EQ(UpdateChecker::compareVersions(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.expected)
            << row.a << " vs " << row.b;
}

TEST(UpdateNotice, TellsTheUserAndOpensOnlyTheDownloadPage)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    const UpdateFeedEntry entry{QStringLiteral("2.0"), QUrl(QStringLiteral("https://example.invalid/get"))};
    // The second field is false for a check the user didn't ask for: being up to date or failing
    // then stays silent and gives no box.
    EXPECT_EQ(UpdateNotice::show({Kind::upToDate, false, entry, {}}, QStringLiteral("1.9")), nullptr);
    EXPECT_EQ(UpdateNotice::show({Kind::failed, false, {}, QStringLiteral("x")}, QStringLiteral("1.9")), nullptr);

    QuestionBox *current = UpdateNotice::show({Kind::upToDate, true, entry, {}}, QStringLiteral("1.9"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), QStringLiteral("Tamvel is up to date"));
    QTest::keyClick(current, Qt::Key_Escape);
    EXPECT_TRUE(opened.isEmpty());

    // Later (Escape) opens nothing; Open Download Page, the default, opens the page alone.
    QPointer<QuestionBox> later = UpdateNotice::show({Kind::updateAvailable, false, entry, {}}, QStringLiteral("1.9"));
    ASSERT_TRUE(later);
    QTest::keyClick(later, Qt::Key_Escape);
    EXPECT_TRUE(opened.isEmpty());

    // An available update is shown even though the user didn't ask, unlike the two silent cases
    // above.
    QuestionBox *available = UpdateNotice::show({Kind::updateAvailable, false, entry, {}}, QStringLiteral("1.9"));
    ASSERT_NE(available, nullptr);
    EXPECT_TRUE(available->informativeText().contains(QStringLiteral("Tamvel 2.0 is available; you have 1.9")));
    // Stays null if the button's wording changes, and the assertion then stops the test before the
    // click.
    QAbstractButton *open = nullptr;
    for (QAbstractButton *button : available->buttons())
        if (button->text() == QStringLiteral("Open Download Page"))
            open = button;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(available->defaultButton(), open);
    open->click();
    // One address in the whole list also proves that the boxes closed before opened nothing.
    EXPECT_EQ(opened, QList<QUrl>{entry.downloadPage});
}
