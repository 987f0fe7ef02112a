#include "markup/SelectorUsage.h"

#include "markup/HtmlAttributes.h"
#include "platform/TextUtil.h"

namespace SelectorUsageAnalyzer {

std::optional<QString> firstSelectorName(QStringView selector, QChar sigil)
{
    const auto isNameChar = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    };
    for (qsizetype at = selector.indexOf(sigil); at >= 0; at = selector.indexOf(sigil, at + 1)) {
        qsizetype end = at + 1;
        while (end < selector.size() && isNameChar(selector[end]))
            ++end;
        if (end > at + 1)
            return selector.mid(at + 1, end - at - 1).toString();
    }
    return std::nullopt;
}

qint64 scanClassAttributes(const QString &className, const QString &markup)
{
    qint64 count = 0;
    for (const HtmlAttributes::Attribute &attribute :
         HtmlAttributes::findAll(markup, {u"class", Qt::CaseSensitive, HtmlAttributes::Quotes::doubleQuoted})) {
        for (const QStringView piece : attribute.value(markup).split(u' ', Qt::SkipEmptyParts)) {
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
    const HtmlAttributes::Rule opening{u"id", Qt::CaseSensitive, HtmlAttributes::Quotes::openingDoubleQuote};
    const QString closed = id + u'"';
    for (const auto &[path, text] : sources) {
        if (!text.contains(id))
            continue;
        qint64 count = 0;
        for (auto attribute = HtmlAttributes::find(text, opening); attribute;) {
            const bool holds = QStringView(text).mid(attribute->valueStart).startsWith(closed);
            if (holds)
                ++count;
            attribute = HtmlAttributes::find(text, opening, holds ? attribute->valueStart + closed.size() : attribute->start + 1);
        }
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
    if (const auto id = firstSelectorName(trimmed, u'#'))
        return idUsageReport(*id, sources);
    if (const auto className = firstSelectorName(trimmed, u'.'))
        return classUsageReport(*className, sources);
    return std::nullopt;
}

} // namespace SelectorUsageAnalyzer
