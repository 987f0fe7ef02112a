#pragma once

#include "markup/SourceElements.h"
#include "preview/PreviewDocument.h"

#include <QString>

// The marks of one load of the preview's document. The builder writes a
// placeholder into each mark (SourceElements::marked), the same for every
// build, so an unchanged page builds the same document; each load fills them
// with a key of its own, so no page script can make a mark of its own, nor
// reuse one it read in an earlier load.
namespace PreviewLoadMarks {

// 16 lowercase letters and digits, drawn once for the process: no page's
// text holds them, and no document is served with them.
const QString &placeholder();

// A new key, for a load of a document built from a page text with this stamp.
SourceElements::LoadMarks newLoad(const QString &stamp);

// The document with its marks filled for the load; pieces without any are shared as they are.
PreviewDocument filled(const PreviewDocument &document, const SourceElements::LoadMarks &load);

} // namespace PreviewLoadMarks
