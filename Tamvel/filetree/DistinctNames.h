#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Names cut to a width so that the names of one folder still tell
// themselves apart: "utilities-border.html" and "utilities-other.html" are
// not both "utiliti…er.html". Pure functions.
namespace DistinctNames {

// How many characters at a name's start, or at its end, tell it from every
// other name of the list (one more than the most it shares with any).
struct Ends
{
    int head = 1;
    int tail = 1;
    bool operator==(const Ends &) const = default;
};

// One per name, in the list's order.
QList<Ends> distinctEnds(const QStringList &names);

// The name whole when it fits the width, else cut in the middle with "…",
// keeping as much as fits and enough of one end to tell it from the others
// (its end where it can, else its start); a name that can't keep either is
// cut evenly. width counts in the units of measure.
QString elided(const QString &name, Ends ends, int width, const std::function<int(const QString &)> &measure);

} // namespace DistinctNames
