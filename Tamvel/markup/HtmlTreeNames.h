/*
 * Holds the name lists and small tests by which the tree builder sorts tags and text. Comparisons
 * are exact, so names must come in lower case.
 */
#pragma once

// The element names the tree builder's rules share; for HtmlTreeContext alone.
#include "markup/HtmlCharacterReferences.h"
#include "markup/HtmlTreeContext.h"

#include <QStringView>

#include <initializer_list>

namespace HtmlTreeNames {

using Namespace = HtmlTreeContext::Namespace;
using Content = HtmlTreeContext::Content;
using Names = std::initializer_list<QStringView>;

inline bool isOneOf(QStringView name, Names names)
{
    for (const QStringView candidate : names)
        if (name == candidate)
            return true;
    return false;
}

inline bool isHeading(QStringView name)
{
    // The size is checked before the characters are read; h0, h7 and hr all fail.
    return name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6';
}

inline const Names blockNames{u"address", u"article", u"aside",   u"blockquote", u"center", u"details", u"dialog",
                              u"dir",     u"div",     u"dl",      u"fieldset",   u"figcaption", u"figure", u"footer",
                              u"header",  u"hgroup",  u"main",    u"menu",       u"nav",    u"ol",      u"p",
                              u"section", u"summary", u"ul"};
// Without a and nobr, which bodyEndTag tests for beside this list.
inline const Names formattingNames{u"b", u"big", u"code", u"em", u"font", u"i", u"s", u"small", u"strike", u"strong", u"tt", u"u"};
inline const Names tableParts{u"caption", u"col", u"colgroup", u"tbody", u"td", u"tfoot", u"th", u"thead", u"tr"};

// Whether character data holds more than white space once read.
inline bool hasNonSpace(QStringView written)
{
    const auto nonSpace = [](QStringView text) {
        // A null character counts as blank here.
        for (const QChar c : text)
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r' && c != QChar(0))
                return true;
        return false;
    };
    // Decoding is needed only where a reference may stand: written as a reference, a space is
    // still blank, while a no-break space isn't and makes the text visible.
    if (!written.contains(u'&'))
        return nonSpace(written);
    return nonSpace(HtmlCharacterReferences::decoded(written, HtmlCharacterReferences::Context::text));
}

} // namespace HtmlTreeNames
