#include "properties/PropertiesSourceCheck.h"

#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesMarkupWriter.h"

#include <QRegularExpression>
#include <QSet>

namespace PropertiesSourceCheck {

namespace {

const QString kUnknownReference = QStringLiteral("\x1a");

QString collapsedBlanks(const QString &text)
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

// Decoded references; a named one this does not know becomes kUnknownReference.
QString decodedReferences(const QString &text)
{
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},    {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},     {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},   {QStringLiteral("nbsp"), QString(QChar(0xa0))},
        {QStringLiteral("copy"), QString(QChar(0xa9))}, {QStringLiteral("reg"), QString(QChar(0xae))},
        {QStringLiteral("mdash"), QString(QChar(0x2014))}, {QStringLiteral("ndash"), QString(QChar(0x2013))},
        {QStringLiteral("hellip"), QString(QChar(0x2026))}, {QStringLiteral("middot"), QString(QChar(0xb7))},
    };
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString result;
    qsizetype from = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += QStringView(text).mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const QString body = match.captured(1);
        if (body.startsWith(u'#')) {
            bool ok = false;
            const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
            const uint code = body.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && code > 0 && code <= 0x10ffff) {
                const char32_t scalar = code;
                result += QString::fromUcs4(&scalar, 1);
            } else {
                result += kUnknownReference;
            }
        } else {
            result += named.value(body, kUnknownReference);
        }
    }
    result += QStringView(text).mid(from);
    return result;
}

bool sameText(const QString &source, const QString &reported)
{
    const QString written = readableText(source);
    const QString shown = collapsedBlanks(reported);
    if (!written.contains(kUnknownReference))
        return written == shown;
    // An unknown reference stands for one or two characters of the page.
    QStringList pieces;
    for (const QString &piece : written.split(kUnknownReference))
        pieces.append(QRegularExpression::escape(piece));
    const QString pattern = pieces.join(QStringLiteral(".{1,2}"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(shown).hasMatch();
}

QSet<QString> classSet(const QString &className)
{
    QSet<QString> set;
    for (const QString &token : className.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        set.insert(token);
    return set;
}

} // namespace

QString readableText(const QString &sourceText)
{
    return collapsedBlanks(decodedReferences(sourceText));
}

bool holdsElement(const PropertiesElementSelection &selection, const QString &pageText, const QString &matchText,
                  qint64 occurrenceIndex)
{
    using namespace PropertiesAttributeWriter;
    const std::optional<OpeningTag> tag = openingTagForMatch(matchText, occurrenceIndex, pageText);
    if (!tag || tag->tagName != selection.tag.toLower())
        return false;
    const QString id = decodedReferences(attributeValue(QStringLiteral("id"), tag->text).value_or(QString())).trimmed();
    if (id != selection.elementID.trimmed())
        return false;
    // Scripts add classes (an open menu, a scrolled header); a class the
    // page does not show belongs to another element.
    const QSet<QString> shown = classSet(selection.className);
    const QString written = decodedReferences(attributeValue(QStringLiteral("class"), tag->text).value_or(QString()));
    for (const QString &token : classSet(written))
        if (!shown.contains(token))
            return false;
    static const QStringList compared{QStringLiteral("alt"),  QStringLiteral("title"),       QStringLiteral("type"),
                                      QStringLiteral("name"), QStringLiteral("placeholder"), QStringLiteral("aria-label")};
    for (const QString &name : compared) {
        const std::optional<QString> value = attributeValue(name, tag->text);
        if (value && selection.attributes.contains(name)
            && decodedReferences(*value) != selection.attributes.value(name))
            return false;
    }
    if (!id.isEmpty())
        return true;
    const auto span = PropertiesMarkupWriter::elementSpan(matchText, occurrenceIndex, pageText);
    if (!span)
        return false;
    const QString inner = pageText.mid(span->innerRange.start, span->innerRange.end - span->innerRange.start);
    return sameText(PropertiesMarkupWriter::directText(inner), selection.text);
}

} // namespace PropertiesSourceCheck
