#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Keeps one header and one footer on every page of the site: when a change
// set writes pages, the chrome of one source page is copied over the first
// header and footer of every other page, and on each page the current-page
// marking of the navigation moves to the link that points at that page.
// Pure functions.
namespace SharedChromeSync {

struct ChromeSource
{
    QString path;
    QString text;

    bool operator==(const ChromeSource &) const = default;
};

// The input operations (pages possibly rewritten), then one added operation
// per other project page whose text changed, guarded by its current text.
AIFileOperations syncSharedHeaderFooter(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                        const QHash<QUuid, QString> &fileContents);

std::optional<ChromeSource> findSharedChromeSource(const AIFileOperations &operations,
                                                   const QList<TarnProjectFile> &projectFiles,
                                                   const QHash<QUuid, QString> &fileContents);
AIFileOperation applySharedChrome(const AIFileOperation &operation, const QString &sourcePath,
                                  const QHash<QString, QString> &blocks);
QString markCurrentNavLink(const QString &block, const QString &pagePath);

bool isInternalPageLink(const QString &href);
QString pageFileName(const QString &path);
QString linkTargetFileName(const QString &href);
std::optional<QString> activeClassToken(const QString &startTag);
QString removeClassToken(const QString &token, const QString &startTag);
QString addClassToken(const QString &token, const QString &startTag);
QString insertBeforeTagEnd(const QString &text, const QString &startTag);

} // namespace SharedChromeSync

using SharedChromeSync::syncSharedHeaderFooter;
