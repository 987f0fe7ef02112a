// The reference scanner against the regular expressions it replaced, on
// generated markup full of near misses.
#include "markup/HtmlReferences.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace HtmlReferences;

namespace {

// Checks the scanner by comparing its results with those of equivalent regular expressions. Random
// markup is glued together from fragments, both sides are reduced to the same offsets, and the
// lists must agree in content and order. A second test reads ordinary markup with hand-written
// expectations, which do not depend on the patterns.
struct Found
{
    // The end is exclusive: for src="a.png" at offset 0 the match is 0 to 11 and the value starts
    // at 5 with length 5.
    qsizetype start, end, valueStart, valueLength;
    bool operator==(const Found &) const = default;
};

// Lets GoogleTest print a mismatch readably, for example as [0,11 value 5+5].
std::ostream &operator<<(std::ostream &out, const Found &f)
{
    return out << '[' << f.start << ',' << f.end << " value " << f.valueStart << '+' << f.valueLength << ']';
}

// Every pattern passed here must keep the value in group 2; group 1 is the opening quote, which \1
// matches again at the end.
QList<Found> byPattern(const QString &pattern, const QString &text)
{
    QList<Found> found;
    const QRegularExpression re(pattern);
    // An invalid pattern matches nothing, which would otherwise look like an agreement on texts
    // without references.
    EXPECT_TRUE(re.isValid());
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        found.append({m.capturedStart(0), m.capturedEnd(0), m.capturedStart(2), m.capturedLength(2)});
    }
    return found;
}

QList<Found> byScan(const QString &text, const Query &query)
{
    QList<Found> found;
    for (const Reference &r : scan(text, query))
        found.append({r.start, r.end, r.valueStart, r.valueLength});
    return found;
}

bool startsWithCaseless(QStringView value, const char *prefix)
{
    return value.startsWith(QLatin1StringView(prefix), Qt::CaseInsensitive);
}

// Fragments are joined without separators, so near misses arise by chance: "_" before "src"
// removes the word boundary, while "data-" before it leaves one.
QString generatedMarkup(QRandomGenerator &random)
{
    static const QStringList pieces = {
        QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("src"), QStringLiteral("SrC"), QStringLiteral("href"),
        QStringLiteral("url("), QStringLiteral("URL( "), QStringLiteral(")"), QStringLiteral("\""), QStringLiteral("'"),
        QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\t"), QStringLiteral("="), QStringLiteral(" = "),
        QStringLiteral("<img"), QStringLiteral("<IMG "), QStringLiteral("<script"), QStringLiteral("<scripts"),
        QStringLiteral("<link "), QStringLiteral("<a "), QStringLiteral("<abbr"), QStringLiteral("data-"),
        QStringLiteral("x"), QStringLiteral("_"), QStringLiteral("a.png"), QStringLiteral("#"), QStringLiteral("?"),
        QStringLiteral("http://"), QStringLiteral("HTTPS://h"), QStringLiteral("data:"), QStringLiteral("//"),
        QStringLiteral("file://"), QStringLiteral("é"), QStringLiteral("\xf0\x9f\x98\x80"), QStringLiteral("-"),
    };
    QString text;
    // The upper bound is exclusive, so a text has 1 to 39 pieces.
    const int count = random.bounded(1, 40);
    for (int i = 0; i < count; ++i)
        text += pieces[random.bounded(int(pieces.size()))];
    return text;
}

} // namespace

