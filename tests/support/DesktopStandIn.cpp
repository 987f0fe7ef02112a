#include "support/DesktopStandIn.h"

#include <QDesktopServices>
#include <QFile>

namespace {
const char *const schemes[] = {"http", "https", "mailto", "file"};
} // namespace

DesktopStandIn::DesktopStandIn(Answer answer)
{
    // Qt reports a handler's call as the desktop's answer and ignores what the
    // handler returns, so a refusing desktop names a handler that can't be
    // called: Qt then answers false, as for a desktop without a browser.
    const char *const method = answer == Answer::opens ? "open" : "refusedByTheDesktop";
    for (const char *scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, method);

    const QString log = m_opener.filePath(QStringLiteral("opened.log"));
    QFile(log).open(QIODevice::WriteOnly);
    m_path = qgetenv("PATH");
    // Folders are the stand-in's; anything else (a scheme's address a test
    // hands the desktop itself) goes on to the desktop's own opener.
    const auto quoted = [](QByteArray text) { return "'" + text.replace("'", "'\\''") + "'"; };
    QFile script(m_opener.filePath(QStringLiteral("xdg-open")));
    script.open(QIODevice::WriteOnly);
    script.write("#!/bin/sh\ncase \"$1\" in\n/*)\n");
    script.write(answer == Answer::opens ? "  printf '%s\\n' \"$1\" >> " + quoted(QFile::encodeName(log)) + "\n  exit 0;;\n"
                                         : QByteArray("  echo 'xdg-open: no method available for opening' >&2\n  exit 3;;\n"));
    script.write("esac\nPATH=" + quoted(m_path) + " exec xdg-open \"$@\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_opener.path()) + ':' + m_path);
    connect(&m_logReader, &QTimer::timeout, this, &DesktopStandIn::readOpenerLog);
    m_logReader.start(20);
}

DesktopStandIn::~DesktopStandIn()
{
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    qputenv("PATH", m_path);
}

void DesktopStandIn::open(const QUrl &url)
{
    opened << url;
    if (whenOpened)
        whenOpened(url);
}

void DesktopStandIn::readOpenerLog()
{
    QFile log(m_opener.filePath(QStringLiteral("opened.log")));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logRead))
        return;
    const QByteArray added = log.readAll();
    const qsizetype complete = added.lastIndexOf('\n') + 1; // a line still being written waits
    m_logRead += complete;
    for (const QByteArray &line : added.left(complete).split('\n'))
        if (!line.isEmpty())
            open(QUrl::fromLocalFile(QFile::decodeName(line)));
}
