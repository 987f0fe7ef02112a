#pragma once

#include "platform/Result.h"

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

// Accepts a value that stays inside its declaration, or refuses one that
// would break out of it. An empty value removes, it is fine.
Result<void, Refusal> checkBreakout(const QString &property, const QString &value);
// The first refusal among the values (in the map's order), if any.
Result<void, Refusal> checkBreakout(const QMap<QString, QString> &values);
// Refuses a value the page's engine does not accept.
Refusal unsupportedRefusal(const QString &property, const QString &value);
// Accepts a typed attribute value that may be written, or refuses an id with
// a blank in it (that is two ids, or none) or a script address where a
// picture or another resource is loaded from. An empty value removes the
// attribute and is fine.
Result<void, Refusal> checkAttribute(const QString &name, const QString &value);
// What an emptied field does.
QString emptiedFieldNotice();

} // namespace PropertyValueChecks
