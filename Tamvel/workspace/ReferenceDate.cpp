#include "workspace/ReferenceDate.h"

#include <mutex>

namespace ReferenceDate {

namespace {
std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<QDateTime> &stored()
{
    static std::optional<QDateTime> date;
    return date;
}
} // namespace

std::optional<QDateTime> referenceDate()
{
    const std::lock_guard guard(lock());
    return stored();
}

void setReferenceDate(const std::optional<QDateTime> &date)
{
    const std::lock_guard guard(lock());
    stored() = date;
}

int referenceYear()
{
    const QDateTime date = referenceDate().value_or(QDateTime::currentDateTime());
    return date.toLocalTime().date().year();
}

} // namespace ReferenceDate
