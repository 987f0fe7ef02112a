#pragma once

// PropertiesIconKind, PropertiesIconPosition and PropertiesIconState: the
// icon of an element as its page reports it.
#include "preview/PropertiesSelection.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A built-in drawing: only the child elements of a 24 by 24 view box.
struct PropertiesSVGPreset
{
    QString id;
    QString title;
    QString path;

    bool operator==(const PropertiesSVGPreset &) const = default;
};

// Pure text functions for icons; any thread.
namespace IconMarkup {

QString rawValue(PropertiesIconKind kind);
QString rawValue(PropertiesIconPosition position);
// Exact, case-sensitive raw values; any other text gives none.
std::optional<PropertiesIconKind> iconKindFromRawValue(const QString &text);
std::optional<PropertiesIconPosition> iconPositionFromRawValue(const QString &text);
const QList<PropertiesIconKind> &allIconKinds();
const QList<PropertiesIconPosition> &allIconPositions();

// The markup written into the page and its source; "" for none.
QString iconMarkup(PropertiesIconKind kind, const QString &value);
// A complete inline, 18 by 18, current-colour stroked SVG element around path.
QString svgIconMarkup(const QString &path);
bool isIconGlyphScalar(char32_t scalar);
// The symbol of the icon table shown for a preset.
QString presetSymbolName(const QString &presetID);

const QList<PropertiesSVGPreset> &svgIconPresets();
// 32 single-scalar glyphs, in the order of the editor's grid.
const QStringList &iconGlyphChoices();

// Elements that never have content or a closing tag.
// Tags whose elements count as the icon when an element's icon is replaced.
const QSet<QString> &iconElementTagNames();

} // namespace IconMarkup
