/*
 * Counts the elements in a project's markup that carry the id or class a CSS selector names.
 * selectorUsageReport cuts one name from the selector and hands it to the id or the class report,
 * which goes through the sources in order, drops texts that can't match and counts the matching
 * start tags in the rest. Nothing is kept between calls, so a report reads the texts afresh.
 */
#include "markup/SelectorUsage.h"

#include "markup/HtmlAttributes.h"
#include "markup/HtmlTokens.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"

namespace SelectorUsageAnalyzer {

std::optional<QString> firstSelectorName(QStringView selector, QChar sigil)
{
    const auto isNameChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    };
    // A sigil with no name character after it is passed over: "a. .btn-primary:hover" with "."
    // gives "btn-primary", which ends at the ":".
    for (qsizetype at = selector.indexOf(sigil); at >= 0; at = selector.indexOf(sigil, at + 1)) {
        qsizetype end = at + 1;
        while (end < selector.size() && isNameChar(selector[end]))
            ++end;
        if (end > at + 1)
            return selector.mid(at + 1, end - at - 1).toString();
    }
    return std::nullopt;
}

namespace {

// How many start tags' attribute of this name, as the parser reads it, holds the token.
qint64 startTagsWith(const QString &markup, const QString &name, const std::function<bool(const QString &)> &holds)
{
    qint64 count = 0;
    for (const SourceElements::Token &tag : SourceElements::startTags(markup)) {
        const QHash<QString, QString> attributes = SourceElements::attributes(QStringView(markup).mid(tag.start, tag.end - tag.start));
        const auto value = attributes.constFind(name);
        if (value != attributes.cend() && holds(HtmlTokens::valueAsRead(*value)))
            ++count;
    }
    return count;
}

} // namespace

qint64 scanClassAttributes(const QString &className, const QString &markup)
{
    return startTagsWith(markup, QStringLiteral("class"),
                         [&](const QString &value) { return HtmlAttributes::classNames(value).contains(className); });
}

UsageReport classUsageReport(const QString &className, const MarkupSources &sources)
{
    UsageReport report{className, 0, {}};
    for (const auto &[path, text] : sources) {
        // Cheap rejection: a file that never names the class (nor a reference) holds no such element.
        if (!text.contains(className) && !text.contains(u'&'))
            continue;
        // The reference check above lets through a class written as "&#98;tn", which reads as
        // "btn" though the text never holds those letters in a row.
        const qint64 count = scanClassAttributes(className, text);
        if (count > 0) {
            report.elementCount += count;
            report.filePaths.append(path);
        }
    }
    return report;
}

UsageReport idUsageReport(const QString &id, const MarkupSources &sources)
{
    UsageReport report{id, 0, {}};
    for (const auto &[path, text] : sources) {
        if (!text.contains(id) && !text.contains(u'&'))
            continue;
        // The id is compared whole, blanks around the written value aside; a page that repeats an
        // id has each such tag counted.
        const qint64 count = startTagsWith(text, QStringLiteral("id"), [&](const QString &value) { return value.trimmed() == id; });
        if (count > 0) {
            report.elementCount += count;
            report.filePaths.append(path);
        }
    }
    return report;
}

std::optional<UsageReport> selectorUsageReport(const QString &selector, const MarkupSources &sources)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(selector);
    if (trimmed.isEmpty())
        return std::nullopt;
    // An id wins wherever it stands: ".card #main" reports on main. A name no element carries
    // still gives a report, with a count of 0.
    if (const auto id = firstSelectorName(trimmed, u'#'))
        return idUsageReport(*id, sources);
    if (const auto className = firstSelectorName(trimmed, u'.'))
        return classUsageReport(*className, sources);
    return std::nullopt;
}

} // namespace SelectorUsageAnalyzer
