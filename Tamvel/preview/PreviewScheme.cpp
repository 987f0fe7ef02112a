#include "preview/PreviewScheme.h"

#include "preview/PreviewFileLoading.h"
#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace PreviewScheme {

QUrl urlForRelativePath(const QString &relativePath)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    QString path = relativePath;
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    url.setPath(u'/' + path, QUrl::DecodedMode);
    return url;
}

std::optional<QString> relativePathForUrl(const QUrl &url)
{
    if (url.scheme().compare(scheme, Qt::CaseInsensitive) != 0 || url.host().compare(host, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    return path;
}

QByteArray contentTypeForPath(const QString &relativePath)
{
    QString name = CanvasPreviewBuilder::mimeTypeForPreviewFile(relativePath);
    const QMimeDatabase types;
    if (name == QLatin1String("application/octet-stream"))
        name = types.mimeTypeForFile(relativePath, QMimeDatabase::MatchExtension).name();
    // Pictures, XML ones too, say their own encoding.
    const bool text = name.startsWith(QLatin1String("text/"))
        || (!name.startsWith(QLatin1String("image/")) && types.mimeTypeForName(name).inherits(QStringLiteral("text/plain")));
    return text ? name.toUtf8() + QByteArrayLiteral("; charset=utf-8") : name.toUtf8();
}

namespace {

// A name the page chose: shown on one line, and not at any length.
QString pageWords(const QString &text)
{
    QString words = text;
    for (QChar &c : words) {
        if (!c.isPrint())
            c = u' ';
    }
    words = words.simplified();
    if (words.size() > 120)
        words = words.left(58) + QStringLiteral("\u2026") + words.right(58);
    return words;
}

} // namespace

QString refusalSentence(const QString &relativePath, Refusal refusal)
{
    const QString path = pageWords(relativePath);
    QString why;
    switch (refusal) {
    case Refusal::missing:
        why = QStringLiteral("there is no such file in the project.");
        break;
    case Refusal::outside:
        why = QStringLiteral("it leads outside the project folder, and the preview shows only the project's own files.");
        break;
    case Refusal::privateFolder:
        why = QStringLiteral("the preview never shows what the .git and .tamvel folders hold.");
        break;
    case Refusal::privateFile:
        why = QStringLiteral("it holds keys, passwords or tokens, which the preview never shows, just as no way of "
                             "publishing sends them.");
        break;
    case Refusal::unreadable:
        why = QStringLiteral("the file couldn't be read.");
        break;
    case Refusal::sendsData:
        why = QStringLiteral("the preview only reads the project's files; a request that sends data needs a web server.");
        break;
    }
    return QStringLiteral("The preview couldn't load ") + path + QStringLiteral(": ") + why;
}

QString unresolvedModuleSentence(const QString &specifier)
{
    return QStringLiteral("The preview couldn't load the module \"") + pageWords(specifier)
        + QStringLiteral("\": a browser finds a module by its path (starting with ./, ../ or /) or its web address, "
                         "so a bare name needs an import map or a build step.");
}

QString unloadedScriptsSentence(const QList<QUrl> &scripts)
{
    if (scripts.isEmpty())
        return {};
    const QString first = pageWords(scripts.first().toDisplayString(QUrl::RemoveUserInfo));
    if (scripts.size() == 1)
        return QStringLiteral("The preview couldn't load the script ") + first
            + QStringLiteral(" from the internet, so what it draws is missing from the page. Check the internet connection.");
    return QStringLiteral("The preview couldn't load %1 scripts from the internet (%2 and %3 more), so what they "
                          "draw is missing from the page. Check the internet connection.")
        .arg(scripts.size())
        .arg(first)
        .arg(scripts.size() - 1);
}

ServedFile openServedFile(const QString &projectRoot, const QString &canonicalRoot, const QString &relativePath)
{
    ServedFile served;
    served.askedPath = QDir(projectRoot).filePath(relativePath);
    // The git data and the application's own folder are no part of the site.
    if (ProjectPathSafety::isInPrivateFolder(relativePath)) {
        served.refusal = Refusal::privateFolder;
        return served;
    }
    const std::optional<QString> confined = ProjectPathSafety::confinedExistingFile(projectRoot, relativePath);
    const QString canonical = QFileInfo(confined.value_or(QString())).canonicalFilePath();
    // Inside the project once every link is resolved; "site-old" is not inside "site".
    if (!confined || canonical.isEmpty() || !canonical.startsWith(canonicalRoot + u'/')) {
        served.refusal = QFileInfo(served.askedPath).isFile() ? Refusal::outside : Refusal::missing;
        return served;
    }
    // By its name, or the name a link in the project leads to.
    if (SecretFiles::isPrivatePath(relativePath) || SecretFiles::isPrivatePath(canonical.mid(canonicalRoot.size() + 1))) {
        served.refusal = Refusal::privateFile;
        return served;
    }
    auto file = std::make_unique<QFile>(canonical);
    if (!file->open(QIODevice::ReadOnly)) {
        served.refusal = Refusal::unreadable;
        return served;
    }
    // By what it holds, read from the very file that would be served.
    if (SecretFiles::isPrivateContent(file->handle())) {
        served.refusal = Refusal::privateFile;
        return served;
    }
    served.file = std::move(file);
    return served;
}

} // namespace PreviewScheme
