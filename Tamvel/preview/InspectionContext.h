#pragma once

#include "preview/PreviewTypes.h"
#include "workspace/PickedElement.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

// The block of instructions and facts about the element added to a request.
// The picked element's place in its page's text as it is now gives the
// excerpt of code around it.
QString buildInspectionPrompt(const PickedElement &element, const QList<TarnProjectFile> &projectFiles,
                              const QHash<QUuid, QString> &fileContents);
