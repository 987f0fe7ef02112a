#include "workspace/SharedChromeSync.h"

#include "markup/HtmlAttributes.h"
#include "markup/HtmlReferences.h"
#include "markup/MarkupMerge.h"

#include <QSet>

namespace SharedChromeSync {

namespace {

const QStringList homePageNames = {QStringLiteral("index.html"), QStringLiteral("index.htm"), QStringLiteral("home.html")};
const QStringList sharedChromeTags = {QStringLiteral("header"), QStringLiteral("footer")};
const QStringList activeClassNames = {QStringLiteral("active"),     QStringLiteral("active-link"), QStringLiteral("current"),
                                      QStringLiteral("is-active"),  QStringLiteral("nav-active"),  QStringLiteral("selected"),
                                      QStringLiteral("current-page")};
const QStringList externalLinkPrefixes = {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("//"),
                                          QStringLiteral("mailto:"), QStringLiteral("tel:"),     QStringLiteral("javascript:"),
                                          QStringLiteral("data:"),   QStringLiteral("file:")};

bool isHtmlPage(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"));
}

QString currentText(const TarnProjectFile &file, const QHash<QUuid, QString> &contents)
{
    return fileText(file, contents);
}

using HtmlAttributes::Attribute;

// The class names of a start tag's class attribute, split at spaces.
QStringList classTokens(const QString &tag, const Attribute &attribute)
{
    return HtmlAttributes::spaceSeparatedClassNames(attribute.value(tag));
}

QString withClassTokens(const QString &tag, const Attribute &attribute, const QStringList &tokens)
{
    QString result = tag;
    result.replace(attribute.start, attribute.length(),
                   QStringLiteral("class=") + attribute.quote + tokens.join(u' ') + attribute.quote);
    return result;
}

} // namespace

bool isInternalPageLink(const QString &href)
{
    const QString trimmed = href.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
        return false;
    const QString lower = trimmed.toLower();
    return std::none_of(externalLinkPrefixes.begin(), externalLinkPrefixes.end(),
                        [&](const QString &prefix) { return lower.startsWith(prefix); });
}

QString pageFileName(const QString &path)
{
    const QString name = lastPathComponent(path).toLower();
    return name.isEmpty() ? QStringLiteral("index.html") : name;
}

QString linkTargetFileName(const QString &href)
{
    QString rest = href.trimmed();
    rest = rest.section(u'#', 0, 0);
    rest = rest.section(u'?', 0, 0);
    if (rest.isEmpty() || rest == u'/' || rest == QLatin1String("./") || rest == u'.')
        return QStringLiteral("index.html");
    const QString name = lastPathComponent(rest).toLower();
    return name.isEmpty() || name == u'/' ? QStringLiteral("index.html") : name;
}

std::optional<QString> activeClassToken(const QString &startTag)
{
    const std::optional<Attribute> attribute = HtmlAttributes::classAttribute(startTag);
    if (!attribute)
        return std::nullopt;
    for (const QString &token : classTokens(startTag, *attribute)) {
        if (activeClassNames.contains(token.toLower()))
            return token;
    }
    return std::nullopt;
}

QString removeClassToken(const QString &token, const QString &startTag)
{
    const std::optional<Attribute> attribute = HtmlAttributes::classAttribute(startTag);
    if (!attribute)
        return startTag;
    QStringList kept;
    for (const QString &existing : classTokens(startTag, *attribute)) {
        if (existing.toLower() != token.toLower())
            kept << existing;
    }
    if (kept.isEmpty()) {
        // The attribute goes with the blank before it; the rest of the tag,
        // values included, stays as written.
        qsizetype start = attribute->start;
        while (start > 0 && startTag.at(start - 1).isSpace())
            --start;
        QString result = startTag;
        return result.remove(start, attribute->end - start);
    }
    return withClassTokens(startTag, *attribute, kept);
}

QString addClassToken(const QString &token, const QString &startTag)
{
    const std::optional<Attribute> attribute = HtmlAttributes::classAttribute(startTag);
    if (!attribute)
        return insertBeforeTagEnd(QStringLiteral("class=\"") + token + u'"', startTag);
    QStringList tokens = classTokens(startTag, *attribute);
    if (!tokens.contains(token, Qt::CaseInsensitive))
        tokens << token;
    return withClassTokens(startTag, *attribute, tokens);
}

QString insertBeforeTagEnd(const QString &text, const QString &startTag)
{
    const qsizetype end = startTag.lastIndexOf(u'>');
    if (end < 0)
        return startTag;
    // A blank left before ">" by a removed attribute is not doubled.
    qsizetype at = end;
    while (at > 0 && startTag.at(at - 1) == u' ')
        --at;
    QString result = startTag;
    result.replace(at, end - at, u' ' + text);
    return result;
}

namespace {

// The block with the current-page marking on the link to `pageName` alone,
// or (none) on no link.
QString markedFor(const QString &block, const std::optional<QString> &pageName)
{
    struct Link
    {
        qsizetype start;
        QString tag;
        QString href;
    };
    QList<Link> links;
    for (const HtmlReferences::Link &link : HtmlReferences::links(block))
        links.append({link.tagStart, block.mid(link.tagStart, link.tagEnd - link.tagStart),
                      block.mid(link.href.valueStart, link.href.valueLength)});
    if (links.size() < 2)
        return block;

    using HtmlAttributes::Quotes;
    static const HtmlAttributes::Rule pageMarker{u"aria-current", Qt::CaseInsensitive, Quotes::eitherQuoted};
    static const HtmlAttributes::Rule pageMarkerAttribute{u"aria-current", Qt::CaseSensitive, Quotes::eitherQuoted};
    static const HtmlAttributes::Rule anyMarker{u"aria-current", Qt::CaseInsensitive, Quotes::openingQuote};
    std::optional<QString> activeClass;
    bool usesPageMarker = false;
    for (const Link &link : std::as_const(links)) {
        if (!isInternalPageLink(link.href))
            continue;
        if (!activeClass)
            activeClass = activeClassToken(link.tag);
        usesPageMarker = usesPageMarker || HtmlAttributes::hasValue(link.tag, pageMarker, u"page");
    }
    if (!activeClass && !usesPageMarker)
        return block;

    QString result = block;
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        const Link &link = links.at(i);
        if (!isInternalPageLink(link.href))
            continue;
        const bool isSelf = pageName && linkTargetFileName(link.href) == *pageName;
        // Every link loses the marking; the self link gets it back at the end of its tag.
        QString tag = link.tag;
        if (activeClass)
            tag = removeClassToken(*activeClass, tag);
        if (usesPageMarker)
            tag = HtmlAttributes::withoutAttribute(tag, pageMarkerAttribute, u"page");
        if (isSelf) {
            if (activeClass)
                tag = addClassToken(*activeClass, tag);
            if (usesPageMarker && !HtmlAttributes::find(tag, anyMarker))
                tag = insertBeforeTagEnd(QStringLiteral("aria-current=\"page\""), tag);
        }
        if (tag != link.tag)
            result.replace(link.start, link.tag.size(), tag);
    }
    return result;
}

// The block with no link marked as the current page: what copies of it on
// different pages have in common.
QString unmarked(const QString &block)
{
    return markedFor(block, std::nullopt);
}

} // namespace

