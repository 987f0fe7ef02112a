#include "chat/ReplyFormat.h"

#include "platform/TextUtil.h"

#include <QRegularExpression>

namespace ReplyFormat {

using TextUtil::isBlankOrTab;
using TextUtil::trimmedBlanksAndTabs;

namespace {
const QString kFence = QStringLiteral("```");
}

std::optional<QString> fenceTag(QStringView line)
{
    const QString trimmed = trimmedBlanksAndTabs(line);
    if (!trimmed.startsWith(kFence))
        return std::nullopt;
    return trimmedBlanksAndTabs(QStringView(trimmed).mid(3));
}

bool isPlanFence(QStringView line)
{
    const auto tag = fenceTag(line);
    return tag && tag->toLower() == QLatin1String("plan");
}

std::optional<QString> cleanFencePath(const QString &text)
{
    static const QRegularExpression placeholder(QStringLiteral("<[^>]*>"));
    QString path = trimmedBlanksAndTabs(text);
    while (path.contains(placeholder))
        path.remove(placeholder);
    auto strip = [](QChar c) {
        return isBlankOrTab(c) || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'`';
    };
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && strip(path.at(start)))
        ++start;
    while (end > start && strip(path.at(end - 1)))
        --end;
    path = path.mid(start, end - start);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> fenceTagPath(QStringView line, const QString &prefix)
{
    const auto tag = fenceTag(line);
    if (!tag || !tag->startsWith(prefix))
        return std::nullopt;
    return cleanFencePath(tag->mid(prefix.size()));
}

std::optional<QString> untaggedFenceLanguage(QStringView line)
{
    const auto tag = fenceTag(line);
    if (!tag)
        return std::nullopt;
    const QString lower = tag->toLower();
    if (lower.startsWith(QLatin1String("file:")) || lower.startsWith(QLatin1String("edit:")))
        return std::nullopt;
    return lower;
}

QString cutAtInnerFence(const QString &blockText)
{
    const qsizetype at = blockText.indexOf(kFence);
    if (at < 0)
        return blockText;
    return TextUtil::trimmedWhitespaceAndNewlines(blockText.left(at));
}

QStringList parsePlanTitles(const QString &text)
{
    static const QRegularExpression bullet(QStringLiteral("^[-*\\x{2022}]\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression numbered(QStringLiteral("^\\d+[.)]\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QStringList titles;
    for (const QString &raw : text.split(u'\n')) {
        QString line = trimmedBlanksAndTabs(raw);
        const auto bulletMatch = bullet.match(line);
        if (bulletMatch.hasMatch()) {
            line.remove(0, bulletMatch.capturedLength());
        } else {
            const auto numberMatch = numbered.match(line);
            if (numberMatch.hasMatch())
                line.remove(0, numberMatch.capturedLength());
        }
        if (!line.isEmpty())
            titles.append(line);
    }
    return titles;
}

} // namespace ReplyFormat
