/*
 * Works out what a project file is from its name alone, and turns paths and stored texts into the
 * values shown or compared. Kinds pass through one enum: an extension gives a case, and a case
 * gives its display name and icon. The display name doubles as the raw value, so reading a raw
 * value back runs the same name function over the list of cases. Path helpers work on strings and
 * never look at the disk. The lookup tables are built on first use and then stay unchanged, so the
 * references handed out remain valid.
 */
#include "workspace/TarnProjectFile.h"

#include <QDir>

QString displayName(TarnProjectLanguage language)
{
    // No default label, so a compiler that checks switches over enums can point out a case added
    // without a name. Changing a name here also changes which raw values
    // projectLanguageFromRawValue accepts.
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("HTML");
    case TarnProjectLanguage::react: return QStringLiteral("React / TSX");
    case TarnProjectLanguage::css: return QStringLiteral("CSS");
    case TarnProjectLanguage::javascript: return QStringLiteral("JavaScript");
    case TarnProjectLanguage::typescript: return QStringLiteral("TypeScript");
    case TarnProjectLanguage::json: return QStringLiteral("JSON");
    case TarnProjectLanguage::markdown: return QStringLiteral("Markdown");
    case TarnProjectLanguage::swift: return QStringLiteral("Swift");
    case TarnProjectLanguage::python: return QStringLiteral("Python");
    case TarnProjectLanguage::other: return QStringLiteral("Other");
    }
    return QStringLiteral("Other");
}

const QList<TarnProjectLanguage> &allProjectLanguages()
{
    using L = TarnProjectLanguage;
    // A new case must be added here by hand: projectLanguageFromRawValue searches this list only
    // and would give none for a case left out.
    static const QList<L> all{L::html, L::react, L::css, L::javascript, L::typescript,
                              L::json, L::markdown, L::swift, L::python, L::other};
    return all;
}

std::optional<TarnProjectLanguage> projectLanguageFromRawValue(const QString &text)
{
    for (const TarnProjectLanguage language : allProjectLanguages()) {
        // The comparison is exact and case-sensitive: "HTML" gives html, while "html" gives none.
        if (displayName(language) == text)
            return language;
    }
    return std::nullopt;
}

QString languageIconName(TarnProjectLanguage language)
{
    switch (language) {
    case TarnProjectLanguage::html: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case TarnProjectLanguage::react:
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript: return QStringLiteral("curlybraces");
    case TarnProjectLanguage::css: return QStringLiteral("number");
    case TarnProjectLanguage::json: return QStringLiteral("curlybraces.square");
    case TarnProjectLanguage::markdown: return QStringLiteral("doc.richtext");
    case TarnProjectLanguage::swift: return QStringLiteral("swift");
    case TarnProjectLanguage::python: return QStringLiteral("terminal");
    case TarnProjectLanguage::other: return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

TarnProjectLanguage languageForFileExtension(const QString &extension)
{
    using L = TarnProjectLanguage;
    static const QHash<QString, L> table{
        {QStringLiteral("html"), L::html},      {QStringLiteral("htm"), L::html},
        {QStringLiteral("jsx"), L::react},      {QStringLiteral("tsx"), L::react},
        {QStringLiteral("css"), L::css},        {QStringLiteral("scss"), L::css},
        {QStringLiteral("sass"), L::css},       {QStringLiteral("less"), L::css},
        {QStringLiteral("js"), L::javascript},  {QStringLiteral("mjs"), L::javascript},
        {QStringLiteral("cjs"), L::javascript}, {QStringLiteral("ts"), L::typescript},
        {QStringLiteral("json"), L::json},      {QStringLiteral("md"), L::markdown},
        {QStringLiteral("markdown"), L::markdown}, {QStringLiteral("swift"), L::swift},
        {QStringLiteral("py"), L::python},
    };
    // The keys are lowercase, so the extension is lowered first: "TSX" becomes "tsx" and gives
    // react. An empty or unlisted extension gives other.
    return table.value(extension.toLower(), L::other);
}

QString fileExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers both -1, no dot at all, and 0, a dot that opens the name. "archive.tar.gz" has its
    // last dot at 11 and gives "gz"; ".gitignore" gives "".
    if (dot <= 0)
        return {};
    return fileName.mid(dot + 1);
}

const QSet<QString> &textFileExtensions()
{
    static const QSet<QString> names{
        QStringLiteral("html"),  QStringLiteral("htm"),       QStringLiteral("css"),  QStringLiteral("scss"),
        QStringLiteral("sass"),  QStringLiteral("less"),      QStringLiteral("js"),   QStringLiteral("jsx"),
        QStringLiteral("mjs"),   QStringLiteral("cjs"),       QStringLiteral("ts"),   QStringLiteral("tsx"),
        QStringLiteral("json"),  QStringLiteral("md"),        QStringLiteral("markdown"), QStringLiteral("xml"),
        QStringLiteral("yml"),   QStringLiteral("yaml"),      QStringLiteral("txt"),  QStringLiteral("env"),
        QStringLiteral("gitignore"), QStringLiteral("swift"), QStringLiteral("py"),   QStringLiteral("rb"),
        QStringLiteral("php"),   QStringLiteral("go"),        QStringLiteral("rs"),   QStringLiteral("java"),
        QStringLiteral("kt"),    QStringLiteral("c"),         QStringLiteral("cpp"),  QStringLiteral("h"),
        QStringLiteral("hpp"),   QStringLiteral("sh"),        QStringLiteral("zsh"),  QStringLiteral("bash"),
        QStringLiteral("sql"),
    };
    return names;
}

bool isTextFileName(const QString &fileName)
{
    const QSet<QString> &names = textFileExtensions();
    const QString extension = fileExtension(fileName).toLower();
    if (!extension.isEmpty() && names.contains(extension))
        return true;
    return names.contains(fileName.toLower());
}

QString relativeProjectPath(const QString &filePath, const QString &rootPath)
{
    const QString file = QDir::cleanPath(filePath);
    QString root = QDir::cleanPath(rootPath);
    // The closing slash makes the prefix test stop at a folder boundary: with root "/work/site",
    // "/work/site/css/a.css" gives "css/a.css", but "/work/site-old/a.css" does not match. A root
    // of "/" already ends in one and gets no second.
    if (!root.endsWith(u'/'))
        root += u'/';
    if (file.startsWith(root))
        return file.mid(root.size());
    return lastPathComponent(file);
}

QStringList lowercasedStrings(const QSet<QString> &strings)
{
    // A list, not a set: members that differ only in case, such as "A.html" and "a.html", leave
    // two equal entries.
    QStringList lowered;
    lowered.reserve(strings.size());
    for (const QString &s : strings)
        lowered.append(s.toLower());
    return lowered;
}

QString fileText(const TarnProjectFile &file, const QHash<QUuid, QString> &texts)
{
    const auto it = texts.constFind(file.id);
    // Tests for the entry, not for its text: a file emptied in the editor has an entry holding ""
    // and must not fall back to the text read from disk.
    return it != texts.cend() ? *it : file.sampleCode;
}

QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    // Closing slashes go first, or "pages/about/" would give "" instead of "about". The size test
    // stops at a lone "/", which then gives "".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}
