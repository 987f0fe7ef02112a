#include "workspace/TextReplacement.h"

bool applyTextReplacements(QString &text, const QList<TextReplacement> &replacements)
{
    // Checked whole before anything changes: a list that fails halfway leaves no half-changed text.
    qsizetype size = text.size();
    for (const TextReplacement &replacement : replacements) {
        if (replacement.offset < 0 || replacement.length < 0 || replacement.offset > size
            || replacement.length > size - replacement.offset)
            return false;
        size += replacement.text.size() - replacement.length;
    }
    for (const TextReplacement &replacement : replacements)
        text.replace(replacement.offset, replacement.length, replacement.text);
    return true;
}
