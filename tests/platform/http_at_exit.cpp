// Ends its application while a request through the shared manager still
// waits for an answer (from a server that takes the connection and never
// answers), and prints "gone with the application" when the manager went
// while the application was still there, "gone after the application" when
// it went later, or "kept" when it didn't go at all.
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    const char *seen = "kept";
    {
        QCoreApplication application(argc, argv);
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost))
            return 2;
        QObject::connect(&Http::sharedManager(), &QObject::destroyed, [&seen] {
            seen = QCoreApplication::instance() ? "gone with the application" : "gone after the application";
        });
        auto waiting = Http::send(HttpRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 1024));
        // Until the request's connection is taken.
        QObject::connect(&silent, &QTcpServer::newConnection, &application, &QCoreApplication::quit);
        QTimer::singleShot(20000, &application, &QCoreApplication::quit);
        application.exec();
    }
    std::puts(seen);
    return 0;
}
