#include "app/RecentProjects.h"

#include "platform/StoredDate.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace RecentProjects {

namespace {
RecentProject entryFor(const QString &folderPath)
{
    QString path = QDir::cleanPath(folderPath);
    return {QFileInfo(path).fileName(), path, QDateTime::currentDateTimeUtc()};
}

bool samePath(const QString &a, const QString &b)
{
    return TextUtil::equalNormalized(a, b);
}
} // namespace

double referenceSeconds(const QDateTime &date)
{
    return StoredDate::secondsSince2001(date);
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    return StoredDate::fromSecondsSince2001(seconds);
}

QList<RecentProject> loadRecentProjects()
{
    const QVariant stored = Settings::value(settingsKey);
    if (!stored.isValid())
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    if (!document.isArray())
        return {};
    QList<RecentProject> projects;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        const QJsonValue name = object.value(u"name"), path = object.value(u"path"),
                         date = object.value(u"lastOpenedAt");
        // One bad element makes the whole value unreadable.
        if (!value.isObject() || !name.isString() || !path.isString() || !date.isDouble())
            return {};
        projects.append({name.toString(), path.toString(), dateFromReferenceSeconds(date.toDouble())});
    }
    std::stable_sort(projects.begin(), projects.end(),
                     [](const RecentProject &a, const RecentProject &b) { return a.lastOpenedAt > b.lastOpenedAt; });
    return projects;
}

void saveRecentProjects(const QList<RecentProject> &projects)
{
    QJsonArray array;
    for (const RecentProject &project : projects)
        array.append(QJsonObject{{u"name"_qs, project.name},
                                 {u"path"_qs, project.path},
                                 {u"lastOpenedAt"_qs, referenceSeconds(project.lastOpenedAt)}});
    Settings::setValue(settingsKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void recordRecentProject(const QString &folderPath)
{
    const RecentProject entry = entryFor(folderPath);
    const QList<RecentProject> stored = loadRecentProjects();
    // Already the newest entry: every save records its folder, and a rewrite
    // of the settings file (synced twice) would cost the save more than its own write.
    if (!stored.isEmpty() && stored.constFirst().path == entry.path && stored.constFirst().name == entry.name)
        return;
    QList<RecentProject> projects{entry};
    for (const RecentProject &project : stored)
        if (!samePath(project.path, entry.path))
            projects.append(project);
    if (projects.size() > maximumCount)
        projects.resize(maximumCount);
    saveRecentProjects(projects);
}

void removeRecentProject(const RecentProject &removed)
{
    QList<RecentProject> projects;
    for (const RecentProject &project : loadRecentProjects())
        if (!samePath(project.path, removed.path))
            projects.append(project);
    saveRecentProjects(projects);
}

void relocateRecentProject(const QString &oldPath, const QString &newFolderPath)
{
    const RecentProject entry = entryFor(newFolderPath);
    QList<RecentProject> projects{entry};
    for (const RecentProject &project : loadRecentProjects())
        if (!samePath(project.path, oldPath) && !samePath(project.path, entry.path))
            projects.append(project);
    saveRecentProjects(projects);
}

} // namespace RecentProjects
