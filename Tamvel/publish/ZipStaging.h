#pragma once

#include "platform/WaysOut.h"
#include "publish/OutgoingFiles.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A private folder the zip tool reads in place of the project, made from
// what a walk opened (OutgoingFiles): each file a hard link to the very file
// the walk opened (a copy where the system can't link it there), each link
// made anew from the text the walk read, each folder with the times of its
// own. Nobody else can change anything in it, so the tool archives only what
// the walk chose. It is removed, by descriptor, with its owner (one a stopped
// process left goes with the next staging there).
class ZipStaging
{
public:
    // A folder of the staging, filled in the walk's order.
    class Folder
    {
    public:
        ~Folder();
        Folder(const Folder &) = delete;
        Folder &operator=(const Folder &) = delete;

        // Made, or entered again; none, with the sentence in *error, when it can't be.
        std::shared_ptr<const Folder> folder(const QByteArray &name, QString *error) const;
        // The opened file under `name`: the same file, or a copy with its permissions and times.
        bool addFile(const QByteArray &name, const FileHandle &file, QString *error) const;
        bool addLink(const QByteArray &name, const QByteArray &text, QString *error) const;

    private:
        friend class ZipStaging;
        explicit Folder(int fd)
            : m_fd(fd)
        {
        }
        int m_fd;
    };

    ~ZipStaging();
    ZipStaging(const ZipStaging &) = delete;
    ZipStaging &operator=(const ZipStaging &) = delete;

    // Made in the project's own .tamvel folder when that can be made and
    // entered without a link (so files are linked, not copied), else in a
    // private temporary folder. Stagings that a stopped process left there
    // go first. None, with the sentence in *error, when neither can be made.
    static std::unique_ptr<ZipStaging> create(const OutgoingFiles::Project &project, QString *error);

    const Folder &root() const { return *m_root; }
    std::shared_ptr<const Folder> rootFolder() const { return m_root; }

    // A file of the project to go into the staging: opened in its folder,
    // looked at for a private key's armour, and added.
    struct File
    {
        enum class Outcome { staged, notAFile, privateKey, failed };

        std::shared_ptr<const OutgoingFiles::Folder> source;
        std::shared_ptr<const Folder> staged;
        QByteArray name;
        Outcome outcome = Outcome::failed;
        int openError = 0;  // notAFile: the system's error number
        QString error;      // failed: the sentence
        WaysOut::Why why = WaysOut::Why::privateKey; // privateKey: what it holds
    };
    // Stages the files, each with its outcome: those of one staged folder in
    // turn, the folders at once on threads of a pool of its own. The folders
    // they hold stay open meanwhile: give up to filesAtOnce files in up to
    // foldersAtOnce folders at a time.
    static void addFiles(QList<File> &files);
    // Gives the folder at the staging's relative path the permissions and
    // times of the one it stands for, once it is filled.
    void finishFolder(const QByteArray &relativePath, const OutgoingFiles::Entry &entry) const;
    inline static constexpr qsizetype filesAtOnce = 2048;
    inline static constexpr qsizetype foldersAtOnce = 32;
    // The folder as the zip tool enters it: through this process's own descriptor of it.
    QString workingDirectory() const;

private:
    ZipStaging(int parent, QByteArray name, std::shared_ptr<const Folder> root)
        : m_parent(parent)
        , m_name(std::move(name))
        , m_root(std::move(root))
    {
    }
    int m_parent; // the folder that holds the staging
    QByteArray m_name;
    std::shared_ptr<const Folder> m_root;
};
