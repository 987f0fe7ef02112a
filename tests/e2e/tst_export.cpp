// Getting a site out of the application, through the real window: File ›
// Export… opens the Export and Publish window, its ZIP Archive tile has the
// main window write and reveal the archive (or show why it failed), the
// toolbar's Render Preview writes the PDF of every page, showing the site
// without the editor's marks on its broken link, and the window and its
// alerts close with their buttons.
#include "AppDriver.h"

#include "app/ui/BottomToolbar.h"
#include "preview/SecretFetchingPage.h"
#include "support/DesktopStandIn.h"
#include "support/Screenshots.h"
#include "support/TestHttpServer.h"
#include "support/ZipReadBack.h"
#include "platform/WaysOut.h"
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/KeptOutSheet.h"
#include "publish/ui/RenderPreviewExporter.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QToolButton>

using namespace e2e;

namespace {

class Export : public AppFixture
{
protected:
    void write(const QString &relative, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(projectPath(relative)).absolutePath());
        QFile file(projectPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QToolButton *renderPreviewButton() const
    {
        for (auto *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == QStringLiteral("Render Preview") && button->isVisible())
                return button;
        return nullptr;
    }
};

// The first page of the PDF as the picture a reader sees, one pixel per point.
QImage firstPdfPage(const QString &pdf)
{
    QTemporaryDir pictures;
    QProcess render;
    render.start(QStringLiteral("/usr/bin/pdftoppm"),
                 {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-r"),
                  QStringLiteral("72"), QStringLiteral("-png"), pdf, pictures.filePath(QStringLiteral("page"))});
    render.waitForFinished(-1);
    const QStringList made = QDir(pictures.path()).entryList({QStringLiteral("page*.png")});
    return made.isEmpty() ? QImage() : QImage(pictures.filePath(made.first()));
}

// Pixels of the broken-link badge's colours in the area: its yellow ring and mark, its black disc.
int badgePixels(const QImage &page, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            const bool yellow = std::abs(c.red() - 234) < 40 && std::abs(c.green() - 179) < 40 && c.blue() < 70;
            const bool black = c.red() < 40 && c.green() < 40 && c.blue() < 40;
            count += yellow || black;
        }
    return count;
}

QStringList archiveEntries(const QString &archive)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    unzip.waitForFinished(-1);
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    entries.sort();
    return entries;
}

} // namespace

