#pragma once

#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The block of instructions and facts about the element added to a request.
QString buildInspectionPrompt(const ActiveInspectionContext &context, const QList<TarnProjectFile> &projectFiles,
                              const QHash<QUuid, QString> &fileContents);

// The comments of a file in this language blanked by spaces; every other
// offset stays where it was. Every search for an element's place reads this.
QString stripSourceComments(const QString &text, TarnProjectLanguage language);
