#include "platform/DesktopServices.h"

#include "support/DesktopStandIn.h"
#include "support/LastResort.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's file manager on the test's private bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId;

public slots:
    // ExportAllSlots publishes this slot as the D-Bus method, so its name and argument types are
    // what a caller must match; changing either breaks the call.
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown = uris;
        startupId = startup;
    }
};

const QString service = QStringLiteral("org.freedesktop.FileManager1");

// qWaitFor runs the event loop between checks, which lets bus calls and callbacks reach this
// thread while it waits.
template<typename Condition>
bool eventually(Condition condition)
{
    return QTest::qWaitFor(condition, kLastResortWaitMs);
}

} // namespace

TEST(DesktopServices, OpensOnlyValidAddresses)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    EXPECT_TRUE(DesktopServices::openUrlText(QStringLiteral("https://example.invalid/privacy/")));
    EXPECT_FALSE(DesktopServices::openUrlText(QStringLiteral("http://exa mple.invalid/%zz")));
    EXPECT_FALSE(DesktopServices::openUrlText(QString()));
    EXPECT_FALSE(DesktopServices::openUrl(QUrl()));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.invalid/privacy/"))}));
}

TEST(DesktopServices, RevealAsksTheFileManagerElseOpensTheFolder)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("my page.html"));
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;

    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(service));
    DesktopServices::revealFile(file);
    ASSERT_TRUE(eventually([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(manager.shown.first().contains(QStringLiteral("my%20page.html")));
    EXPECT_TRUE(manager.startupId.isEmpty());
    QTest::qWait(50);
    EXPECT_TRUE(opened.isEmpty());

    // With the name gone from the bus, the same call must fall back to the folder that holds the
    // file, not the file itself.
    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    DesktopServices::revealFile(file);
    ASSERT_TRUE(eventually([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

// A desktop whose opener runs but takes nothing (no file manager: xdg-open
// says it failed) or that has no opener at all is said as not shown; one
// that opens the folder is not.
TEST(DesktopServices, RevealSaysWhenNothingShowedTheFile)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    QTemporaryDir folder;
    // The file is never written, so the folder stays empty; the case without an opener relies on
    // that when it makes this folder the whole PATH.
    const QString file = folder.filePath(QStringLiteral("Tamvel Render Preview.pdf"));
    struct Case { const char *name; DesktopStandIn::Answer answer; bool withOpener; bool shown; };
    const Case cases[] = {
        {"the opener opens it", DesktopStandIn::Answer::opens, true, true},
        {"the opener fails", DesktopStandIn::Answer::refuses, true, false},
        {"no opener at all", DesktopStandIn::Answer::refuses, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DesktopStandIn desktop(c.answer);
        const QByteArray path = qgetenv("PATH");
        if (!c.withOpener)
            qputenv("PATH", QFile::encodeName(folder.path()));
        QObject asker;
        int notShown = 0;
        DesktopServices::revealFile(file, &asker, [&] { ++notShown; });
        if (c.shown) {
            ASSERT_TRUE(eventually([&] { return !desktop.opened.isEmpty(); }));
            EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
            QTest::qWait(100);
            EXPECT_EQ(notShown, 0);
        } else {
            // EXPECT rather than ASSERT, because PATH may be changed here and a return would skip
            // putting it back. The ASSERT in the other branch runs only with PATH untouched.
            EXPECT_TRUE(eventually([&] { return notShown == 1; }));
            EXPECT_TRUE(desktop.opened.isEmpty());
        }
        qputenv("PATH", path);
    }
}

#include "tst_desktop_services.moc"