TEST_F(Export, ZipArchiveAndRenderPreviewFromTheWindowAndToolbar)
{
    // The file manager is stood in for: a reveal that no file manager takes opens the folder.
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    const QByteArray path = qgetenv("PATH");
    auto restore = qScopeGuard([path] { qputenv("PATH", path); });

    expectModelDiscoveryAnswered();
    write(QStringLiteral("index.html"), "<!doctype html><html><head><link rel=\"stylesheet\" href=\"css/site.css\"></head>"
                                        "<body><h1>Hazel's Bakery</h1><img src=\"img/loaf.png\">"
                                        "<a href=\"our-story.html\" style=\"position: absolute; left: 200px; top: 300px; "
                                        "font: 32px sans-serif; color: rgb(30, 90, 200)\">About</a></body></html>");
    write(QStringLiteral("about.html"), "<html><body><h1>About us</h1></body></html>");
    write(QStringLiteral("café menu.html"), "<html><body><h1>Menu</h1></body></html>");
    write(QStringLiteral("css/site.css"), "h1 { color: rgb(120, 60, 20); }");
    write(QStringLiteral("img/loaf.png"), QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"));
    // A link to a file of this computer outside the project, which no archive of the site carries.
    QTemporaryDir outside;
    QFile secret(outside.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("outside\n");
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), projectPath(QStringLiteral("notes.txt"))));
    openFolderFromWelcome(project.path());

    // File › Export… opens the window on its destinations.
    QAction *exportItem = menuItem(QStringLiteral("File"), QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    exportItem->trigger();
    ASSERT_TRUE(waitFor([&] { return exportWindow() != nullptr; }));
    auto *view = exportWindow()->findChild<ExportWindowView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(exportWindow(), kLastResortWaitMs));

    // A tile opens its pane; the back button returns to the grid.
    click(view->tile(ExportDestination::hosting(HostingProvider::netlify)));
    ASSERT_TRUE(view->selection());
    ASSERT_TRUE(waitFor([&] { return visibleButton(exportWindow(), QStringLiteral("backButton")) != nullptr; }));
    click(visibleButton(exportWindow(), QStringLiteral("backButton")));
    ASSERT_FALSE(view->selection());

    // ZIP Archive: the archive lands in the project and is revealed.
    const QString folderName = QFileInfo(project.path()).fileName();
    const QString archive = projectPath(folderName + QStringLiteral(".zip"));
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::zip()) && view->tile(ExportDestination::zip())->isVisible(); }));
    click(view->tile(ExportDestination::zip()));
    EXPECT_EQ(view->zipConfirmation(), QStringLiteral("Saving ") + folderName + QStringLiteral(".zip into your project folder…"));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the archive was not revealed";
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(project.path()));
    // Written, the archive is no longer "being saved".
    EXPECT_EQ(view->zipConfirmation(), QStringLiteral("Saved ") + folderName
                                           + QStringLiteral(".zip into your project folder. Skipped \"notes.txt\": it links to a place "
                                                            "outside the project. Tamvel kept 1 folder out: .tamvel/ (Tamvel's own "
                                                            "folder)."));
    exportScreenshot(QStringLiteral("export-zip-saved"));
    // The application's own folder stays out, as does the archive itself.
    const QStringList entries = archiveEntries(archive);
    EXPECT_EQ(entries, (QStringList{"about.html", "café menu.html", "css/", "css/site.css", "img/", "img/loaf.png", "index.html"}))
        << entries.join(u' ').toStdString();
    // An unzipper that follows the format reads the name as it was written.
    bool menuRead = false;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive))
        menuRead = menuRead || (entry.name == QStringLiteral("café menu.html") && entry.markedUtf8);
    EXPECT_TRUE(menuRead);

    // A failing zip tool, found first on PATH: the main window's alert shows its words and closes with OK.
    QTemporaryDir tools;
    const QString tool = tools.filePath(QStringLiteral("zip"));
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'zip error: Out of space' >&2\nexit 15\n");
    }
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("PATH", tools.path().toUtf8() + ':' + path);
    click(view->tile(ExportDestination::zip()));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<QMessageBox>() != nullptr; }));
    qputenv("PATH", path);
    QMessageBox *alert = visibleTopLevel<QMessageBox>();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Export Failed"));
    EXPECT_EQ(alert->text(), QStringLiteral("Tamvel couldn't export a .zip file: zip error: Out of space"));
    EXPECT_FALSE(view->zipConfirmation()) << "nothing is being saved any more";
    click(visibleButton(alert, QStringLiteral("OK")));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<QMessageBox>() == nullptr; }));

    // The window closes with its close button.
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
    ASSERT_TRUE(waitFor([&] { return exportWindow() == nullptr; }));

    // Render Preview: busy while it runs, a second press starts nothing.
    QToolButton *render = renderPreviewButton();
    ASSERT_TRUE(render);
    opened.clear();
    click(render);
    ASSERT_EQ(RenderPreviewExporter::activeRenderExports().size(), 1);
    ASSERT_TRUE(waitFor([&] { return renderPreviewButton() != nullptr; }));
    render = renderPreviewButton();
    EXPECT_FALSE(render->isEnabled()) << "the button shows its progress and takes no second start";
    QTest::mouseClick(render, Qt::LeftButton);
    EXPECT_EQ(RenderPreviewExporter::activeRenderExports().size(), 1);
    screenshots(QStringLiteral("render-preview-running"));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the PDF was not revealed";
    const QString pdf = projectPath(QStringLiteral("Tamvel Render Preview.pdf"));
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"), {pdf});
    info.waitForFinished(-1);
    const QString report = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("1440 x 1024 pts"))) << report.toStdString();
    // The home page's link to a page that does not exist: the site's own blue
    // word, without the editor's warning badge over it.
    const QImage home = firstPdfPage(pdf);
    ASSERT_FALSE(home.isNull());
    const QRect aroundLink(170, 270, 200, 120);
    int linkBlue = 0;
    for (int y = aroundLink.top(); y <= aroundLink.bottom(); ++y)
        for (int x = aroundLink.left(); x <= aroundLink.right(); ++x)
            linkBlue += home.pixelColor(x, y).blue() > 150 && home.pixelColor(x, y).red() < 120;
    EXPECT_GT(linkBlue, 20) << "the link is not where the page puts it";
    EXPECT_EQ(badgePixels(home, aroundLink), 0);
    EXPECT_TRUE(waitFor([&] { return renderPreviewButton() && renderPreviewButton()->isEnabled(); }));
    QTest::qWait(200);
    EXPECT_TRUE(appLog.linesContaining(QStringLiteral("Release of profile requested")).isEmpty())
        << "the offscreen renderer's page outlived its profile";
}

