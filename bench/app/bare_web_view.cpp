// The floor of bench_display_idle: a bare web view of the main window's size
// at its first launch (the whole screen) showing the page given as its one argument, with nothing else in the
// process. Reports "Page loaded" on standard error once the page has loaded.
#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::fprintf(stderr, "Page loaded (%s)\n", ok ? "ok" : "failed");
        std::fflush(stderr);
    });
    view.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    view.show();
    view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    return application.exec();
}
