#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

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

struct PropertyOriginRecord
{
    PropertyValueOrigin origin = PropertyValueOrigin::unknown;
    QString selector;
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
    QMap<QString, QStringList> utilityClassConflicts;
    QList<PropertiesAncestor> ancestors;
    qint64 childCount = 0;
    bool hasPreviousSibling = false, hasNextSibling = false, isEditableText = false, hasTextDescendant = false;
    PropertiesIconState icon;
    QString parentDisplay;
    QMap<QString, QString> attributes;

    bool operator==(const PropertiesElementSelection &) const = default;
};

// The preview touches nothing of the inspector's controller but this.
class PreviewPropertiesController
{
public:
    virtual ~PreviewPropertiesController() = default;
    // The controller runs its page functions through this runner; the preview sets it.
    virtual void setRunScript(std::function<void(const QString &)> runner) = 0;
    // Runs a script in the page and hands its result back on the main thread
    // (an invalid value when the page went first); the preview sets it.
    virtual void setScriptEvaluator(std::function<void(const QString &, std::function<void(const QVariant &)>)> evaluator) = 0;
    // Called after each script that changes what the page shows; the preview sets it.
    virtual void setPagePatchedHandler(std::function<void()> handler) = 0;
    virtual void handlePropertiesSelection(const PropertiesElementSelection &selection) = 0;
    virtual void handlePropertiesRect(const QString &handle, const PropertiesElementRect &rect) = 0;
    virtual void reselectPropertiesAfterReload() = 0;
};
