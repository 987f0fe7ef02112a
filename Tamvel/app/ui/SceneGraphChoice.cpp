#include "app/ui/SceneGraphChoice.h"


#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace SceneGraphChoice {

bool openGLIsSoftware()
{
    // The context the web views share is made with the application object;
    // asking it spares start-up a second context, whose making costs more
    // than the question.
    QOpenGLContext own;
    QOpenGLContext *context = QOpenGLContext::globalShareContext();
    if (!context) {
        if (!own.create())
            return false;
        context = &own;
    }
    QOffscreenSurface surface;
    surface.setFormat(context->format());
    surface.create();
    if (!context->makeCurrent(&surface))
        return false;
    const auto *renderer = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    context->doneCurrent();
    return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer")
        || name.contains("swiftshader");
}

void chooseForRenderer()
{
    // A choice made by the person running it stands; off screen nothing is composed.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        return;
    if (openGLIsSoftware())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace SceneGraphChoice
