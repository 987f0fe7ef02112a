#pragma once

#include "properties/PropertyCatalogue.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rules of the stateless choice controls: the options menu, the
// segmented row and the font menu. They read the value afresh each time.
namespace PropertyOptionsLogic {

// The option's value equals the trimmed CSS value, ignoring letter case.
bool optionMatches(const PropertyOption &option, const QString &cssValue);
// The first matching option's title, else the trimmed value, else "–".
QString menuTitle(const QList<PropertyOption> &options, const QString &cssValue);

} // namespace PropertyOptionsLogic

namespace PropertyFontLogic {

constexpr int kInstalledFamilyLimit = 160;

// The menu's font stacks: title and the value written, in menu order.
const QList<PropertyOption> &commonFontStacks();
// The first family of the value, unquoted: "'Segoe UI', sans-serif" gives
// "Segoe UI"; "–" when there is none.
QString currentFamily(const QString &cssValue);
// The text as a CSS string between apostrophes, escaped where CSS requires.
QString cssStringLiteral(const QString &text);
// What choosing an installed family writes: "'Avenir Next', sans-serif".
QString installedFamilyValue(const QString &family);
// The first 160 of the platform's families, in its order.
QStringList menuFamilies(const QStringList &platformFamilies);

} // namespace PropertyFontLogic
