#include "markup/PageText.h"


namespace PageText {

namespace {

QString collapsedBlanks(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xa0)) {
            blank = true;
            continue;
        }
        if (blank && !result.isEmpty())
            result += u' ';
        blank = false;
        result += c;
    }
    return result;
}

bool isC0ControlOrSpace(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString decodedReferences(QStringView text, HtmlCharacterReferences::Context context)
{
    return HtmlCharacterReferences::decoded(text, context);
}

QString readable(QStringView sourceText)
{
    return collapsedBlanks(decodedReferences(sourceText));
}

bool readsAs(QStringView sourceText, const QString &reported)
{
    return readable(sourceText) == collapsedBlanks(reported);
}

QString addressAsRead(QStringView written)
{
    const QString decoded = decodedReferences(written, HtmlCharacterReferences::Context::attribute);
    qsizetype start = 0;
    qsizetype end = decoded.size();
    while (start < end && isC0ControlOrSpace(decoded[start]))
        ++start;
    while (end > start && isC0ControlOrSpace(decoded[end - 1]))
        --end;
    QString address;
    address.reserve(end - start);
    for (qsizetype i = start; i < end; ++i)
        if (decoded[i] != u'\t' && decoded[i] != u'\n' && decoded[i] != u'\r')
            address += decoded[i];
    return address;
}

} // namespace PageText
