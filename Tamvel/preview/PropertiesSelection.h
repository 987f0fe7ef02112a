#pragma once

#include "markup/SourceElements.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <compare>
#include <functional>

// What the properties inspector's page script reports about an element, and
// the seam through which the preview talks to the inspector's controller
// (implemented by the properties folder).

enum class PropertyValueOrigin { inlineStyle, idRule, classRule, elementRule, inherited, initialValue, unknown };
enum class PropertiesIconKind { none, glyph, iconClass, svg, image };
enum class PropertiesIconPosition { leading, trailing };

struct PropertiesElementRect
{
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PropertiesElementRect &) const = default;
};

struct PropertiesAncestor
{
    QString handle, tag, elementID, className;
    bool operator==(const PropertiesAncestor &) const = default;
};

// A selector's weight: ids, then classes (attributes, pseudo-classes), then types.
struct PropertySpecificity
{
    int ids = 0, classes = 0, types = 0;
    auto operator<=>(const PropertySpecificity &) const = default;
};

// The declaration that wins a property on the element in the page's cascade.
struct PropertyOriginRecord
{
    PropertyValueOrigin origin = PropertyValueOrigin::unknown;
    QString selector; // the matching part of the rule's selector list; "style attribute" for its own
    bool important = false;
    PropertySpecificity specificity; // of that selector; zero for the style attribute
    bool operator==(const PropertyOriginRecord &) const = default;
};

struct PropertiesIconState
{
    PropertiesIconKind kind = PropertiesIconKind::none;
    QString value;
    PropertiesIconPosition position = PropertiesIconPosition::trailing;
    bool operator==(const PropertiesIconState &) const = default;
};

struct PropertiesElementSelection
{
    QString handle, tag, elementID, className, text, snippet;
    qint64 occurrenceIndex = 0;
    PropertiesElementRect rect;
    QMap<QString, QString> computedStyles;
    QMap<QString, QString> inlineStyleDeclarations;
    QMap<QString, PropertyOriginRecord> origins;
    QList<PropertiesAncestor> ancestors;
    qint64 childCount = 0;
    bool hasPreviousSibling = false, hasNextSibling = false, isEditableText = false, hasTextDescendant = false;
    PropertiesIconState icon;
    QString parentDisplay, parentFlexDirection;
    QMap<QString, QString> attributes;
    // The preview's mark of the element's place in its page's source.
    SourceElements::Mark sourceMark;

    bool operator==(const PropertiesElementSelection &) const = default;
};

// The shown page as the inspector's controller reaches it: scripts run in the
// page's properties script world. The preview implements it.
class PropertiesPage
{
public:
    virtual ~PropertiesPage() = default;
    virtual void runPropertiesScript(const QString &script) = 0;
    // Hands the script's result back on the main thread; false when this page
    // evaluates nothing, so the caller goes on without the page's answer.
    virtual bool evaluatePropertiesScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    // A script changed what the page shows without a reload.
    virtual void propertiesPagePatched() = 0;
};

// The preview touches nothing of the inspector's controller but this.
class PreviewPropertiesController
{
public:
    virtual ~PreviewPropertiesController() = default;
    // The page the controller runs its page functions in; none while no page is shown.
    virtual void setPropertiesPage(PropertiesPage *page) = 0;
    virtual void handlePropertiesSelection(const PropertiesElementSelection &selection) = 0;
    virtual void handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect) = 0;
    virtual void reselectPropertiesAfterReload() = 0;
};
