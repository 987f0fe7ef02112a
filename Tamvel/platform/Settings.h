#pragma once

#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The user defaults: QSettings with organisation "Tamvel" in INI form, in the
// folder Qt's user-scope INI path names (the XDG config folder unless a
// process set another before its first read).
// The file is the user's alone (0600, in a folder 0700), whatever the umask.
// Keys are escaped so that "/" in a key (a folder path, say) is not a group
// separator. Structured values are stored as JSON text. Secrets never go here.
// Values too large to read and write again with every setting (the file
// tree's saved order of each project) are files of their own beside it.
namespace Settings {

QVariant value(const QString &key, const QVariant &defaultValue = {});
void setValue(const QString &key, const QVariant &value);
bool contains(const QString &key);
// Every key the settings hold, as it was set.
QStringList keys();
void remove(const QString &key);

bool boolValue(const QString &key, bool defaultValue);

// An absent or unreadable value reads as no document.
std::optional<QJsonDocument> jsonValue(const QString &key);
void setJsonValue(const QString &key, const QJsonDocument &document);

// Writes pending changes to disk (tests read the file back).
void sync();
// The folder the settings file is in, for the values too large to keep in it.
QString folderPath();

// Qt's own file dialogs keep the folders the person browsed in a file of
// their own ("QtProject.conf" in the user's settings folder): made private
// (0600) before they first write it, or narrowed to that, like ours. The
// folder around it is the user's, not ours, and keeps its mode.
void keepToolkitHistoryPrivate();

} // namespace Settings