// The person keeps files under the export's names (another site's backup,
// a PDF of their own): both exports leave them as they are and say where
// the archive and the PDF went.
TEST_F(Export, ExportsBesideThePersonsFilesOfTheirNamesLeaveThemAndSayWhereTheyWent)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    expectModelDiscoveryAnswered();
    const QString folderName = QFileInfo(project.path()).fileName();
    write(QStringLiteral("index.html"), "<html><body><h1>Hazel's Bakery</h1></body></html>");
    write(folderName + QStringLiteral(".zip"), "another site's backup");
    write(QStringLiteral("Tamvel Render Preview.pdf"), "the person's own PDF");
    openFolderFromWelcome(project.path());

    QAction *exportItem = menuItem(QStringLiteral("File"), QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    exportItem->trigger();
    ASSERT_TRUE(waitFor([&] { return exportWindow() != nullptr; }));
    auto *view = exportWindow()->findChild<ExportWindowView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::zip()) && view->tile(ExportDestination::zip())->isVisible(); }));
    click(view->tile(ExportDestination::zip()));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the archive was not revealed";
    EXPECT_EQ(view->zipConfirmation(),
              QStringLiteral("Saved %1 2.zip into your project folder. “%1.zip” in the project folder isn't one Tamvel "
                             "made, so it was left as it is. Tamvel kept 1 folder out: .tamvel/ (Tamvel's own folder).")
                  .arg(folderName));
    exportScreenshot(QStringLiteral("export-zip-beside"));
    QFile kept(projectPath(folderName + QStringLiteral(".zip")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "another site's backup");
    EXPECT_EQ(archiveEntries(projectPath(folderName + QStringLiteral(" 2.zip"))),
              (QStringList{"Tamvel Render Preview.pdf", "index.html"}));
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
    ASSERT_TRUE(waitFor([&] { return exportWindow() == nullptr; }));

    opened.clear();
    QToolButton *render = renderPreviewButton();
    ASSERT_TRUE(render);
    click(render);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the PDF was not revealed";
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<QMessageBox>() != nullptr; }));
    QMessageBox *notice = visibleTopLevel<QMessageBox>();
    EXPECT_EQ(notice->text(), QStringLiteral("The preview PDF is “Tamvel Render Preview 2.pdf”: “Tamvel Render "
                                             "Preview.pdf” in the project folder isn't one Tamvel made, so it was left "
                                             "as it is."));
    screenshots(QStringLiteral("render-preview-beside"));
    click(visibleButton(notice, QStringLiteral("OK")));
    QFile ownPdf(projectPath(QStringLiteral("Tamvel Render Preview.pdf")));
    ASSERT_TRUE(ownPdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(ownPdf.readAll(), "the person's own PDF");
    QFile made(projectPath(QStringLiteral("Tamvel Render Preview 2.pdf")));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_TRUE(made.read(5).startsWith("%PDF-"));
}

