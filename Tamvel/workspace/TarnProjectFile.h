#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

enum class TarnProjectLanguage { html, react, css, javascript, typescript, json, markdown, swift, python, other };

// One file of the open project. The id is new at every folder scan or file
// creation and never derived from the path.
struct TarnProjectFile
{
    QUuid id;
    QString name;
    QString path; // relative to the project folder, "/"-separated
    TarnProjectLanguage language = TarnProjectLanguage::other;
    QString sampleCode; // the text read from disk

    bool operator==(const TarnProjectFile &) const = default;
};
// Moved as bytes: a file put into a large project's list shifts the files
// after it with one move of memory, not one by one.
Q_DECLARE_TYPEINFO(TarnProjectFile, Q_RELOCATABLE_TYPE);

// The text of a file: its live text (typed in the editor or written by a
// reply, not yet saved) when texts has one, else what was read from disk.
QString fileText(const TarnProjectFile &file, const QHash<QUuid, QString> &texts);

// "HTML", "React / TSX", "CSS", … (also the raw value of the case)
QString displayName(TarnProjectLanguage language);
// Every case in declaration order.
const QList<TarnProjectLanguage> &allProjectLanguages();
// The case whose raw value is exactly text; none for any other text.
std::optional<TarnProjectLanguage> projectLanguageFromRawValue(const QString &text);
// The name of the symbol image the file tree shows for the kind.
QString languageIconName(TarnProjectLanguage language);

// The kind of a file from its extension (no leading dot, any case).
TarnProjectLanguage languageForFileExtension(const QString &extension);
// The extension of a file name: the text after the last "." ("" when none;
// a leading dot alone does not start an extension).
QString fileExtension(const QString &fileName);

// The 37 lowercase names that mark a file as text.
const QSet<QString> &textFileExtensions();
// Text when the lowercased extension, or else the whole lowercased name, is in the set.
bool isTextFileName(const QString &fileName);

// The project path of a file inside the folder; a file outside gives its last component.
QString relativeProjectPath(const QString &filePath, const QString &rootPath);

// Every member lowercased; no order is promised.
QStringList lowercasedStrings(const QSet<QString> &strings);

// The last "/"-separated component of a project path.
QString lastPathComponent(const QString &path);
