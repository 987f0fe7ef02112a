#include "platform/DesktopServices.h"

#include "support/DesktopStandIn.h"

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
    void ShowItems(const QStringList &uris, const QString &startup)
    {
        shown = uris;
        startupId = startup;
    }
};

const QString service = QStringLiteral("org.freedesktop.FileManager1");

template<typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        QTest::qWait(25);
    return condition();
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

    bus.unregisterService(service);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    DesktopServices::revealFile(file);
    ASSERT_TRUE(eventually([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
}

#include "tst_desktop_services.moc"
