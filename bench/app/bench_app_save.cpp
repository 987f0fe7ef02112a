// The Save command of the application as main() builds it, with a 10,000-file
// project open and one page typed into through the editor page: from the
// command (what Ctrl+S and the menu post) until the file is on disk, the
// window shows it saved and its thread has run everything the save put on it
// (the editor's catch-up, the listeners, what they post), against one synced
// write of the same bytes, the two in turn, medians of the pairs; and against
// the least a save that keeps a file wholly old or wholly new writes: the
// same bytes synced into a new file renamed over the old. Also the window's
// longest wait during the save. Also with another program writing a page
// of the project 200 ms before the command (a build step, git), as the
// folder's watcher then has it to take in meanwhile. scripts/bench runs it
// on Xvfb.
//
// Each of the three comes after the same pause: a sync writes out everything
// the file system was told since its last one, also by other programs, so a
// write right after another's sync would be timed against an empty journal
// while a save after seconds of typing is not.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PageBridge.h"
#include "workspace/ProjectWorkspace.h"

#include "BenchSupport.h"
#include "GeneratedSite.h"
#include "InProcessApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <chrono>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int fileCount = 10000;

QString pathOf(int i)
{
    return QStringLiteral("section%1/group%2/page%3.html").arg(i % 7).arg(i % 31).arg(i);
}

const QString typedPath = pathOf(5003);
const QString otherPath = pathOf(4001);

using Stopwatch = std::chrono::steady_clock;

double secondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// The window's thread has run what was posted to it before now.
void drainPosted()
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    waitUntil([&] { return ran; }, 10000);
}

