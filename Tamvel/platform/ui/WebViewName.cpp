/*
 * Puts a web view's accessible name on the view and on its focus proxy, now and again when the
 * view's children change. set() does the first naming and installs a single SurfaceNamer, which
 * reads the name back from the view each time, so a later set() needs no second namer.
 */
#include "platform/ui/WebViewName.h"

#include <QEvent>
#include <QWebEngineView>

namespace {

// Names each surface the view is given, as it arrives.
class SurfaceNamer : public QObject
{
public:
    explicit SurfaceNamer(QWebEngineView *view) : QObject(view), m_view(view) { view->installEventFilter(this); }

    void apply()
    {
        if (QWidget *surface = m_view->focusProxy())
            surface->setAccessibleName(m_view->accessibleName());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
            apply();
        // Only watches: the view still has to handle the event itself.
        return false;
    }

private:
    QWebEngineView *m_view;
};

} // namespace

void WebViewName::set(QWebEngineView *view, const QString &name)
{
    if (!view)
        return;
    view->setAccessibleName(name);
    if (QWidget *surface = view->focusProxy())
        surface->setAccessibleName(name);
    // Once per view: its namer names the surfaces to come.
    static const char *const named = "tamvelSurfaceNamed";
    if (!view->property(named).toBool()) {
        view->setProperty(named, true);
        new SurfaceNamer(view);
    }
}
