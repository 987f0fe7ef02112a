#include "agent/AgentPlanner.h"

#include "agent/AgentResources.h"
#include "platform/PlainNames.h"
#include "platform/ProjectPathSafety.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectPaths.h"

namespace StructuredCodeAgent {

namespace {

constexpr qsizetype inventoryBudget = 60000;
constexpr qsizetype inventoryFileLimit = 12000;
constexpr qsizetype conversationMessages = 8;
constexpr qsizetype conversationMessageLimit = 600;
constexpr int planAttempts = 3;
constexpr qint64 planTokenLimit = 4096;

QString planningStatus(int attempt)
{
    return QStringLiteral("Planning exact project changes (attempt %1 of %2)…").arg(attempt).arg(planAttempts);
}

QString retryNote(const QString &failure)
{
    return AgentResources::prompt(QStringLiteral("planner-retry.txt"), {{QStringLiteral("reason"), failure}});
}

QString plannerSystemMessage() { return AgentResources::prompt(QStringLiteral("planner-system.txt")); }
QString incompletePlanReason() { return QStringLiteral("it was incomplete or did not match the required schema"); }
QString emptyPlanReason() { return QStringLiteral("it contained no files"); }

} // namespace

QList<FileEntry> makeFileEntries(const QList<TarnProjectFile> &projectFiles)
{
    QList<FileEntry> entries;
    entries.reserve(projectFiles.size());
    for (qsizetype i = 0; i < projectFiles.size(); ++i)
        entries.append({QStringLiteral("file_%1").arg(i + 1), projectFiles[i]});
    return entries;
}

QString plannerManifest(const QList<FileEntry> &entries)
{
    QStringList lines;
    for (const auto &[key, file] : entries)
        lines.append(key + QStringLiteral(" | ") + file.path + QStringLiteral(" | ") + displayName(file.language));
    return lines.join(u'\n');
}

QString buildPlannerInventory(const QList<FileEntry> &entries, const ProjectFileContents &contents)
{
    qsizetype budget = inventoryBudget;
    QStringList blocks;
    for (const auto &[key, file] : entries) {
        const QString header = QStringLiteral("--- ") + key + QStringLiteral(" | ") + file.path + QStringLiteral(" ---\n");
        if (budget < 1) {
            blocks.append(header + QStringLiteral("(contents omitted from planner inventory)"));
            continue;
        }
        const QString text = currentTextOf(file, contents);
        const qsizetype length = TextUtil::graphemeCount(text);
        const qsizetype taken = std::min({budget, length, inventoryFileLimit});
        QString block = header + TextUtil::graphemePrefix(text, taken);
        if (taken < length)
            block += QStringLiteral("\n[planner excerpt ends here]");
        blocks.append(block);
        budget -= taken;
    }
    return blocks.join(QStringLiteral("\n\n"));
}

QString recentConversationText(const QList<TarnChatMessage> &history)
{
    if (history.isEmpty())
        return QStringLiteral("No earlier conversation.");
    QStringList lines;
    for (qsizetype i = std::max<qsizetype>(0, history.size() - conversationMessages); i < history.size(); ++i) {
        const TarnChatMessage &message = history[i];
        QString text = message.text;
        if (TextUtil::graphemeCount(text) > conversationMessageLimit)
            text = TextUtil::graphemePrefix(text, conversationMessageLimit) + QStringLiteral("…");
        lines.append((message.role == TarnChatRole::user ? QStringLiteral("User") : QStringLiteral("Tamvel"))
                     + QStringLiteral(": ") + text);
    }
    return lines.join(u'\n');
}

bool isAllowedNewFileDirectory(const QString &path, const QString &request, const QList<TarnProjectFile> &projectFiles)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash);
    if (folder.isEmpty() || folder == QLatin1String("."))
        return true;
    const QString prefix = folder.toLower() + u'/';
    for (const TarnProjectFile &file : projectFiles) {
        if (file.path.toLower().startsWith(prefix))
            return true;
    }
    return request.toLower().contains(folder.toLower());
}

QString plannerUserMessage(const QString &conversationText, const QString &request, const QString &manifest,
                           const QString &inventory)
{
    return AgentResources::prompt(QStringLiteral("planner-user.txt"), {{QStringLiteral("conversation"), conversationText},
                                                                       {QStringLiteral("request"), request},
                                                                       {QStringLiteral("manifest"), manifest},
                                                                       {QStringLiteral("inventory"), inventory}});
}

QCoro::Task<std::optional<Plan>> requestPlan(const RunContext &run, QString userMessage)
{
    const QString systemMessage = plannerSystemMessage();
    QString failure;
    for (int attempt = 1; attempt <= planAttempts; ++attempt) {
        if (run.isCancelled())
            co_return std::nullopt;
        run.setStatus(planningStatus(attempt));
        const QString message = attempt > 1 ? userMessage + retryNote(failure) : userMessage;
        auto request = askModel(run, systemMessage, message, planSchema(), planTokenLimit);
        const ModelAnswer reply = co_await std::move(request);
        if (run.stopReason())
            co_return std::nullopt;
        std::optional<Plan> plan;
        if (reply.text) {
            try {
                plan = decodeStructuredReply<Plan>(*reply.text);
            } catch (const DecodingError &) {
                plan.reset();
            }
        }
        if (!plan)
            failure = incompletePlanReason();
        else if (plan->targets.isEmpty())
            failure = emptyPlanReason();
        else
            co_return plan;
    }
    co_return std::nullopt;
}

QList<WorkTarget> buildWorkTargets(const Plan &plan, const QList<FileEntry> &entries,
                                   const QList<TarnProjectFile> &projectFiles, const QString &request,
                                   QSet<QString> &claimedTargetKeys)
{
    QList<WorkTarget> targets;
    for (const Target &target : plan.targets) {
        if (target.fileID == QLatin1String("new")) {
            const std::optional<QString> path = sanitizeProjectPath(target.newPath);
            // The change set's own rule, judged before the model is asked to write it;
            // a name that reads as another is refused there too.
            if (!path || !ProjectPathSafety::isWritableProjectPath(*path) || PlainNames::misleads(*path)
                || !isAllowedNewFileDirectory(*path, request, projectFiles) || findProjectFileForWrite(*path, projectFiles))
                continue;
            const QString key = QStringLiteral("new:") + path->toLower();
            if (claimedTargetKeys.contains(key))
                continue;
            claimedTargetKeys.insert(key);
            targets.append({target, std::nullopt, *path});
            continue;
        }
        if (claimedTargetKeys.contains(target.fileID))
            continue;
        claimedTargetKeys.insert(target.fileID);
        const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const FileEntry &e) { return e.first == target.fileID; });
        if (entry == entries.cend() || !ProjectPathSafety::isWritableProjectPath(entry->second.path))
            continue;
        targets.append({target, entry->second, entry->second.path});
    }
    return targets;
}

} // namespace StructuredCodeAgent
