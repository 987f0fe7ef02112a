/*
 * Checks what is gathered from a project's source for an element picked in a page: snippets of
 * markup, rules and script, the order they are picked in, and longer excerpts of the related
 * files. Each test builds its own Site and may overwrite its files by index, where 0 is the page,
 * 2 the stylesheet and 3 the script. The picked element comes either from site.inspect, which
 * locates it in the page, or from a hand-built PickedElement that has reported attributes but no
 * place. The last test covers the text search that has to skip comments.
 */
#include "QuickEditFixture.h"

#include "quickedit/ElementFileExcerpts.h"
#include "quickedit/ElementSnippetIndex.h"
#include "quickedit/SharedRuleScoping.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"

#include <gtest/gtest.h>

using namespace QuickEditFixture;
using Kind = ElementSnippet::Kind;

namespace {

// An expected snippet as one flat row. Its text is not stored, because the loop works it out from
// the kind and the line range.
struct Gathered
{
    Kind kind;
    QString path;
    // Lines count from 0 and endLine is included, so 5 and 5 mean a rule standing on the sixth
    // line alone.
    qsizetype startLine;
    qsizetype endLine;
    QString selector;
    // Empty for markup and script, which carry no usage count. A count that turns up where none
    // belongs therefore fails the comparison too.
    std::optional<qint64> sharedCount;
};

// Both ends count from 0 and are included: 1 to 4 becomes mid(1, 4), which is four lines. The last
// line comes back without its line break, as in the snippets' text.
QString lines(const QString &text, qsizetype first, qsizetype last)
{
    return text.split(u'\n').mid(first, last - first + 1).join(u'\n');
}

} // namespace

TEST(ElementSnippets, GatheredForTheInspectedButton)
{
    Site site;
    const PickedElement inspection = site.inspect(site.button());
    // An element without match text gets no markup snippet, which would shift every row below, so
    // the test stops here if the button was not located.
    ASSERT_EQ(inspection.place.matchText, "<button");
    // The last argument limits snippets per file. At 10 nothing is cut and six come back; at 1, as
    // checked at the end of the test, one of each kind is left, so three.
    const QList<ElementSnippet> snippets = ElementSnippetIndex::collectElementSnippets(inspection, site.files, {}, 10);

    // The commented-out copy on line 6 is passed over: the element is on line 12.
    const QList<Gathered> expected{
        {Kind::markup, "index.html", 12, 12, "", std::nullopt},
        {Kind::stylesheetRule, "css/styles.css", 1, 4, ".btn", 3},
        {Kind::stylesheetRule, "css/styles.css", 5, 5, ".cta", 1},
        {Kind::stylesheetRule, "css/styles.css", 7, 7, ".btn", 3},
        // ".cta" on line 0, and ".btn" inside ".btnx" on line 4: overlapping snippets.
        {Kind::scriptReference, "js/app.js", 0, 5, "", std::nullopt},
        {Kind::scriptReference, "js/app.js", 0, 5, "", std::nullopt},
    };
    // The loop indexes snippets by the positions of expected, so a shorter list must end the test
    // before it is read out of range.
    ASSERT_EQ(snippets.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const ElementSnippet &got = snippets[i];
        const Gathered &want = expected[i];
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.filePath, want.path);
        EXPECT_EQ(got.startLine, want.startLine);
        EXPECT_EQ(got.endLine, want.endLine);
        EXPECT_EQ(got.selector, want.selector);
        // Usage is absent, not zero, when it doesn't apply, so it is mapped to an empty optional
        // before comparing and never dereferenced blindly.
        EXPECT_EQ(got.sharedUsage ? std::optional(got.sharedUsage->elementCount) : std::nullopt, want.sharedCount);
        const QString source = got.kind == Kind::markup ? kIndex : got.kind == Kind::stylesheetRule ? kStyles : kScript;
        // The element's snippet is its own source; the others are whole lines.
        const QString text = got.kind == Kind::markup ? QStringLiteral("<button class=\"btn cta\">Sign up</button>")
                                                      : lines(source, want.startLine, want.endLine);
        EXPECT_EQ(got.text, text);
        // start and end are offsets into the whole file with end excluded. They must cut out
        // exactly the snippet's text, since a line range alone can't place a button that is
        // indented on its line.
        EXPECT_EQ(source.mid(got.start, got.end - got.start), text);
    }
    EXPECT_EQ(snippets[0].role, "the element's own markup, from its start tag through its end tag");
    EXPECT_EQ(snippets[1].role, "a stylesheet rule matching the element (selector .btn)");
    EXPECT_EQ(snippets[4].role, "script code referencing the element");
    // Class attributes are counted in every markup page as the parser reads
    // them: the commented-out copy is no element.
    EXPECT_EQ(snippets[1].sharedUsage->filePaths, (QStringList{"index.html", "about.html"}));
    EXPECT_EQ(snippets[2].sharedUsage->filePaths, QStringList{"index.html"});

    EXPECT_TRUE(SharedRuleScoper::sharedSelectorNote(snippets[1]).contains(" matches 3 elements across the project"));
    EXPECT_TRUE(SharedRuleScoper::sharedSelectorNote(snippets[0]).isEmpty());

    // The per-file limit keeps the first rules of each stylesheet.
    EXPECT_EQ(ElementSnippetIndex::collectElementSnippets(inspection, site.files, {}, 1).size(), 3);
}

