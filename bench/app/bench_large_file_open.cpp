// Opening a 50 MB text file in the editor, in the application as main()
// builds it: the longest time the window's event loop waited between the
// selection (what a click on the file's row does) and the whole text standing
// in the editor page, against the same for a 5 KB page. The figure is how long
// the window stops answering, not how long the page takes to show the text.
// scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/ui/PageBridge.h"
#include "workspace/ProjectWorkspace.h"

#include "BenchSupport.h"
#include "EditorPageLength.h"
#include "EventLoopWait.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qsizetype largeBytes = 50 * 1024 * 1024;

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// Selects the file and returns the longest wait of the event loop until the editor page holds its text.
double longestWait(ProjectWorkspace *workspace, CodeEditorView *editor, const QString &path, qsizetype length)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    for (const TarnProjectFile &file : workspace->projectFiles())
        if (file.path == path)
            workspace->handleFileSelected(file);
    if (!waitForPageLength(editor, length))
        qFatal("the editor never showed %s", qPrintable(path));
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    return longest;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    Settings::setValue(QStringLiteral("TamvelModelDiscoveryPermissionAsked"), true);
    Settings::setValue(QStringLiteral("TamvelModelDiscoveryPermissionGranted"), false);
    QTemporaryDir site;
    const QByteArray line = "0123456789 a line of a large log, 50 characters.\n";
    const QByteArray page = "<!DOCTYPE html>\n<html><body>\n" + QByteArray("<p>A paragraph of the page.</p>\n").repeated(160)
        + "</body></html>\n";
    write(site.filePath(QStringLiteral("index.html")), page);
    write(site.filePath(QStringLiteral("about.html")), page);
    write(site.filePath(QStringLiteral("large.txt")), line.repeated(int(largeBytes / line.size())));
    const qsizetype largeLength = (largeBytes / line.size()) * line.size();

    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    ProjectWorkspace *workspace = app.workspace();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(site.path()));
    CodeEditorView *editor = app.mainWindow()->findChild<CodeEditorView *>();
    if (!waitUntil([&] { return workspace->projectFiles().size() == 3 && editor && editor->coordinator()->isReady(); },
                   120000)) {
        std::fprintf(stderr, "the project never opened in the editor\n");
        return 1;
    }
    waitUntil([] { return false; }, 1000);

    std::vector<double> small, large;
    for (int run = 0; run < 5; ++run) {
        small.push_back(longestWait(workspace, editor, run % 2 ? QStringLiteral("index.html") : QStringLiteral("about.html"),
                                    page.size()));
        large.push_back(longestWait(workspace, editor, QStringLiteral("large.txt"), largeLength));
    }
    const double smallWait = median(small), largeWait = median(large);
    std::printf("longest wait of the window while a file opens in the editor, medians of 5: a 50 MB text %.0f ms, a "
                "5 KB page %.0f ms: %.1f (aim: the 50 MB text within 100 ms); %s\n",
                largeWait, smallWait, smallWait > 0 ? largeWait / smallWait : 0.0, BenchSupport::machineLoad().c_str());
    return 0;
}
