#pragma once

#include "markup/HtmlCharacterReferences.h"

#include <QString>
#include <QStringView>

// Text written in a page's source as the browser reads it. Pure functions.
namespace PageText {

// Character references decoded as the browser decodes them, in text or in an
// attribute's value.
QString decodedReferences(QStringView text,
                          HtmlCharacterReferences::Context context = HtmlCharacterReferences::Context::text);

// Source text as the page shows it: references decoded, runs of blanks made
// one space, trimmed.
QString readable(QStringView sourceText);

// Whether text written in the source reads as the text the page reported.
bool readsAs(QStringView sourceText, const QString &reported);

// An address written in an attribute as the browser reads it: references
// decoded, C0 controls and spaces at either end dropped, tabs and line breaks
// inside removed. Its scheme is still in the case it was written in.
QString addressAsRead(QStringView written);

} // namespace PageText