TEST(ElementSnippets, RuleMatchingIsByLineAndIdFirst)
{
    Site site;
    ReportedElement selection;
    selection.tag = "div";
    // The id has to be trimmed before matching; with its spaces kept it would not be found in
    // "#main .card".
    selection.elementID = " main ";
    selection.className = "card big";
    site.files[2].sampleCode = ".big { margin: 0; }\n.card\n{ color: red; }\na { color: blue; } .card { gap: 0; }\n"
                               "#main .card {\n  padding: 0;\n}\n.card-title { font-weight: bold;\n";
    site.files[3].sampleCode = "document.getElementById(\"main\").hidden = false;\n";
    PickedElement inspection;
    inspection.reported = selection;
    inspection.fileID = site.index().id;
    const QList<ElementSnippet> snippets = ElementSnippetIndex::collectElementSnippets(inspection, site.files, {}, 10);
    QStringList rules;
    for (const ElementSnippet &snippet : snippets)
        if (snippet.kind == Kind::stylesheetRule)
            rules << QStringLiteral("%1-%2 %3").arg(snippet.startLine).arg(snippet.endLine).arg(snippet.selector);
    // "#main .card" takes the id's rank; a rule without "}" is its first line alone.
    EXPECT_EQ(rules, (QStringList{"4-6 #main .card", "0-0 .big", "7-7 .card-title"}));
    // Script references come after the rules in the collected order, even though this one names
    // the id.
    EXPECT_EQ(snippets.last().kind, Kind::scriptReference);
    EXPECT_EQ(snippets.first().kind, Kind::stylesheetRule) << "no match text, so no markup snippet";
}

// A brace in a quoted value or a comment closes nothing, and a rule inside
// an at-rule is found where it stands.
TEST(ElementSnippets, RulesEndAtTheirOwnClosingBrace)
{
    Site site;
    ReportedElement selection;
    selection.tag = "div";
    selection.className = "card";
    site.files[2].sampleCode = ".card {\n  content: '}';\n  /* } */\n  color: red;\n}\n"
                               "@media (min-width: 1px) {\n  .card { gap: 0; }\n}\n";
    PickedElement inspection;
    inspection.reported = selection;
    inspection.fileID = site.index().id;
    QStringList rules;
    for (const ElementSnippet &snippet : ElementSnippetIndex::collectElementSnippets(inspection, site.files, {}, 10))
        if (snippet.kind == Kind::stylesheetRule)
            rules << QStringLiteral("%1-%2 %3").arg(snippet.startLine).arg(snippet.endLine).arg(snippet.selector);
    EXPECT_EQ(rules, (QStringList{"0-4 .card", "6-6 .card"}));
}

