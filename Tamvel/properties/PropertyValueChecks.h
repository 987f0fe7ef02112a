#pragma once

#include <QMap>
#include <QString>

#include <optional>

// What a typed CSS value must be before it goes into a declaration: it may
// not end the declaration or the rule, open a comment or leave a quote or a
// bracket open; the page's engine must accept it for the property (asked
// separately, it needs the page). Pure functions.
namespace PropertyValueChecks {

// Why a typed value was not written: the sentence shown.
struct Refusal
{
    QString sentence;
};

// Refuses a value that would break out of its declaration; none for a value
// that stays inside it. An empty value removes, it is fine.
std::optional<Refusal> breakoutRefusal(const QString &property, const QString &value);
// The first refusal among the values (in the map's order), if any.
std::optional<Refusal> breakoutRefusal(const QMap<QString, QString> &values);
// Refuses a value the page's engine does not accept.
Refusal unsupportedRefusal(const QString &property, const QString &value);
// Refuses a typed attribute value: an id with a blank in it (that is two
// ids, or none), or a script address where a picture or another resource is
// loaded from. None for a value that may be written; an empty value removes
// the attribute and is fine.
std::optional<Refusal> attributeRefusal(const QString &name, const QString &value);
// What an emptied field does.
QString emptiedFieldNotice();

} // namespace PropertyValueChecks
