#pragma once

#include "agent/AgentPlanner.h"

// Fixed, keyword-driven corrections of the planned work targets, their
// order, and the shared stylesheet and script of a site. The rules read a
// request's words as whole words (RequestWords), and only the person's own
// words: what the app adds to a request (an inspected element's
// description, Visual Edit's framing) never asks for a site's design.
namespace StructuredCodeAgent {

// Input already lowercased.
bool isStyleOnlyRequest(const QString &lowercasedRequest);
bool isThemeOnlyRequest(const QString &request);
void expandPageWideTargets(const QString &request, const QList<FileEntry> &entries, QSet<QString> &claimedTargetKeys,
                           QList<WorkTarget> &targets);

int workTargetRank(const QString &path);
void sortWorkTargets(QList<WorkTarget> &targets);

// The shared stylesheet must be plain CSS and the shared script plain
// JavaScript: files that a page can load as they are.
bool isSharedStylesheetFile(const TarnProjectFile &file);
bool isSharedScriptFile(const TarnProjectFile &file);

void addSharedAssetTargets(const QString &request, const QList<TarnProjectFile> &projectFiles,
                           const ProjectFileContents &contents, const QList<FileEntry> &entries,
                           QSet<QString> &claimedTargetKeys, QList<WorkTarget> &targets);
// The run's pages with the shared stylesheet and script linked where they
// don't load them already (a link is known by the file its address leads
// to, written from the page's folder, the site's root, with "./" or a
// query): the stylesheet and script the run wrote, or, into a page the run
// made, the project's own. Pages the run didn't write are never reached;
// those that don't load a shared file the run made are named in `note`.
struct SharedAssetLinks
{
    AIFileOperations operations;
    std::optional<QString> note; // for the person: the pages left without the new file
};
SharedAssetLinks linkSharedAssets(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                  const ProjectFileContents &contents);
QString relativeAssetPath(const QString &pagePath, const QString &assetPath);
// The page's text with the element put where the parser ends its head
// (PageText::headInsertion), or its body (unchanged where it has no such place).
QString withHeadElement(const QString &element, const QString &text);
QString withBodyElement(const QString &element, const QString &text);

// Inspected-element scoping of the run.
bool isOtherThanInspectedPage(const WorkTarget &target, const QUuid &inspectedFileID);
void scopeToInspectedPage(const QString &request, const QUuid &inspectedFileID, QList<WorkTarget> &targets);

// The rules above in the order a run applies them to its planned targets:
// the shared files the words ask for, the inspected page's scope, the
// pages a page-wide request reaches.
void applyRequestRules(const QString &ownWords, const QList<TarnProjectFile> &projectFiles,
                       const ProjectFileContents &contents, const QList<FileEntry> &entries,
                       const std::optional<QUuid> &inspectedFileID, QSet<QString> &claimedTargetKeys,
                       QList<WorkTarget> &targets);

} // namespace StructuredCodeAgent
