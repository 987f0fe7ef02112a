// Ends its application while a request still waits for an answer (from a
// server that takes the connection and never answers), and prints "ended"
// once the application is gone: the request's connection went while the
// application was there, and nothing of it is left to run after.
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    {
        QCoreApplication application(argc, argv);
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost))
            return 2;
        auto waiting = Http::send(HttpRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())), 1024));
        // Until the request's connection is taken.
        QObject::connect(&silent, &QTcpServer::newConnection, &application, &QCoreApplication::quit);
        QTimer::singleShot(20000, &application, &QCoreApplication::quit);
        application.exec();
    }
    std::puts("ended");
    return 0;
}
