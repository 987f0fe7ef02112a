#include "agent/AgentPlanner.h"

#include "agent/AgentResources.h"
#include "platform/PlainNames.h"
#include "platform/ProjectPathSafety.h"
#include "platform/TextUtil.h"
#include "workspace/PageStylesheets.h"
#include "workspace/ProjectPaths.h"

#include <QRegularExpression>

#include <numeric>

using namespace Qt::StringLiterals;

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

namespace {

// The manifest of a project larger than this lists the files nearest the request.
constexpr qsizetype manifestBudget = 24000;
// The pages nearest the request whose stylesheets, scripts and links count as near too.
constexpr qsizetype linkedFromNearest = 24;

QString manifestLine(const FileEntry &entry)
{
    return plannerManifest({entry});
}

// The request's words that can name a file or a folder.
QStringList requestWords(const QString &request)
{
    static const QSet<QString> common{u"the"_s,  u"and"_s,   u"for"_s,  u"with"_s,  u"this"_s, u"that"_s, u"from"_s,
                                      u"into"_s, u"make"_s,  u"add"_s,  u"change"_s, u"update"_s, u"new"_s, u"all"_s,
                                      u"our"_s,  u"your"_s,  u"page"_s, u"pages"_s, u"file"_s, u"files"_s, u"site"_s,
                                      u"website"_s, u"html"_s, u"please"_s, u"can"_s, u"you"_s,  u"its"_s,  u"use"_s};
    QStringList words;
    for (const QString &word : request.toLower().split(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")),
                                                       Qt::SkipEmptyParts))
        if (word.size() >= 3 && !common.contains(word) && !words.contains(word))
            words << word;
    return words;
}

qsizetype depthOf(const QString &path) { return path.count(u'/'); }

} // namespace

PlannerView plannerView(const QList<FileEntry> &entries, const ProjectFileContents &contents, const QString &request)
{
    PlannerView view;
    view.projectFiles = entries.size();
    qsizetype size = 0;
    for (const FileEntry &entry : entries)
        size += manifestLine(entry).size() + 1;
    if (size <= manifestBudget) {
        view.shown = view.byNearness = entries;
        return view;
    }

    const QStringList words = requestWords(request);
    QList<int> scores(entries.size(), 0);
    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString path = entries[i].second.path.toLower();
        byPath.insert(path, i);
        QStringList folders = path.split(u'/', Qt::SkipEmptyParts);
        const QString name = folders.isEmpty() ? QString() : folders.takeLast();
        const QString stem = name.section(u'.', 0, 0);
        int score = 0;
        for (const QString &word : words) {
            if (stem == word)
                score += 12;
            else if ((word.size() >= 4 && stem.contains(word)) || (stem.size() >= 4 && word.contains(stem)))
                score += 6;
            if (folders.contains(word))
                score += 5;
        }
        if (folders.isEmpty() && (name == u"index.html" || name == u"index.htm" || name == u"home.html"))
            score += 3;
        scores[i] = score;
    }
    // What the nearest pages load and link to is near as well.
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    const auto nearer = [&](qsizetype a, qsizetype b) {
        if (scores[a] != scores[b])
            return scores[a] > scores[b];
        const qsizetype depthA = depthOf(entries[a].second.path), depthB = depthOf(entries[b].second.path);
        return depthA != depthB ? depthA < depthB : a < b;
    };
    std::stable_sort(order.begin(), order.end(), nearer);
    qsizetype pagesRead = 0;
    QList<int> linked = scores;
    for (const qsizetype i : std::as_const(order)) {
        if (pagesRead >= linkedFromNearest || scores[i] == 0)
            break;
        const TarnProjectFile &page = entries[i].second;
        if (page.language != TarnProjectLanguage::html)
            continue;
        ++pagesRead;
        const QString text = currentTextOf(page, contents);
        for (const QStringList &paths : {PageStylesheets::linkedStylesheetPaths(text, page),
                                         PageStylesheets::loadedScriptPaths(text, page),
                                         PageStylesheets::linkedPagePaths(text, page)})
            for (const QString &path : paths)
                if (const auto found = byPath.constFind(path.toLower()); found != byPath.constEnd())
                    linked[*found] = std::max(linked[*found], std::min(scores[i], 4));
    }
    scores = linked;
    std::stable_sort(order.begin(), order.end(), nearer);

    qsizetype used = 0;
    QList<qsizetype> taken;
    for (const qsizetype i : std::as_const(order)) {
        const qsizetype line = manifestLine(entries[i]).size() + 1;
        if (used + line > manifestBudget)
            break;
        used += line;
        taken << i;
    }
    for (const qsizetype i : std::as_const(taken))
        view.byNearness << entries[i];
    std::sort(taken.begin(), taken.end());
    for (const qsizetype i : std::as_const(taken))
        view.shown << entries[i];
    return view;
}

