/*
 * Finds an element's opening tag in a page's text and returns edited copies of such a tag; the
 * page text itself is not changed here. A caller takes text and range from one of the two lookups,
 * passes the text through an edit and puts the result back over the range. The range fits only the
 * exact page text it was computed from. The edits return the tag as given when they have nothing
 * to remove or the attribute is absent.
 */
#include "properties/PropertiesAttributeWriter.h"

#include "markup/CssText.h"
#include "markup/ElementMarkup.h"
#include "markup/SourceElements.h"
#include "properties/PropertiesCSSRuleEditor.h"
#include "properties/PropertiesMarkupWriter.h"
#include "workspace/ElementLocator.h"

#include <algorithm>

namespace PropertiesAttributeWriter {

using ElementMarkup::attributeValue;
using ElementMarkup::settingAttribute;

std::optional<OpeningTag> enclosingOpeningTag(qsizetype position, const QString &pageText)
{
    // A position equal to the text's size is accepted, so a caret after the last character still
    // finds the element open there.
    if (position < 0 || position > pageText.size())
        return std::nullopt;
    const QList<SourceElements::Token> tokens = SourceElements::tokens(pageText);
    const auto found = SourceElements::enclosingStartTag(tokens, position);
    if (!found)
        return std::nullopt;
    const SourceElements::Token &tag = tokens.at(*found);
    const QString text = pageText.mid(tag.start, tag.end - tag.start);
    return OpeningTag{{tag.start, tag.end}, text, tag.name, text.endsWith(QStringLiteral("/>"))};
}

std::optional<OpeningTag> openingTagOf(const PickedElement &element, const QString &pageText)
{
    const auto place = ElementLocator::placeNow(element, pageText);
    if (!place)
        return std::nullopt;
    const QString text = pageText.mid(place->start, place->startTagEnd - place->start);
    // Tokenizes the tag's own text just to read its name; value(0) gives an empty name instead of
    // failing when there is no token.
    const QList<SourceElements::Token> name = SourceElements::tokens(text);
    return OpeningTag{
        {place->start, place->startTagEnd}, text, name.value(0).name, text.endsWith(QStringLiteral("/>"))};
}

QString cssSelectorForID(const QString &id)
{
    return u'#' + CssText::escapedIdentifier(id);
}

QString cssSelectorForClass(const QString &className)
{
    return u'.' + CssText::escapedIdentifier(className);
}

QMap<QString, QString> styleAttributeDeclarations(const QString &tagText)
{
    QMap<QString, QString> declarations;
    const auto style = attributeValue(QStringLiteral("style"), tagText);
    if (!style)
        return declarations;
    // A repeated property keeps its last value: "color: red; COLOR: blue" gives color with blue.
    for (const QString &fragment : CssText::splitDeclarations(*style))
        if (const auto declaration = CssText::parseDeclaration(fragment))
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
    for (const QString &fragment : CssText::splitDeclarations(*style)) {
        const auto declaration = CssText::parseDeclaration(fragment);
        if (declaration && !removed.contains(declaration->first.toLower()))
            kept.append(declaration->first + QStringLiteral(": ") + declaration->second);
    }
    // What stays is joined again in its old order: "color: red; margin: 0" without margin becomes
    // "color: red".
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
    // Names are compared case-sensitively, and runs of spaces collapse: "a  b c" without b becomes
    // "a c".
    for (const QString &token : value->split(u' ', Qt::SkipEmptyParts))
        if (!classes.contains(token))
            kept.append(token);
    return settingAttribute(QStringLiteral("class"), kept.join(u' '), tagText);
}

} // namespace PropertiesAttributeWriter