// A key pressed and released in the editor page, as the keyboard sends it.
void typeKey(QWidget *input, QChar character)
{
    const int key = character.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
    QCoreApplication::sendEvent(input, &press);
    QCoreApplication::sendEvent(input, &release);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Saving
{
    ProjectWorkspace *workspace = nullptr;
    CodeEditorView *editor = nullptr;
    QString root;
    QString floorFolder; // beside the project, on its disk: the project's watcher doesn't hear it
    double longestWaitMs = 0;
    std::vector<double> longestWaits;
    qsizetype openedLength = 0;
    int keys = 0;

    // Types one key (not timed), then seconds of one Save command; -1 when
    // it failed. With `outsideWrite`, another program rewrites another page
    // 200 ms before the command.
    double saveOnce(bool outsideWrite = false)
    {
        QWidget *input = editor->webView()->focusProxy();
        const QChar letter = QChar(u'a' + (keys++ % 26));
        typeKey(input, letter);
        const qsizetype length = openedLength + keys;
        if (!waitUntil([&] { return workspace->hasUnsavedChanges() && workspace->editorText().size() == length; }, 10000))
            return -1;
        // What the key itself made the window draw (the preview's pause banner) is typing's, not the
        // save's: a person's Ctrl+S comes a moment after the last key.
        waitUntil([] { return false; }, 100);
        const QByteArray typed = workspace->editorText().toUtf8();
        if (outsideWrite) {
            // Written by a thread of its own: the window's thread does nothing for it.
            const QByteArray bytes = "<p>Built " + QByteArray::number(keys) + "</p>\n";
            std::thread([path = QFile::encodeName(root + u'/' + otherPath), bytes] {
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0)
                    return;
                if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
                    std::fprintf(stderr, "the other program's write failed\n");
                ::close(fd);
            }).join();
            waitUntil([] { return false; }, 200);
        }

        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        ticker.start();
        sinceTick.start();
        const auto start = Stopwatch::now();
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelSaveProject);
        const bool saved = waitUntil([&] { return !workspace->isSaving() && !workspace->hasUnsavedChanges()
                                                  && workspace->isShowingSavedFlash(); },
                                     10000);
        drainPosted();
        const double seconds = secondsSince(start);
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        longestWaits.push_back(longest);
        if (!saved || readFile(root + u'/' + typedPath) != typed)
            return -1;
        return seconds;
    }

    // Seconds of one synced write of the typed file's bytes on the same disk:
    // over the file, or into a new file renamed over it.
    double syncedWrite(bool throughRename) const
    {
        const QByteArray bytes = readFile(root + u'/' + typedPath);
        const QByteArray path = QFile::encodeName(floorFolder + QStringLiteral("/plain-write.html"));
        const QByteArray written = throughRename ? path + ".new" : path;
        if (throughRename) {
            QFile old(QFile::decodeName(path));
            if (old.open(QIODevice::WriteOnly))
                old.write(bytes);
        }
        const auto start = Stopwatch::now();
        const int fd = ::open(written.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const ssize_t count = ::write(fd, bytes.constData(), size_t(bytes.size()));
        ::fsync(fd);
        ::close(fd);
        if (throughRename)
            ::rename(written.constData(), path.constData());
        const double seconds = secondsSince(start);
        ::unlink(path.constData());
        return count == bytes.size() ? seconds : -1;
    }
};

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    QTemporaryDir site, floor;
    const QByteArray line = "  <div class=\"card\">Caf\xC3\xA9 \xE2\x80\x94 a line of markup</div>\n";
    GeneratedSite::write(site.filePath(QStringLiteral("index.html")),
                         "<!DOCTYPE html>\n<html><body><h1>Home</h1></body></html>\n");
    for (int i = 0; i < fileCount - 1; ++i)
        GeneratedSite::write(site.filePath(pathOf(i)), line.repeated(20 + i % 60));
    ::sync();

    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    Saving saving;
    saving.workspace = app.workspace();
    saving.root = site.path();
    saving.floorFolder = floor.path();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(site.path()));
    if (!waitUntil([&] { return saving.workspace->projectFiles().size() == fileCount; }, 120000)) {
        std::fprintf(stderr, "the project never opened\n");
        return 1;
    }
    for (const TarnProjectFile &file : saving.workspace->projectFiles())
        if (file.path == typedPath)
            saving.workspace->handleFileSelected(file);
    saving.editor = app.mainWindow()->findChild<CodeEditorView *>();
    const QString opened = QString::fromUtf8(readFile(site.filePath(typedPath)));
    saving.openedLength = opened.size();
    bool shown = false;
    waitUntil(
        [&] {
            if (saving.editor && saving.editor->coordinator()->isReady() && !shown) {
                PageBridge::runJavaScript(saving.editor->webView()->page(),
                                          QStringLiteral("window.TamvelEditor.getValue()"),
                                          [&](const QVariant &text) { shown = text.toString() == opened; });
            }
            return shown;
        },
        120000);
    if (!shown) {
        std::fprintf(stderr, "the page never showed in the editor\n");
        return 1;
    }
    saving.editor->webView()->setFocus();
    PageBridge::runJavaScript(saving.editor->webView()->page(),
                              QStringLiteral("monaco.editor.getEditors()[0].focus();"
                                             " monaco.editor.getEditors()[0].setPosition({lineNumber: 1, column: 1})"),
                              {});
    waitUntil([] { return false; }, 4000);

    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    bool failed = false;
    // One save to a pair, with both floors beside it; every second pair starts with the floors.
    BenchSupport::Pairs plain, renamed, outside;
    // The pause after each: the next key waits out the preview's pause after the last one, which is
    // typing's, not the save's, and each floor gets the same.
    const auto pause = [] { waitUntil([] { return false; }, 3500); };
    std::vector<double> outsideWaits;
    for (int i = 0; i < 15; ++i) {
        double seconds = 0, plainFloor = 0, renamedFloor = 0, withOutside = 0;
        if (i % 2) {
            plainFloor = saving.syncedWrite(false);
            pause();
            renamedFloor = saving.syncedWrite(true);
            pause();
            seconds = saving.saveOnce();
            pause();
            withOutside = saving.saveOnce(true);
            outsideWaits.push_back(saving.longestWaits.back());
            saving.longestWaits.pop_back();
            pause();
        } else {
            withOutside = saving.saveOnce(true);
            outsideWaits.push_back(saving.longestWaits.back());
            saving.longestWaits.pop_back();
            pause();
            seconds = saving.saveOnce();
            pause();
            plainFloor = saving.syncedWrite(false);
            pause();
            renamedFloor = saving.syncedWrite(true);
            pause();
        }
        failed |= seconds < 0 || withOutside < 0;
        plain.add(seconds, plainFloor);
        renamed.add(seconds, renamedFloor);
        outside.add(withOutside, plainFloor);
    }
    std::printf("the Save command in the application, a %d-file project with one page typed into, from the command "
                "to saved with the window's thread done, against one synced write of that file: %s (aim: 3 or "
                "less)\n  against the same bytes synced into a new file renamed over it: %s; the window's longest "
                "wait during the save, median %.1f ms%s; %s\n",
                fileCount, BenchSupport::describe(plain).c_str(), BenchSupport::describe(renamed).c_str(),
                BenchSupport::median(saving.longestWaits), failed ? "; A SAVE FAILED" : "",
                BenchSupport::machineLoad().c_str());
    std::printf("the same with another program writing a page of the project 200 ms before the command, against one "
                "synced write of the typed file: %s (aim: 3 or less); the window's longest wait during the save, "
                "median %.1f ms\n",
                BenchSupport::describe(outside).c_str(), BenchSupport::median(outsideWaits));
    return failed ? 1 : 0;
}
