#pragma once

#include "chat/ChatRecords.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "preview/InspectionContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A request that quotes an old and a new text, carried out without a model:
// at the inspected element, or across the project; one quoted text alone
// becomes the element's text when it holds text only. Declining is silent.
namespace DirectTextReplacement {

std::optional<ChatSendResult> applyDirectTextReplacement(const QString &request, const QList<TarnProjectFile> &files,
                                                         const ProjectFileContents &contents,
                                                         const std::optional<PickedElement> &inspection);

// The quoted texts of a request, in order: 1 to 200 characters each.
QStringList extractQuotedTexts(const QString &request);

std::optional<ChatSendResult> replaceAtSelectedElement(const QString &oldText, const QString &newText,
                                                       const QString &request, const PickedElement &inspection,
                                                       const QList<TarnProjectFile> &files,
                                                       const ProjectFileContents &contents);

// The file text with the occurrence of oldText nearest to the element
// replaced, one inside the element when the source check finds it there;
// none when oldText does not occur outside HTML comments.
std::optional<QString> replaceNearestOccurrence(const QString &oldText, const QString &newText, const QString &fileText,
                                                const PickedElement &inspection);

} // namespace DirectTextReplacement