// A downloaded template whose script reads the project's secrets the moment
// it opens, and sends them to a listener: in the live preview and in the
// rendered PDF it gets refusals, the page reads none of them, and nothing of
// them reaches the listener.
TEST_F(Export, APagesScriptGetsNoSecretFromThePreviewNorIntoThePDF)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    TestHttpServer listener;
    expectModelDiscoveryAnswered();
    for (const auto &[path, bytes] : secretpage::projectFiles(listener.url()))
        write(path, bytes);
    openFolderFromWelcome(project.path());
    QWebEnginePage *page = preview()->webView().page();
    ASSERT_TRUE(waitFor([&] { return evaluate(page, secretpage::loaded).toBool(); })) << previewDocument().toStdString();
    EXPECT_EQ(evaluate(page, QStringLiteral("window.results.plain")).toString(), QStringLiteral("200:plain"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.body.style.background")).toString(), QStringLiteral("rgb(30, 170, 60)"))
        << evaluate(page, QStringLiteral("JSON.stringify(window.results)")).toString().toStdString();
    screenshots(QStringLiteral("secret-page-preview"));

    QToolButton *render = renderPreviewButton();
    ASSERT_TRUE(render);
    click(render);
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the PDF was not revealed";
    const QImage first = firstPdfPage(projectPath(QStringLiteral("Tamvel Render Preview.pdf")));
    ASSERT_FALSE(first.isNull());
    const QColor shown = first.pixelColor(400, 400);
    EXPECT_TRUE(shown.green() > 140 && shown.red() < 80 && shown.blue() < 100)
        << "red: a secret was read; blue: the plain file wasn't: " << shown.name().toStdString();

    const QList<TestHttpRequest> requests = listener.requests();
    EXPECT_GE(std::count_if(requests.begin(), requests.end(), [](const TestHttpRequest &r) { return r.target == "/picture?plain"; }), 2)
        << "the preview's page and the PDF's reached the listener with the ordinary file";
    for (const TestHttpRequest &request : requests)
        EXPECT_FALSE(request.target.contains(secretpage::secret) || request.body.contains(secretpage::secret))
            << request.target.toStdString();
}

// The window names what stays on this computer, with why; the person ticks
// an example of a credential file, and the next archive carries it while
// the real one stays.
TEST_F(Export, WhatStaysIsNamedAndAnExampleGoesOnceThePersonPublishesIt)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    expectModelDiscoveryAnswered();
    write(QStringLiteral("index.html"), "<html><body><h1>Hazel's Bakery</h1></body></html>");
    write(QStringLiteral(".env"), "API_KEY=sk-live-0123456789\n");
    write(QStringLiteral(".env.example"), "API_KEY=your-key-here\n");
    write(QStringLiteral(".htaccess"), "Options -Indexes\n");
    openFolderFromWelcome(project.path());
    const auto forget = qScopeGuard([&] { WaysOut::setExamplePublished(project.path(), QStringLiteral(".env.example"), false); });

    QAction *exportItem = menuItem(QStringLiteral("File"), QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    exportItem->trigger();
    ASSERT_TRUE(waitFor([&] { return exportWindow() != nullptr; }));
    auto *view = exportWindow()->findChild<ExportWindowView *>();
    ASSERT_TRUE(view);
    QAbstractButton *whatStays = nullptr;
    ASSERT_TRUE(waitFor([&] { return (whatStays = visibleButton(exportWindow(), QStringLiteral("keptOutButton"))) != nullptr; }));
    click(whatStays);
    KeptOutSheet *sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = visibleTopLevel<KeptOutSheet>()) != nullptr; }));
    QCheckBox *publish = nullptr;
    ASSERT_TRUE(waitFor([&] {
        publish = sheet->findChild<QCheckBox *>(QStringLiteral("publish .env.example"));
        return publish && publish->isVisible() && publish->width() > 0;
    }));
    QStringList rows;
    for (QLabel *name : sheet->findChildren<QLabel *>(QStringLiteral("keptOutName")))
        rows << name->text();
    EXPECT_EQ(rows, (QStringList{".env", ".env.example", ".tamvel/"}));
    exportScreenshot(QStringLiteral("export-what-stays"));
    saveScreenshot(sheet, QStringLiteral("export-what-stays-sheet"));
    click(publish);
    ASSERT_TRUE(publish->isChecked());
    click(visibleButton(sheet, QStringLiteral("Close")));
    ASSERT_TRUE(waitFor([&] { return visibleTopLevel<KeptOutSheet>() == nullptr; }));

    activate(exportWindow());
    click(view->tile(ExportDestination::zip()));
    ASSERT_TRUE(waitFor([&] { return !opened.isEmpty(); })) << "the archive was not revealed";
    const QString folderName = QFileInfo(project.path()).fileName();
    EXPECT_EQ(view->zipConfirmation(), QStringLiteral("Saved %1.zip into your project folder. Tamvel kept 1 file and 1 folder out: "
                                                      ".env (a credential file), .tamvel/ (Tamvel's own folder).")
                                           .arg(folderName));
    const QStringList entries = archiveEntries(projectPath(folderName + QStringLiteral(".zip")));
    EXPECT_EQ(entries, (QStringList{".env.example", ".htaccess", "index.html"})) << entries.join(u' ').toStdString();
}
