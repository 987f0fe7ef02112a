// Start-up to the main window's first painted frame, against a bare main
// window's first frame measured in the same run.
#include "app/TamvelApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {
// Reports the first paint of a watched widget.
class FirstPaint : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

qint64 untilFirstPaint(QWidget *window, QElapsedTimer &clock)
{
    FirstPaint watcher;
    window->installEventFilter(&watcher);
    while (!watcher.painted && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    window->removeEventFilter(&watcher);
    return clock.nsecsElapsed();
}
} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);

    QElapsedTimer baselineClock;
    baselineClock.start();
    QMainWindow bare;
    bare.resize(1280, 800);
    bare.show();
    const qint64 baseline = untilFirstPaint(&bare, baselineClock);
    bare.hide();

    QElapsedTimer clock;
    clock.start();
    TamvelApp app;
    app.start();
    const qint64 tamvel = untilFirstPaint(app.mainWindow(), clock);

    std::printf("first frame: Tamvel %.1f ms, bare window %.1f ms, ratio %.2f\n", tamvel / 1e6, baseline / 1e6,
                double(tamvel) / double(std::max<qint64>(baseline, 1)));
    return 0;
}
