#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <optional>

// Plain-sentence notes about likely problems in the files a reply writes.
// Never changes or blocks a write. The chat pipeline recognises some notes by
// their wording, so the sentences are part of the interface. Pure functions.
namespace SiteReview {

QStringList reviewWrittenSite(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                              const QSet<QString> &assetNames);

QStringList localReferenceNames(const QString &pageText);
double colorLuminance(const QString &lowercasedColor);
std::optional<QString> lightThemeContrastNote(const QString &path, const QString &text);
std::optional<QString> socialLinksWithoutIconsNote(const QString &path, const QString &text);
std::optional<QString> wrongActiveNavNote(const QString &path, const QString &text);
std::optional<QString> wrongActiveNavLinkNote(const QString &block, const QString &pageName, const QString &path);
QString navLinkTargetName(const QString &href);
bool isActiveNavLink(const QString &startTag);

} // namespace SiteReview

using SiteReview::reviewWrittenSite;
