// The attribute, element and stylesheet scanners against the regular
// expressions they replaced, on generated text full of near misses.
#include "markup/CssText.h"
#include "markup/HtmlAttributes.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using Span = std::pair<qsizetype, qsizetype>;

// Gives the start and exclusive end of each match in text order, the form the scanners' results
// are turned into before the two lists are compared.
QList<Span> byPattern(const QString &pattern, const QString &text, int group = 0)
{
    QList<Span> found;
    const QRegularExpression re(pattern);
    // An invalid pattern matches nothing and would agree with a scanner that finds nothing, so it
    // has to fail here.
    EXPECT_TRUE(re.isValid()) << pattern.toStdString();
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.append({m.capturedStart(group), m.capturedEnd(group)});
    }
    return found;
}

// Joins 1 to 39 random pieces with nothing between them; the upper bound of bounded() is
// exclusive. Neighbouring pieces can form a whole attribute or tag, or just miss one. Each call
// moves the generator on, so the texts depend on the order of the calls.
QString generated(QRandomGenerator &random, const QStringList &pieces)
{
    QString text;
    const int count = random.bounded(1, 40);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

// Names stand next to longer ones that begin alike, such as header and headers, to test where a
// name ends. The é is no word character to a pattern without Unicode properties, and the emoji
// takes two UTF-16 units, which shows up any offset counted in characters.
const QStringList markupPieces = {
    "<", ">", "/>", "</", "class", "CLASS", "Class", "id", "data-", "aria-current", "ARIA-current", "page", "PAGE",
    "=", " = ", "\"", "'", " ", "\n", "\t", "\v", "a", "b", "active", "<a", "<A ", "</a>", "</A>", "<nav", "</nav>",
    "<header", "<headers", "</header >", "x", ":", ".", "-", "_", "é", "\xf0\x9f\x98\x80", "&", "#", "#x", "1", "2",
    "amp;", ";", "<!doctype", "<html", "<HEAD>", "<body\n", "<p", "<h1",
};

// Holds cut-up and unbalanced pieces, so that brackets, quotes and comments are often left open,
// and words such as blackish that only begin like a colour.
const QStringList cssPieces = {
    "[", "]", "data-theme=", "\"", "'", "light", "{", "}", ":", " ", "\n", "color", "--bg", "text", "#", "fff", "FFF",
    "0a", "9", "white", "black", "blackish", "g", ";", "rgb", "RGBA", "hsl", "a", "(", ")", ",", "url(", "URL(",
    "x.png", "/*", "*/", "-", "blur", "drop-shadow", "rotate3d", "2d", ".", "5", "px", "<div", "<p", ">", "</", "<",
    "{}", "é", "\xf0\x9f\x98\x80", "<!--", "-->", "//",
};

} // namespace

