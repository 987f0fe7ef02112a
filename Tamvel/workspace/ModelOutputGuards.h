#pragma once

#include "platform/Result.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Checks on text a language model proposes for a project file. Each guard
// accepts the file, or refuses it with the finished sentence that tells the
// user why that one file was refused. Pure functions: they never touch the
// disk or log.
namespace ModelOutputGuards {

using Guarded = Result<void, QString>;

Guarded guardAIFileWrite(const QString &path, const QString &newText, const std::optional<QString> &currentText,
                         const QString &requestText);

// Only for a path that names no existing project file: refuses a new file
// that could be taken for an existing one (its path in several letter cases,
// or the ending of several files' paths), so that a model leaving out a
// folder doesn't start a second copy. A new file beside one of the same name
// in another folder (blog/index.html beside index.html) is a new file.
Guarded guardDuplicateNewFile(const QString &path, const QList<TarnProjectFile> &projectFiles);
// The same over a snapshot's table (a reply's many files).
Guarded guardDuplicateNewFile(const QString &path, const ProjectFileSnapshot &snapshot);

struct JavaScriptSyntaxError
{
    QString description; // the engine's words and the line
    bool holdsJsx = false; // the parse stopped at markup written into the script
};
// What a script file is read as.
enum class ScriptGoal {
    // A page may load it either way: it passes as a module or as a classic script.
    either,
    // Its name makes it a module (".mjs", "*.module.js"): only a module passes.
    module,
};
ScriptGoal scriptGoalForPath(const QString &path);
// Whether the text parses, or what the script engine found wrong with it.
// The engine knows current JavaScript and runs none of the text.
Result<void, JavaScriptSyntaxError> javaScriptSyntaxError(const QString &script, ScriptGoal goal = ScriptGoal::either);
// The description alone.
Guarded checkJavaScriptSyntax(const QString &script);
bool bracesAreBalanced(const QString &text, bool hasLineComments);
QStringList significantLines(const QString &text);
bool requestAsksForRewrite(const QString &requestText);

} // namespace ModelOutputGuards

using ModelOutputGuards::guardAIFileWrite;
using ModelOutputGuards::guardDuplicateNewFile;
