#pragma once

#include "workspace/AIFileOperation.h"

#include <QRegularExpression>

// Moves copyright years in the HTML pages of a change set up to the reference
// year. Only the operations' content changes.
namespace CopyrightYearUpkeep {

// Uses ReferenceDate::referenceYear().
AIFileOperations updateCopyrightYears(const AIFileOperations &operations);
AIFileOperations updateCopyrightYears(const AIFileOperations &operations, int referenceYear);
AIFileOperation updateCopyrightYearsInFile(const AIFileOperation &operation, const QRegularExpression &pattern,
                                           int referenceYear);
// The mark, a year, and optionally a dash with the range's end year.
QRegularExpression copyrightPattern();

} // namespace CopyrightYearUpkeep

using CopyrightYearUpkeep::updateCopyrightYears;
