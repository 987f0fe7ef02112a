#include "properties/PropertiesAttributeWriter.h"

#include "agent/SharedRuleScoping.h"
#include "platform/TextUtil.h"
#include "preview/InspectionContext.h"
#include "properties/PropertiesCssRuleEditor.h"
#include "properties/PropertiesMarkupWriter.h"
#include "platform/HtmlReferences.h"

#include <QRegularExpression>

#include <algorithm>

namespace PropertiesAttributeWriter {
namespace {

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-';
}

// The lowercased run of letters, digits and "-" from position, never past end.
QString nameAt(QStringView text, qsizetype position, qsizetype end)
{
    qsizetype i = position;
    while (i < end && isNameChar(text[i]))
        ++i;
    return text.sliced(position, i - position).toString().toLower();
}

// The attribute as a whole word: a name character before it (as in
// "data-id" for "id") means another attribute.
QRegularExpression attributePattern(const QString &name)
{
    return QRegularExpression(QStringLiteral("(?i)(?<![-\\w:.])") + QRegularExpression::escape(name)
                              + QStringLiteral("\\s*=\\s*([\"'])(.*?)\\1"));
}

QString escapedAttributeValue(const QString &value)
{
    QString escaped = value;
    escaped.replace(u'"', QStringLiteral("&quot;"));
    return escaped;
}

std::optional<QString> insertingAttributeText(const QString &attribute, const QString &tagText)
{
    if (!tagText.startsWith(u'<'))
        return std::nullopt;
    for (qsizetype i = 1; i < tagText.size(); ++i) {
        const QChar c = tagText.at(i);
        if (c == u' ' || c == u'>' || c == u'/') {
            QString result = tagText;
            result.insert(i, attribute);
            return result;
        }
    }
    return std::nullopt;
}

QString normalizedTagWhitespace(QString tagText)
{
    static const QRegularExpression runs(QStringLiteral("\\s{2,}"));
    static const QRegularExpression beforeClose(QStringLiteral("\\s+>"));
    static const QRegularExpression beforeSelfClose(QStringLiteral("\\s+/>"));
    tagText.replace(runs, QStringLiteral(" "));
    tagText.replace(beforeClose, QStringLiteral(">"));
    tagText.replace(beforeSelfClose, QStringLiteral("/>"));
    return tagText;
}

bool pageHasID(const QString &pageText, const QString &id)
{
    return pageText.contains(QStringLiteral("id=\"") + id + u'"') || pageText.contains(QStringLiteral("id='") + id + u'\'');
}

} // namespace

std::optional<Range> rangeOfOccurrence(const QString &matchText, qint64 occurrenceIndex, const QString &pageText)
{
    if (matchText.isEmpty() || occurrenceIndex < 0)
        return std::nullopt;
    // Counted in the text the resolver searched: comments blanked, offsets kept.
    const QString searched = stripSourceComments(pageText);
    qint64 count = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = searched.indexOf(matchText, from);
        if (at < 0)
            return std::nullopt;
        if (count == occurrenceIndex)
            return Range{at, at + matchText.size()};
        ++count;
        from = at + matchText.size();
    }
}

std::optional<OpeningTag> enclosingOpeningTag(qsizetype position, const QString &pageText)
{
    if (position <= 0 || position > pageText.size())
        return std::nullopt;
    const auto comments = TextUtil::htmlCommentRanges(pageText);
    // The comment holding a position, found by binary search over the sorted ranges.
    const auto commentAt = [&](qsizetype at) -> std::optional<std::pair<qsizetype, qsizetype>> {
        auto it = std::upper_bound(comments.cbegin(), comments.cend(), at,
                                   [](qsizetype value, const auto &range) { return value < range.first; });
        if (it == comments.cbegin())
            return std::nullopt;
        --it;
        if (at < it->second)
            return *it;
        return std::nullopt;
    };

    QStringList stack;
    qsizetype cursor = position;
    bool first = true;
    while (true) {
        const qsizetype from = first ? std::min(cursor, pageText.size() - 1) : cursor - 1;
        first = false;
        if (from < 0)
            return std::nullopt;
        const qsizetype open = pageText.lastIndexOf(u'<', from);
        if (open < 0)
            return std::nullopt;
        cursor = open;
        // Markup inside a comment is no tag.
        if (const auto comment = commentAt(open)) {
            cursor = comment->first;
            continue;
        }
        const auto end = PropertiesMarkupWriter::tagEndIndex(open, pageText);
        if (!end)
            continue;
        const QStringView tagText = QStringView(pageText).sliced(open, *end - open);
        if (tagText.startsWith(u"<!--"))
            continue;
        const bool closing = tagText.startsWith(u"</");
        const QString name = nameAt(pageText, std::min(open + (closing ? 2 : 1), *end), *end);
        if (name.isEmpty())
            continue;
        if (closing) {
            stack.append(name);
            continue;
        }
        const auto result = [&] {
            return OpeningTag{{open, *end}, tagText.toString(), name, tagText.endsWith(u"/>")};
        };
        if (position < *end)
            return result();
        if (tagText.endsWith(u"/>") || HtmlReferences::voidElements().contains(name))
            continue;
        if (stack.isEmpty())
            return result();
        if (stack.last() == name) {
            stack.removeLast();
            continue;
        }
        return result();
    }
}