TEST(MarkupScanners, AttributesFoundAsThePatternsFoundThem)
{
    using HtmlAttributes::Before;
    using HtmlAttributes::Quotes;
    struct Case
    {
        const char *pattern;
        HtmlAttributes::Rule rule;
    };
    // Each pattern states exactly what its rule must find. For the two opening-quote modes the
    // match ends right after the quote, with no value. The first pattern contains a bracket
    // followed by a quote, which would end a plain raw string, hence the x delimiter.
    const Case cases[] = {
        {R"x(class\s*=\s*"([^"]*)")x", {u"class", Qt::CaseSensitive, Quotes::doubleQuoted}},
        {R"((?i)class\s*=\s*["']([^"']*)["'])", {u"class", Qt::CaseInsensitive, Quotes::eitherQuoted}},
        {R"(class\s*=\s*["']([^"']*)["'])", {u"class", Qt::CaseSensitive, Quotes::eitherQuoted}},
        {R"(class\s*=\s*")", {u"class", Qt::CaseSensitive, Quotes::openingDoubleQuote}},
        {R"((?i)aria-current\s*=\s*["'])", {u"aria-current", Qt::CaseInsensitive, Quotes::openingQuote}},
        {R"((?i)(?<![-\w:.])id\s*=\s*(["'])(.*?)\1)",
         {u"id", Qt::CaseInsensitive, Quotes::sameQuoteOnLine, Before::attributeBoundary}},
    };
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 3000; ++round) {
        const QString text = generated(random, markupPieces);
        for (const Case &c : cases) {
            QList<Span> scanned;
            for (const HtmlAttributes::Attribute &a : HtmlAttributes::findAll(text, c.rule))
                scanned.append({a.start, a.end});
            // Stops at the first difference and prints the text, since 3000 rounds could otherwise
            // repeat one fault many times.
            ASSERT_EQ(scanned, byPattern(QString::fromLatin1(c.pattern), text)) << c.pattern << "\n" << text.toStdString();
        }
        // The two quotes need not be the same kind, and case is ignored in the value as in the
        // name.
        const QRegularExpression page(QStringLiteral(R"((?i)aria-current\s*=\s*["']page["'])"));
        ASSERT_EQ(HtmlAttributes::hasValue(text, {u"aria-current", Qt::CaseInsensitive}, u"page"), text.contains(page))
            << text.toStdString();
        QString removed = text;
        // At least one white-space character must come before the attribute. One that directly
        // follows a quote is therefore left in place by both.
        removed.remove(QRegularExpression(QStringLiteral(R"(\s+aria-current\s*=\s*["']page["'])")));
        ASSERT_EQ(HtmlAttributes::withoutAttribute(text, {u"aria-current", Qt::CaseSensitive}, u"page"), removed)
            << text.toStdString();
        QString normalized = text;
        // The order matters: runs shrink to one blank first, then white space before the bracket
        // goes, then that before the slash. A blank, a line break and "/>" become a blank and
        // "/>", then "/>" alone.
        normalized.replace(QRegularExpression(QStringLiteral("\\s{2,}")), QStringLiteral(" "));
        normalized.replace(QRegularExpression(QStringLiteral("\\s+>")), QStringLiteral(">"));
        normalized.replace(QRegularExpression(QStringLiteral("\\s+/>")), QStringLiteral("/>"));
        ASSERT_EQ(HtmlAttributes::normalizedTagWhitespace(text), normalized) << text.toStdString();
        ASSERT_EQ(HtmlAttributes::classNames(text), text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
    }
}

TEST(MarkupScanners, ElementsAndReferencesFoundAsThePatternsFoundThem)
{
    QRandomGenerator random(1217);
    for (int round = 0; round < 3000; ++round) {
        const QString text = generated(random, markupPieces);
        // Element ranges hold a start and a length, so the exclusive end has to be worked out.
        const auto ranges = [&](const QList<HtmlAttributes::ElementRange> &found) {
            QList<Span> spans;
            for (const auto &range : found)
                spans.append({range.start, range.start + range.length});
            return spans;
        };
        // The 12 limits the text between the tags. Unlike firstElement, this search ends at the
        // first closing tag and doesn't count nesting. A start tag with no closing tag within
        // reach is skipped, and a later one may still match.
        ASSERT_EQ(ranges(HtmlAttributes::elements(text, u"a", 12)), byPattern(R"((?i)<a\b[^>]*>[\s\S]{0,12}?</a>)", text))
            << text.toStdString();
        ASSERT_EQ(ranges(HtmlAttributes::elements(text, u"nav")), byPattern(R"((?i)<nav\b[^>]*>[\s\S]*?</nav>)", text))
            << text.toStdString();
        QList<Span> references;
        for (const auto &reference : HtmlAttributes::characterReferences(text))
            references.append({reference.start, reference.end});
        // The length limits are part of the rule: up to 7 decimal digits, up to 6 hex digits, or a
        // name of 2 to 32 characters. The closing semicolon is required.
        ASSERT_EQ(references, byPattern(R"(&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});)", text))
            << text.toStdString();
        const auto count = [&](const char *pattern) { return byPattern(QString::fromLatin1(pattern), text).size(); };
        ASSERT_EQ(HtmlAttributes::doctypeCount(text), count(R"((?i)<!doctype\b)")) << text.toStdString();
        // White space or the closing bracket must follow the name, which keeps header tags out of
        // the count.
        ASSERT_EQ(HtmlAttributes::startTagCount(text, QLatin1StringView("head")), count(R"((?i)<head[\s>])"));
        const QList<QLatin1StringView> pageNames{QLatin1StringView("html"), QLatin1StringView("head"),
                                                 QLatin1StringView("body")};
        // Only blanks and tabs may stand before the tag on its line. Closing tags count as well,
        // and a doctype counts although it isn't among the names passed.
        ASSERT_EQ(HtmlAttributes::hasLineStartingWithTag(text, pageNames),
                  text.contains(QRegularExpression(QStringLiteral(R"((?im)^[ \t]*<(!doctype\b|/?(html|head|body)\b))"))))
            << text.toStdString();
    }
}

TEST(MarkupScanners, StylesheetTextReadAsThePatternsReadIt)
{
    QRandomGenerator random(2026);
    for (int round = 0; round < 3000; ++round) {
        const QString text = generated(random, cssPieces);
        // Gives the leftmost match alone, as the scanners below return a single result.
        const auto first = [&](const char *pattern) -> std::optional<Span> {
            const auto m = QRegularExpression(QString::fromLatin1(pattern)).match(text);
            return m.hasMatch() ? std::optional<Span>(Span{m.capturedStart(0), m.capturedEnd(0)}) : std::nullopt;
        };
        const auto span = [](const std::optional<CssText::Range> &r) {
            // This Range has a length, whereas a block's ranges have an end.
            return r ? std::optional<Span>(Span{r->start, r->start + r->length}) : std::nullopt;
        };
        ASSERT_EQ(span(CssText::firstColorFunction(text)), first(R"((?i)(rgba?|hsla?)\([^)]*\))")) << text.toStdString();
        // Any 3 to 8 digits are taken, including 5 or 7, which are no valid colour; of a longer
        // run the first 8 are.
        ASSERT_EQ(span(CssText::firstHexColor(text)), first("#[0-9a-fA-F]{3,8}")) << text.toStdString();
        const auto rule = CssText::firstRuleWithAttributeSelector(text, QLatin1StringView("data-theme"),
                                                                  QLatin1StringView("light"));
        const auto light = first(R"(\[data-theme=["']?light["']?\][^{]*\{[^}]*\})");
        // The result is a view into the text itself, so its position follows from the difference
        // of the two data pointers. A copy would make that subtraction meaningless.
        ASSERT_EQ(rule ? std::optional<Span>(Span{rule->data() - text.data(), rule->data() - text.data() + rule->size()})
                       : std::nullopt,
                  light)
            << text.toStdString();

        QList<QPair<QString, QString>> pairs;
        // The word boundary at the end rejects blackish, and also a hex colour followed directly
        // by another letter, such as #fffg.
        const QRegularExpression color(QStringLiteral("([-\\w]+)\\s*:\\s*(#[0-9a-fA-F]{3,8}|white|black)\\b"));
        for (auto it = color.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            pairs.append({m.captured(1).toLower(), m.captured(2).toLower()});
        }
        ASSERT_EQ(CssText::colorDeclarations(text), pairs) << text.toStdString();

        // The two sets of names differ in where a name may begin. For rotate3d( the first allows
        // no digits and gives just d, while the second gives rotate3d. For drop-shadow( it is the
        // other way round: drop-shadow, then shadow.
        for (const auto &[names, pattern] : {std::pair{CssText::FunctionNames::lettersAndDashes, R"(([a-zA-Z-]+)\(([^)]*)\))"},
                                             std::pair{CssText::FunctionNames::letterThenAlphanumerics,
                                                       R"(([a-zA-Z]+[a-zA-Z0-9]*)\(([^)]*)\))"}}) {
            QList<std::pair<QString, QString>> expected, scanned;
            for (auto it = QRegularExpression(QString::fromLatin1(pattern)).globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                expected.append({m.captured(1), m.captured(2)});
            }
            for (const CssText::FunctionCall &call : CssText::functionCalls(text, names))
                scanned.append({call.name.toString(), call.arguments.toString()});
            ASSERT_EQ(scanned, expected) << pattern << "\n" << text.toStdString();
        }

        std::optional<QString> address;
        // The quote is optional in the pattern, so an opening quote that is never matched becomes
        // part of the address and is trimmed off below. Only the first match counts: if nothing is
        // left of it after trimming, there is no address, even if another url( follows.
        if (const auto m = QRegularExpression(QStringLiteral(R"(url\((['"]?)(.*?)\1\))")).match(text); m.hasMatch()) {
            QString captured = m.captured(2);
            const auto trimmable = [](QChar c) { return c == u'\'' || c == u'"' || c.isSpace(); };
            while (!captured.isEmpty() && trimmable(captured.front()))
                captured.remove(0, 1);
            while (!captured.isEmpty() && trimmable(captured.back()))
                captured.chop(1);
            if (!captured.isEmpty())
                address = captured;
        }
        ASSERT_EQ(CssText::firstUrlAddress(text), address) << text.toStdString();

        // The shortest match ends each comment at its first end mark, across lines too. A comment
        // that is never closed stays in the text.
        ASSERT_EQ(CssText::withoutComments(text),
                  QString(text).remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"),
                                                          QRegularExpression::DotMatchesEverythingOption)))
            << text.toStdString();
        const QList<QLatin1StringView> names{QLatin1StringView("div"), QLatin1StringView("p"), QLatin1StringView("a")};
        // A tag must reach its closing bracket without another angle bracket or a brace in
        // between, while for a doctype the opening word is enough.
        ASSERT_EQ(CssText::hasElementTag(text, names),
                  text.contains(QRegularExpression(QStringLiteral(R"((?i)<(!doctype\b|/?(div|p|a)\b[^<>{}]*>))"))))
            << text.toStdString();
    }
}
