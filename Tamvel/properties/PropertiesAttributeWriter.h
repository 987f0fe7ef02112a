#pragma once

#include "preview/PropertiesSelection.h"
#include "workspace/PickedElement.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Reads or rewrites the opening tag of the selected element, where the
// locator says it stands in its page's text. Positions are UTF-16 offsets;
// ranges half-open.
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

// The opening tag that holds position, or the innermost element still open there.
std::optional<OpeningTag> enclosingOpeningTag(qsizetype position, const QString &pageText);
// The picked element's opening tag in the page's text as it is now; none
// when it no longer stands there.
std::optional<OpeningTag> openingTagOf(const PickedElement &element, const QString &pageText);

// "#" and the id escaped as a CSS identifier.
QString cssSelectorForID(const QString &id);
// "." and the class escaped as a CSS identifier.
QString cssSelectorForClass(const QString &className);

// The style attribute's declarations by lowercased property name.
QMap<QString, QString> styleAttributeDeclarations(const QString &tagText);
QString removingStyleProperties(const QStringList &properties, const QString &tagText);
QString removingClasses(const QSet<QString> &classes, const QString &tagText);

} // namespace PropertiesAttributeWriter
