#include "platform/StoredDate.h"

#include <QTimeZone>

#include <cmath>

namespace StoredDate {

namespace {

const QDateTime &epoch()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

} // namespace

double secondsSince2001(const QDateTime &date)
{
    return double(epoch().msecsTo(date)) / 1000.0;
}

QDateTime fromSecondsSince2001(double seconds)
{
    return epoch().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

} // namespace StoredDate
