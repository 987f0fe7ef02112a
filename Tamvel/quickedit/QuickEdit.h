#pragma once

#include "quickedit/QuickEditResults.h"
#include "chat/ChatRecords.h"
#include "chat/ChatSendTypes.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "platform/HttpCancelToken.h"
#include "preview/InspectionContext.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

class ChatStreamingState;

// The quick edit of an inspected element with a local model: up to three
// attempts, each asking for a small structured answer, each yielding one
// complete guarded set of file operations or nothing. It writes nothing.
// Its result carries the first change that stays with the element; when
// every change found reached past it, a result without file operations says
// so; none when no attempt found a change.
namespace InspectQuickEdit {

enum class QuickEditStrategy { singleAction, snippetRewrite, findReplace };

// The attempt order of a compact (false) or capable (true) model.
const std::array<QuickEditStrategy, 3> &attemptOrder(bool capableModel);

// What the attempts of one call share.
struct RunState
{
    QString modelName;
    QString request;
    PickedElement inspection; // the working inspection
    TarnProjectFile targetFile;
    QString elementSummary;
    QString visibleTextNote;
    QString renderedStateNotes;
    QString fileExcerptsText;
    QString lastFailureReason;
    std::optional<ResolvedEditIntent> intent;
    QList<TarnProjectFile> files;
    ProjectFileContents contents;
    ChatStreamingState *streaming = nullptr;
    CancelToken cancel;
};

// An attempt's outcome: operations, or the reason it failed.
using AttemptOutcome = std::variant<AIFileOperations, QString>;

QString elementSummary(const ReportedElement &selection);
QString visibleTextNote(const ReportedElement &selection);
QString renderedStateNotes(const ReportedElement &selection);
// "Updated the selected element.", a line "• <path>" for each file written
// and, when told, what changed: "Changed the <li> element in a.html and …".
QString summaryText(const AIFileOperations &operations, const QStringList &changes = {});

QCoro::Task<std::optional<ChatSendResult>> runInspectQuickEdit(QString modelName, bool capableModel, QString request,
                                                               PickedElement inspection, QList<TarnProjectFile> files,
                                                               ProjectFileContents contents,
                                                               std::optional<ResolvedEditIntent> intent,
                                                               ChatStreamingState *streaming, CancelToken cancel = {});

// Snippet rewrite: each snippet rewritten by the model, put back bottom-up.
QCoro::Task<std::optional<AIFileOperations>> rewriteElementSnippets(RunState run);

// Single action: one class removed or replaced on the element's own tag, or one rule added for
// its id, when no other element of its page has that id (ElementLocator::ownID).
QCoro::Task<AttemptOutcome> runSingleActionAttempt(RunState run);
std::optional<AIFileOperations> applyMicroAction(const MicroResult &answer, const PickedElement &inspection,
                                                 const QString &request, const QList<TarnProjectFile> &files,
                                                 const ProjectFileContents &contents);

// Find/replace: edits on excerpts, applied as hunks to whole files.
QCoro::Task<AttemptOutcome> runFindReplaceAttempt(RunState run);
QString findReplacePrompt(const RunState &run);
QMap<QString, QList<QuickEditResult::Edit>> groupEditsByPath(const QList<QuickEditResult::Edit> &edits);
// The answer's edits checked and applied, grouped by the project file each path names.
AttemptOutcome applyQuickEdits(const QList<QuickEditResult::Edit> &edits, const QString &request,
                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// One structured model call; none when it fails or the run was cancelled first.
QCoro::Task<std::optional<QString>> askModel(RunState run, QString system, QString user, QJsonObject schema,
                                             qint64 budget);

} // namespace InspectQuickEdit
