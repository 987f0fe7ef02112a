#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The fixed list of CSS properties the properties inspector edits, in groups.

struct PropertyOption
{
    QString value;
    QString title;
    std::optional<QString> systemImage;
    bool operator==(const PropertyOption &) const = default;
};

// The control that edits a property; each kind reads only its own fields.
struct PropertyControlKind
{
    enum class Kind {
        length,
        number,
        slider,
        options,
        segmented,
        text,
        boxSides,
        corners,
        shadowStack,
        filterStack,
        color,
        fontFamily,
        transformBuilder,
        background
    };
    Kind kind = Kind::text;
    QStringList units;                 // length, boxSides, corners
    QStringList keywords;              // length
    std::optional<double> minimum;     // number, slider
    std::optional<double> maximum;     // number, slider
    double step = 1;                   // number, slider
    QString unit;                      // slider
    QList<PropertyOption> options;     // options, segmented
    QString placeholder;               // text
    bool flag = false;                 // shadowStack: isText; filterStack: isBackdrop

    bool isText() const { return kind == Kind::shadowStack && flag; }
    bool isBackdrop() const { return kind == Kind::filterStack && flag; }
    bool operator==(const PropertyControlKind &) const = default;
};

struct PropertyDefinition
{
    QString cssProperty;
    QString title;
    PropertyControlKind control;
    QStringList subProperties;
    QStringList searchTerms;
    bool operator==(const PropertyDefinition &) const = default;
};

struct PropertyGroup
{
    QString id;
    QString title;
    QString systemImage;
    QList<PropertyDefinition> properties;
    bool isExpandedByDefault = false;
    bool operator==(const PropertyGroup &) const = default;
};

// The 12 groups in display order; built once, shared, never changed.
const QList<PropertyGroup> &propertyCatalog();
