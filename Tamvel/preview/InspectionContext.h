#pragma once

#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

struct InspectionMatch
{
    TarnProjectFile file;
    QString matchText;
    qint64 occurrenceIndex = 0;

    bool operator==(const InspectionMatch &) const = default;
};

std::optional<InspectionMatch> resolveInspectionContext(const LiveInspectionSelection &selection,
                                                        const QList<TarnProjectFile> &projectFiles,
                                                        const QHash<QUuid, QString> &fileContents,
                                                        const std::optional<QUuid> &preferredFileID);

ActiveInspectionContext makeActiveInspectionContext(const LiveInspectionSelection &selection, const InspectionMatch &match);

// The block of instructions and facts about the element added to a request.
QString buildInspectionPrompt(const ActiveInspectionContext &context, const QList<TarnProjectFile> &projectFiles,
                              const QHash<QUuid, QString> &fileContents);

// Internals, public for their tests.
QStringList inspectionSearchNeedles(const LiveInspectionSelection &selection);
// How many needles at the front of the list belong to the element alone (its
// id attribute, its text, its opening tag); the rest it may share with others.
qsizetype inspectionOwnNeedleCount(const LiveInspectionSelection &selection);
// The comments of a file in this language blanked by spaces; every other
// offset stays where it was. Every search for an element's place reads this.
QString stripSourceComments(const QString &text, TarnProjectLanguage language);
