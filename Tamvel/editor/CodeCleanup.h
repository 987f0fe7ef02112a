#pragma once

#include "markup/HtmlTokenizer.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The Clean Up Code formatters: pure functions from text to text that never
// fail and never change what the file means (strings, comments, url(…)
// values, number texts and preformatted content come out as written). They
// indent with two spaces per level.
namespace CodeCleanup {

// The formatter of a language, or none (Markdown, Swift, Python, other).
std::optional<QString> formatForLanguage(TarnProjectLanguage language, const QString &text);
bool hasFormatter(TarnProjectLanguage language);

QString formatHTML(const QString &text);
QString printHTMLTokens(const QList<HtmlTokenizer::Token> &tokens);

QString formatCSS(const QString &text);

// Pretty-printed with the members in the order written; every number keeps
// its written text. Text that is not a JSON object or array goes to
// formatJSONCharacters, which keeps the lines of a text with comments and
// only re-indents them.
QString formatJSON(const QString &text);
QString formatJSONCharacters(const QString &text);

// JavaScript, TypeScript and React: one statement per line when the text is
// minified, indentation by bracket depth.
QString reindentBracketedCode(const QString &text);

// Character-by-character prefix and suffix tests; an empty text matches.
bool substringHasPrefix(QStringView prefix, QStringView text);
bool substringHasSuffix(QStringView suffix, QStringView text);

} // namespace CodeCleanup
