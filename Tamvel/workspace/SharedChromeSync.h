#pragma once

#include "platform/HttpCancelToken.h"
#include "workspace/AIFileOperation.h"
#include "workspace/TarnProjectFile.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Keeps the header and footer that pages share in step: when a change set
// edits the first header or footer of a page that was there before, that
// edit is carried over to every other page (written by the set or not) at
// the places where that page's header or footer held exactly what the
// edited one held before; what a page has of its own (its title, its
// breadcrumb, links written from another folder) stays. On each page the
// current-page marking of the navigation moves to the link that points at
// it. Pure functions.
namespace SharedChromeSync {

// What the set writes for the shared chrome, by page.
enum class Kept { header = 1, footer = 2 };
Q_DECLARE_FLAGS(KeptParts, Kept)

struct SyncedChrome
{
    // The input operations (pages possibly rewritten), then one added
    // operation per other project page whose text changed, guarded by its current text.
    AIFileOperations operations;
    // The pages whose header or footer was brought in step, by their path as written.
    QHash<QString, KeptParts> kept;
    bool cancelled = false; // the token was cancelled midway: nothing is to be written
};

// A cancelled `cancel` ends it between pages.
SyncedChrome keepSharedChromeInStep(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                    const QHash<QUuid, QString> &fileContents, const CancelToken *cancel = nullptr);
// The operations alone.
AIFileOperations syncSharedHeaderFooter(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                        const QHash<QUuid, QString> &fileContents);

QString markCurrentNavLink(const QString &block, const QString &pagePath);

bool isInternalPageLink(const QString &href);
QString pageFileName(const QString &path);
QString linkTargetFileName(const QString &href);
std::optional<QString> activeClassToken(const QString &startTag);
QString removeClassToken(const QString &token, const QString &startTag);
QString addClassToken(const QString &token, const QString &startTag);
QString insertBeforeTagEnd(const QString &text, const QString &startTag);

} // namespace SharedChromeSync

Q_DECLARE_OPERATORS_FOR_FLAGS(SharedChromeSync::KeptParts)

using SharedChromeSync::syncSharedHeaderFooter;
