#pragma once

#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Keeps every navigation of the page inside the preview: project pages are
// rebuilt by the pane, missing ones shown as missing, web links opened in the
// user's browser.
struct PreviewNavigationAction
{
    QUrl url;                  // file URL for project addresses (the host maps its scheme to them)
    bool targetsSubFrame = false; // a frame inside the page
    bool isLinkActivated = false;
    QUrl currentURL;           // the shown document's address as a file URL, if any
};

struct PreviewNavigationDecision
{
    enum class Policy { allow, cancel };
    Policy policy = Policy::allow;
    std::optional<QUrl> openExternally;   // a web link, opened once UserLinkActivation confirms the click
    std::optional<QString> navigateToPath; // a project page to build and show
    std::optional<QString> missingLink;    // a page that does not exist

    bool operator==(const PreviewNavigationDecision &) const = default;
};

// allowedProgrammaticURLPath is the one-shot permission of the host's own
// load; it is cleared when used.
PreviewNavigationDecision decidePreviewNavigationPolicy(const PreviewNavigationAction &action,
                                                        const QString &projectRoot,
                                                        std::optional<QString> &allowedProgrammaticURLPath,
                                                        const QList<TarnProjectFile> &projectFiles);

// The standardised file-system path of a file URL, without trailing "/".
QString standardizedFilePath(const QUrl &url);
std::optional<QString> projectRelativePagePath(const QUrl &url, const QString &projectRoot);
std::optional<QString> resolveProjectPagePath(const QString &relativePath, const QList<TarnProjectFile> &projectFiles);

// A page's own script can start a navigation that the engine reports as a
// link's, so a web address opens in the person's browser only when such a
// navigation and their own click on a link to that address (reported from
// the page tools' script world) have both been seen, in either order. Each
// side keeps only its latest; a new page load forgets both.
class UserLinkActivation
{
public:
    // Each returns the address to open when the other side matches it.
    std::optional<QUrl> navigationRequested(const QUrl &url);
    std::optional<QUrl> linkClicked(const QUrl &url);
    void reset();

private:
    std::optional<QUrl> match();

    std::optional<QUrl> m_requested;
    std::optional<QUrl> m_clicked;
};
