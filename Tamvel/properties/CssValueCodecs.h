#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// An sRGB colour; components are nominally 0 to 1 but kept as read.
struct CSSColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const CSSColor &) const = default;
};

// A length split into number, unit and keyword (the text itself when it is
// not a number).
struct CSSLengthParts
{
    double value = 0;
    QString unit;
    QString keyword;

    bool operator==(const CSSLengthParts &) const = default;
};

// Pure readers and writers of CSS numbers, lengths, colours and url()
// values; bad input gives a fallback, never an error. Numbers are always
// written with "." whatever the locale.
namespace CssValueCodecs {

// The number at the start of the text ("12px" gives 12); 0 when there is none.
double cssLeadingNumber(QStringView text);
// The shortest text: an integer, else at most two decimals; never an exponent.
QString formatCSSNumber(double value);
CSSLengthParts parseCSSLength(const QString &text, const QStringList &units, const QStringList &keywords);
// Every number in the text, in order; units, commas and slashes are skipped.
QList<double> cssNumbers(QStringView text);

std::optional<CSSColor> colorFromHex(QStringView text);
// Hex, rgb(a), hsl(a), "transparent" and the named-colour table.
std::optional<CSSColor> parseCSSColor(const QString &text);
// "#rrggbb" when opaque, else "rgba(r, g, b, a)".
QString cssColorText(const CSSColor &color);
// Name to "#rrggbb" (or "#00000000" for transparent).
const QHash<QString, QString> &cssNamedColors();

// The parts between separators outside parentheses, trimmed, empty ones dropped.
QStringList splitTopLevel(QStringView text, QChar separator);
// The address inside the first url() of the text.
std::optional<QString> cssURLValue(const QString &text);

// The length of the number ("-?[0-9]*\.?[0-9]+") starting exactly at from; 0 when none.
qsizetype numberLengthAt(QStringView text, qsizetype from);

} // namespace CssValueCodecs