QString markCurrentNavLink(const QString &block, const QString &pagePath)
{
    return markedFor(block, pageFileName(pagePath));
}

namespace {

struct Block
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString text;
};

// The first element of that name, from its start tag to its own end tag.
std::optional<Block> firstBlock(const QString &text, const QString &tag)
{
    const std::optional<HtmlAttributes::ElementRange> range = HtmlAttributes::firstElement(text, tag);
    if (!range)
        return std::nullopt;
    return Block{range->start, range->length, text.mid(range->start, range->length)};
}

// Whether the block of `before` lies in the text it shares with `after` at
// their start or at their end.
bool unchangedAround(const QString &before, const QString &after, const Block &block)
{
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == after.at(head))
        ++head;
    if (block.start + block.length <= head)
        return true;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail))
        ++tail;
    return block.start >= before.size() - tail;
}

bool isHomePage(const QString &path)
{
    return homePageNames.contains(lastPathComponent(path).toLower());
}

SharedChromeSync::Kept keptFor(const QString &tag)
{
    return tag == u"header" ? SharedChromeSync::Kept::header : SharedChromeSync::Kept::footer;
}

// How a change set edited one tag's element on the page it wrote: its text
// there before and after.
struct ChromeEdit
{
    QString sourcePath;
    QString before;
    QString after;
    QString beforeUnmarked;
    QString afterUnmarked;
};

} // namespace

