#pragma once

#include "markup/SelectorUsage.h"
#include "chat/ChatSendTypes.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "preview/InspectionContext.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// A short run of lines of a project file that concerns the inspected element.
struct ElementSnippet
{
    enum class Kind { stylesheetRule, markup, scriptReference };

    QUuid fileID;
    QString filePath;
    qsizetype startLine = 0; // lines split at "\n", from 0, both ends included
    qsizetype endLine = 0;
    qsizetype start = 0; // UTF-16 offsets of text in the file, [start, end)
    qsizetype end = 0;
    QString text; // the element's own source for markup, else whole lines joined with "\n"
    Kind kind = Kind::markup;
    QString selector; // the rule's selector, for a stylesheet rule
    QString role;
    std::optional<SelectorUsageAnalyzer::UsageReport> sharedUsage;

    bool operator==(const ElementSnippet &) const = default;
};

// Gathers the element's own source (its start tag alone when the element is
// too long to come back in one answer), the rules that name its id or a class
// in the project's own stylesheets its page loads, and the script lines that
// name it; ranks them by the kind of change.
namespace ElementSnippetIndex {

QList<ElementSnippet> collectElementSnippets(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                             const ProjectFileContents &contents, qsizetype perFileLimit);

QList<ElementSnippet> pickElementSnippets(const QList<ElementSnippet> &snippets,
                                          const std::optional<ResolvedEditIntent> &intent, qsizetype limit);

} // namespace ElementSnippetIndex
