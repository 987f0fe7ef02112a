/*
 * Judges the files an edit would write against the project's present text, and either lists what
 * changed for the marked element or refuses the whole edit at the first change that goes further.
 * The page must keep its text around the element, and the new markup is then checked for added
 * code. A stylesheet is split into the element's own rules and the rest, which must stay the same
 * unless the request covers every element of the kind. The element's ids are collected first,
 * because that split depends on them.
 */
#include "workspace/ElementEditScope.h"

#include "markup/CssText.h"
#include "markup/HtmlReferences.h"
#include "markup/HtmlTokenizer.h"
#include "markup/HtmlTokens.h"
#include "markup/PageText.h"
#include "markup/SourceElements.h"
#include "platform/PlainNames.h"
#include "workspace/ElementCodeReview.h"
#include "workspace/ElementLocator.h"
#include "workspace/PageStylesheets.h"
#include "workspace/ProjectPaths.h"

namespace ElementEditScope {

namespace {

// Typographic quotation marks around a quoted text.
QString quoted(const QString &text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

ElementEditReview outside(const QString &what)
{
    return {ElementEditReview::Kind::outside,
            QStringLiteral("The change reached past the marked element (") + what
                + QStringLiteral("), so Tamvel applied none of it."),
            {}};
}

// Whether markup is one element, from its start tag through its own end tag
// (or a void one), or nothing at all.
bool isOneElement(const QString &markup)
{
    using Kind = HtmlTokenizer::Token::Kind;
    const QList<HtmlTokenizer::Token> tokens = HtmlTokenizer::tokenize(markup);
    if (tokens.isEmpty())
        return true;
    const auto opens = [](const HtmlTokenizer::Token &token) {
        return token.kind == Kind::openTag && !token.selfClosing
            && !HtmlReferences::voidElements().contains(token.name);
    };
    if (tokens.first().kind != Kind::openTag)
        return false;
    if (!opens(tokens.first()))
        return tokens.size() == 1;
    int depth = 0;
    // The first return to depth 0 closes the element, and it must be the last token. A list item
    // around one bold word runs 1, 2, 1, 0 and passes; two list items in a row reach 0 at the
    // first end tag, with tokens left, and fail.
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (opens(tokens.at(i)))
            ++depth;
        else if (tokens.at(i).kind == Kind::closeTag && --depth == 0)
            return i == tokens.size() - 1;
    }
    return false;
}

// Whether the text changed only inside the element: everything before and
// after its source stays, and what stands in its place is still one element
// (a sibling written after it is not the element).
bool changedInside(const QString &before, const QString &after, qsizetype start, qsizetype wasEnd)
{
    // Shifts the old end by the growth of the text: an element at 20 to 40 in a page that grows
    // from 100 to 110 characters now ends at 50. If the page shrinks to 70, the end becomes 10,
    // before the start, so text outside the element went too.
    const qsizetype end = wasEnd + after.size() - before.size();
    if (end < start || QStringView(before).left(start) != QStringView(after).left(start)
        || QStringView(before).mid(wasEnd) != QStringView(after).mid(end))
        return false;
    return isOneElement(after.mid(start, end - start));
}

// The element's id as its start tag at `start` writes it; empty without one.
QString idAt(const QString &pageText, qsizetype start)
{
    // The same offset serves the old and the new page, because a page edit passes only when all
    // text before the element is unchanged.
    const qsizetype end = HtmlTokens::tagEnd(pageText, start);
    if (end < 0)
        return {};
    return PageText::readable(
        SourceElements::attributes(QStringView(pageText).mid(start, end - start)).value(QStringLiteral("id")));
}

struct Stylesheet
{
    QString rest;           // the text without the element's own rules, blanks simplified
    QStringList ownRules;   // those rules as written
    QStringList otherRules; // every other top-level block as written
    QStringList otherPreludes;
};

Stylesheet splitStylesheet(const QString &text, const QStringList &ids)
{
    Stylesheet sheet;
    QString rest;
    qsizetype from = 0;
    for (const CssText::Block &block : CssText::topLevelBlocks(text)) {
        const QString prelude = CssText::withoutComments(block.prelude).trimmed();
        const QString written = text.mid(block.fullRange.start, block.fullRange.end - block.fullRange.start);
        // The whole selector list must belong to one id, so a rule for "#old, #new" is not own
        // even when both are in ids. A block whose prelude is an at-rule such as @media doesn't
        // start with "#" and counts as another rule, whatever it holds.
        const bool own =
            std::any_of(ids.cbegin(), ids.cend(), [&](const QString &id) { return isOwnIDSelector(prelude, id); });
        if (!own) {
            sheet.otherRules.append(written);
            sheet.otherPreludes.append(prelude);
            continue;
        }
        sheet.ownRules.append(written);
        rest += QStringView(text).mid(from, block.fullRange.start - from);
        // The space stands where the own rule was, and simplified() below folds runs of blanks.
        // "a{} #x{} b{}" and "a{} b{}" thus give the same rest, so adding or removing the rule
        // doesn't show in it.
        rest += u' ';
        from = block.fullRange.end;
    }
    rest += QStringView(text).mid(from);
    sheet.rest = rest.simplified();
    return sheet;
}

// The selector of the first rule that differs between the two, for the refusal.
QString firstChangedRule(const Stylesheet &before, const Stylesheet &after)
{
    for (qsizetype i = 0; i < after.otherRules.size(); ++i)
        if (i >= before.otherRules.size() || before.otherRules.at(i) != after.otherRules.at(i))
            return after.otherPreludes.at(i);
    // Only reached when the new list is a shortened copy of the old one, so the first rule past
    // its end is named.
    for (qsizetype i = after.otherRules.size(); i < before.otherRules.size(); ++i)
        return before.otherPreludes.at(i);
    // Empty when the blocks are alike and only the text between them differs.
    return {};
}

} // namespace

bool isOwnIDSelector(const QString &selectorList, const QString &id)
{
    if (id.isEmpty())
        return false;
    // An id can hold characters that CSS wants escaped, so the escaped and the plain spelling both
    // count.
    const QStringList written{u'#' + CssText::escapedIdentifier(id), u'#' + id};
    QStringList parts;
    int depth = 0;
    qsizetype from = 0;
    // Runs one step past the end, where a made-up comma closes the last selector. Commas in
    // parentheses don't split: "#a:not(.b, .c), #a:hover" gives two parts. An empty list gives one
    // empty part, which starts with neither spelling, so the answer is false.
    for (qsizetype i = 0; i <= selectorList.size(); ++i) {
        const QChar c = i < selectorList.size() ? selectorList.at(i) : QChar(u',');
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (c == u',' && depth == 0) {
            parts.append(selectorList.mid(from, i - from).trimmed());
            from = i + 1;
        }
    }
    return std::all_of(parts.cbegin(), parts.cend(), [&](const QString &part) {
        for (const QString &head : written) {
            if (!part.startsWith(head))
                continue;
            const QStringView rest = QStringView(part).mid(head.size());
            if (rest.isEmpty())
                return true;
            // Keeps "#ab" from passing for the id "a": what follows the id must be a colon or
            // nothing.
            if (rest.front() != u':')
                continue;
            // Pseudo-classes and pseudo-elements only: nothing that reaches another element.
            int nested = 0;
            bool reaches = false;
            // Characters in parentheses are arguments of a pseudo-class and are passed over. For
            // the id "a", "#a:hover" passes, while "#a:hover .b" is turned down at the space.
            for (const QChar c : rest) {
                if (c == u'(')
                    ++nested;
                else if (c == u')')
                    --nested;
                else if (nested == 0 && (c.isSpace() || QStringView(u">+~.#[").contains(c)))
                    reaches = true;
            }
            if (!reaches)
                return true;
        }
        return false;
    });
}

bool asksForEveryElementOfKind(const QString &request)
{
    QStringList words;
    QString word;
    for (const QChar c : request.toLower() + u' ') {
        // The hyphen belongs to a word so that "site-wide" stays whole and can match the list
        // below.
        if (c.isLetter() || c == u'-') {
            word += c;
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    static const QStringList everywhere{QStringLiteral("every"), QStringLiteral("each"), QStringLiteral("everywhere"),
                                        QStringLiteral("site-wide"), QStringLiteral("sitewide")};
    static const QStringList fillers{QStringLiteral("the"),   QStringLiteral("of"),    QStringLiteral("these"),
                                     QStringLiteral("those"), QStringLiteral("other"), QStringLiteral("similar")};
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (everywhere.contains(words.at(i)))
            return true;
        if (words.at(i) != QLatin1String("all"))
            continue;
        // Steps over fillers to the noun: in "all of the buttons" next moves past "of" and "the"
        // to "buttons".
        qsizetype next = i + 1;
        while (next < words.size() && fillers.contains(words.at(next)))
            ++next;
        // "all buttons", "all the images"; not "all of this text", nor "all of
        // these edits" (the context a batch of visual edits shares).
        static const QStringList notKinds{QStringLiteral("this"), QStringLiteral("edits"), QStringLiteral("changes"),
                                          QStringLiteral("requests"), QStringLiteral("instructions")};
        // The plural is told by a final "s" in a word of four letters or more, which leaves out
        // "its" and "css".
        if (next < words.size() && words.at(next).size() > 3 && words.at(next).endsWith(u's')
            && !notKinds.contains(words.at(next)))
            return true;
    }
    return false;
}

ElementEditReview review(const PickedElement &element, const AIFileOperations &operations,
                         const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                         bool everyElementOfKind, const QString &request)
{
    const auto pageFile = std::find_if(files.cbegin(), files.cend(),
                                       [&](const TarnProjectFile &file) { return file.id == element.fileID; });
    const TarnProjectFile *page = pageFile == files.cend() ? nullptr : &*pageFile;
    const QString pageText = page ? currentTextOf(*page, contents) : QString();
    const std::optional<ElementPlace> place = page ? ElementLocator::placeNow(element, pageText) : std::nullopt;
    // With no page there is no place, so this return also guarantees that page is not null in the
    // rest of the function. An element whose end can't be told is refused as well, since the
    // comparison needs both edges.
    if (!place || !place->end)
        return outside(QStringLiteral("the element is no longer where it was marked"));
    const qsizetype start = place->start;
    const qsizetype wasEnd = *place->end;

    // The element's own ids, before and after: an id another start tag of the
    // page carries too names other elements as well.
    const auto ownIDAt = [](const QString &text, qsizetype at) {
        const QString id = idAt(text, at);
        return SourceElements::startTagsWithID(text, SourceElements::tokens(text), id) == 1 ? id : QString();
    };
    QStringList ids{ownIDAt(pageText, start)};
    // Runs before the files are judged because a stylesheet may come ahead of the page in the
    // list, and its rules for an id the edit introduces must already count as own.
    for (const AIFileOperation &operation : operations) {
        const auto file = findProjectFile(operation.path, files);
        if (file && file->id == page->id)
            ids.append(ownIDAt(operation.content, start));
    }
    ids.removeAll(QString());

    ElementEditReview result;
    const QString tagName = u'<' + element.reported.tag + u'>';
    // Read from the contents as they stand, not from the operations, so a stylesheet that this
    // same edit links is not among them.
    const QList<const TarnProjectFile *> loaded = PageStylesheets::loadedOwnStylesheets(page->id, files, contents);
    for (const AIFileOperation &operation : operations) {
        const std::optional<TarnProjectFile> file = findProjectFile(operation.path, files);
        if (!file)
            return outside(QStringLiteral("a new file, ") + PlainNames::plain(operation.path));
        const QString before = currentTextOf(*file, contents);
        if (operation.content == before)
            continue;
        if (file->id == page->id) {
            if (!changedInside(before, operation.content, start, wasEnd))
                return outside(QStringLiteral("other parts of ") + PlainNames::plain(file->path));
            const qsizetype end = wasEnd + operation.content.size() - before.size();
            // Only the element's own slices are compared, so code that already stood elsewhere in
            // the page doesn't count as held before. The error is a whole sentence and is returned
            // without the wording of outside().
            if (const auto reviewed = ElementCodeReview::reviewAddedCode(
                    QStringView(before).mid(start, wasEnd - start),
                    QStringView(operation.content).mid(start, end - start), tagName, request);
                !reviewed)
                return {ElementEditReview::Kind::outside, reviewed.error(), {}};
            result.changes.append(QStringLiteral("the ") + tagName + QStringLiteral(" element in ")
                                  + PlainNames::plain(file->path));
            // Rules and links that name the old id no longer reach the element.
            const QString oldID = idAt(before, start);
            const QString newID = idAt(operation.content, start);
            // Reported, not refused. An element that had no id before gets no phrase here.
            if (!oldID.isEmpty() && newID != oldID)
                result.changes.append(
                    (newID.isEmpty()
                         ? QStringLiteral("the id of the %1 element removed (it was \u201C%2\u201D)")
                               .arg(tagName, PlainNames::plain(oldID))
                         : QStringLiteral("the id of the %1 element changed from \u201C%2\u201D to \u201C%3\u201D")
                               .arg(tagName, PlainNames::plain(oldID), PlainNames::plain(newID)))
                    + QStringLiteral(": rules and links that name #%1 no longer reach it")
                          .arg(PlainNames::plain(oldID)));
            continue;
        }
        if (file->language != TarnProjectLanguage::css)
            return outside(PlainNames::plain(file->path));
        if (std::none_of(loaded.cbegin(), loaded.cend(),
                         [&](const TarnProjectFile *own) { return own->id == file->id; }))
            return outside(PlainNames::plain(file->path)
                           + (PageStylesheets::isThirdPartyStylesheet(file->path, before)
                                  ? QStringLiteral(", a framework's stylesheet")
                                  : QStringLiteral(", which this page doesn't load")));
        // Both texts are split by the same ids, old and new together, so turning "#a{}" into
        // "#b{}" along with the id leaves rest equal on both sides.
        const Stylesheet was = splitStylesheet(before, ids);
        const Stylesheet now = splitStylesheet(operation.content, ids);
        if (was.rest != now.rest) {
            if (!everyElementOfKind)
                return outside(QStringLiteral("the rule ") + quoted(firstChangedRule(was, now)) + QStringLiteral(" in ")
                               + PlainNames::plain(file->path) + QStringLiteral(", which other elements can match"));
            result.changes.append(QStringLiteral("rules in ") + PlainNames::plain(file->path));
            continue;
        }
        // Rules written, rewritten or removed, each named once by its selector.
        const auto describe = [&](const QStringList &rules, const QStringList &others) {
            for (const QString &rule : rules)
                if (!others.contains(rule))
                    result.changes.append(QStringLiteral("the rule ") + CssText::ruleSelector(rule) + QStringLiteral(" in ")
                                          + PlainNames::plain(file->path));
        };
        // A rule rewritten under the same selector is new in one list and gone from the other, so
        // both calls add the same phrase and removeDuplicates() keeps one. A rule that only moved
        // is in both lists and adds none.
        describe(now.ownRules, was.ownRules);
        describe(was.ownRules, now.ownRules);
    }
    result.changes.removeDuplicates();
    return result;
}

} // namespace ElementEditScope