TEST(HtmlReferences, FindsWhatTheRegularExpressionsFound)
{
    const auto remote = [](QStringView v) {
        return (startsWithCaseless(v, "http://") && v.size() > 7) || (startsWithCaseless(v, "https://") && v.size() > 8);
    };
    // Restates the pattern's lookahead and character class: not empty, no "#" or "?", and none of
    // the listed prefixes in any letter case.
    const auto local = [](QStringView v) {
        if (v.isEmpty() || v.contains(u'#') || v.contains(u'?'))
            return false;
        for (const char *prefix : {"data:", "http:", "https:", "file://", "//"})
            if (startsWithCaseless(v, prefix))
                return false;
        return true;
    };
    struct Case
    {
        const char *pattern;
        Query query;
    };
    // Each pattern is paired with the query that must find the same. In those with an element, the
    // greedy [^>]* makes the last matching attribute of a tag win. The dot does not match a line
    // break, so a quoted value containing one is no match there, whereas [^"']+ accepts it. An
    // empty query stands for url(...), whose quotes are optional.
    const Case cases[] = {
        {R"((?i)\bsrc\s*=\s*(["'])(.*?)\1)", {QLatin1StringView("src")}},
        {R"((?i)<script\b[^>]*\bsrc\s*=\s*(["'])(.*?)\1)", {QLatin1StringView("src"), QLatin1StringView("script")}},
        {R"((?i)<link\b[^>]*\bhref\s*=\s*(["'])(.*?)\1)", {QLatin1StringView("href"), QLatin1StringView("link")}},
        {R"((?i)<img\b[^>]*\bsrc\s*=\s*(["'])(https?://[^"']+)\1)",
         {QLatin1StringView("src"), QLatin1StringView("img"), Value::untilQuote, remote}},
        {R"((?i)\bsrc\s*=\s*(["'])((?!data:|https?:|file://|//)[^"'#?]+)\1)",
         {QLatin1StringView("src"), {}, Value::untilQuote, local}},
        {R"((?i)url\(\s*(["']?)(.*?)\1\s*\))", {}},
    };
    // The fixed seed produces the same texts on every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 3000; ++round) {
        const QString text = generatedMarkup(random);
        for (const Case &c : cases) {
            // Stops at the first difference and prints the pattern and text needed to reproduce
            // it.
            const QList<Found> expected = byPattern(QString::fromLatin1(c.pattern), text);
            // Element scans report the tag's "<" as their start, as the patterns do.
            ASSERT_EQ(byScan(text, c.query), expected) << c.pattern << "\n" << text.toStdString();
        }
        QList<std::pair<qsizetype, qsizetype>> tags;
        // Ends at the first ">", even inside quotes: <a href="x>y"> gives 0 to 11 here, while the
        // link pattern below gives 0 to 14. The \b keeps <abbr out.
        const QRegularExpression anchor(QStringLiteral(R"((?i)<a\b[^>]*>)"));
        for (auto it = anchor.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            tags.append({m.capturedStart(0), m.capturedEnd(0)});
        }
        ASSERT_EQ(startTags(text, QLatin1StringView("a")), tags) << text.toStdString();
        // Anchors with their links: the last href of the tag, up to the next ">" after its value.
        QList<Found> anchors;
        const QRegularExpression link(QStringLiteral(R"((?i)<a\b[^>]*\bhref\s*=\s*(["'])([^"']*)\1[^>]*>)"));
        for (auto it = link.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            anchors.append({m.capturedStart(0), m.capturedEnd(0), m.capturedStart(2), m.capturedLength(2)});
        }
        QList<Found> scanned;
        for (const Link &l : links(text))
            scanned.append({l.tagStart, l.tagEnd, l.href.valueStart, l.href.valueLength});
        ASSERT_EQ(scanned, anchors) << text.toStdString();
        const QRegularExpression href(QStringLiteral(R"((?i)\bhref\s*=\s*(["'])(.*?)\1)"));
        // The second search starts midway, possibly inside a name. The expression still sees the
        // character before that offset when testing \b, so the scanner has to look back as well.
        for (qsizetype from : {qsizetype(0), text.size() / 2}) {
            const auto m = href.match(text, from);
            const auto r = firstAttribute(text, QLatin1StringView("href"), from);
            // Presence is compared first, as the offsets can only be read when both sides found
            // something.
            ASSERT_EQ(bool(r), m.hasMatch()) << text.toStdString();
            if (r) {
                ASSERT_EQ((Found{r->start, r->end, r->valueStart, r->valueLength}),
                          (Found{m.capturedStart(0), m.capturedEnd(0), m.capturedStart(2), m.capturedLength(2)}));
            }
        }
    }
}

TEST(HtmlReferences, ReadsOrdinaryMarkup)
{
    const QString page = QStringLiteral("<link rel=icon href='i.png'><img alt=\"x\" data-src=\"a.png\" SRC = \"b.png\">"
                                        "<div style=\"background: url( 'c.png' )\"></div>");
    const auto values = [&](const Query &query) {
        QStringList out;
        for (const Reference &r : scan(page, query))
            out.append(r.value(page).toString());
        return out;
    };
    // Without an element, data-src counts too, since a word boundary lies between "-" and "src".
    EXPECT_EQ(values({QLatin1StringView("src")}), (QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}));
    // Limited to img, the scan reports one reference per tag, the last src, so a.png is gone.
    EXPECT_EQ(values({QLatin1StringView("src"), QLatin1StringView("img")}), QStringList{QStringLiteral("b.png")});
    EXPECT_EQ(values({QLatin1StringView("href"), QLatin1StringView("link")}), QStringList{QStringLiteral("i.png")});
    // The blanks and quotes inside url( ) are not part of the value.
    EXPECT_EQ(values({}), QStringList{QStringLiteral("c.png")});

    // A data-href is not the link; the tag runs to the ">" after the link.
    const QString nav = QStringLiteral("<nav><A class=\"on\" data-href=\"no\" href='about.html'>About</A><a href=\"x>y\" id=1>X</a></nav>");
    const QList<Link> found = links(nav);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].href.value(nav), QStringLiteral("about.html"));
    EXPECT_EQ(nav.mid(found[0].tagStart, found[0].tagEnd - found[0].tagStart),
              QStringLiteral("<A class=\"on\" data-href=\"no\" href='about.html'>"));
    // The ">" inside the quoted value does not end the tag, so id=1 still belongs to it.
    EXPECT_EQ(found[1].href.value(nav), QStringLiteral("x>y"));
    EXPECT_EQ(nav.mid(found[1].tagStart, found[1].tagEnd - found[1].tagStart), QStringLiteral("<a href=\"x>y\" id=1>"));
}
