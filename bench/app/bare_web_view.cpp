// The floors of bench_display_idle: a bare web view of the main window's size
// at its first launch (the whole screen) showing the page given as its first
// argument, with nothing else in the process. Reports "Page loaded" on
// standard error once the page has loaded. With --countdown a label in a row
// below it changes its text every second, as the application's autosave
// countdown does by design; with --focus-text a text field in the page takes
// the keyboard focus, its caret blinking as a focused code editor's does.
// Its web view is drawn as the application's are (SceneGraphChoice).
#include "app/ui/SceneGraphChoice.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    SceneGraphChoice::chooseForRenderer();
    const QStringList options = application.arguments().mid(2);
    // The label sits in a row of its own below the view, as the countdown
    // sits in the application's toolbar beside the preview: laid over the
    // view, each change of its text had the whole view drawn again.
    QWidget window;
    QVBoxLayout layout(&window);
    layout.setContentsMargins(0, 0, 0, 0);
    layout.setSpacing(0);
    QWebEngineView view;
    layout.addWidget(&view, 1);
    const bool focusText = options.contains(QStringLiteral("--focus-text"));
    QObject::connect(&view, &QWebEngineView::loadFinished, [&view, focusText](bool ok) {
        if (focusText) {
            view.setFocus(Qt::MouseFocusReason);
            view.page()->runJavaScript(QStringLiteral("const t = document.createElement('textarea');"
                                                      "document.body.append(t); t.focus();"));
        }
        std::fprintf(stderr, "Page loaded (%s)\n", ok ? "ok" : "failed");
        std::fflush(stderr);
    });
    QLabel countdown;
    QTimer tick;
    if (options.contains(QStringLiteral("--countdown"))) {
        countdown.setFixedHeight(24);
        layout.addWidget(&countdown);
        int seconds = 300;
        QObject::connect(&tick, &QTimer::timeout, &countdown, [&countdown, &seconds] {
            seconds = seconds > 0 ? seconds - 1 : 300;
            countdown.setText(QStringLiteral("Autosave in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
        });
        tick.start(1000);
    }
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    window.activateWindow();
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    return application.exec();
}