// With the page's list of selectors that match the element, rules that only
// share a class name's beginning, or need ancestors or siblings it lacks, are
// left out, so the per-file limit is spent on rules that apply.
TEST(ElementSnippets, ThePagesMatchesDecideWhichRulesApply)
{
    Site site;
    ReportedElement selection;
    selection.tag = "a";
    selection.className = "btn btn-primary btn-xl";
    // The first three rules end in .btn but need a sibling or an ancestor. Standing first, they
    // use up a limit of 3 whenever text alone decides.
    site.files[2].sampleCode = ".btn-check:checked + .btn { color: red; }\n.input-group .btn { z-index: 2; }\n"
                               ".input-group-lg > .btn { padding: 8px; }\n.btn { display: inline-block; }\n"
                               ".btn-primary,\n.btn-primary:hover { color: #fff; }\n.btn-xl { padding: 20px; }\n"
                               "a[href='#x'] .btn { margin: 0; }\n";
    PickedElement inspection;
    inspection.reported = selection;
    inspection.fileID = site.index().id;
    // Takes the inspection as a parameter because the test changes matchedSelectors between calls,
    // while the files stay the same.
    const auto ruleSelectors = [&](const PickedElement &context, qsizetype limit) {
        QStringList rules;
        for (const ElementSnippet &snippet : ElementSnippetIndex::collectElementSnippets(context, site.files, {}, limit))
            if (snippet.kind == Kind::stylesheetRule)
                rules << snippet.selector;
        return rules;
    };
    EXPECT_EQ(ruleSelectors(inspection, 3), (QStringList{".btn-check:checked + .btn", ".input-group .btn",
                                                         ".input-group-lg > .btn"}))
        << "without the page, by the text alone";

    // As the page writes the selectors back.
    inspection.reported.matchedSelectors = QStringList{".btn", ".btn-primary:hover", ".btn-xl"};
    // With the same limit, the three places now go to rules the page confirmed. The rule with two
    // selectors is known by the one on the line of its brace, .btn-primary:hover.
    EXPECT_EQ(ruleSelectors(inspection, 3), (QStringList{".btn", ".btn-primary:hover", ".btn-xl"}));
    // An empty list differs from an unset one: unset falls back to matching by text, empty means
    // that no rule applies. The limit of 10 rules out the limit as the cause.
    inspection.reported.matchedSelectors = QStringList{};
    EXPECT_TRUE(ruleSelectors(inspection, 10).isEmpty()) << "the page matched none";
}

// Only the project's own stylesheets that the element's page loads are read:
// not a copy no page links, nor a framework's build the page does link.
TEST(ElementSnippets, OnlyTheStylesheetsThePageLoadsAndOwns)
{
    Site site;
    // replace() changes nothing if the fixture's link is written differently. The framework sheet
    // would then be left out for not being linked, and the test would no longer show that a linked
    // one is skipped.
    site.files[0].sampleCode.replace("<link rel=\"stylesheet\" href=\"styles.css\">",
                                     "<link rel=\"stylesheet\" href=\"vendor/kit.min.css\">\n"
                                     "  <link rel=\"stylesheet\" href=\"styles.css\">");
    // Its .btn would match the button, so only the missing link keeps this sheet out.
    site.files.append(projectFile("css/old.css", ".btn { color: #111; }\n"));
    // Both of the button's classes are here and the page links the file, so it is left out for
    // being a framework's build.
    site.files.append(projectFile("vendor/kit.min.css", ".btn{color:#000}.cta{color:#fff}\n"));
    const PickedElement inspection = site.inspect(site.button());
    QStringList read;
    for (const ElementSnippet &snippet : ElementSnippetIndex::collectElementSnippets(inspection, site.files, {}, 10))
        if (snippet.kind == Kind::stylesheetRule)
            read << snippet.filePath;
    // Several rules come from the same sheet; what matters is which files were read, not how
    // often.
    read.removeDuplicates();
    EXPECT_EQ(read, QStringList{"css/styles.css"});
    QStringList excerpted;
    // The excerpts must choose stylesheets as the snippets do, with the page itself listed first.
    for (const auto &[path, text] : ElementFileExcerpts::relatedFileExcerpts(inspection, site.index(), site.files, {}))
        excerpted << path;
    EXPECT_EQ(excerpted, (QStringList{"index.html", "css/styles.css"}));
}

