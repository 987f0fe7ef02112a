#include "workspace/CopyrightYearUpkeep.h"


namespace CopyrightYearUpkeep {

namespace {
constexpr int lowestUpdatedYear = 2020;

bool isHtmlFile(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"));
}

// Replaces the year in the text range when it is old enough to update and
// not one the request asked for.
void updateYear(QString &text, qsizetype start, qsizetype length, int referenceYear, const QSet<int> &keptYears)
{
    if (start < 0 || length <= 0)
        return;
    bool ok = false;
    const int year = QStringView(text).mid(start, length).toInt(&ok);
    if (ok && year >= lowestUpdatedYear && year < referenceYear && !keptYears.contains(year))
        text.replace(start, length, QString::number(referenceYear));
}
} // namespace

QRegularExpression copyrightPattern()
{
    // Groups 1 and 2 are the mark and the year; 3 and 4 the dash of a range
    // ("© 2021–2023") and its end year, which is the one to update.
    return QRegularExpression(QStringLiteral(
        "((?:©|&copy;|&#169;|[Cc]opyright)(?:\\s|&nbsp;)*)(20\\d{2})"
        "(?:((?:\\s|&nbsp;)*(?:-|\u2013|\u2014|&ndash;|&mdash;|&#8211;|&#8212;)(?:\\s|&nbsp;)*)(20\\d{2})(?!\\d))?"));
}

QSet<int> yearsNamedIn(const QString &text)
{
    QSet<int> years;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text.at(i).isDigit()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        if (end - i == 4 && text.at(i) == u'2' && text.at(i + 1) == u'0')
            years.insert(QStringView(text).mid(i, 4).toInt());
        i = end;
    }
    return years;
}

AIFileOperation updateCopyrightYearsInFile(const AIFileOperation &operation, const QRegularExpression &pattern,
                                           int referenceYear, const QSet<int> &keptYears)
{
    if (!isHtmlFile(operation.path))
        return operation;
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(operation.content); it.hasNext();)
        matches.append(it.next());
    if (matches.isEmpty())
        return operation;
    AIFileOperation updated = operation;
    // Last to first, so a replacement never shifts a range still to be processed.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch &match = matches.at(i);
        if (match.lastCapturedIndex() < 2)
            continue;
        if (match.capturedLength(4) > 0)
            updateYear(updated.content, match.capturedStart(4), match.capturedLength(4), referenceYear, keptYears);
        else
            updateYear(updated.content, match.capturedStart(2), match.capturedLength(2), referenceYear, keptYears);
    }
    return updated;
}

AIFileOperations updateCopyrightYears(const AIFileOperations &operations, int referenceYear,
                                      const QSet<int> &keptYears)
{
    const QRegularExpression pattern = copyrightPattern();
    if (!pattern.isValid() || operations.isEmpty())
        return operations;
    AIFileOperations result;
    result.reserve(operations.size());
    for (const AIFileOperation &operation : operations)
        result.append(updateCopyrightYearsInFile(operation, pattern, referenceYear, keptYears));
    return result;
}

} // namespace CopyrightYearUpkeep
