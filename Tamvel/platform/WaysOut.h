#pragma once

#include "platform/FileHandle.h"
#include "platform/SecretFiles.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What leaves this computer, decided once for every way out: the zip
// export, the hosting bundle, the server push, the repository and Pages
// pushes, and every request to a model that carries a project's text (the
// chat's, the quick edit's, the agent's). Each way asks of every folder and
// file it meets whether it goes, and names each one it keeps out, with why,
// in the one line all ways end with (KeptOutList::line). A site's own
// dot-files (`.htaccess`, `admin/.htaccess`, `.well-known/`, `.user.ini`)
// go wherever the site goes; private files (SecretFiles), the application's
// and git's own folders, what no site publishes (dependencies, build output,
// tools' caches) and editors' and the system's clutter stay.
namespace WaysOut {

enum class Way {
    site,       // a copy of the site: the zip export, the hosting bundle, the server push
    repository, // a repository: the GitHub push and Pages, which keep a repository's own files
    model,      // a request to a model, local or cloud: only private files stay home
};

enum class Why {
    privateKey,
    keyStore,
    credentials,
    credentialFolder,
    history,
    exampleSettings, // `.env.example` and its kin: private unless the person publishes it
    gitData,
    tamvelData,
    applicationData, // a folder of Tamvel's own data (settings, git directories) the project holds
    tooling,         // dependencies, build output and tools' caches and settings
    repositoryFile,  // a repository's own file (`.gitignore`, `.github/`): only a repository keeps it
    clutter,         // an editor's or the system's clutter (`.vscode/`, `.DS_Store`, swap files)
    elsewhere,       // a file whose other names (hard links) lie outside the project
};

// "a private key", "tooling no site publishes", … as the line says it.
QString reason(Why why);
Why fromSecret(SecretFiles::Kind kind);

// One name of a path, in the folder `parent` ("" at the project's top): why
// it stays when it does. `isFolder`: the name is a folder's, and everything
// below it stays with it.
std::optional<Why> byOwnName(const QString &parent, const QString &name, bool isFolder, Way way);
// A "/"-separated path: each folder on the way, then its own name.
std::optional<Why> byName(const QString &relativePath, bool isFolder, Way way);
// By what a file holds (SecretFiles' content rules): Why::privateKey or Why::keyStore.
std::optional<Why> byContent(const FileHandle &file);
std::optional<Why> byText(QStringView text);

struct KeptOut
{
    QString path; // "/"-separated, relative to the project
    Why why;
    bool isFolder = false;

    bool operator==(const KeptOut &) const = default;
};

// A path's decision as what stays: the outermost folder or the file that
// decides, with why ("node_modules" for "node_modules/x/index.js").
std::optional<KeptOut> keptOutAt(const QString &relativePath, bool isFolder, Way way);

// The examples of credential files (`.env.example` and its kin) the person
// chose to publish from the project in this folder, by relative path. Kept
// in the application's settings, never in the project: a project's own files
// can't choose for the person.
QSet<QString> publishedExamples(const QString &projectFolder);
void setExamplePublished(const QString &projectFolder, const QString &relativePath, bool published);

// One way out's decision for one project: as the free functions, with the
// examples the person chose to publish going out.
class Rules
{
public:
    explicit Rules(Way way, QSet<QString> publishedExamples = {});
    // The name `name` in the folder `parent`, at `relativePath`.
    std::optional<Why> byOwnName(const QString &parent, const QString &name, const QString &relativePath, bool isFolder) const;
    std::optional<KeptOut> keptOutAt(const QString &relativePath, bool isFolder) const;
    std::optional<Why> byName(const QString &relativePath, bool isFolder) const;

private:
    Way m_way;
    QSet<QString> m_published;
};

// What one way kept out. A path below a folder already listed isn't listed
// again.
class KeptOutList
{
public:
    void add(const QString &path, Why why, bool isFolder = false);
    void append(const KeptOutList &other);
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    // Sorted by path.
    QList<KeptOut> entries() const;
    bool contains(const QString &path) const;

    // The line every way out ends with: "Tamvel kept 2 files and 1 folder
    // out: .env (a credential file), keys/site.der (a private key),
    // node_modules/ (tooling no site publishes)." Empty when nothing was.
    QString line() const;
    // The chat's, under a reply: "Tamvel kept 2 private files out of what
    // the model saw: sftp-config.json (a credential file), notes/key.txt
    // (a private key)."
    QString modelLine() const;

    bool operator==(const KeptOutList &) const = default;

private:
    QList<KeptOut> m_entries;
    QSet<QString> m_folders; // the folders listed, with "/" after each
    QSet<QString> m_files;
};

} // namespace WaysOut
