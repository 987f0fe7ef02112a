// Pushes a folder over SFTP and quits the moment the push has returned, as
// a person who closes Tamvel right after a push does. Reads the host, port,
// user, password, known-hosts file and folder as lines on standard input;
// prints "pushed" before it quits.
#include "support/AwaitTask.h"

#include "publish/server/ServerTransfer.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTextStream in(stdin);
    SFTPCredentials credentials;
    credentials.host = in.readLine();
    credentials.port = quint16(in.readLine().toUInt());
    credentials.username = in.readLine();
    credentials.password = in.readLine();
    SFTPClient::Options options;
    options.knownHostsFile = in.readLine();
    const QString folder = in.readLine();
    credentials.remotePath = QStringLiteral("site");
    try {
        awaitTask(uploadProjectOverSFTP(credentials, folder, [](const QString &) {}, options));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    std::puts("pushed");
    std::fflush(stdout);
    return 0;
}
