/*
 * Counts the elements in a set of markup files that carry the class or id a selector names, and
 * lists the files they are in. selectorUsageReport takes one name out of the selector and hands it
 * to the id count or the class count, which walks the sources in order and adds up its matches.
 * Only the compiled patterns are kept between calls.
 */
#include "agent/SelectorUsage.h"

#include "platform/TextUtil.h"

#include <QRegularExpression>

namespace SelectorUsageAnalyzer {

qint64 scanClassAttributes(const QString &className, const QString &markup)
{
    static const QRegularExpression attribute(QStringLiteral("class\\s*=\\s*\"([^\"]*)\""));
    qint64 count = 0;
    for (auto it = attribute.globalMatch(markup); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QStringView value = match.capturedView(1);
        for (const QStringView piece : value.split(u' ', Qt::SkipEmptyParts)) {
            // The whole word must match, so "card" is not found in "card-title". The break counts
            // an attribute once, even for class="card card".
            if (piece == className) {
                ++count;
                break;
            }
        }
    }
    return count;
}

UsageReport classUsageReport(const QString &className, const MarkupSources &sources)
{
    UsageReport report{className, 0, {}};
    for (const auto &[path, text] : sources) {
        // Cheap rejection: a file that never names the class holds no such element.
        if (!text.contains(className))
            continue;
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
    // The id is escaped so its characters are matched as text, not as pattern signs. The closing
    // quote keeps "nav" from matching id="navbar".
    const QRegularExpression pattern(QStringLiteral("id\\s*=\\s*\"") + QRegularExpression::escape(id) + u'"');
    for (const auto &[path, text] : sources) {
        if (!text.contains(id))
            continue;
        qint64 count = 0;
        for (auto it = pattern.globalMatch(text); it.hasNext(); it.next())
            ++count;
        if (count > 0) {
            report.elementCount += count;
            report.filePaths.append(path);
        }
    }
    return report;
}

std::optional<UsageReport> selectorUsageReport(const QString &selector, const MarkupSources &sources)
{
    static const QRegularExpression idPattern(QStringLiteral("\\#([A-Za-z0-9_-]+)"));
    static const QRegularExpression classPattern(QStringLiteral("\\.([A-Za-z0-9_-]+)"));
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(selector);
    if (trimmed.isEmpty())
        return std::nullopt;
    // The id is tried first: ".card#hero" is reported for "hero" and its class is not counted. A
    // selector with neither, such as "h1", gives no report, which is not the same as a report of
    // zero elements.
    if (const auto match = idPattern.match(trimmed); match.hasMatch())
        return idUsageReport(match.captured(1), sources);
    if (const auto match = classPattern.match(trimmed); match.hasMatch())
        return classUsageReport(match.captured(1), sources);
    return std::nullopt;
}

} // namespace SelectorUsageAnalyzer
