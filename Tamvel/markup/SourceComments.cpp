#include "markup/SourceComments.h"

#include "markup/MarkupChars.h"

namespace SourceComments {

namespace {

void blank(QString &text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        text[i] = u' ';
}

// One past a string opened at `at`: its closing quote, else the end of the
// line (an unclosed string ends there), else `end`. A backquoted template may
// run over lines.
qsizetype stringEnd(const QString &text, qsizetype at, qsizetype end)
{
    const QChar quote = text[at];
    for (qsizetype i = at + 1; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\\')
            ++i;
        else if (c == quote)
            return i + 1;
        else if (c == u'\n' && quote != u'`')
            return i;
    }
    return end;
}

// Blanks the comments of [from, end) as a stylesheet or a script reads them.
void blankCode(QString &text, qsizetype from, qsizetype end, Language language)
{
    const bool script = language == Language::script;
    for (qsizetype at = from; at < end;) {
        const QChar c = text[at];
        const QChar next = at + 1 < end ? text[at + 1] : QChar();
        if (c == u'"' || c == u'\'' || (script && c == u'`')) {
            at = stringEnd(text, at, end);
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = text.indexOf(QLatin1StringView("*/"), at + 2);
            const qsizetype stop = close < 0 || close + 2 > end ? end : close + 2;
            blank(text, at, stop);
            at = stop;
        } else if (script && c == u'/' && next == u'/') {
            qsizetype stop = text.indexOf(u'\n', at + 2);
            if (stop < 0 || stop > end)
                stop = end;
            blank(text, at, stop);
            at = stop;
        } else {
            ++at;
        }
    }
}

// Where the element whose start tag ends at `contentStart` ends its raw text:
// at "</name", any case, else the end of the text.
qsizetype rawTextEnd(const QString &text, qsizetype contentStart, QLatin1StringView name)
{
    const QString closing = QStringLiteral("</") + name;
    for (qsizetype at = text.indexOf(closing, contentStart, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(closing, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + closing.size();
        if (after >= text.size() || !MarkupChars::isWord(text[after]))
            return at;
    }
    return text.size();
}

void blankHtml(QString &text)
{
    static const QLatin1StringView script("script");
    static const QLatin1StringView style("style");
    for (qsizetype at = text.indexOf(u'<'); at >= 0 && at < text.size(); at = text.indexOf(u'<', at)) {
        if (QStringView(text).mid(at).startsWith(QLatin1StringView("<!--"))) {
            const qsizetype close = text.indexOf(QLatin1StringView("-->"), at + 4);
            const qsizetype stop = close < 0 ? text.size() : close + 3;
            blank(text, at, stop);
            at = stop;
            continue;
        }
        const bool isScript = MarkupChars::wordAt(text, at + 1, script);
        if (!isScript && !MarkupChars::wordAt(text, at + 1, style)) {
            ++at;
            continue;
        }
        const qsizetype tagEnd = text.indexOf(u'>', at);
        if (tagEnd < 0)
            return;
        const qsizetype contentStart = tagEnd + 1;
        const qsizetype contentEnd = rawTextEnd(text, contentStart, isScript ? script : style);
        blankCode(text, contentStart, contentEnd, isScript ? Language::script : Language::css);
        at = contentEnd;
    }
}

} // namespace

QString blanked(const QString &text, Language language)
{
    QString result = text;
    switch (language) {
    case Language::plain: break;
    case Language::html: blankHtml(result); break;
    case Language::css:
    case Language::script: blankCode(result, 0, result.size(), language); break;
    }
    return result;
}

} // namespace SourceComments
