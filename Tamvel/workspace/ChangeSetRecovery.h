#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What putting right the change sets that a crash interrupted did, by path.
// A set is put back whole (every file it replaced gets its old bytes back,
// every file it made goes) or, when any replaced file's old bytes are gone,
// kept whole: nothing it made is removed and what it had yet to write is
// written, as far as its new texts are there.
struct ChangeSetRecovery
{
    // An old text kept for the person rather than removed.
    struct KeptText
    {
        QString path;  // the file it was the old text of
        QString where; // where it waits: absolute
        bool beside = false; // beside its file under a hidden name: no folder could be made for it

        bool operator==(const KeptText &) const = default;
    };

    int sets = 0;            // interrupted sets found (also those that had replaced nothing)
    QStringList putBack;     // back to what they held before the set
    QStringList removed;     // made by the set, removed again
    QStringList left;        // changed since (by the person or another program): left as they are
    QStringList notPutBack;  // still hold the set's text: their old bytes were not there to put back
    int keptWhole = 0;       // sets kept whole, since a replaced file's old bytes were gone
    QStringList keptNew;     // of those, files that keep the text the set had written
    QStringList finished;    // of those, written to their end now
    QStringList notFinished; // of those, as before the set: their new text was gone
    QList<KeptText> kept;    // old texts kept: of files left as they are, and of sets kept whole
    QStringList keptFolders; // the folders those wait in (absolute)
    int unconfirmed = 0;     // sets whose record this user's Tamvel didn't sign: their files are left
    int unconfirmedOfOthers = 0; // of those, recorded by another user
    QStringList around;      // folders around this one (absolute) with an interrupted set of their own

    // The disk changed: the folder's files must be read after this.
    bool changedFiles() const { return !putBack.isEmpty() || !removed.isEmpty() || !finished.isEmpty(); }
    // Nothing to tell.
    bool isEmpty() const;
    // Files of this folder's own sets were put back, removed, finished, kept or left.
    bool touchedOwnFiles() const;
    void add(const ChangeSetRecovery &other);
    // The same, with every path below this folder of the project.
    ChangeSetRecovery inFolder(const QString &folder) const;
    bool operator==(const ChangeSetRecovery &) const = default;
};

// What the person is told of it; empty when no file was touched or left.
QString describeRecovery(const ChangeSetRecovery &recovery);
