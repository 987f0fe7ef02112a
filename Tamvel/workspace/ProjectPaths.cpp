#include "workspace/ProjectPaths.h"

#include "platform/TextUtil.h"

#include <QDir>
#include <QRegularExpression>

namespace {

QString stripEnclosingQuotes(const QString &text)
{
    if (text.size() == 1 && (text == u'"' || text == u'\'' || text == u'`'))
        return {};
    for (const QChar quote : {QChar(u'"'), QChar(u'\''), QChar(u'`')}) {
        if (text.size() >= 2 && text.front() == quote && text.back() == quote)
            return text.mid(1, text.size() - 2);
    }
    return text;
}

// Among matches, the one with exactly the wanted spelling, else the only one.
std::optional<TarnProjectFile> pickUnique(const QList<const TarnProjectFile *> &matches,
                                          const std::function<bool(const TarnProjectFile &)> &exactCase)
{
    if (matches.size() == 1)
        return *matches.front();
    const TarnProjectFile *exact = nullptr;
    for (const TarnProjectFile *file : matches) {
        if (exactCase(*file)) {
            if (exact)
                return std::nullopt;
            exact = file;
        }
    }
    if (exact)
        return *exact;
    return std::nullopt;
}

} // namespace

std::optional<QString> sanitizeProjectPath(const QString &path)
{
    QString text = stripEnclosingQuotes(TextUtil::trimmedWhitespaceAndNewlines(path));
    text.replace(u'\\', u'/');
    if (text.isEmpty() || text.startsWith(u'/') || text.startsWith(u'~') || QDir::isAbsolutePath(text))
        return std::nullopt;
    // A URL or a drive ("file:///etc/passwd", "C:/Windows") names a place outside, never a folder inside.
    static const QRegularExpression schemeOrDrive(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (schemeOrDrive.match(text).hasMatch())
        return std::nullopt;
    QStringList kept;
    for (const QString &component : text.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u'.')
            continue;
        if (component == QLatin1String(".."))
            return std::nullopt;
        kept.append(component);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(u'/');
}

std::optional<TarnProjectFile> findProjectFile(const QString &path, const QList<TarnProjectFile> &files)
{
    const std::optional<QString> target = sanitizeProjectPath(path);
    if (!target)
        return std::nullopt;

    for (const TarnProjectFile &file : files) {
        if (file.path == *target)
            return file;
    }
    QList<const TarnProjectFile *> sameIgnoringCase;
    for (const TarnProjectFile &file : files) {
        if (file.path.compare(*target, Qt::CaseInsensitive) == 0)
            sameIgnoringCase.append(&file);
    }
    if (sameIgnoringCase.size() == 1)
        return *sameIgnoringCase.front();

    const QString lowered = target->toLower();
    QList<const TarnProjectFile *> suffixMatches;
    for (const TarnProjectFile &file : files) {
        const QString filePath = file.path.toLower();
        if (lowered.endsWith(u'/' + filePath) || filePath.endsWith(u'/' + lowered))
            suffixMatches.append(&file);
    }
    if (!suffixMatches.isEmpty()) {
        const auto exactSuffix = [&](const TarnProjectFile &file) {
            return target->endsWith(u'/' + file.path) || file.path.endsWith(u'/' + *target);
        };
        if (auto found = pickUnique(suffixMatches, exactSuffix))
            return found;
    }

    const QString name = lastPathComponent(*target);
    if (name.isEmpty())
        return std::nullopt;
    QList<const TarnProjectFile *> nameMatches;
    for (const TarnProjectFile &file : files) {
        if (file.name.compare(name, Qt::CaseInsensitive) == 0)
            nameMatches.append(&file);
    }
    if (nameMatches.isEmpty())
        return std::nullopt;
    return pickUnique(nameMatches, [&](const TarnProjectFile &file) { return file.name == name; });
}
