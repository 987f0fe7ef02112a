#pragma once

#include <QString>

// Application notification names; each text equals its identifier.
namespace AppNotifications {
inline const QString tamvelNewProject = QStringLiteral("tamvelNewProject");
inline const QString tamvelOpenProject = QStringLiteral("tamvelOpenProject");
inline const QString tamvelTriggerNewFile = QStringLiteral("tamvelTriggerNewFile");
inline const QString tamvelSaveProject = QStringLiteral("tamvelSaveProject");
inline const QString tamvelSaveProjectAs = QStringLiteral("tamvelSaveProjectAs");
inline const QString tamvelRequestClose = QStringLiteral("tamvelRequestClose");
inline const QString tamvelToggleInspect = QStringLiteral("tamvelToggleInspect");
inline const QString tamvelToggleVisualEdit = QStringLiteral("tamvelToggleVisualEdit");
inline const QString tamvelToggleProperties = QStringLiteral("tamvelToggleProperties");
inline const QString tamvelTriggerCleanup = QStringLiteral("tamvelTriggerCleanup");
inline const QString tamvelExportZIP = QStringLiteral("tamvelExportZIP");
// The zip export ended: its object is the archive's path, none when it failed.
inline const QString tamvelZipExportFinished = QStringLiteral("tamvelZipExportFinished");
inline const QString tamvelOpenExportDestination = QStringLiteral("tamvelOpenExportDestination");
inline const QString tamvelOpenProjectAtURL = QStringLiteral("tamvelOpenProjectAtURL");
inline const QString tamvelCloudAPIKeysChanged = QStringLiteral("tamvelCloudAPIKeysChanged");
} // namespace AppNotifications