SyncedChrome keepSharedChromeInStep(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                    const QHash<QUuid, QString> &fileContents, const CancelToken *cancel)
{
    SyncedChrome result{operations, {}};
    if (std::none_of(operations.begin(), operations.end(), [](const AIFileOperation &op) { return isHtmlPage(op.path); }))
        return result;
    // What each written page held before the set, by its lowercased path.
    QHash<QString, const TarnProjectFile *> pages;
    for (const TarnProjectFile &file : projectFiles) {
        if (const QString key = file.path.toLower(); isHtmlPage(file.path) && !pages.contains(key))
            pages.insert(key, &file);
    }

    // For each element, the edit of it on a page that had one before: a home
    // page's first, else the first in the set. An edit of the current-page
    // marking alone is no edit of what pages share.
    QHash<QString, ChromeEdit> edits;
    for (const QString &tag : sharedChromeTags) {
        for (const bool home : {true, false}) {
            for (const AIFileOperation &operation : operations) {
                if (edits.contains(tag) || !isHtmlPage(operation.path) || isHomePage(operation.path) != home)
                    continue;
                const TarnProjectFile *page = pages.value(operation.path.toLower());
                if (!page)
                    continue;
                const QString text = currentText(*page, fileContents);
                const std::optional<Block> before = firstBlock(text, tag);
                // An element wholly before or after what the edit changed is as it was.
                if (!before || unchangedAround(text, operation.content, *before))
                    continue;
                const std::optional<Block> after = firstBlock(operation.content, tag);
                if (!after)
                    continue;
                QString was = unmarked(before->text);
                QString now = unmarked(after->text);
                if (was != now)
                    edits.insert(tag, {operation.path, before->text, after->text, std::move(was), std::move(now)});
            }
        }
    }
    if (edits.isEmpty())
        return result;

    // A page's element takes an edit where it read as the edited page's did,
    // both compared without their current-page marking; what the edit brings
    // is marked for this page, the rest stays as the page has it. The edited
    // page itself is as its writer left it.
    const auto carried = [&](const QString &path, QString text) {
        KeptParts kept;
        for (const QString &tag : sharedChromeTags) {
            const auto edit = edits.constFind(tag);
            if (edit == edits.constEnd() || edit->sourcePath.compare(path, Qt::CaseInsensitive) == 0)
                continue;
            const std::optional<Block> block = firstBlock(text, tag);
            if (!block)
                continue;
            const QString after = markCurrentNavLink(edit->after, path);
            const MarkupMerge::Carried merge = MarkupMerge::carryChanges(
                {edit->before, edit->beforeUnmarked}, {after, edit->afterUnmarked}, {block->text, unmarked(block->text)});
            if (merge.carried == 0)
                continue;
            text.replace(block->start, block->length, merge.text);
            kept |= keptFor(tag);
        }
        return std::pair{text, kept};
    };

    QSet<QString> writtenPaths;
    for (AIFileOperation &operation : result.operations) {
        writtenPaths.insert(operation.path.toLower());
        if (!isHtmlPage(operation.path))
            continue;
        const auto [text, kept] = carried(operation.path, operation.content);
        if (!kept)
            continue;
        operation.content = text;
        result.kept[operation.path] |= kept;
    }
    for (const TarnProjectFile &file : projectFiles) {
        if (!isHtmlPage(file.path) || writtenPaths.contains(file.path.toLower()))
            continue;
        if (cancel && cancel->isCancelled()) {
            result.cancelled = true;
            return result;
        }
        const QString before = currentText(file, fileContents);
        const auto [text, kept] = carried(file.path, before);
        if (!kept)
            continue;
        result.operations.append({file.path, text, before});
        result.kept.insert(file.path, kept);
    }
    return result;
}

AIFileOperations syncSharedHeaderFooter(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                        const QHash<QUuid, QString> &fileContents)
{
    return keepSharedChromeInStep(operations, projectFiles, fileContents).operations;
}

} // namespace SharedChromeSync
