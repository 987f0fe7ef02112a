#include "app/CommandLine.h"
#include "app/ui/TamvelApp.h"
#include "account/AccountServiceClient.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fontconfig/fontconfig.h>

#include <unistd.h>

namespace {

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A display that is named but can't be reached ends Qt's start with a fatal
// message, and that with an abort: the person is told why, in our sentence
// alone, and the program ends with an error status instead. Qt's own lines
// of the start (its plugin's complaint, "Reinstalling the application may
// fix this problem") would come first and mislead; they are held until the
// start has succeeded, then logged as they came.
QtMessageHandler appLog = nullptr;
struct HeldMessage
{
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString message;
};
QList<HeldMessage> heldMessages;

void startingDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        print(stderr, CommandLine::unreachableDisplay(QProcessEnvironment::systemEnvironment()));
        std::_Exit(EXIT_FAILURE);
    }
    heldMessages.append({type, context.file, context.function, context.category, context.line, message});
}

void releaseHeldMessages()
{
    for (const HeldMessage &held : std::exchange(heldMessages, {})) {
        const auto text = [](const QByteArray &bytes) { return bytes.isNull() ? nullptr : bytes.constData(); };
        const QMessageLogContext context(text(held.file), held.line, text(held.function), text(held.category));
        appLog(held.type, context, held.message);
    }
}

// The first text the window draws waits for the font configuration to be
// read and its caches mapped, which takes a thread of its own no longer than
// the connection to the display takes the main one. The library is safe to
// call from several threads.
std::thread warmUpFonts()
{
    return std::thread([] {
        FcInit();
        FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
        if (!pattern)
            return;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        if (FcPattern *match = FcFontMatch(nullptr, pattern, &result))
            FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    });
}

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine::Parsed parsed = CommandLine::parse(arguments, AccountServiceClient::urlScheme);
    switch (parsed.request) {
    case CommandLine::Request::version:
        print(stdout, CommandLine::versionText(QCoreApplication::applicationVersion()));
        return EXIT_SUCCESS;
    case CommandLine::Request::help:
        print(stdout, CommandLine::helpText());
        return EXIT_SUCCESS;
    case CommandLine::Request::unknownOption:
    case CommandLine::Request::unexpectedArgument:
        // As command-line programs do: a usage error is status 2.
        print(stderr, CommandLine::refusalText(parsed));
        return 2;
    case CommandLine::Request::run:
        break;
    }
    if (const auto display = CommandLine::checkDisplay(QProcessEnvironment::systemEnvironment()); !display) {
        print(stderr, display.error().text);
        return EXIT_FAILURE;
    }
    appLog = qInstallMessageHandler(startingDisplay);
    std::thread fonts = warmUpFonts();
    QApplication application(argc, argv);
    fonts.join();
    qInstallMessageHandler(appLog);
    releaseHeldMessages();
    // Started by the desktop with a sign-in callback: the running instance takes it.
    const QList<QUrl> callbacks =
        SingleInstance::schemeArguments(application.arguments().mid(1), AccountServiceClient::urlScheme);
    if (!callbacks.isEmpty()) {
        const SingleInstance::HandOffResult handed = SingleInstance::handOff(callbacks);
        if (handed.outcome == SingleInstance::HandOffResult::Outcome::delivered)
            return 0;
        // The name is another user's: the address goes nowhere, and the person hears why.
        if (handed.outcome == SingleInstance::HandOffResult::Outcome::refused) {
            QMessageBox::critical(nullptr, QStringLiteral("Tamvel"), handed.error->description());
            return 1;
        }
    }
    // The web engine would end the program at its first page, with its own line.
    if (const auto sandbox = CommandLine::checkSandbox(QProcessEnvironment::systemEnvironment(), ::geteuid(),
                                                       application.arguments().mid(1));
        !sandbox) {
        print(stderr, sandbox.error().text);
        QMessageBox::critical(nullptr, QStringLiteral("Tamvel"), sandbox.error().text.trimmed());
        return EXIT_FAILURE;
    }
    TamvelApp app;
    app.start();
    return application.exec();
}
