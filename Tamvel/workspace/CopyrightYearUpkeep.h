#pragma once

#include "workspace/AIFileOperation.h"

#include <QRegularExpression>
#include <QSet>

// Moves copyright years in the HTML pages of a change set up to the reference
// year. Only the operations' content changes.
namespace CopyrightYearUpkeep {

// A year in keptYears (the request's own, yearsNamedIn) stays as it is.
AIFileOperations updateCopyrightYears(const AIFileOperations &operations, int referenceYear,
                                      const QSet<int> &keptYears = {});
AIFileOperation updateCopyrightYearsInFile(const AIFileOperation &operation, const QRegularExpression &pattern,
                                           int referenceYear, const QSet<int> &keptYears = {});
// The years from 2000 to 2099 that a text names as numbers of their own.
QSet<int> yearsNamedIn(const QString &text);
// The mark, a year, and optionally a dash with the range's end year.
QRegularExpression copyrightPattern();

} // namespace CopyrightYearUpkeep

using CopyrightYearUpkeep::updateCopyrightYears;
