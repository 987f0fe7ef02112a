/*
 * Answers the panel's questions about naming, publishing and replacing a site from its arguments
 * alone, and separately hands out the account's hosting session.
 */
#include "publish/hosting/HostingPanelLogic.h"

#include "account/TamvelAccountStore.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingRequests.h"

#include <QDir>
#include <QFileInfo>

namespace HostingPanelLogic {

QString defaultProjectName(const QUrl &project)
{
    // Without cleanPath() a trailing slash would leave fileName() empty; "/work/My Site/" gives
    // "my-site".
    QString name = QFileInfo(QDir::cleanPath(project.toLocalFile())).fileName().toLower();
    for (QChar &c : name)
        if (c.isSpace())
            c = u'-';
    return name;
}

bool canPublish(bool isDeploying, bool isConnected, const std::optional<QUrl> &project, const QString &siteName)
{
    // An empty URL counts as no project, and a name of blanks as no name.
    return !isDeploying && isConnected && project && !project->isEmpty()
        && !TextUtil::trimmedWhitespaceAndNewlines(siteName).isEmpty();
}

std::optional<QString> replacedSiteOwnerName(const std::optional<QUrl> &owner, const std::optional<QUrl> &project)
{
    if (!owner || !project || project->isEmpty())
        return std::nullopt;
    const QString ownerPath = QDir::cleanPath(owner->toLocalFile());
    // A site last published from this very folder replaces nobody else's.
    if (ownerPath == QDir::cleanPath(project->toLocalFile()))
        return std::nullopt;
    return QFileInfo(ownerPath).fileName();
}

} // namespace HostingPanelLogic

HostingProductSession &accountHostingSession()
{
    return accountProductSession();
}
