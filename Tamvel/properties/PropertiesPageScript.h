#pragma once

#include "preview/PreviewMessageChannels.h"
#include "preview/PropertiesSelection.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The properties inspector's page script and the calls the program makes
// into it. Every call tests that its page function exists first, so a call
// made before the script has run does nothing.
namespace PropertiesPageScript {

// The script world the page script, its message channel and its functions
// live in: apart from the page's own scripts.
constexpr quint32 scriptWorldId = PreviewChannels::propertiesWorldId;

const QStringList &trackedProperties(); // the 137 computed values the page reports
const QStringList &watchedAttributes(); // the 13 attributes the page reports

QString propertiesSetupScript();
QString jsStringLiteral(const QString &text);

QString setEnabledScript(bool enabled);
QString previewScript(const QString &cssText);
QString clearPreviewScript();
QString setTextScript(const QString &text);
QString setIconScript(const QString &markup, const QString &position, const QString &kind);
QString setAttributeScript(const QString &name, const QString &value);
QString selectHandleScript(const QString &handle);
QString selectRelativeScript(const QString &direction);
QString selectTextDescendantScript();
QString identitySelector(const PropertiesElementSelection &selection);
// With a mark, the element the preview marked so, or none; without one, the
// one the selection's id, classes or place among look-alikes name.
QString reselectByIdentityScript(const PropertiesElementSelection &selection, const QString &sourceMark = QString());
// The element the preview marked with sourceMark, or none; without a mark the one with the id. No guess.
QString selectPickedScript(const QString &elementID, const QString &sourceMark);
// Evaluates to the names of the properties whose value the page's engine
// does not accept (a trailing "!important" aside); blank values are accepted.
QString unsupportedValuesScript(const QMap<QString, QString> &values);
// Evaluates to an object: property → {selector, important} of the
// declaration that wins on the selected element ("style attribute" for its
// own; "" when none sets it).
QString winningRulesScript(const QStringList &properties);
// That object read: properties no declaration sets are left out.
QMap<QString, PropertyOriginRecord> winningRules(const QVariant &result);

// Where the page holds a rule written with the selector, and whether its
// stylesheet applies to the screen the page shows.
struct WrittenRule
{
    enum class Fate { notFound, applies, otherMedia, alternate, disabled };
    Fate fate = Fate::notFound;
    QString media; // for otherMedia: the stylesheet's media list as the page reads it
    bool operator==(const WrittenRule &) const = default;
};
QString writtenRuleScript(const QString &selector);
WrittenRule writtenRule(const QVariant &result);

} // namespace PropertiesPageScript
