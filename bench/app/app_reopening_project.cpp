// The application as main() builds it, opening the folders given as its
// arguments in turn (one alone: that one each time) the way the FTP and
// GitHub windows open a pulled project, at each line read on standard input. Each open is followed until its files are in
// and the preview built from them, then for a few seconds more while the
// preview loads and paints and the web engine settles; "Open <n> settled" on
// standard error tells it.
#include "app/ui/TamvelApp.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "workspace/ProjectWorkspace.h"

#include "InProcessApp.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QUrl>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int settleMilliseconds = 8000;

void openAndSettle(TamvelApp &app, const QString &folder, int number)
{
    ProjectWorkspace *workspace = app.workspace();
    qint64 filesAt = 0;
    std::optional<InProcessApp::PaintedLoad> painted;
    const auto onFiles = QObject::connect(workspace, &ProjectWorkspace::projectFilesChanged, [&] {
        if (!filesAt && !workspace->projectFiles().isEmpty() && workspace->projectRootPath() == folder)
            filesAt = InProcessApp::nowNs();
    });
    const auto watch = [&] {
        if (painted)
            return;
        if (QWebEngineView *view = InProcessApp::previewView(app.mainWindow()))
            painted.emplace(view->page(), QStringLiteral("painted %1").arg(number));
    };
    watch();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(folder));
    // The files in and the preview built from them; a document like the one
    // shown is not loaded again.
    waitUntil(
        [&] {
            watch();
            return filesAt && InProcessApp::previewBuildEndNs > filesAt;
        },
        120000);
    QObject::disconnect(onFiles);
    waitUntil([] { return false; }, settleMilliseconds);
    std::fprintf(stderr, "Open %d settled (%s)\n", number,
                 !filesAt                            ? "its files never came in"
                     : painted && painted->paintedAt ? "a page painted"
                     : painted && painted->loadedAt  ? "a page loaded but not painted"
                                                     : "no page loaded");
    std::fflush(stderr);
}

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    InProcessApp::recordPreviewBuilds();
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QStringList folders;
    for (int i = 1; i < argc; ++i)
        folders << QDir::cleanPath(QString::fromLocal8Bit(argv[i]));
    TamvelApp app;
    app.start();
    int opens = 0;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        input.setEnabled(false);
        openAndSettle(app, folders.at(opens % folders.size()), opens + 1);
        ++opens;
        input.setEnabled(true);
    });
    return application.exec();
}
