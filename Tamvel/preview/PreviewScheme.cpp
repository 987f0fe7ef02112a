#include "preview/PreviewScheme.h"

namespace PreviewScheme {

QUrl urlForRelativePath(const QString &relativePath)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    QString path = relativePath;
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    url.setPath(u'/' + path, QUrl::DecodedMode);
    return url;
}

std::optional<QString> relativePathForUrl(const QUrl &url)
{
    if (url.scheme().compare(scheme, Qt::CaseInsensitive) != 0 || url.host().compare(host, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

} // namespace PreviewScheme
