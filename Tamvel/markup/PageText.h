#pragma once

#include <QString>
#include <QStringView>

// Text written in a page's source as the browser reads it. Pure functions.
namespace PageText {

// Stands for a named character reference this reading does not know.
inline constexpr char16_t unknownReference = 0x1a;

// Character references decoded as the browser decodes them: numeric ones
// with or without their ";", named ones with it; a named one not known here
// becomes unknownReference.
QString decodedReferences(QStringView text);

// Source text as the page shows it: references decoded, runs of blanks made
// one space, trimmed.
QString readable(QStringView sourceText);

// Whether text written in the source reads as the text the page reported; an
// unknown reference stands for one or two characters of it.
bool readsAs(QStringView sourceText, const QString &reported);

// An address written in an attribute as the browser reads it: references
// decoded, C0 controls and spaces at either end dropped, tabs and line breaks
// inside removed. Its scheme is still in the case it was written in.
QString addressAsRead(QStringView written);

} // namespace PageText
