/*
 * Turns selection data into text and back: failure sentences, origin names and the short labels of
 * elements. The functions keep no state and don't depend on a call order. One table serves both
 * directions of the origin names, and one class splitter serves both kinds of label, so a change
 * to either reaches both of its users. Lookups that find nothing fall back to unknown or to an
 * empty string.
 */
#include "properties/PropertiesSelectionModel.h"

#include <QStringList>

namespace {

// rawValue() and propertyValueOriginFromRawValue() both search this table, so an origin without an
// entry would come out as "unknown" and could not be read back.
constexpr std::pair<PropertyValueOrigin, const char16_t *> originNames[] = {
    {PropertyValueOrigin::inlineStyle, u"inlineStyle"}, {PropertyValueOrigin::idRule, u"idRule"},
    {PropertyValueOrigin::classRule, u"classRule"},     {PropertyValueOrigin::elementRule, u"elementRule"},
    {PropertyValueOrigin::inherited, u"inherited"},     {PropertyValueOrigin::initialValue, u"initialValue"},
    {PropertyValueOrigin::unknown, u"unknown"},
};

// Tokens split at U+0020 only: a tab stays inside a token.
QString firstClassToken(const QString &className)
{
    // Empty parts are skipped, so leading or doubled spaces don't hide the first class: "  card
    // wide" gives "card".
    const QStringList tokens = className.split(u' ', Qt::SkipEmptyParts);
    return tokens.isEmpty() ? QString() : tokens.first();
}

} // namespace

QString failureMessage(PropertiesResolutionFailure failure, const QString &parentLink)
{
    switch (failure) {
    case PropertiesResolutionFailure::noProject:
        return QStringLiteral("Open a project before editing properties.");
    case PropertiesResolutionFailure::notFoundInSource: {
        const QString sentence = QStringLiteral("Tamvel couldn't find this element in your source files. Try selecting a "
                                                "parent element, or describe the change in chat instead.");
        if (parentLink.isEmpty())
            return sentence;
        // arg() applies to the added sentence alone, before the two are joined, so the first
        // sentence is never searched for a place marker.
        return sentence + QStringLiteral(" To select its parent, click \u201c%1\u201d under the title.").arg(parentLink);
    }
    case PropertiesResolutionFailure::changedInSource:
        return QStringLiteral("This element's page changed in your source files, and Tamvel couldn't tell which element "
                              "it is there now, so it let it go. Click the element again to edit it.");
    case PropertiesResolutionFailure::runtimeGenerated:
        return QStringLiteral("This element is generated at runtime by a script, so it has no source markup to "
                              "edit. Describe the change in chat instead.");
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return QString();
}

QString letGoStatus()
{
    return QStringLiteral("Nothing was written: the page changed, so Tamvel let this element go.");
}

QString rawValue(PropertyValueOrigin origin)
{
    for (const auto &[value, name] : originNames)
        if (value == origin)
            return QString::fromUtf16(name);
    return QStringLiteral("unknown");
}

PropertyValueOrigin propertyValueOriginFromRawValue(const QString &text)
{
    for (const auto &[value, name] : originNames)
        if (text == QStringView(name))
            return value;
    return PropertyValueOrigin::unknown;
}

PropertiesElementSelection emptyPropertiesSelection()
{
    PropertiesElementSelection selection;
    selection.icon = PropertiesIconState{PropertiesIconKind::none, QString(), PropertiesIconPosition::trailing};
    return selection;
}

bool isSameElement(const std::optional<PropertiesElementSelection> &a,
                   const std::optional<PropertiesElementSelection> &b)
{
    if (!a && !b)
        return true;
    if (!a || !b)
        return false;
    // Only the handles count: two reports with equal handles are the same element even when their
    // styles, text or classes differ.
    return a->handle == b->handle;
}

PropertyOriginRecord originRecord(const PropertiesElementSelection &selection, const QString &property)
{
    return selection.origins.value(property, PropertyOriginRecord{PropertyValueOrigin::unknown, QString()});
}

QString selectionDisplayLabel(const PropertiesElementSelection &selection)
{
    if (!selection.elementID.isEmpty())
        return u'#' + selection.elementID;
    const QString first = firstClassToken(selection.className);
    // A div with the classes "card wide" and no id reads "div.card" here, while
    // ancestorDisplayLabel() gives ".card" for the same data.
    if (!first.isEmpty())
        return selection.tag + u'.' + first;
    return selection.tag;
}

QString ancestorDisplayLabel(const PropertiesAncestor &ancestor)
{
    if (!ancestor.elementID.isEmpty())
        return u'#' + ancestor.elementID;
    const QString first = firstClassToken(ancestor.className);
    if (!first.isEmpty())
        return u'.' + first;
    return ancestor.tag;
}
