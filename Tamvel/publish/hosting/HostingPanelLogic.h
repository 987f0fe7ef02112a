#pragma once

#include "publish/hosting/HostingBackend.h"
#include "publish/hosting/HostingModel.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// What the hosting publish panel derives from its settings and the stores,
// without a widget.
namespace HostingPanelLogic {

// The project folder's name as a site name: lower-cased, blanks as "-".
QString defaultProjectName(const QUrl &project);

bool canPublish(bool isDeploying, bool isConnected, const std::optional<QUrl> &project, const QString &siteName);

// The folder name of another project that last published to this site name.
std::optional<QString> replacedSiteOwnerName(const std::optional<QUrl> &owner, const std::optional<QUrl> &project);

} // namespace HostingPanelLogic

// The product account's session for hosting, from the account store.
HostingProductSession &accountHostingSession();