TEST(ElementSnippets, PickingRanksByTheKindOfChange)
{
    // The name goes into role only so that the resulting order can be read back as a list of
    // labels.
    const auto make = [](Kind kind, QString name) {
        ElementSnippet snippet;
        snippet.kind = kind;
        snippet.role = name;
        return snippet;
    };
    // The script stands between the two rules, so grouping by kind visibly moves something: B has
    // to pass it when layout ranks rules above scripts.
    const QList<ElementSnippet> list{make(Kind::markup, "markup"), make(Kind::stylesheetRule, "A"),
                                     make(Kind::scriptReference, "script"), make(Kind::stylesheetRule, "B")};
    const auto roles = [](const QList<ElementSnippet> &snippets) {
        QStringList names;
        for (const ElementSnippet &snippet : snippets)
            names << snippet.role;
        return names;
    };
    using Change = ResolvedEditIntent::ChangeKind;
    const auto intent = [](Change change, bool swap = false) {
        ResolvedEditIntent value;
        value.changeKind = change;
        value.isLiteralTextSwap = swap;
        return std::optional(value);
    };
    struct Case
    {
        const char *name;
        std::optional<ResolvedEditIntent> intent;
        // Counts snippets of all kinds together: 3 drops B from the four, while 12 is more than
        // there are and leaves ranking alone to decide.
        qsizetype limit;
        QStringList expected;
    };
    // Within one kind the collected order holds, so A stays ahead of B in each ranking that keeps
    // both.
    const QList<Case> cases{
        {"no intent keeps the collected order", std::nullopt, 3, {"markup", "A", "script"}},
        {"colour puts rules first", intent(Change::color), 12, {"A", "B", "markup", "script"}},
        {"behaviour puts scripts first", intent(Change::behaviorOrScript), 12, {"script", "markup", "A", "B"}},
        {"layout puts markup first", intent(Change::layoutOrStructure), 12, {"markup", "A", "B", "script"}},
        {"a literal swap leaves rules out", intent(Change::text, true), 12, {"markup", "script"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(roles(ElementSnippetIndex::pickElementSnippets(list, c.intent, c.limit)), c.expected) << c.name;
    // A literal swap with only rules falls back to ranking: all rank 1, collected order.
    EXPECT_EQ(roles(ElementSnippetIndex::pickElementSnippets({list[1], list[3]}, intent(Change::text, true), 12)),
              (QStringList{"A", "B"}));
}

TEST(ElementExcerpts, PageWindowAndStylesheets)
{
    Site site;
    const PickedElement inspection = site.inspect(site.button());
    auto excerpts = ElementFileExcerpts::relatedFileExcerpts(inspection, site.index(), site.files, {});
    ASSERT_EQ(excerpts.size(), 2);
    EXPECT_EQ(excerpts[0], (std::pair<QString, QString>{"index.html", "<button class=\"btn cta\">Sign up</button>"}));
    EXPECT_EQ(excerpts[1], (std::pair<QString, QString>{"css/styles.css", kStyles}));

    // A start tag 300 units in that no end tag closes: from the start to 900
    // units after its opening.
    const QString padding(300, u'x');
    const QString tail(2000, u'y');
    site.files[0].sampleCode = padding + "<button class=\"btn cta\">Sign up" + tail;
    PickedElement at = inspection;
    // The inspection was made on the old page, so the text it was read in has to follow the edit,
    // or its occurrence would be looked up in a source that no longer exists.
    at.readIn = site.files[0].sampleCode;
    at.place.occurrenceIndex = 0;
    excerpts = ElementFileExcerpts::relatedFileExcerpts(at, site.files[0], site.files, {});
    // The tag opens at 300 and "<button" is 7 long, so the window ends at 300 + 7 + 900 = 1207.
    // The 300 units before it are all kept.
    EXPECT_EQ(excerpts[0].second, site.files[0].sampleCode.left(300 + 7 + 900));
    // The page now holds a single "<button", so a third occurrence can't be found and the excerpt
    // falls back to the page's first 1500 units.
    at.place.occurrenceIndex = 2;
    excerpts = ElementFileExcerpts::relatedFileExcerpts(at, site.files[0], site.files, {});
    EXPECT_EQ(excerpts[0].second, site.files[0].sampleCode.left(1500));

    // 12000 characters are listed whole, 12001 reduced (here to the first 8000: no needle).
    site.files[0].sampleCode = kIndex;
    // The two sizes sit on either side of the limit, which is itself still listed whole.
    for (const auto &[size, expectedSize] : {std::pair{12000, 12000}, std::pair{12001, 8000}}) {
        site.files[2].sampleCode = QString(size, u'a');
        excerpts = ElementFileExcerpts::relatedFileExcerpts(inspection, site.index(), site.files, {});
        ASSERT_EQ(excerpts.size(), 2);
        EXPECT_EQ(excerpts[1].second.size(), expectedSize);
    }
}

TEST(ElementExcerpts, LinesAroundNeedles)
{
    QStringList sheet;
    for (int i = 0; i < 100; ++i)
        sheet << QStringLiteral("line%1").arg(i);
    const auto excerpt = [&](QList<int> marked) {
        // Each call marks a fresh copy, so needles from one check don't carry over into the next.
        QStringList text = sheet;
        for (int i : marked)
            text[i] += " .nav";
        return ElementFileExcerpts::excerptAroundNeedles({"nav"}, text.join(u'\n'));
    };
    const QString three = excerpt({3});
    EXPECT_TRUE(three.startsWith("line0\n")) << three.toStdString();
    EXPECT_TRUE(three.endsWith("\nline19"));
    EXPECT_FALSE(excerpt({20, 30}).contains("[…]"));
    EXPECT_EQ(excerpt({20, 60}).count("\n\n[…]\n\n"), 1);
    // No hit gives an empty text. Falling back to the first 8000 characters is left to
    // relatedFileExcerpts.
    EXPECT_EQ(excerpt({}), "");
    EXPECT_EQ(ElementFileExcerpts::excerptAroundNeedles({}, "nav"), "");
}

TEST(TextUtilOccurrences, CommentsBoundariesAndOverlap)
{
    struct Case
    {
        const char *name;
        QString text;
        QString needle;
        // The search knows nothing of markup comments itself: it skips the ranges it is handed,
        // and an empty list makes it count everything.
        bool skipComments;
        QList<qsizetype> expected;
    };
    // In "aaa" the search goes on after the first match, at 2, where "aa" no longer fits. "<!-- Hi
    // -->" is 11 units long, so the Hi after it and a space is at 12, or at 13 with the longer
    // "--!>". The first "cafe" is followed by a combining accent that belongs to its e, so only
    // the one at 6 counts.
    const QList<Case> cases{
        {"non-overlapping", "aaa", "aa", true, {0}},
        {"comment skipped", "<!-- Hi --> Hi", "Hi", true, {12}},
        {"comment counted", "<!-- Hi --> Hi", "Hi", false, {5, 12}},
        {"unclosed comment runs to the end", "Hi <!-- Hi", "Hi", true, {0}},
        {"a comment ends at --!>", "<!-- Hi --!> Hi", "Hi", true, {13}},
        {"no split accent", QStringLiteral("cafe\u0301 cafe"), "cafe", true, {6}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextUtil::occurrencePositions(c.text, c.needle,
                                                c.skipComments ? SourceElements::commentRanges(c.text)
                                                               : QList<std::pair<qsizetype, qsizetype>>()),
                  c.expected)
            << c.name;
}
