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

// The first file with exactly this path, and the files with it in any letter case.
struct SamePath
{
    const TarnProjectFile *exact = nullptr;
    QList<const TarnProjectFile *> ignoringCase;
};

SamePath samePath(const QString &target, const QList<TarnProjectFile> &files)
{
    SamePath same;
    for (const TarnProjectFile &file : files) {
        if (!same.exact && file.path == target)
            same.exact = &file;
        if (file.path.compare(target, Qt::CaseInsensitive) == 0)
            same.ignoringCase.append(&file);
    }
    return same;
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

    const SamePath same = samePath(*target, files);
    if (same.exact)
        return *same.exact;
    if (same.ignoringCase.size() == 1)
        return *same.ignoringCase.front();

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

std::optional<TarnProjectFile> findProjectFileForWrite(const QString &path, const QList<TarnProjectFile> &files)
{
    const std::optional<QString> target = sanitizeProjectPath(path);
    if (!target)
        return std::nullopt;
    const SamePath same = samePath(*target, files);
    if (same.exact)
        return *same.exact;
    // Several spellings of this very path and none exactly: no file is meant,
    // and a longer path ending with it is not either.
    if (!same.ignoringCase.isEmpty())
        return same.ignoringCase.size() == 1 ? std::optional(*same.ignoringCase.front()) : std::nullopt;

    const QString ending = u'/' + target->toLower();
    QList<const TarnProjectFile *> endingWith;
    for (const TarnProjectFile &file : files) {
        if (file.path.toLower().endsWith(ending))
            endingWith.append(&file);
    }
    return pickUnique(endingWith, [&](const TarnProjectFile &file) { return file.path.endsWith(u'/' + *target); });
}

namespace {

template<typename ExactCase>
std::optional<qsizetype> pickUniquePosition(const QList<qsizetype> &matches, const ExactCase &exactCase)
{
    if (matches.size() == 1)
        return matches.front();
    std::optional<qsizetype> exact;
    for (const qsizetype position : matches) {
        if (exactCase(position)) {
            if (exact)
                return std::nullopt;
            exact = position;
        }
    }
    return exact;
}

void addTo(QHash<QString, QList<qsizetype>> &table, const QString &key, qsizetype position)
{
    table[key].append(position);
}

} // namespace

ProjectFileIndex::ProjectFileIndex(const QList<TarnProjectFile> &files)
{
    m_paths.reserve(files.size());
    m_names.reserve(files.size());
    m_byPath.reserve(files.size());
    m_byName.reserve(files.size());
    for (const TarnProjectFile &file : files)
        append(file);
}

void ProjectFileIndex::append(const TarnProjectFile &file)
{
    const qsizetype position = m_paths.size();
    m_paths.append(file.path);
    m_names.append(file.name);
    const QString lowered = file.path.toLower();
    addTo(m_byPath, lowered, position);
    for (qsizetype slash = lowered.indexOf(u'/'); slash >= 0; slash = lowered.indexOf(u'/', slash + 1))
        addTo(m_byEnding, lowered.mid(slash + 1), position);
    addTo(m_byName, file.name.toLower(), position);
}

std::optional<qsizetype> ProjectFileIndex::exactOrCaseInsensitive(const QString &target, const QString &lowered) const
{
    const QList<qsizetype> same = m_byPath.value(lowered);
    std::optional<qsizetype> exact;
    for (const qsizetype position : same) {
        if (m_paths.at(position) == target && (!exact || position < *exact))
            exact = position;
    }
    if (exact)
        return exact;
    if (same.size() == 1)
        return same.front();
    return std::nullopt;
}

std::optional<qsizetype> ProjectFileIndex::find(const QString &path) const
{
    const std::optional<QString> target = sanitizeProjectPath(path);
    if (!target)
        return std::nullopt;
    const QString lowered = target->toLower();
    if (const auto found = exactOrCaseInsensitive(*target, lowered))
        return found;

    // The target's endings that are a file's whole path, and the files whose path ends with the target.
    QList<qsizetype> suffixMatches = m_byEnding.value(lowered);
    for (qsizetype slash = lowered.indexOf(u'/'); slash >= 0; slash = lowered.indexOf(u'/', slash + 1))
        suffixMatches << m_byPath.value(lowered.mid(slash + 1));
    if (!suffixMatches.isEmpty()) {
        const auto exactSuffix = [&](qsizetype position) {
            const QString &filePath = m_paths.at(position);
            return target->endsWith(u'/' + filePath) || filePath.endsWith(u'/' + *target);
        };
        if (const auto found = pickUniquePosition(suffixMatches, exactSuffix))
            return found;
    }

    const QString name = lastPathComponent(*target);
    if (name.isEmpty())
        return std::nullopt;
    const QList<qsizetype> named = m_byName.value(name.toLower());
    if (named.isEmpty())
        return std::nullopt;
    return pickUniquePosition(named, [&](qsizetype position) { return m_names.at(position) == name; });
}

std::optional<qsizetype> ProjectFileIndex::findForWrite(const QString &path) const
{
    const std::optional<QString> target = sanitizeProjectPath(path);
    if (!target)
        return std::nullopt;
    const QString lowered = target->toLower();
    if (m_byPath.contains(lowered))
        return exactOrCaseInsensitive(*target, lowered);
    return pickUniquePosition(m_byEnding.value(lowered), [&](qsizetype position) {
        return m_paths.at(position).endsWith(u'/' + *target);
    });
}

QList<qsizetype> ProjectFileIndex::sameOrEndingWith(const QString &sanitized) const
{
    const QString lowered = sanitized.toLower();
    QList<qsizetype> files = m_byPath.value(lowered) + m_byEnding.value(lowered);
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<TarnProjectFile> fileHoldingText(const QString &text, const QList<TarnProjectFile> &files,
                                               const QHash<QUuid, QString> &texts,
                                               const std::optional<TarnProjectFile> &selected)
{
    std::optional<TarnProjectFile> chosen;
    for (const TarnProjectFile &file : files) {
        if (!fileText(file, texts).contains(text))
            continue;
        if (selected && file.id == selected->id)
            return file;
        if (!chosen)
            chosen = file;
    }
    return chosen;
}
