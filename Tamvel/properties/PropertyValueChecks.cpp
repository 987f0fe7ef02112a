/*
 * Decides whether typed text may be written as a CSS value or an attribute, and words the refusal
 * when it may not. CSS values go through one walk over their characters that tracks the open quote
 * and the open brackets and stops at the first reason to refuse. Attributes are checked by name:
 * ids for blanks, and loading attributes for a script scheme. Nothing is changed here; the caller
 * gets either success or a sentence to show.
 */
#include "properties/PropertyValueChecks.h"

#include "markup/PageText.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace PropertyValueChecks {

namespace {

// Long values are cut in the sentence, so the status line stays one line.
QString quoted(const QString &value)
{
    // A value of 40 characters is shown whole; one of 41 becomes its first 39 and an ellipsis, 40
    // again.
    const QString shown = value.size() > 40 ? value.left(39) + QChar(0x2026) : value;
    return QChar(0x201c) + shown + QChar(0x201d);
}

// Returns the first reason found from left to right, worded to follow "because", or nothing when
// the value passes.
std::optional<QString> breakoutReason(const QString &value)
{
    QList<QChar> open; // brackets still open, innermost last
    QChar quote;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\') {
            // A backslash takes the next character with it, so "\;" does not count as a semicolon.
            // At the very end it would instead escape whatever is written after the value.
            if (i + 1 == value.size())
                return QStringLiteral("it ends in a backslash");
            ++i;
            continue;
        }
        // Tested before the quote state, so a bare line break is refused inside a quoted string as
        // well.
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("it holds a line break or another control character");
        // Within quotes only the same quote mark ends the string; brackets, semicolons and the
        // other kind of quote are plain text there.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'/' && i + 1 < value.size() && value[i + 1] == u'*') {
            return QStringLiteral("“/*” would open a comment");
        } else if (c == u'{' || c == u'}') {
            return QStringLiteral("“") + c + QStringLiteral("” would break the rule");
        } else if (c == u';' && open.isEmpty()) {
            // Refused only outside brackets, so the semicolon in url(data:image/png;base64,AA)
            // passes.
            return QStringLiteral("“;” would end the declaration");
        } else if (c == u'(' || c == u'[') {
            open.append(c);
        } else if (c == u')' || c == u']') {
            // The closer must match the innermost open bracket. In "([)" the ")" looks for "(" but
            // finds "[" last, so it is refused.
            const QChar opener = c == u')' ? u'(' : u'[';
            if (open.isEmpty() || open.last() != opener)
                return QStringLiteral("“") + c + QStringLiteral("” closes a bracket that was never opened");
            open.removeLast();
        } else if (c == u'<') {
            return QStringLiteral("“<” could end the style block");
        }
    }
    // What is still open can be known only once the whole value has been read; left so, it would
    // swallow the text that follows the declaration.
    if (!quote.isNull())
        return QStringLiteral("a quote is left open");
    if (!open.isEmpty())
        return QStringLiteral("a bracket is left open");
    return std::nullopt;
}

} // namespace

Result<void, Refusal> checkBreakout(const QString &property, const QString &value)
{
    if (value.trimmed().isEmpty())
        return {};
    const std::optional<QString> reason = breakoutReason(value);
    if (!reason)
        return {};
    return Unexpected(Refusal{QStringLiteral("Nothing was written: %1 can't be used for %2, because %3.")
                                  .arg(quoted(value), property, *reason)});
}

Result<void, Refusal> checkBreakout(const QMap<QString, QString> &values)
{
    // QMap runs in key order, so with several bad values the refusal shown is that of the lowest
    // property name.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (auto checked = checkBreakout(it.key(), it.value()); !checked)
            return checked;
    return {};
}

Refusal unsupportedRefusal(const QString &property, const QString &value)
{
    return Refusal{QStringLiteral("Nothing was written: %1 is not a value the browser accepts for %2.")
                       .arg(quoted(value), property)};
}

Result<void, Refusal> checkAttribute(const QString &name, const QString &value)
{
    // Lowered so that "ID" and "SrcSet" meet the same checks as their lower-case spellings.
    const QString attribute = name.toLower();
    if (attribute == u"id") {
        // One blank anywhere is enough to refuse. An empty value has no character to match and
        // passes.
        if (std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); }))
            return Unexpected(
                Refusal{QStringLiteral("Nothing was written: %1 can't be an id, because an id has no spaces.")
                            .arg(quoted(value))});
        return {};
    }
    static const QStringList loaded{QStringLiteral("src"), QStringLiteral("srcset"), QStringLiteral("poster")};
    // Names outside the list are accepted without reading their value.
    if (!loaded.contains(attribute))
        return {};
    // As the browser reads the address: references decoded, blanks and
    // controls at either end dropped, tabs and line breaks inside removed,
    // the scheme in any case.
    const QString address = PageText::addressAsRead(value);
    // Only the start of the address is compared, in any case: "JavaScript:run()" is refused, while
    // "pictures/javascript.png" passes.
    for (const QLatin1StringView scheme : {QLatin1StringView("javascript:"), QLatin1StringView("vbscript:")})
        if (address.startsWith(scheme, Qt::CaseInsensitive))
            return Unexpected(
                Refusal{QStringLiteral("Nothing was written: %1 is a script, not an address to load from.")
                            .arg(quoted(value))});
    return {};
}

QString emptiedFieldNotice()
{
    return QStringLiteral("An empty field changes nothing. To remove the value set here, use ↶ beside the title.");
}

} // namespace PropertyValueChecks
