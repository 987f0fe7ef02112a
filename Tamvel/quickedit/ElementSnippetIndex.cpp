/*
 * Finds the pieces of a project's source that concern one picked element and cuts the list down
 * for a given change. collectElementSnippets appends in a fixed order: the element's own markup,
 * then the stylesheet rules, then the script lines. pickElementSnippets takes that list and either
 * keeps its order or sorts it by rank, with ties left in the collected order. Lines, line offsets
 * and CSS block ranges are matched up by number alone, so for one file they all have to come from
 * the same string. No state is kept between calls.
 */
#include "quickedit/ElementSnippetIndex.h"

#include "markup/CssText.h"
#include "platform/TextUtil.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ElementLocator.h"
#include "workspace/PageStylesheets.h"

#include <QSet>

#include <algorithm>

namespace ElementSnippetIndex {

namespace {

// matchText is what gets searched for in a rule's head, such as "#hero" or ".card". The
// specificity is this code's own score, 3 for the id and 2 for a class. 0 is taken to mean that no
// token was found, so a token must not carry it.
struct SelectorToken
{
    QString token;
    QString matchText;
    int specificity = 0;
};

// A rule found by matchingRules. The lines count from 0 with both ends included, and the
// specificity is the score of the token that hit, not the one CSS would compute.
struct RawRule
{
    QString selector;
    qsizetype startLine = 0;
    qsizetype endLine = 0;
    QString text;
    int specificity = 0;
};

// The last line is included, hence the + 1; the result has no newline at its end.
QString joinLines(const QStringList &lines, qsizetype first, qsizetype last)
{
    return lines.mid(first, last - first + 1).join(u'\n');
}

// Characters of the element's source offered whole; a longer element is
// offered by its start tag.
constexpr qsizetype kLargestElementSource = 6000;

// The offset of each line's first character, and one past the text's end.
QList<qsizetype> lineStarts(const QString &text)
{
    // For "ab\ncd" this gives 0, 3 and 6. The extra entry stands for a line after the last one, so
    // the end of line n is starts.at(n + 1) - 1 for the last line too: 6 - 1 = 5, the size of the
    // text.
    QList<qsizetype> starts{0};
    for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
        starts.append(at + 1);
    starts.append(text.size() + 1);
    return starts;
}

// Whole lines first..last as a snippet of the file.
ElementSnippet lineSnippet(const TarnProjectFile &file, const QStringList &lines, const QList<qsizetype> &starts,
                           qsizetype first, qsizetype last)
{
    // lines and starts must come from the same text, and first and last must be valid line numbers
    // in it. Kind, role and selector are left for the caller to set.
    ElementSnippet snippet;
    snippet.fileID = file.id;
    snippet.filePath = file.path;
    snippet.startLine = first;
    snippet.endLine = last;
    snippet.start = starts.at(first);
    // Leaves out the newline that closes the last line, so that end - start equals the length of
    // the joined text.
    snippet.end = starts.at(last + 1) - 1;
    snippet.text = joinLines(lines, first, last);
    return snippet;
}

// A selector as the page writes it back: blanks around combinators and
// brackets dropped, other runs of blanks one space, quotes and the second
// colon of a pseudo-element left out.
QString normalizedSelector(QStringView selector)
{
    // A blank is only remembered here and written once the next character shows that it matters,
    // so blanks at either end vanish. ".a  >  .b" becomes ".a>.b", and "a::before" becomes
    // "a:before".
    QString out;
    bool blank = false;
    for (const QChar c : selector) {
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (c == u'"' || c == u'\'')
            continue;
        const bool tight = QStringView(u">+~,()[]=").contains(c);
        // The second set lacks the closing brackets because a blank after one separates an
        // ancestor from its descendant: ":not(.a) .b" has to keep its space.
        if (blank && !out.isEmpty() && !tight && !QStringView(u">+~,([=").contains(out.back()))
            out += u' ';
        blank = false;
        if (c == u':' && !out.isEmpty() && out.back() == u':')
            continue;
        out += c;
    }
    return out;
}

QSet<QString> normalizedParts(const QStringList &selectors)
{
    // "h1, .card" gives the two parts "h1" and ".card". pageMatches cuts a rule's head at commas
    // in the same way, so both sides are compared in the same form.
    QSet<QString> parts;
    for (const QString &selector : selectors)
        for (const QString &part : selector.split(u','))
            parts.insert(normalizedSelector(part));
    return parts;
}

// With the page's word on what matches, a rule that only names a class as
// part of a longer name, or under ancestors the element lacks, is left out.
bool pageMatches(QStringView head, const std::optional<QSet<QString>> &matched)
{
    // No list means the page said nothing, and each rule passes. A list that is present but empty
    // rejects them all.
    if (!matched)
        return true;
    for (const QStringView part : head.split(u','))
        if (matched->contains(normalizedSelector(part)))
            return true;
    return false;
}

// The line that holds an offset of the text.
qsizetype lineOf(const QList<qsizetype> &starts, qsizetype offset)
{
    return qsizetype(std::upper_bound(starts.cbegin(), starts.cend(), offset) - starts.cbegin()) - 1;
}

// The rules (whole lines, from the one with the rule's brace to the one with
// its closing brace, or that line alone for one never closed) whose selector names one of the element's tokens, and
// with the page's word, one the element matches; most specific first. A rule
// is known by the first block that opens on its line, and none inside a rule
// taken is taken again.
QList<RawRule> matchingRules(const QList<SelectorToken> &tokens, const QString &text, const QStringList &lines,
                             const QList<qsizetype> &starts, const std::optional<QSet<QString>> &matched)
{
    QList<RawRule> rules;
    qsizetype lastTaken = -1;
    qsizetype previousLine = -1;
    for (const CssText::Block &block : CssText::allBlocks(text)) {
        const qsizetype brace = block.bodyRange.start - 1;
        const qsizetype first = lineOf(starts, brace);
        const bool firstOnItsLine = first != previousLine;
        // Set before the skip below, so a second block on the same line is passed over even when
        // the first one did not match. Both tests count on the blocks arriving in the order in
        // which they open.
        previousLine = first;
        if (first <= lastTaken || !firstOnItsLine)
            continue;
        // The head is the brace's own line up to the brace; selector parts on earlier lines are
        // not looked at.
        const QStringView head = QStringView(lines.at(first)).left(brace - starts.at(first));
        int specificity = 0;
        // The first hit ends the search, so the tokens must come strongest first. With id "hero"
        // and class "card", the head "#hero .card" scores 3, not 2.
        for (const SelectorToken &token : tokens) {
            if (head.contains(token.matchText)) {
                specificity = token.specificity;
                break;
            }
        }
        if (specificity == 0 || !pageMatches(head, matched))
            continue;
        // A rule never closed is its first line alone.
        const qsizetype last = block.closed ? lineOf(starts, block.bodyRange.end) : first;
        rules.append({TextUtil::trimmedBlanksAndTabs(head), first, last, joinLines(lines, first, last), specificity});
        lastTaken = last;
    }
    // Has to be stable: rules of equal score stay in the order of the stylesheet, and the caller
    // cuts this list at its limit.
    std::stable_sort(rules.begin(), rules.end(),
                     [](const RawRule &a, const RawRule &b) { return a.specificity > b.specificity; });
    return rules;
}

// How useful a kind of snippet is for a change; only the order between kinds counts. A color
// change puts rules (3) before markup (2) and scripts (1), while a script change puts scripts (3)
// before markup (2) and rules (1).
int rank(ElementSnippet::Kind kind, ResolvedEditIntent::ChangeKind change)
{
    using Change = ResolvedEditIntent::ChangeKind;
    switch (kind) {
    case ElementSnippet::Kind::markup:
        return change == Change::text || change == Change::layoutOrStructure ? 3 : 2;
    case ElementSnippet::Kind::stylesheetRule:
        if (change == Change::color || change == Change::spacingOrSize)
            return 3;
        return change == Change::layoutOrStructure ? 2 : 1;
    case ElementSnippet::Kind::scriptReference:
        return change == Change::behaviorOrScript ? 3 : 1;
    }
    return 1;
}

} // namespace

// perFileLimit bounds the rules of each stylesheet and the hits of each script, not the whole
// result. The markup snippet comes at most once, and the result may be empty.
QList<ElementSnippet> collectElementSnippets(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                             const ProjectFileContents &contents, qsizetype perFileLimit)
{
    QList<ElementSnippet> snippets;
    // Gathered once up front because the usage report of each rule below looks at every markup
    // file, not just the element's page.
    SelectorUsageAnalyzer::MarkupSources sources;
    for (const TarnProjectFile &file : files) {
        if (QuickEditSupport::isMarkup(file))
            sources.append({file.path, currentTextOf(file, contents)});
    }

    if (const TarnProjectFile *page = QuickEditSupport::fileWithID(files, inspection.fileID)) {
        const QString text = currentTextOf(*page, contents);
        // An element whose end is not known gives no markup snippet, but its rules and script
        // lines are still collected.
        if (const auto place = ElementLocator::placeNow(inspection, text); place && place->end) {
            // An element of exactly 6000 characters is still offered whole; one of 6001 is offered
            // as its start tag.
            const bool whole = *place->end - place->start <= kLargestElementSource;
            ElementSnippet snippet;
            snippet.fileID = page->id;
            snippet.filePath = page->path;
            snippet.start = place->start;
            snippet.end = whole ? *place->end : place->startTagEnd;
            snippet.text = text.mid(snippet.start, snippet.end - snippet.start);
            // The number of newlines before the start is the line number from 0. Unlike the other
            // kinds, this snippet may begin and end in the middle of a line.
            snippet.startLine = QStringView(text).left(snippet.start).count(u'\n');
            snippet.endLine = snippet.startLine + snippet.text.count(u'\n');
            snippet.kind = ElementSnippet::Kind::markup;
            snippet.role = whole ? QStringLiteral("the element's own markup, from its start tag through its end tag")
                                 : QStringLiteral("the element's start tag");
            snippets.append(snippet);
        }
    }

    // The id goes in before the classes because matchingRules stops at the first token it finds.
    // The needles are the same names without "#" or ".", for the script search.
    QList<SelectorToken> tokens;
    QStringList needles;
    const QString id = TextUtil::trimmedWhitespaceAndNewlines(inspection.reported.elementID);
    if (!id.isEmpty()) {
        tokens.append({id, u'#' + id, 3});
        needles.append(id);
    }
    for (const QString &name : inspection.reported.className.split(u' ', Qt::SkipEmptyParts)) {
        tokens.append({name, u'.' + name, 2});
        needles.append(name);
    }

    std::optional<QSet<QString>> matched;
    if (inspection.reported.matchedSelectors)
        matched = normalizedParts(*inspection.reported.matchedSelectors);
    if (!tokens.isEmpty()) {
        for (const TarnProjectFile *stylesheet :
             PageStylesheets::loadedOwnStylesheets(inspection.fileID, files, contents)) {
            const TarnProjectFile &file = *stylesheet;
            const QString text = currentTextOf(file, contents);
            const QStringList lines = text.split(u'\n');
            const QList<qsizetype> starts = lineStarts(text);
            const QList<RawRule> rules = matchingRules(tokens, text, lines, starts, matched);
            // The rules arrive with the highest score first, so the limit drops the weakest ones.
            for (qsizetype r = 0; r < rules.size() && r < perFileLimit; ++r) {
                const RawRule &rule = rules.at(r);
                ElementSnippet snippet = lineSnippet(file, lines, starts, rule.startLine, rule.endLine);
                snippet.kind = ElementSnippet::Kind::stylesheetRule;
                snippet.selector = rule.selector;
                snippet.role = QStringLiteral("a stylesheet rule matching the element (selector ") + rule.selector
                               + u')';
                snippet.sharedUsage = SelectorUsageAnalyzer::selectorUsageReport(rule.selector, sources);
                snippets.append(snippet);
            }
        }
    }

    if (!needles.isEmpty()) {
        for (const TarnProjectFile &file : files) {
            if (file.language != TarnProjectLanguage::javascript)
                continue;
            const QString text = currentTextOf(file, contents);
            const QStringList lines = text.split(u'\n');
            const QList<qsizetype> starts = lineStarts(text);
            qsizetype taken = 0;
            for (qsizetype i = 0; i < lines.size() && taken < perFileLimit; ++i) {
                const QString &line = lines.at(i);
                // A quoted needle must be the whole string, as in getElementById('hero'). The "#"
                // and "." forms also hit inside a longer selector, as in querySelector('#hero
                // .title').
                const bool references = std::any_of(needles.cbegin(), needles.cend(), [&](const QString &needle) {
                    return line.contains(u'\'' + needle + u'\'') || line.contains(u'"' + needle + u'"')
                           || line.contains(u'#' + needle) || line.contains(u'.' + needle);
                });
                if (!references)
                    continue;
                ElementSnippet snippet = lineSnippet(file, lines, starts, std::max<qsizetype>(0, i - 6),
                                                     std::min<qsizetype>(lines.size() - 1, i + 8));
                snippet.kind = ElementSnippet::Kind::scriptReference;
                snippet.role = QStringLiteral("script code referencing the element");
                snippets.append(snippet);
                ++taken;
            }
        }
    }
    return snippets;
}

QList<ElementSnippet> pickElementSnippets(const QList<ElementSnippet> &snippets,
                                          const std::optional<ResolvedEditIntent> &intent, qsizetype limit)
{
    if (!intent)
        return snippets.mid(0, limit);
    // Swapping the element's literal text needs no styling, so the rules are dropped. If nothing
    // but rules was collected, the ranking below takes over instead of returning an empty list.
    if (intent->isLiteralTextSwap && intent->changeKind == ResolvedEditIntent::ChangeKind::text
        && intent->scope == ResolvedEditIntent::Scope::selectedElementOnly) {
        QList<ElementSnippet> textual;
        for (const ElementSnippet &snippet : snippets)
            if (snippet.kind != ElementSnippet::Kind::stylesheetRule)
                textual.append(snippet);
        if (!textual.isEmpty())
            return textual.mid(0, limit);
    }
    QList<ElementSnippet> ranked = snippets;
    // Equal ranks keep the collected order. For a text change rules and scripts both rank 1, so
    // the rules stay ahead of the scripts.
    std::stable_sort(ranked.begin(), ranked.end(), [&](const ElementSnippet &a, const ElementSnippet &b) {
        return rank(a.kind, intent->changeKind) > rank(b.kind, intent->changeKind);
    });
    return ranked.mid(0, limit);
}

} // namespace ElementSnippetIndex
