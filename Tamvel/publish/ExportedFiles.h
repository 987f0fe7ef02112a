#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

// Where an export puts the file it made in the project folder (the zip
// export's archive, the rendered pages' PDF): under its own name when that
// is free or still holds the file the export put there last, else under the
// first free "<name> 2.<ext>", "<name> 3.<ext>", … . A file the exports
// didn't make is never replaced, also one that appears while the export
// runs. Which file is the export's own is kept in the project's
// .tamvel/exports.json, by name and by what only that file is (its stamp:
// inode, size and times); a copy of it, or one put back by another program,
// is the person's.
namespace ExportedFiles {

// Where the export made last under `wanted` still stands as it left it, by
// name inside the folder; none when it doesn't.
std::optional<QString> ownFile(const QString &folder, const QString &wanted);

// A fresh name in the folder for the export to write its file under before
// it is placed: a hidden temporary one that the folder's editor tidies away
// should the export be killed.
QString temporaryPath(const QString &folder);

struct Placed
{
    QString path;          // absolute: where the file went
    bool besideOther = false; // `wanted` holds a file of the person's, left as it is
};

// Puts the finished file at `temporary` (from temporaryPath) in place and
// records it as the export's own. On failure the temporary is removed and
// the sentence says why.
Result<Placed, QString> place(const QString &folder, const QString &wanted, const QString &temporary);

// "“F.zip” in the project folder isn't one Tamvel made, so it was left as it is."
QString leftAsItIsSentence(const QString &wanted);

} // namespace ExportedFiles
