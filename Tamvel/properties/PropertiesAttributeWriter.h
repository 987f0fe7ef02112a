#pragma once

#include "preview/PropertiesSelection.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Finds the opening tag of the selected element in its page's text and reads
// or rewrites that one tag. Positions are UTF-16 offsets; ranges half-open.
namespace PropertiesAttributeWriter {

struct Range
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const Range &) const = default;
};

struct OpeningTag
{
    Range range; // from "<" to just past ">"
    QString text;
    QString tagName; // lowercased
    bool isSelfClosing = false;
    bool operator==(const OpeningTag &) const = default;
};

// The 14 element names that never have a closing tag.

// The occurrence of matchText counted from 0; occurrences that start inside an
// HTML comment are passed over, as the element resolver counts them.
std::optional<Range> rangeOfOccurrence(const QString &matchText, qint64 occurrenceIndex, const QString &pageText);
// The opening tag that holds position, or the innermost element still open there.
std::optional<OpeningTag> enclosingOpeningTag(qsizetype position, const QString &pageText);
// rangeOfOccurrence then enclosingOpeningTag at its start; none for an empty match text.
std::optional<OpeningTag> openingTagForMatch(const QString &matchText, qint64 occurrenceIndex,
                                             const QString &pageText);

// "tamvel-" + word + "-" + (occurrence + 1), with "-2", "-3", … until the page
// has no such id in either quoting and none of the other texts (the project's
// other pages, stylesheets and scripts) names it, so no rule or script already
// aims at it. Written after "#" it must go through cssSelectorForID.
QString generatedElementID(const PropertiesElementSelection &selection, const QString &pageText,
                           const QStringList &otherTexts = {});
// "#" and the id escaped as a CSS identifier.
QString cssSelectorForID(const QString &id);
// "." and the class escaped as a CSS identifier.
QString cssSelectorForClass(const QString &className);

// The quoted value of an attribute as written, or none.
std::optional<QString> attributeValue(const QString &name, const QString &tagText);
// The tag with the attribute set (double-quoted, '"' as "&quot;") or, for an
// empty value, removed.
QString settingAttribute(const QString &name, const QString &value, const QString &tagText);
// The style attribute's declarations by lowercased property name.
QMap<QString, QString> styleAttributeDeclarations(const QString &tagText);
QString removingStyleProperties(const QStringList &properties, const QString &tagText);
QString removingClasses(const QSet<QString> &classes, const QString &tagText);

} // namespace PropertiesAttributeWriter
