#include "support/DesktopStandIn.h"

#include <QDesktopServices>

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
}

DesktopStandIn::~DesktopStandIn()
{
    for (const char *scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopStandIn::open(const QUrl &url)
{
    opened << url;
    if (whenOpened)
        whenOpened(url);
}
