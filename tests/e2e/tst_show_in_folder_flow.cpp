// On a desktop with no file manager, the exports still say where they went:
// the ZIP Archive and Render Preview, once written, tell in an alert which
// file is saved in which folder and that no file manager opened to show it.
#include "AppDriver.h"

#include "support/DesktopStandIn.h"

#include <QToolButton>

using namespace e2e;

namespace {

class ShowInFolder : public AppFixture
{
protected:
    QMessageBox *notShownAlert() const { return messageBoxNamed(QStringLiteral("notShownInFolderAlert")); }

    QString closeAlert(const QString &picture)
    {
        QMessageBox *alert = notShownAlert();
        if (!alert)
            return {};
        const QString text = alert->text();
        if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
            alert->grab().save(QDir(folder).filePath(picture + QStringLiteral(".png")));
        click(visibleButton(alert, QStringLiteral("OK")));
        waitFor([&] { return !notShownAlert(); });
        return text;
    }

    QToolButton *renderPreviewButton() const
    {
        for (auto *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == u"Render Preview" && button->isVisible() && button->isEnabled())
                return button;
        return nullptr;
    }

    // No FileManager1 on the session bus, and no program for a folder's address.
    DesktopStandIn desktop{DesktopStandIn::Answer::refuses};
};

} // namespace

TEST_F(ShowInFolder, ExportsSayWhereTheyWentWhenNoFileManagerOpens)
{
    writeProjectBytes(QStringLiteral("index.html"), "<!doctype html><html><body><h1>Harbor Bakery</h1></body></html>");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    const QString folder = QDir::toNativeSeparators(QDir(project.path()).absolutePath());

    ExportWindowView *view = openExportWindow();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::zip()) && view->tile(ExportDestination::zip())->isVisible(); }));
    click(view->tile(ExportDestination::zip()));
    ASSERT_TRUE(waitFor([&] { return notShownAlert(); })) << "the archive was written without a word of where";
    const QString archive = QFileInfo(project.path()).fileName() + QStringLiteral(".zip");
    EXPECT_EQ(closeAlert(QStringLiteral("zip-not-shown")),
              QStringLiteral("“%1” is saved in %2. No file manager opened to show it.").arg(archive, folder));
    EXPECT_TRUE(QFileInfo::exists(projectPath(archive)));
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
    ASSERT_TRUE(waitFor([&] { return !exportWindow(); }));

    activate(window());
    ASSERT_TRUE(waitFor([&] { return renderPreviewButton(); }));
    click(renderPreviewButton());
    ASSERT_TRUE(waitFor([&] { return notShownAlert(); })) << "the PDF was written without a word of where";
    EXPECT_EQ(closeAlert(QStringLiteral("pdf-not-shown")),
              QStringLiteral("“Tamvel Render Preview.pdf” is saved in %1. No file manager opened to show it.").arg(folder));
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("Tamvel Render Preview.pdf"))));
}
