#include "properties/PropertiesAttributeWriter.h"

#include "markup/CssText.h"
#include "markup/HtmlAttributes.h"
#include "platform/TextUtil.h"
#include "preview/InspectionContext.h"
#include "properties/PropertiesCssRuleEditor.h"
#include "properties/PropertiesMarkupWriter.h"
#include "markup/HtmlReferences.h"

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
std::optional<HtmlAttributes::Attribute> findAttribute(const QString &name, const QString &tagText)
{
    return HtmlAttributes::find(tagText, {name, Qt::CaseInsensitive, HtmlAttributes::Quotes::sameQuoteOnLine,
                                          HtmlAttributes::Before::attributeBoundary});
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

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'\\';
}

// The name stands in the text as a whole identifier.
bool names(const QString &text, const QString &name)
{
    for (qsizetype at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !isIdentifierChar(text[at - 1])) && (end == text.size() || !isIdentifierChar(text[end])))
            return true;
    }
    return false;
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

QString generatedElementID(const PropertiesElementSelection &selection, const QString &pageText,
                           const QStringList &otherTexts)
{
    const QStringList classes = selection.className.split(u' ', Qt::SkipEmptyParts);
    QString word = !classes.isEmpty() ? classes.first() : selection.tag;
    if (word.isEmpty())
        word = QStringLiteral("element");
    QString safe;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
                          || c == u'-';
        // A character outside the set becomes one "-", a surrogate pair included.
        if (!(c.isLowSurrogate() && i > 0 && word.at(i - 1).isHighSurrogate()))
            safe += kept ? c : QChar(u'-');
    }
    word = safe;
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
    const auto taken = [&](const QString &id) {
        return HtmlAttributes::hasID(pageText, id)
            || std::any_of(otherTexts.cbegin(), otherTexts.cend(), [&](const QString &text) { return names(text, id); });
    };
    for (qint64 n = 2; taken(candidate); ++n)
        candidate = base + u'-' + QString::number(n);
    return candidate;
}

QString cssSelectorForID(const QString &id)
{
    return u'#' + CssText::escapedIdentifier(id);
}

QString cssSelectorForClass(const QString &className)
{
    return u'.' + CssText::escapedIdentifier(className);
}

std::optional<QString> attributeValue(const QString &name, const QString &tagText)
{
    const auto attribute = findAttribute(name, tagText);
    if (!attribute)
        return std::nullopt;
    return attribute->value(tagText).toString();
}

QString settingAttribute(const QString &name, const QString &value, const QString &tagText)
{
    const QString escaped = escapedAttributeValue(value);
    if (const auto attribute = findAttribute(name, tagText)) {
        QString result = tagText;
        if (value.isEmpty()) {
            result.remove(attribute->start, attribute->length());
            return HtmlAttributes::normalizedTagWhitespace(result);
        }
        result.replace(attribute->start, attribute->length(), name + QStringLiteral("=\"") + escaped + u'"');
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
