/*
 * Keeps the application's settings in an INI file through one QSettings object per thread, made on
 * the first call in that thread together with its private folder and file. Keys are escaped on the
 * way in and turned back in keys(), so callers work with plain keys throughout. The boolean and
 * JSON helpers go through value() and setValue() and so share that escaping.
 */
#include "platform/Settings.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace Settings {

namespace {
// QSettings takes a slash as a group separator and a backslash is not fit for its keys, so both
// are stored as codes. The percent sign is escaped too, or a key that itself holds "%2F" would
// come back from keys() as "/".
QString escapedKey(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

// The settings name the person's projects and connections: the file is
// theirs alone, in a folder of the app's own that is too. A file that is
// there already is written again with its mode (QSaveFile keeps it), so it is
// made here, empty and private, before the first write.
void keepPrivate(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    PrivateFiles::makeFolder(folder);
    if (!PrivateFiles::setFileMode(file) && !QFileInfo(file).isSymLink())
        (void)PrivateFiles::writeNewFile(file, {});
}

QSettings &store()
{
    static thread_local QSettings *settings = nullptr;
    if (!settings) {
        settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"),
                                 QStringLiteral("Tamvel"));
        keepPrivate(settings->fileName());
    }
    return *settings;
}
} // namespace

void keepToolkitHistoryPrivate()
{
    const QString file = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    // A link is left as it is: no file is created in its place.
    if (PrivateFiles::setFileMode(file) || QFileInfo(file).isSymLink())
        return;
    QDir().mkpath(QFileInfo(file).absolutePath());
    (void)PrivateFiles::writeNewFile(file, {});
}

QVariant value(const QString &key, const QVariant &defaultValue)
{
    return store().value(escapedKey(key), defaultValue);
}

void setValue(const QString &key, const QVariant &value)
{
    store().setValue(escapedKey(key), value);
}

QString folderPath()
{
    return QFileInfo(store().fileName()).absolutePath();
}

QStringList keys()
{
    QStringList keys;
    for (const QString &escaped : store().allKeys()) {
        QString key;
        key.reserve(escaped.size());
        // One pass from left to right undoes escapedKey(): "%252F" gives "%" for its first three
        // characters, then "2F" is copied as it stands, so the result is "%2F" and not "/".
        for (qsizetype i = 0; i < escaped.size(); ++i) {
            const QStringView next = QStringView(escaped).mid(i, 3);
            if (next == u"%25" || next == u"%2F" || next == u"%5C") {
                key += next == u"%25" ? u'%' : next == u"%2F" ? u'/' : u'\\';
                i += 2;
            } else {
                key += escaped.at(i);
            }
        }
        keys.append(key);
    }
    return keys;
}

bool contains(const QString &key)
{
    return store().contains(escapedKey(key));
}

void remove(const QString &key)
{
    store().remove(escapedKey(key));
}

bool boolValue(const QString &key, bool defaultValue)
{
    // The default stands in only for a key that is absent; a stored value that does not read as
    // true gives false.
    const QVariant v = value(key);
    return v.isValid() ? v.toBool() : defaultValue;
}

std::optional<QJsonDocument> jsonValue(const QString &key)
{
    const QVariant v = value(key);
    // A missing key and text that does not parse both give nullopt, so a caller can't tell them
    // apart.
    if (!v.isValid())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(v.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

void setJsonValue(const QString &key, const QJsonDocument &document)
{
    setValue(key, QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

void sync()
{
    store().sync();
}

} // namespace Settings
