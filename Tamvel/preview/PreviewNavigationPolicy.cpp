/*
 * Decides whether a navigation in the preview may run or is cancelled, and in the second case what
 * should happen instead. decidePreviewNavigationPolicy tests the cases one by one; a project
 * address it cancels is made relative to the root by projectRelativePagePath and matched to a file
 * by resolveProjectPagePath. UserLinkActivation separately pairs a requested web address with a
 * click, holding one of each until they match or reset is called.
 */
#include "preview/PreviewNavigationPolicy.h"

#include "preview/PreviewReferenceChecks.h"

#include <QDir>

QString standardizedFilePath(const QUrl &url)
{
    // Both sides of a comparison must come through here, so that /site/a/../b.html and
    // /site/b.html count as one file. A lone "/" is kept.
    QString path = QDir::cleanPath(url.toLocalFile());
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

std::optional<QString> projectRelativePagePath(const QUrl &url, const QString &projectRoot)
{
    const QString path = standardizedFilePath(url);
    const QString root = standardizedFilePath(QUrl::fromLocalFile(projectRoot));
    // Tested with the separator so that a sibling such as site-old is not inside site.
    if (path != root && !path.startsWith(root + u'/'))
        return std::nullopt;
    // With root /p/site, /p/site/blog/a.html leaves /blog/a.html and then blog/a.html; the root
    // itself leaves nothing and stands for index.html.
    QString rest = path.mid(root.size());
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return rest.isEmpty() ? QStringLiteral("index.html") : rest;
}

std::optional<QString> resolveProjectPagePath(const QString &relativePath, const QList<TarnProjectFile> &projectFiles)
{
    // The same candidates as the link check of the builder, then the file name anywhere.
    if (const auto page = CanvasPreviewBuilder::findLinkedPage(relativePath, projectFiles))
        return page->path;
    const QString name = CanvasPreviewBuilder::previewLastPathComponent(relativePath);
    if (name.isEmpty())
        return std::nullopt;
    // The first file in list order wins, so blog/about.html can lead to pages/About.html when no
    // candidate above matched.
    for (const TarnProjectFile &file : projectFiles) {
        if (file.name.compare(name, Qt::CaseInsensitive) == 0)
            return file.path;
    }
    return std::nullopt;
}

PreviewNavigationDecision decidePreviewNavigationPolicy(const PreviewNavigationAction &action,
                                                        const QString &projectRoot,
                                                        std::optional<QString> &allowedProgrammaticURLPath,
                                                        const QList<TarnProjectFile> &projectFiles)
{
    using Policy = PreviewNavigationDecision::Policy;
    const QUrl &url = action.url;
    if (url.isEmpty() || action.targetsSubFrame)
        return {};
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (action.isLinkActivated)
            return {Policy::cancel, url, std::nullopt, std::nullopt};
        return {};
    }
    if (!url.isLocalFile() || projectRoot.isEmpty())
        return {};
    const QString path = standardizedFilePath(url);
    if (path == standardizedFilePath(QUrl::fromLocalFile(projectRoot)))
        return {};
    // Must come before the cancel below, or the host's own load would be cancelled too. A clicked
    // link to the same path doesn't use the permission up.
    if (!action.isLinkActivated && allowedProgrammaticURLPath && *allowedProgrammaticURLPath == path) {
        allowedProgrammaticURLPath.reset();
        return {};
    }
    // A jump to an anchor of the shown document, such as a.html#top within a.html, needs no new
    // build.
    if (url.hasFragment() && !action.currentURL.isEmpty() && standardizedFilePath(action.currentURL) == path)
        return {};

    PreviewNavigationDecision decision{Policy::cancel, std::nullopt, std::nullopt, std::nullopt};
    if (const auto relative = projectRelativePagePath(url, projectRoot)) {
        if (const auto page = resolveProjectPagePath(*relative, projectFiles))
            decision.navigateToPath = *page;
        else
            decision.missingLink = *relative;
    } else {
        decision.missingLink = CanvasPreviewBuilder::previewLastPathComponent(path);
    }
    return decision;
}

namespace {
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
} // namespace

std::optional<QUrl> UserLinkActivation::navigationRequested(const QUrl &url)
{
    if (!isWebAddress(url))
        return std::nullopt;
    m_requested = url;
    return match();
}

std::optional<QUrl> UserLinkActivation::linkClicked(const QUrl &url)
{
    if (!isWebAddress(url))
        return std::nullopt;
    m_clicked = url;
    return match();
}

void UserLinkActivation::reset()
{
    m_requested.reset();
    m_clicked.reset();
}

std::optional<QUrl> UserLinkActivation::match()
{
    // Dot segments are resolved before comparing, so /a/../b equals /b; the other parts must be
    // equal as they stand.
    if (!m_requested || !m_clicked
        || m_requested->adjusted(QUrl::NormalizePathSegments) != m_clicked->adjusted(QUrl::NormalizePathSegments))
        return std::nullopt;
    // Copied before reset clears it. Forgetting both sides makes one click good for one opening.
    const QUrl url = *m_requested;
    reset();
    return url;
}
