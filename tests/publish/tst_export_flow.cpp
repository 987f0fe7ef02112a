// The export commands through the real main screen and window registry:
// File › Export… opens the window, its ZIP Archive tile and the toolbar's
// Render Preview write their files, and the window and alerts close.
#include "app/AppCommands.h"
#include "app/AppMenus.h"
#include "app/AuxiliaryWindows.h"
#include "app/BottomToolbar.h"
#include "app/Mainscreen.h"
#include "platform/DesktopServices.h"
#include "platform/Settings.h"
#include "platform/WindowRegistry.h"
#include "publish/ProjectZipExporter.h"
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/RenderPreviewExporter.h"
#include "workspace/MainscreenActions.h"
#include "workspace/ProjectWorkspace.h"

#include "support/AwaitTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

struct NoPanels : ProjectPanels
{
    std::optional<QString> chooseProjectFolder() override { return std::nullopt; }
    std::optional<QString> chooseSaveLocation(const SavePanelRequest &) override { return std::nullopt; }
    bool confirmReplace(const QString &) override { return false; }
    void terminateApplication() override {}
};

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QMessageBox *shownAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

TEST(ExportFlow, MenuOpensTheWindowAndBothExportsWriteTheirFiles)
{
    // Reveals fall back to opening the folder, which the test records.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QList<QUrl> opened;
    DesktopServices::setUrlOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return true;
    });
    auto restore = qScopeGuard([] { DesktopServices::setUrlOpenerForTesting({}); });
    Settings::setValue(u"TamvelModelDiscoveryPermissionAsked"_qs, true);
    Settings::setValue(u"TamvelModelDiscoveryPermissionGranted"_qs, false);

    QTemporaryDir outer;
    const QString site = outer.filePath(QStringLiteral("Flow Site"));
    write(site + QStringLiteral("/index.html"), "<html><head><link rel=stylesheet href=css/s.css></head><body><h1>Home</h1></body></html>");
    write(site + QStringLiteral("/about.html"), "<html><body><h1>About</h1></body></html>");
    write(site + QStringLiteral("/css/s.css"), "h1 { color: rgb(90, 70, 200); }");

    NoPanels panels;
    ProjectWorkspace workspace(&panels);
    Mainscreen screen(workspace, CodeFormatters{});
    WindowRegistry registry;
    registerAuxiliaryWindows(registry);
    screen.openWindow = [&](const QString &id) { registry.open(id); };
    awaitTask(workspace.loadProjectDirectoryAsync(site));
    workspace.dismissWelcomeOverlay();
    screen.resize(1400, 850);
    screen.show();

    QMenuBar bar;
    AppMenuHandlers handlers;
    handlers.openWindow = [&](const QString &id) { registry.open(id); };
    buildAppMenus(&bar, handlers);
    QAction *exportAction = nullptr;
    for (QAction *menu : bar.actions())
        for (QAction *item : menu->menu()->actions())
            if (item->text() == QStringLiteral("Export…"))
                exportAction = item;
    ASSERT_NE(exportAction, nullptr);
    exportAction->trigger();
    QWidget *window = registry.openWindow(WindowIds::exportPublish);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Export & Publish"));
    auto *view = window->findChild<ExportWindowView *>();
    ASSERT_NE(view, nullptr);

    // ZIP Archive: the archive lands in the project and is revealed.
    QTest::mouseClick(view->tile(ExportDestination::zip()), Qt::LeftButton);
    const QString archive = site + QStringLiteral("/Flow Site.zip");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000));
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(site));
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished(-1);
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_TRUE(entries.contains(QStringLiteral("index.html")) && entries.contains(QStringLiteral("css/s.css"))
                && entries.contains(QStringLiteral("about.html")))
        << entries.join(u' ').toStdString();
    EXPECT_FALSE(entries.contains(QStringLiteral("Flow Site.zip")));

    // A failing zip tool: the alert shows its words and closes with OK.
    QTemporaryDir tools;
    write(tools.filePath(QStringLiteral("zip")), "#!/bin/sh\necho 'zip error: Out of space' >&2\nexit 15\n");
    QFile::setPermissions(tools.filePath(QStringLiteral("zip")), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ProjectZipExporter::setZipToolForTesting(tools.filePath(QStringLiteral("zip")));
    QTest::mouseClick(view->tile(ExportDestination::zip()), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 30000));
    ProjectZipExporter::setZipToolForTesting(QString());
    QMessageBox *alert = shownAlert();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Export Failed"));
    EXPECT_EQ(alert->text(), QStringLiteral("Tamvel couldn't export a .zip file: zip error: Out of space"));
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownAlert() == nullptr; }, 5000));

    // Render Preview: busy while it runs, a second press starts nothing.
    QToolButton *render = nullptr;
    for (auto *button : screen.toolbar()->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("Render Preview"))
            render = button;
    ASSERT_NE(render, nullptr);
    opened.clear();
    QTest::mouseClick(render, Qt::LeftButton);
    EXPECT_EQ(RenderPreviewExporter::activeRenderExports().size(), 1);
    for (auto *button : screen.toolbar()->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("Render Preview"))
            render = button;
    EXPECT_FALSE(render->isEnabled()) << "the button shows its progress and takes no second start";
    QMetaObject::invokeMethod(&screen, [&] { QTest::mouseClick(render, Qt::LeftButton); });
    QApplication::processEvents();
    EXPECT_EQ(RenderPreviewExporter::activeRenderExports().size(), 1);
    const QString pdf = site + QStringLiteral("/Tamvel Render Preview.pdf");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 120000));
    EXPECT_TRUE(QFileInfo(pdf).isFile());
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"), {pdf});
    info.waitForFinished(-1);
    EXPECT_TRUE(info.readAllStandardOutput().contains("Pages:           2"));

    // The window closes with its close button and is made anew next time.
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(registry.openWindow(WindowIds::exportPublish), nullptr);
    exportAction->trigger();
    EXPECT_NE(registry.openWindow(WindowIds::exportPublish), nullptr);
}
