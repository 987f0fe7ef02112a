#pragma once

#include <QString>

// Text helpers shared across subsystems, Unicode-aware.
namespace TextUtil {

// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(const QString &text);
// The first n grapheme clusters, never cutting a cluster.
QString graphemePrefix(const QString &text, qsizetype n);

// Equal after NFC normalisation.
bool equalNormalized(const QString &a, const QString &b);

// The file manager's natural order: case-insensitive, digit runs compared by
// value ("file2" < "file10"). Returns <0, 0 or >0.
int naturalCompare(const QString &a, const QString &b);
inline bool naturalLess(const QString &a, const QString &b) { return naturalCompare(a, b) < 0; }

// Trims Unicode white space and line breaks from both ends.
QString trimmedWhitespaceAndNewlines(const QString &text);
// Trims Unicode white space but not line breaks.
QString trimmedWhitespace(const QString &text);

} // namespace TextUtil
