#pragma once

#include <QDateTime>

#include <optional>

// The product backend's date, read once at start-up; none until then (or
// when that request failed). Used for the date in prompts and copyright years.
// Main thread writes; reads from any thread.
namespace ReferenceDate {

std::optional<QDateTime> referenceDate();
void setReferenceDate(const std::optional<QDateTime> &date);
// The year of the reference date in local time, else of the current date.
int referenceYear();

} // namespace ReferenceDate
