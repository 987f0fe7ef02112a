// The floors of bench_display_idle: a bare web view of the main window's size
// at its first launch (the whole screen) showing the page given as its first
// argument, with nothing else in the process. Reports "Page loaded" on
// standard error once the page has loaded. With --countdown a label in its
// corner changes its text every second, as the application's autosave
// countdown does by design; with --focus-text a text field in the page takes
// the keyboard focus, its caret blinking as a focused code editor's does.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QStringList options = application.arguments().mid(2);
    QWebEngineView view;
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
    view.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    view.show();
    view.activateWindow();
    QLabel countdown(&view);
    QTimer tick;
    if (options.contains(QStringLiteral("--countdown"))) {
        countdown.setAutoFillBackground(true);
        countdown.setGeometry(view.width() - 160, view.height() - 30, 150, 24);
        countdown.show();
        int seconds = 300;
        QObject::connect(&tick, &QTimer::timeout, &countdown, [&countdown, &seconds] {
            seconds = seconds > 0 ? seconds - 1 : 300;
            countdown.setText(QStringLiteral("Autosave in %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
        });
        tick.start(1000);
    }
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    return application.exec();
}
