// The baselines of bench_first_frame: a bare window of the main window's size
// at its first launch (the whole screen, as many pixels to fill) that reports
// its first frame with the application's own line. Built with
// BARE_WINDOW_WITH_WEB_ENGINE it also loads the web engine as the application
// does (its libraries and the OpenGL context it shares at start-up), which no
// window with a web view can avoid: the floor under the application's figure.
#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#ifdef BARE_WINDOW_WITH_WEB_ENGINE
#include <QWebEngineProfile>
#endif

#include <chrono>
#include <cstdio>

namespace {
class BareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (m_reported)
            return;
        m_reported = true;
        // After the flush that follows this paint, as the application does.
        QTimer::singleShot(0, this, [] {
            const double monotonic =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            std::fprintf(stderr, "Main window painted its first frame (monotonic clock %.6f s)\n", monotonic);
            std::fflush(stderr);
        });
    }

private:
    bool m_reported = false;
};
} // namespace

int main(int argc, char **argv)
{
#ifdef BARE_WINDOW_WITH_WEB_ENGINE
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Keeps the library linked; nothing of it is called before the first frame.
    volatile auto keepLinked = &QWebEngineProfile::defaultProfile;
    (void)keepLinked;
#endif
    QApplication application(argc, argv);
    BareWindow window;
    window.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    window.show();
    return application.exec();
}