QString plannerManifest(const PlannerView &view)
{
    QString manifest = plannerManifest(view.shown);
    if (view.isPartial())
        manifest += QStringLiteral("\n(The project has %1 files; this manifest lists the %2 nearest the request, by name, "
                                   "folder and links. Plan only files listed here, or new ones.)")
                        .arg(view.projectFiles)
                        .arg(view.shown.size());
    return manifest;
}

QString plannerScopeNote(const PlannerView &view)
{
    if (!view.isPartial())
        return {};
    return QStringLiteral("This project has %L1 files, more than the planner is shown at once: it saw the %L2 nearest "
                          "your request (by name, folder and links). Name a file or folder in the request to bring it "
                          "into view.")
        .arg(view.projectFiles)
        .arg(view.shown.size());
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

namespace {

// Why a new file the plan named isn't written, or none when it may be.
std::optional<QString> newFileRefusal(const QString &named, const std::optional<QString> &path, const QString &request,
                                      const QList<TarnProjectFile> &projectFiles)
{
    if (!path)
        return QStringLiteral("it leads outside the project folder");
    if (ProjectPathSafety::hasControlCharacter(*path))
        return QStringLiteral("its name holds a control character");
    if (PlainNames::misleads(named) || PlainNames::misleads(*path))
        return QStringLiteral("its name holds characters that make it read as another");
    if (!ProjectPathSafety::isWritableProjectPath(*path)) {
        const QString first = path->section(u'/', 0, 0);
        const bool private_ = first.compare(QLatin1String(".tamvel"), Qt::CaseInsensitive) == 0
            || path->split(u'/').contains(QStringLiteral(".git"), Qt::CaseInsensitive);
        return private_ ? QStringLiteral("Tamvel never writes into the .git and .tamvel folders")
                        : QStringLiteral("its name is longer than a file system takes");
    }
    if (!isAllowedNewFileDirectory(*path, request, projectFiles))
        return QStringLiteral("it would make a folder the request doesn't name");
    return std::nullopt;
}

} // namespace

QString refusedTargetsSentence(const QList<RefusedTarget> &refused)
{
    if (refused.isEmpty())
        return {};
    constexpr qsizetype namedPerReason = 4;
    constexpr qsizetype longestName = 80;
    QStringList reasons;
    QHash<QString, QStringList> byReason;
    for (const RefusedTarget &target : refused) {
        if (!byReason.contains(target.why))
            reasons << target.why;
        QString name = PlainNames::plain(target.path);
        if (name.size() > longestName)
            name = name.left(longestName - 1) + QChar(0x2026);
        byReason[target.why] << name;
    }
    QStringList parts;
    for (const QString &why : std::as_const(reasons)) {
        const QStringList &names = byReason[why];
        QStringList shown = names.mid(0, namedPerReason);
        if (names.size() > namedPerReason)
            shown << QStringLiteral("%L1 more").arg(names.size() - namedPerReason);
        const QString list = shown.size() == 1 ? shown.first()
                                               : shown.mid(0, shown.size() - 1).join(QStringLiteral(", "))
                                                     + QStringLiteral(" and ") + shown.last();
        parts << list + QStringLiteral(" (") + why + u')';
    }
    return QStringLiteral("The plan named files Tamvel doesn't write: ") + parts.join(QStringLiteral("; ")) + u'.';
}

QList<WorkTarget> buildWorkTargets(const Plan &plan, const QList<FileEntry> &entries,
                                   const QList<TarnProjectFile> &projectFiles, const QString &request,
                                   QSet<QString> &claimedTargetKeys, QList<RefusedTarget> *refused)
{
    QList<WorkTarget> targets;
    for (const Target &target : plan.targets) {
        if (target.fileID == QLatin1String("new")) {
            const std::optional<QString> path = sanitizeProjectPath(target.newPath);
            // The change set's own rule, judged before the model is asked to write it;
            // a name that reads as another is refused there too.
            const QString named = TextUtil::trimmedWhitespaceAndNewlines(target.newPath);
            if (const std::optional<QString> why = named.isEmpty() ? std::nullopt
                                                                    : newFileRefusal(named, path, request, projectFiles)) {
                if (refused)
                    refused->append({named, *why});
                continue;
            }
            if (!path || findProjectFileForWrite(*path, projectFiles))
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
