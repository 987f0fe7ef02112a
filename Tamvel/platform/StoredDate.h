#pragma once

#include <QDateTime>

// The stored form of dates in settings and keyring texts: seconds since
// 1 January 2001 UTC, with fractions, to the millisecond.
namespace StoredDate {

double secondsSince2001(const QDateTime &date);
QDateTime fromSecondsSince2001(double seconds);

} // namespace StoredDate
