#include "app/CommandLine.h"
#include "app/ui/TamvelApp.h"
#include "account/AccountServiceClient.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A display that is named but can't be reached ends Qt's start with a fatal
// message, and that with an abort: the person is told why, and the program
// ends with an error status instead.
QtMessageHandler appLog = nullptr;
void startingDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    appLog(type, context, message);
    if (type == QtFatalMsg) {
        print(stderr, CommandLine::unreachableDisplay(QProcessEnvironment::systemEnvironment()));
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    switch (CommandLine::request(arguments)) {
    case CommandLine::Request::version:
        print(stdout, CommandLine::versionText(QCoreApplication::applicationVersion()));
        return EXIT_SUCCESS;
    case CommandLine::Request::help:
        print(stdout, CommandLine::helpText());
        return EXIT_SUCCESS;
    case CommandLine::Request::run:
        break;
    }
    if (const auto missing = CommandLine::missingDisplay(QProcessEnvironment::systemEnvironment())) {
        print(stderr, *missing);
        return EXIT_FAILURE;
    }
    appLog = qInstallMessageHandler(startingDisplay);
    QApplication application(argc, argv);
    qInstallMessageHandler(appLog);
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
    TamvelApp app;
    app.start();
    return application.exec();
}
