#include "app/CommandLine.h"

namespace CommandLine {

Request request(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == u"--version")
            return Request::version;
        if (argument == u"--help" || argument == u"-h")
            return Request::help;
    }
    return Request::run;
}

QString versionText(const QString &version)
{
    return QStringLiteral("Tamvel ") + version + u'\n';
}

QString helpText()
{
    return QStringLiteral("Usage: tamvel [com.kelvoran.tamvel://…]\n"
                          "Builds a website with AI models: a file tree, a code editor, a live preview and an AI chat.\n"
                          "\n"
                          "  -h, --help   show this help and exit\n"
                          "  --version    show the version and exit\n"
                          "\n"
                          "Tamvel is a desktop application: it opens its window on the display that DISPLAY or\n"
                          "WAYLAND_DISPLAY names. A sign-in address as the argument goes to the running Tamvel.\n");
}

std::optional<QString> missingDisplay(const QProcessEnvironment &environment)
{
    // Qt told to draw somewhere else (offscreen, a frame buffer, VNC) needs no display.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    if (!platform.isEmpty() && !platform.startsWith(u"xcb") && !platform.startsWith(u"wayland"))
        return std::nullopt;
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    return QStringLiteral("Tamvel needs a display to open its window on, and none is set (neither DISPLAY nor "
                          "WAYLAND_DISPLAY). Start it from a desktop session, or run tamvel --help.\n");
}

QString unreachableDisplay(const QProcessEnvironment &environment)
{
    QStringList named;
    for (const QString &variable : {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY")})
        if (const QString value = environment.value(variable); !value.isEmpty())
            named << variable + u'=' + value;
    return QStringLiteral("Tamvel couldn't open its window: the display (%1) can't be reached.\n")
        .arg(named.isEmpty() ? QStringLiteral("none set") : named.join(QStringLiteral(", ")));
}

} // namespace CommandLine
