#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The system prompt of every chat request: the reply format, the rules for
// the sites the model writes, the application reference and the project.
namespace SystemPrompt {

// The prompt's date and year are the send's reference date. The private
// files (privatePaths) are listed by path, with a note, after the others.
QString buildSystemPrompt(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                          bool hasProjectFolder, const std::optional<QString> &currentPageFilePath,
                          const QString &prompt, int contextBudget, const QDateTime &referenceDate,
                          const QStringList &privatePaths = {});

// Appended after the system prompt of a design-reference request.
QString designReferenceParagraph();

// A named text of the chat resources ("prompts/<name>.txt"), without its final line break.
QString resourceText(const QString &name);

} // namespace SystemPrompt
