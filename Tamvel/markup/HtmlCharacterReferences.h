#pragma once

#include <QString>
#include <QStringView>

// Character references ("&amp;", "&#x2014;", "&not") read as the browser's
// parser reads them: the longest name of the standard's full list, a legacy
// name without ";" too, numbers mapped as the parser maps them. Pure functions.
namespace HtmlCharacterReferences {

// Where the text stands: in an attribute value a legacy name followed by "="
// or a letter or digit stays as written ("?a=1&copy=2").
enum class Context { text, attribute };

struct Reference
{
    qsizetype length = 0; // the characters it takes from the "&"; 0 when the "&" is just itself
    QString characters;   // what it reads as
};

// The reference whose "&" stands at `at`.
Reference at(QStringView text, qsizetype at, Context context);

// The text with each reference replaced by what it reads as.
QString decoded(QStringView text, Context context);

namespace detail {
struct NamedReference
{
    const char *name; // without the "&"
    char32_t first;
    char32_t second; // 0 for one code point
};
extern const NamedReference namedReferences[];
extern const qsizetype namedReferenceCount;
} // namespace detail

} // namespace HtmlCharacterReferences
