#include "workspace/SharedChromeSync.h"

#include "markup/HtmlAttributes.h"
#include "markup/HtmlReferences.h"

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

bool hasChrome(const QString &text)
{
    return HtmlAttributes::firstElement(text, u"header") || HtmlAttributes::firstElement(text, u"footer");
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

QString markCurrentNavLink(const QString &block, const QString &pagePath)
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

    const QString pageName = pageFileName(pagePath);
    QString result = block;
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        const Link &link = links.at(i);
        if (!isInternalPageLink(link.href))
            continue;
        const bool isSelf = linkTargetFileName(link.href) == pageName;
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

std::optional<ChromeSource> findSharedChromeSource(const AIFileOperations &operations,
                                                   const QList<TarnProjectFile> &projectFiles,
                                                   const QHash<QUuid, QString> &fileContents)
{
    for (const AIFileOperation &operation : operations) {
        if (isHtmlPage(operation.path) && homePageNames.contains(lastPathComponent(operation.path).toLower()))
            return ChromeSource{operation.path, operation.content};
    }
    const auto home = std::find_if(projectFiles.begin(), projectFiles.end(), [](const TarnProjectFile &file) {
        return homePageNames.contains(lastPathComponent(file.path).toLower());
    });
    if (home != projectFiles.end()) {
        const bool written = std::any_of(operations.begin(), operations.end(), [&](const AIFileOperation &operation) {
            return operation.path.toLower() == home->path.toLower();
        });
        if (!written) {
            const QString text = currentText(*home, fileContents);
            if (hasChrome(text))
                return ChromeSource{home->path, text};
        }
    }
    for (const AIFileOperation &operation : operations) {
        if (isHtmlPage(operation.path) && hasChrome(operation.content))
            return ChromeSource{operation.path, operation.content};
    }
    return std::nullopt;
}

AIFileOperation applySharedChrome(const AIFileOperation &operation, const QString &sourcePath,
                                  const QHash<QString, QString> &blocks)
{
    if (!isHtmlPage(operation.path))
        return operation;
    const bool isSource = operation.path.compare(sourcePath, Qt::CaseInsensitive) == 0;
    QString text = operation.content;
    for (const QString &tag : sharedChromeTags) {
        const std::optional<HtmlAttributes::ElementRange> range = HtmlAttributes::firstElement(text, tag);
        if (!range)
            continue;
        if (isSource) {
            const QString block = text.mid(range->start, range->length);
            const QString marked = markCurrentNavLink(block, operation.path);
            if (marked != block)
                text.replace(range->start, range->length, marked);
        } else if (blocks.contains(tag)) {
            text.replace(range->start, range->length, markCurrentNavLink(blocks.value(tag), operation.path));
        }
    }
    if (text == operation.content)
        return operation;
    AIFileOperation updated = operation;
    updated.content = text;
    return updated;
}

AIFileOperations syncSharedHeaderFooter(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                        const QHash<QUuid, QString> &fileContents)
{
    if (std::none_of(operations.begin(), operations.end(), [](const AIFileOperation &op) { return isHtmlPage(op.path); }))
        return operations;
    const std::optional<ChromeSource> source = findSharedChromeSource(operations, projectFiles, fileContents);
    if (!source)
        return operations;
    QHash<QString, QString> blocks;
    for (const QString &tag : sharedChromeTags) {
        if (const std::optional<HtmlAttributes::ElementRange> range = HtmlAttributes::firstElement(source->text, tag))
            blocks.insert(tag, source->text.mid(range->start, range->length));
    }
    if (blocks.isEmpty())
        return operations;

    AIFileOperations result;
    QSet<QString> writtenPaths;
    for (const AIFileOperation &operation : operations) {
        result.append(applySharedChrome(operation, source->path, blocks));
        writtenPaths.insert(operation.path.toLower());
    }
    for (const TarnProjectFile &file : projectFiles) {
        if (!isHtmlPage(file.path) || writtenPaths.contains(file.path.toLower())
            || file.path.compare(source->path, Qt::CaseInsensitive) == 0)
            continue;
        const QString text = currentText(file, fileContents);
        const AIFileOperation updated = applySharedChrome({file.path, text, text}, source->path, blocks);
        if (updated.content != text)
            result.append(updated);
    }
    return result;
}

} // namespace SharedChromeSync
