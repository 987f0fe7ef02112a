#include "app/CommandLine.h"

#include <QUrl>

namespace CommandLine {

namespace {
// The options QGuiApplication and QApplication take out of the arguments,
// with one dash or two; those of the first list take the next argument too.
const QStringList qtOptionsWithValue = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"), QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"), QStringLiteral("session"), QStringLiteral("display"), QStringLiteral("geometry"),
    QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("visual"), QStringLiteral("style"),
    QStringLiteral("stylesheet"),
};
const QStringList qtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"), QStringLiteral("dograb"),
    QStringLiteral("sync"), QStringLiteral("testability"),
};

// The option's name without its dashes and any "=value".
QString optionName(const QString &argument)
{
    QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
    return name.left(name.indexOf(u'='));
}
} // namespace

Parsed parse(const QStringList &arguments, const QString &callbackScheme)
{
    // A stranger is refused even beside --version or --help: answering them
    // would pass over what the person mistyped without a word.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // What follows goes to the web engine as it is.
        if (argument == u"--webEngineArgs")
            break;
        if (argument == u"--version" || argument == u"--help" || argument == u"-h")
            continue;
        if (argument.startsWith(u'-') && argument.size() > 1) {
            const QString name = optionName(argument);
            if (qtOptionsWithValue.contains(name)) {
                if (!argument.contains(u'='))
                    ++i;
                continue;
            }
            if (qtFlags.contains(name) || name.startsWith(u"qmljsdebugger"))
                continue;
            return {Request::unknownOption, argument};
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(callbackScheme, Qt::CaseInsensitive) == 0)
            continue;
        return {Request::unexpectedArgument, argument};
    }
    for (const QString &argument : arguments) {
        if (argument == u"--version")
            return {Request::version, {}};
        if (argument == u"--help" || argument == u"-h")
            return {Request::help, {}};
    }
    return {Request::run, {}};
}

QString refusalText(const Parsed &parsed)
{
    switch (parsed.request) {
    case Request::unknownOption:
        return QStringLiteral("tamvel: unknown option \"%1\". Run tamvel --help to see the options.\n").arg(parsed.argument);
    case Request::unexpectedArgument:
        return QStringLiteral("tamvel: \"%1\" was not opened: Tamvel opens project folders from its window "
                              "(File > Open…), not from the command line. Run tamvel --help to see the options.\n")
            .arg(parsed.argument);
    case Request::run:
    case Request::version:
    case Request::help:
        break;
    }
    return {};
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

Result<void, StartRefusal> checkDisplay(const QProcessEnvironment &environment)
{
    // Qt told to draw somewhere else (offscreen, a frame buffer, VNC) needs no display.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM")).trimmed();
    if (!platform.isEmpty() && !platform.startsWith(u"xcb") && !platform.startsWith(u"wayland"))
        return {};
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return {};
    return Unexpected(StartRefusal{QStringLiteral("Tamvel needs a display to open its window on, and none is set "
                                                  "(neither DISPLAY nor WAYLAND_DISPLAY). Start it from a desktop "
                                                  "session, or run tamvel --help.\n")});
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

Result<void, StartRefusal> checkSandbox(const QProcessEnvironment &environment, unsigned userId,
                                        const QStringList &arguments)
{
    if (userId != 0 || environment.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"))
        || environment.value(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS")).split(u' ').contains(u"--no-sandbox"))
        return {};
    const qsizetype engine = arguments.indexOf(u"--webEngineArgs");
    if (engine >= 0 && arguments.mid(engine + 1).contains(u"--no-sandbox"))
        return {};
    return Unexpected(StartRefusal{QStringLiteral("Tamvel can't start its preview and code editor as root: their web "
                                                  "engine runs only in its sandbox, which doesn't run for root. Start "
                                                  "Tamvel as your own user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to "
                                                  "run it without the sandbox.\n")});
}

} // namespace CommandLine
