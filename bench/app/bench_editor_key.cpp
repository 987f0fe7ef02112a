// A key typed into the editor page in the application as main() builds it:
// in a 1 MB script against the same in a 5 KB page. For each key, the time
// of the window's thread (its processor time) from the key sent until the
// typed letter is in the project's text and the thread has run what that
// posted, and the wait from the key to the letter in the project; and the
// thread's time for everything the key set off, after the letter arrived
// too (the editor's catch-up, the preview's banner, timers), until the next
// key, less the same span with no key. Keys come at a person's pace, ten to
// a file's turn; the turns of the two files alternate, and each figure is
// the median of the pairs of turns. scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "editor/ui/CodeEditorView.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PageBridge.h"
#include "workspace/ProjectWorkspace.h"

#include "BenchSupport.h"
#include "EditorPageLength.h"
#include "GeneratedSite.h"
#include "InProcessApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int keysPerTurn = 10;
constexpr int keyPauseMs = 120; // a person's pace
constexpr int turnPairs = 7;

double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window's thread has run what was posted to it before now.
void drainPosted()
{
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    waitUntil([&] { return ran; }, 10000);
}

struct Typing
{
    ProjectWorkspace *workspace = nullptr;
    CodeEditorView *editor = nullptr;
    std::vector<double> busy, arrival, whole, quiet;

    bool open(const QString &path, qsizetype length)
    {
        for (const TarnProjectFile &file : workspace->projectFiles())
            if (file.path == path)
                workspace->handleFileSelected(file);
        const bool shown = waitForPageLength(editor, length);
        if (!shown)
            return false;
        // The caret in the middle of the text, where a person edits a long file.
        editor->webView()->setFocus();
        PageBridge::runJavaScript(editor->webView()->page(),
                                  QStringLiteral("(function () { const e = monaco.editor.getEditors()[0]; e.focus();"
                                                 " const m = e.getModel(); e.setPosition(m.getPositionAt(m.getValueLength() / 2)); })()"),
                                  {});
        waitUntil([] { return false; }, 500);
        return true;
    }

    // One key; false when its letter never reached the project.
    bool key(QChar letter)
    {
        QWidget *input = editor->webView()->focusProxy();
        const qsizetype length = workspace->editorText().size() + 1;
        const double cpuStart = threadMs(), wallStart = wallMs();
        QKeyEvent press(QEvent::KeyPress, letter.toUpper().unicode(), Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, letter.toUpper().unicode(), Qt::NoModifier, QString(letter));
        QCoreApplication::sendEvent(input, &press);
        QCoreApplication::sendEvent(input, &release);
        if (!waitUntil([&] { return workspace->editorText().size() == length; }, 10000))
            return false;
        const double arrived = wallMs() - wallStart;
        drainPosted();
        busy.push_back(threadMs() - cpuStart);
        arrival.push_back(arrived);
        return true;
    }

    // Medians of one turn of keys in the open file: window's thread ms,
    // arrival ms, and the thread's ms for all a key set off.
    struct Turn
    {
        double busy = -1, arrival = -1, whole = -1;
    };
    Turn turn()
    {
        busy.clear();
        arrival.clear();
        whole.clear();
        quiet.clear();
        for (int i = 0; i < keysPerTurn; ++i) {
            // A span with no key, then one with a key, each until the next key is due.
            const double quietStart = threadMs();
            waitUntil([] { return false; }, keyPauseMs);
            quiet.push_back(threadMs() - quietStart);
            const double keyStart = threadMs(), wallStart = wallMs();
            if (!key(QChar(u'a' + i)))
                return {};
            waitUntil([] { return false; }, std::max(0, int(keyPauseMs - (wallMs() - wallStart))));
            whole.push_back(threadMs() - keyStart);
        }
        const Turn result{BenchSupport::median(busy), BenchSupport::median(arrival),
                          BenchSupport::median(whole) - BenchSupport::median(quiet)};
        // The preview's pause after typing, which is the typing's and not the key's.
        waitUntil([] { return false; }, 3500);
        return result;
    }
};

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    QTemporaryDir site;
    GeneratedSite::write(site.filePath(QStringLiteral("index.html")),
                         "<!DOCTYPE html>\n<html><body><h1>Home</h1></body></html>\n");
    const QByteArray pageLine = "<p class=\"note\">A paragraph of the page, about eighty characters long.</p>\n";
    const QByteArray page = "<!DOCTYPE html>\n<html><body>\n" + pageLine.repeated(5 * 1024 / pageLine.size()) + "</body></html>\n";
    GeneratedSite::write(site.filePath(QStringLiteral("small.html")), page);
    const QByteArray scriptLine = "  total += values[index] * weights[index]; // one line of a long script\n";
    const QByteArray script = scriptLine.repeated(1024 * 1024 / scriptLine.size());
    GeneratedSite::write(site.filePath(QStringLiteral("large.js")), script);

    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    Typing typing;
    typing.workspace = app.workspace();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(site.path()));
    typing.editor = app.mainWindow()->findChild<CodeEditorView *>();
    if (!waitUntil([&] { return typing.workspace->projectFiles().size() == 3 && typing.editor
                                && typing.editor->coordinator()->isReady(); },
                   120000)) {
        std::fprintf(stderr, "the project never opened in the editor\n");
        return 1;
    }
    waitUntil([] { return false; }, 1000);

    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    BenchSupport::Pairs busy, arrival, whole;
    qsizetype largeLength = script.size(), smallLength = page.size();
    bool failed = false;
    for (int pair = 0; pair < turnPairs && !failed; ++pair) {
        Typing::Turn large, small;
        const auto inLarge = [&] {
            failed |= !typing.open(QStringLiteral("large.js"), largeLength);
            large = typing.turn();
            largeLength += keysPerTurn;
        };
        const auto inSmall = [&] {
            failed |= !typing.open(QStringLiteral("small.html"), smallLength);
            small = typing.turn();
            smallLength += keysPerTurn;
        };
        // Every second pair starts with the small file.
        if (pair % 2) {
            inSmall();
            inLarge();
        } else {
            inLarge();
            inSmall();
        }
        failed |= large.busy < 0 || small.busy < 0;
        busy.add(large.busy, small.busy);
        arrival.add(large.arrival, small.arrival);
        whole.add(large.whole, small.whole);
    }
    std::printf("a key typed into the editor page, a 1 MB script against a 5 KB page, medians of %d pairs of %d-key "
                "turns: the window's thread %.2f ms against %.2f ms a key: %.2fx (aim: as in the 5 KB page); from the "
                "key to its letter in the project %.1f ms against %.1f ms: %.2fx%s; %s\n",
                busy.count(), keysPerTurn, busy.measuredMedian(), busy.floorMedian(), busy.ratio(),
                arrival.measuredMedian(), arrival.floorMedian(), arrival.ratio(), failed ? "; A KEY WAS LOST" : "",
                BenchSupport::machineLoad().c_str());
    std::printf("  the window's thread for all a key set off, the letter's arrival and after it until the next key "
                "(%d ms later), less the same span with no key: %.2f ms against %.2f ms a key: %.2fx (aim: as in the "
                "5 KB page)\n",
                keyPauseMs, whole.measuredMedian(), whole.floorMedian(),
                whole.floorMedian() > 0 ? whole.measuredMedian() / whole.floorMedian() : 0.0);
    return failed ? 1 : 0;
}
