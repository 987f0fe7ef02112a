#pragma once

#include <QList>
#include <QString>

// One change of a text: `length` characters (UTF-16 code units) from
// `offset` become `text`. A list of them is applied in its order, each to the
// text the ones before it left.
struct TextReplacement
{
    qsizetype offset = 0;
    qsizetype length = 0;
    QString text;

    bool operator==(const TextReplacement &) const = default;
};

// Applies the list to text in place; false, with text as it was, when one of
// them reaches outside the text it applies to.
bool applyTextReplacements(QString &text, const QList<TextReplacement> &replacements);
