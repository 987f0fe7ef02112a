#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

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
    // A file the recovery couldn't put right now, and the system's reason:
    // its set's record stays, and the next open tries again.
    struct Refused
    {
        QString path;
        QString reason;
        bool finishing = false; // its new text was to be written (a set kept whole), not its old one put back

        bool operator==(const Refused &) const = default;
    };
    QList<Refused> refused;
    bool chosen = false; // put right as the person chose: what the folder refused is theirs to settle again
    // An interrupted set recorded by this user whose record can't be
    // confirmed: its files stay as they are until the person puts the set
    // back or keeps it (settleUnconfirmedSets).
    struct Unsettled
    {
        QString id;
        QStringList newText;   // files holding the set's new text
        QStringList asBefore;  // files it had yet to write
        QList<KeptText> oldBeside; // the old texts waiting beside their files (beside: true)

        bool operator==(const Unsettled &) const = default;
    };
    QList<Unsettled> unsettled;
    // Why this computer's key can't confirm them: missing, can't be read;
    // none when it is there and the records aren't signed with it.
    std::optional<QString> keyProblem;
    int unconfirmed = 0;     // sets another user recorded: their files are left, theirs to put right
    int unconfirmedOfOthers = 0; // of those, recorded by another user (all of them)
    QStringList around;      // folders around this one (absolute) with an interrupted set of their own
    // Hidden files of a set that no record names (its .tamvel is gone), by project path.
    QStringList unrecorded;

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

// The person's choice for sets whose record can't be confirmed.
enum class UnconfirmedChoice {
    putBack, // every file back to what it held before, from the hidden files beside them
    keep,    // the change kept, what it had yet to write written
};
