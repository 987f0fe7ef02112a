#pragma once

#include "platform/HttpCancelToken.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

// The system's zip tool, as both archives of a site use it (the project's zip
// export and the hosting bundle's site.zip): found on PATH, where the
// installer puts the "zip" package, run without a shell on an explicit list
// of names, in a UTF-8 locale whatever the application's own. The tool stores
// UTF-8 names without saying so, so every archive it writes then has its
// names marked as UTF-8 in the archive itself (the general-purpose flag's
// bit 11), which is what other unzippers go by.
namespace ZipTool {

struct Outcome
{
    enum class Kind { done, notFound, notStarted, failed };
    Kind kind = Kind::done;
    // notStarted: the system's reason; failed: the tool's error output, trimmed
    // (empty when there was none or it wasn't UTF-8), or why the names could
    // not be marked.
    QString message;
};

// The tool on PATH; empty when there is none.
QString locate();

// Runs `tool` (locate()'s answer in the program; empty: notFound) to write
// archivePath (absolute) from the names, relative to folder and
// "/"-separated (a folder's own entry ends in "/"), each taken literally;
// links are stored as links. Blocks until the tool has ended; a cancel ends
// the tool within a tenth of a second (failed, with no message).
Outcome archive(const QString &tool, const QString &folder, const QString &archivePath, const QStringList &names,
                CancelToken cancel = {});

// The tool started on a folder and handed its names while the rest are made
// ready: it reads every name (and looks each up) before it writes anything,
// so a name need only be in place when it is handed over, and a run ended
// before finish() writes nothing. Runs on one thread.
class Run
{
public:
    // As archive() takes them; the tool starts now.
    Run(const QString &tool, const QString &folder, const QString &archivePath);
    ~Run();
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Names as archive() takes them, each in place by now; handed over
    // before this returns.
    void add(const QStringList &names);
    // Ends the list and waits, as archive() does; then marks the names.
    Outcome finish(CancelToken cancel = {});

private:
    std::unique_ptr<QProcess> m_zip;
    QString m_archivePath;
    std::optional<Outcome> m_ended;
};

// Marks every entry whose name is valid UTF-8 as such, in both of the
// entry's headers. Returns why it could not, or nothing.
QString markUtf8Names(const QString &archivePath);

} // namespace ZipTool
