#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The project folders the user worked in, newest first, kept in the settings
// as one compact JSON array under "TamvelRecentProjects". Every operation
// reads the stored list, changes it and writes it back whole.
struct RecentProject
{
    QString name; // the folder's last path component when written
    QString path; // absolute path, no trailing slash; the entry's identity
    QDateTime lastOpenedAt;

    bool operator==(const RecentProject &) const = default;
};

namespace RecentProjects {

inline const QString settingsKey = QStringLiteral("TamvelRecentProjects");
inline constexpr int maximumCount = 20;

// Sorted newest first (stable); an unreadable value reads as empty.
QList<RecentProject> loadRecentProjects();
void saveRecentProjects(const QList<RecentProject> &projects);
// Nothing is written when the folder is the newest entry already.
void recordRecentProject(const QString &folderPath);
void removeRecentProject(const RecentProject &project);
void relocateRecentProject(const QString &oldPath, const QString &newFolderPath);

// Seconds since 1 January 2001 UTC, the stored date form.
double referenceSeconds(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace RecentProjects