std::optional<OpeningTag> openingTagForMatch(const QString &matchText, qint64 occurrenceIndex, const QString &pageText)
{
    const auto range = rangeOfOccurrence(matchText, occurrenceIndex, pageText);
    if (!range)
        return std::nullopt;
    return enclosingOpeningTag(range->start, pageText);
}

QString generatedElementID(const PropertiesElementSelection &selection, const QString &pageText)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9_-]"));
    const QStringList classes = selection.className.split(u' ', Qt::SkipEmptyParts);
    QString word = !classes.isEmpty() ? classes.first() : selection.tag;
    if (word.isEmpty())
        word = QStringLiteral("element");
    word.replace(outside, QStringLiteral("-"));
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && word.at(start) == u'-')
        ++start;
    while (end > start && word.at(end - 1) == u'-')
        --end;
    word = word.sliced(start, end - start);
    if (word.isEmpty())
        word = QStringLiteral("element");
    const QString base = QStringLiteral("tamvel-") + word + u'-' + QString::number(selection.occurrenceIndex + 1);
    QString candidate = base;
    for (qint64 n = 2; pageHasID(pageText, candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

QString cssSelectorForID(const QString &id)
{
    return u'#' + SharedRuleScoper::cssEscapedIdentifier(id);
}

QString cssSelectorForClass(const QString &className)
{
    return u'.' + SharedRuleScoper::cssEscapedIdentifier(className);
}

std::optional<QString> attributeValue(const QString &name, const QString &tagText)
{
    const QRegularExpression pattern = attributePattern(name);
    if (!pattern.isValid())
        return std::nullopt;
    const auto match = pattern.match(tagText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(2);
}

QString settingAttribute(const QString &name, const QString &value, const QString &tagText)
{
    const QString escaped = escapedAttributeValue(value);
    const QRegularExpression pattern = attributePattern(name);
    const auto match = pattern.isValid() ? pattern.match(tagText) : QRegularExpressionMatch();
    if (match.hasMatch()) {
        QString result = tagText;
        if (value.isEmpty()) {
            result.remove(match.capturedStart(0), match.capturedLength(0));
            return normalizedTagWhitespace(result);
        }
        result.replace(match.capturedStart(0), match.capturedLength(0), name + QStringLiteral("=\"") + escaped + u'"');
        return result;
    }
    if (value.isEmpty())
        return tagText;
    return insertingAttributeText(u' ' + name + QStringLiteral("=\"") + escaped + u'"', tagText).value_or(tagText);
}

QMap<QString, QString> styleAttributeDeclarations(const QString &tagText)
{
    QMap<QString, QString> declarations;
    const auto style = attributeValue(QStringLiteral("style"), tagText);
    if (!style)
        return declarations;
    for (const QString &fragment : PropertiesCSSRuleEditor::splitDeclarations(*style))
        if (const auto declaration = PropertiesCSSRuleEditor::parseDeclaration(fragment))
            declarations.insert(declaration->first.toLower(), declaration->second);
    return declarations;
}

QString removingStyleProperties(const QStringList &properties, const QString &tagText)
{
    if (properties.isEmpty())
        return tagText;
    const auto style = attributeValue(QStringLiteral("style"), tagText);
    if (!style)
        return tagText;
    QSet<QString> removed;
    for (const QString &property : properties)
        removed.insert(property.toLower());
    QStringList kept;
    for (const QString &fragment : PropertiesCSSRuleEditor::splitDeclarations(*style)) {
        const auto declaration = PropertiesCSSRuleEditor::parseDeclaration(fragment);
        if (declaration && !removed.contains(declaration->first.toLower()))
            kept.append(declaration->first + QStringLiteral(": ") + declaration->second);
    }
    return settingAttribute(QStringLiteral("style"), kept.join(QStringLiteral("; ")), tagText);
}

QString removingClasses(const QSet<QString> &classes, const QString &tagText)
{
    if (classes.isEmpty())
        return tagText;
    const auto value = attributeValue(QStringLiteral("class"), tagText);
    if (!value)
        return tagText;
    QStringList kept;
    for (const QString &token : value->split(u' ', Qt::SkipEmptyParts))
        if (!classes.contains(token))
            kept.append(token);
    return settingAttribute(QStringLiteral("class"), kept.join(u' '), tagText);
}

} // namespace PropertiesAttributeWriter
