#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// How many elements across the project's markup carry an id or a class, read
// from their start tags as the parser reads them (quoted or not, references
// decoded; none in comments or a script's text). Pure functions.
namespace SelectorUsageAnalyzer {

struct UsageReport
{
    QString token; // without "#" or "."
    qint64 elementCount = 0;
    QStringList filePaths; // sources with at least one such element, in order

    bool operator==(const UsageReport &) const = default;
};

// (path, text) of each markup file, in project order.
using MarkupSources = QList<std::pair<QString, QString>>;

// Elements whose class attribute holds className exactly.
qint64 scanClassAttributes(const QString &className, const QString &markup);
UsageReport classUsageReport(const QString &className, const MarkupSources &sources);
UsageReport idUsageReport(const QString &id, const MarkupSources &sources);
// The first name after `sigil` ("#" or ".") made of ASCII letters, digits, "_" and "-".
std::optional<QString> firstSelectorName(QStringView selector, QChar sigil);
// By the selector's first id, else its first class; none when it names neither.
std::optional<UsageReport> selectorUsageReport(const QString &selector, const MarkupSources &sources);

} // namespace SelectorUsageAnalyzer
