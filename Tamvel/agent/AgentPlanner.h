#pragma once

#include "agent/AgentRunContext.h"

#include <QSet>
#include <utility>

// The first stage of an agent run: the local model's plan over opaque file
// keys, and the work targets made from it.
namespace StructuredCodeAgent {

// ("file_<n>", file) per project file, n from 1 in project order.
using FileEntry = std::pair<QString, TarnProjectFile>;
QList<FileEntry> makeFileEntries(const QList<TarnProjectFile> &projectFiles);

// The files the planner is shown: all of them while their manifest stays
// within its budget; past it, those nearest the request (by name, by folder,
// and what the nearest pages load and link to), up to the budget.
struct PlannerView
{
    QList<FileEntry> shown;      // in project order
    QList<FileEntry> byNearness; // the same, nearest first (the inventory's order)
    qsizetype projectFiles = 0;
    bool isPartial() const { return shown.size() < projectFiles; }
};
PlannerView plannerView(const QList<FileEntry> &entries, const ProjectFileContents &contents, const QString &request);
// The manifest of the files shown, with a last line saying what it leaves out.
QString plannerManifest(const PlannerView &view);
// What the person is told when the planner saw part of the project; empty when it saw all.
QString plannerScopeNote(const PlannerView &view);

QString plannerManifest(const QList<FileEntry> &entries);
QString buildPlannerInventory(const QList<FileEntry> &entries, const ProjectFileContents &contents);
QString recentConversationText(const QList<TarnChatMessage> &history);
bool isAllowedNewFileDirectory(const QString &path, const QString &request, const QList<TarnProjectFile> &projectFiles);

QString plannerUserMessage(const QString &conversationText, const QString &request, const QString &manifest,
                           const QString &inventory);

// Up to three plan requests; none when all failed or the run was cancelled.
QCoro::Task<std::optional<Plan>> requestPlan(const RunContext &run, QString userMessage);

// A file the plan named that Tamvel won't write: as the plan spelled it, and
// why, as a clause ("it leads outside the project folder").
struct RefusedTarget
{
    QString path;
    QString why;
    bool operator==(const RefusedTarget &) const = default;
};

// The plan's targets in plan order, without invalid or repeated ones;
// claimedTargetKeys receives the key of each, `refused` (when given) each
// new file the plan named that Tamvel won't write.
QList<WorkTarget> buildWorkTargets(const Plan &plan, const QList<FileEntry> &entries,
                                   const QList<TarnProjectFile> &projectFiles, const QString &request,
                                   QSet<QString> &claimedTargetKeys, QList<RefusedTarget> *refused = nullptr);
// "The plan also named files Tamvel doesn't write: .git/config (…); a.html and
// b.html (…)." The files by their reason, a few of each; empty for none.
QString refusedTargetsSentence(const QList<RefusedTarget> &refused);

} // namespace StructuredCodeAgent
