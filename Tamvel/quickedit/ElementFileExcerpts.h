#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "preview/InspectionContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The parts of the project a find/replace prompt shows for the inspected
// element: its own source (its page around it when long), then each of the
// project's own stylesheets that its page loads, whole when short, else only
// the lines near the element's id and classes.
namespace ElementFileExcerpts {

using Excerpt = std::pair<QString, QString>; // (path, text)

QList<Excerpt> relatedFileExcerpts(const PickedElement &inspection, const TarnProjectFile &page,
                                   const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// Lines 8 before to 16 after each line naming a needle, runs joined by
// "\n\n[…]\n\n", at most 8000 characters; empty when no line names one.
QString excerptAroundNeedles(const QStringList &needles, const QString &text);

} // namespace ElementFileExcerpts
