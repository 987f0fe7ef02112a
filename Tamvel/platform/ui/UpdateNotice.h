#pragma once

#include "platform/UpdateChecker.h"

class QuestionBox;
class QWidget;

// Tells the user what an update check found. A check made in the background
// speaks up only when an update is available.
namespace UpdateNotice {

// The question shown (deleted when closed), or nullptr when nothing is told.
QuestionBox *show(const UpdateCheckResult &result, const QString &currentVersion, QWidget *parent = nullptr);

// Shows every finished check of checker.
void attach(UpdateChecker *checker, const QString &currentVersion);

} // namespace UpdateNotice
