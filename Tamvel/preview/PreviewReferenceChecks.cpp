// Marks image sources and page links that do not resolve, and adds the badge script.
#include "preview/PreviewReferenceChecks.h"

#include "markup/PageText.h"
#include "platform/Resources.h"
#include "preview/PreviewScheme.h"

#include "markup/HtmlReferences.h"
#include "markup/SourceElements.h"
#include "platform/TextUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace CanvasPreviewBuilder {

namespace {

using Edits = QList<std::pair<std::pair<qsizetype, qsizetype>, QString>>;

// A src value that names a file here: not an address, no query or fragment.
bool isLocalSource(QStringView value)
{
    // An empty value names no file. One with # or ? is left out whole, not cut down to its path.
    if (value.isEmpty() || value.contains(u'#') || value.contains(u'?'))
        return false;
    for (const char *prefix : {"data:", "http:", "https:", "file://", "//"}) {
        if (value.startsWith(QLatin1StringView(prefix), Qt::CaseInsensitive))
            return false;
    }
    return true;
}

// The leading space lets the text go straight after a tag name or before the closing bracket. The
// id isn't escaped, so it must stay free of quotes, as the generated ones are.
QString markingAttribute(const QString &id)
{
    return QStringLiteral(" data-tamvel-mid=\"") + id + u'"';
}

// A JSON string literal safe inside a script element.
QString jsonString(const QString &text)
{
    // QJsonDocument takes an array or an object at its top, not a bare string, so the text is
    // wrapped in an array and the brackets are cut off: ["a"] has 5 characters, and mid(1, 3)
    // leaves "a" with its quotes.
    QString encoded = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    encoded = encoded.mid(1, encoded.size() - 2);
    // Without this, a file name holding </script> would end the script element early. The escaped
    // slash reads as a plain one in a string literal.
    encoded.replace(QLatin1String("</"), QLatin1String("<\\/"));
    return encoded;
}

// Whether "root/relative" is already what cleaning it would give: no empty,
// "." or ".." piece. A project's own paths are, and a large project has
// thousands of them.
bool isCleanRelativePath(QStringView relative)
{
    qsizetype pieceStart = 0;
    // Runs one step past the end so that the last piece is tested too: in a/b the pieces end at 1
    // and 3. An empty path is one empty piece and gives false.
    for (qsizetype i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && relative[i] != u'/')
            continue;
        const QStringView piece = relative.sliced(pieceStart, i - pieceStart);
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return false;
        pieceStart = i + 1;
    }
    return true;
}

} // namespace

// Maps each lowercased file name to one absolute path. Of several files with the same name the
// largest wins, and on equal sizes the one listed first.
FileNameIndex buildFileNameIndex(const ProjectFolder &project, const QList<TarnProjectFile> &files,
                                 const EnumeratedFiles &enumerated)
{
    FileNameIndex index;
    if (!project.isSet())
        return index;
    // Sizes only settle which of two files of one name wins, so only those are looked up.
    struct Seen
    {
        QString path;
        QString relative;
        std::optional<qint64> size;
    };
    // The size from the enumeration saves a disk access; the disk is asked only for files not in
    // it, and one that is missing there counts as 0.
    const auto sizeOf = [&](const QString &relative, const QString &path) -> qint64 {
        const auto found = enumerated.constFind(relative);
        if (found != enumerated.cend())
            return found->size;
        const QFileInfo info(path);
        return info.isFile() ? info.size() : 0;
    };
    QHash<QString, Seen> seen;
    seen.reserve(files.size());
    for (const TarnProjectFile &file : files) {
        const auto found = enumerated.constFind(file.path);
        // Three ways to the same kind of path, cheapest first: the enumerated one, plain joining,
        // and cleaning. A root of just "/" has to be cleaned, since joining would begin the path
        // with two slashes.
        QString path = found != enumerated.cend() ? found->path
                       : project.root.size() > 1 && isCleanRelativePath(file.path)
                           ? project.root + u'/' + file.path
                           : QDir::cleanPath(project.root + u'/' + file.path);
        Seen &earlier = seen[file.name.toLower()];
        // operator[] has just made an empty entry for a new name, so an empty path means this is
        // the first file with it.
        if (earlier.path.isEmpty()) {
            earlier = {std::move(path), file.path, std::nullopt};
            continue;
        }
        if (!earlier.size)
            earlier.size = sizeOf(earlier.relative, earlier.path);
        const qint64 size = sizeOf(file.path, path);
        // Strictly larger, so an equal size keeps the earlier file: sizes 100, 300, 300 end with
        // the second. The new size is stored too and spares a lookup at the next duplicate.
        if (size > *earlier.size)
            earlier = {std::move(path), file.path, size};
    }
    index.reserve(seen.size());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        index.insert(it.key(), it->path);
    return index;
}

// Looks up local src values by file name alone. One found in the index is pointed at that file and
// reported as a mismatch, otherwise it is reported as missing. Positions all refer to the unedited
// text, so edits are collected first and applied together at the end.
std::pair<QString, QList<ReferenceBadge>> markImageReferences(QString html, const FileNameIndex &index,
                                                              const ProjectFolder &project)
{
    QList<ReferenceBadge> badges;
    const QList<HtmlReferences::Reference> matches = HtmlReferences::scan(
        html, {QLatin1StringView("src"), {}, HtmlReferences::Value::untilQuote, isLocalSource});

    // The mark goes on the image whose own start tag holds the address.
    const QList<SourceElements::Token> tokens = matches.isEmpty() ? QList<SourceElements::Token>()
                                                                  : SourceElements::tokens(html);
    const auto imageTagHolding = [&](qsizetype position) -> std::optional<qsizetype> {
        const auto tag = SourceElements::enclosingStartTag(tokens, position);
        // The tag found for a position may end before it, so the position is tested against the
        // tag's own start and end, with the end excluded.
        if (!tag || tokens[*tag].start > position || position >= tokens[*tag].end || tokens[*tag].name != u"img")
            return std::nullopt;
        return tokens[*tag].nameEnd;
    };
    Edits edits;
    int counter = 0;
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const auto &match = matches[i];
        const QString value = match.value(html).toString();
        // Lowercased to match the keys made by buildFileNameIndex.
        const QString name = previewLastPathComponent(value).toLower();
        // Large files already point at the preview scheme.
        if (name.isEmpty() || value.startsWith(PreviewScheme::scheme + u':'))
            continue;
        // Matches are visited from the last to the first, so the last one handled in the page gets
        // number 0. Skipped values use up no number.
        const QString id = QStringLiteral("tamvel-ref-") + QString::number(counter++);
        const auto url = index.constFind(name);
        std::optional<QString> uri;
        // Being in the index isn't enough: the file must also pass the project's own containment
        // test, or the image counts as missing.
        if (url != index.cend() && project.containsResolved(*url))
            uri = referenceURIForFile(project, *url);
        if (uri)
            edits.append({{match.valueStart, match.valueLength}, *uri});
        // The address is replaced whatever element holds it; the id attribute goes only into an
        // img start tag, right after the tag name.
        if (const auto nameEnd = imageTagHolding(match.valueStart))
            edits.append({{*nameEnd, 0}, markingAttribute(id)});
        // A set uri implies that the index lookup succeeded, which is what allows url to be
        // dereferenced here.
        if (uri)
            badges.append({id, PreviewReferenceIssueKind::imageMismatch, value, previewLastPathComponent(*url)});
        else
            badges.append({id, PreviewReferenceIssueKind::imageMissing, value, std::nullopt});
    }
    return {replaceRanges(std::move(html), std::move(edits)), badges};
}

// Expects projectRoot cleaned and without a trailing slash, since cleaned candidates are compared
// with it as text. With root /p/site and page folder /p/site/blog, ../about.html gives about.html,
// while ../../x.html leads to /p/x.html and gives none.
std::optional<QString> resolveProjectRelativePath(const QString &linkPath, const QString &projectRoot,
                                                  const QString &pageFolderPath)
{
    QString p = linkPath;
    p.replace(u'\\', u'/');
    QString candidate;
    // A leading slash means the project root, as it would on a web server, not the root of the
    // disk.
    if (p.startsWith(u'/')) {
        while (p.startsWith(u'/'))
            p.remove(0, 1);
        candidate = QDir::cleanPath(projectRoot + u'/' + p);
    } else {
        candidate = QDir::cleanPath(pageFolderPath + u'/' + p);
    }
    // Tested with the separator so that a sibling such as site-old is not inside site.
    if (candidate != projectRoot && !candidate.startsWith(projectRoot + u'/'))
        return std::nullopt;
    QString rel = candidate.mid(projectRoot.size());
    while (rel.startsWith(u'/'))
        rel.remove(0, 1);
    if (rel.isEmpty())
        return QStringLiteral("index.html");
    return rel;
}

std::optional<TarnProjectFile> findLinkedPage(const QString &relativePath, const QList<TarnProjectFile> &files)
{
    QStringList candidates{relativePath};
    candidates.append(relativePath.endsWith(u'/') ? relativePath + QStringLiteral("index.html")
                                                  : relativePath + QStringLiteral("/index.html"));
    if (!relativePath.endsWith(QLatin1String(".html")))
        candidates.append(relativePath + QStringLiteral(".html"));
    // Candidates form the outer loop, so their order decides and not that of the files. For blog
    // the tries are blog, blog/index.html and blog.html.
    for (const QString &candidate : candidates) {
        for (const TarnProjectFile &file : files) {
            if (file.path.compare(candidate, Qt::CaseInsensitive) == 0)
                return file;
        }
    }
    return std::nullopt;
}

// Reports links whose target page isn't in the project. Unlike image sources, the addresses stay
// as written; only the id attribute is added.
std::pair<QString, QList<ReferenceBadge>> markLinkReferences(QString html, const ProjectFolder &project,
                                                             const QString &pageFolderPath,
                                                             const QList<TarnProjectFile> &files)
{
    QList<ReferenceBadge> badges;
    if (!project.isSet())
        return {html, badges};
    const QList<std::pair<qsizetype, qsizetype>> elements = HtmlReferences::startTags(html, QLatin1StringView("a"));

    Edits edits;
    int counter = 0;
    for (qsizetype i = elements.size() - 1; i >= 0; --i) {
        const auto [elementStart, elementEnd] = elements[i];
        // A view into html, so the text must not change before the loop is over.
        const QStringView element = QStringView(html).mid(elementStart, elementEnd - elementStart);
        const auto href = HtmlReferences::firstAttribute(element, QLatin1StringView("href"));
        if (!href)
            continue;
        const QString t = TextUtil::trimmedWhitespaceAndNewlines(href->value(element).toString());
        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        const QString lower = t.toLower();
        bool external = false;
        for (const char *prefix : {"http://", "https://", "mailto:", "tel:", "data:", "javascript:"})
            external = external || lower.startsWith(QLatin1String(prefix));
        if (external)
            continue;
        QString path = t;
        // Only the path is looked up: about.html?x=1#top loses the fragment, then the query. A
        // link such as ?page=2 leaves nothing and is skipped as pointing to the page itself.
        if (const qsizetype hash = path.indexOf(u'#'); hash >= 0)
            path.truncate(hash);
        if (const qsizetype question = path.indexOf(u'?'); question >= 0)
            path.truncate(question);
        if (path.isEmpty())
            continue;
        const auto rel = resolveProjectRelativePath(path, project.root, pageFolderPath);
        // A link that leaves the project gets no badge at all, just like one whose page is found.
        if (!rel || findLinkedPage(*rel, files))
            continue;
        const QString id = QStringLiteral("tamvel-ref-link-") + QString::number(counter++);
        // The position is relative to the element, so its start is added back to place the
        // attribute just before the tag's last bracket.
        const qsizetype close = element.lastIndexOf(u'>');
        edits.append({{elementStart + close, 0}, markingAttribute(id)});
        const QString name = previewLastPathComponent(path);
        std::optional<QString> actual;
        // The first file of the same name anywhere in the project, ignoring case, is offered as
        // the likely target and turns a missing link into a mismatch.
        for (const TarnProjectFile &file : files) {
            if (file.name.compare(name, Qt::CaseInsensitive) == 0) {
                actual = file.path;
                break;
            }
        }
        badges.append({id, actual ? PreviewReferenceIssueKind::linkMismatch : PreviewReferenceIssueKind::linkMissing,
                       t, actual});
    }
    return {replaceRanges(std::move(html), std::move(edits)), badges};
}

QString referenceBadgeJSON(const ReferenceBadge &badge)
{
    // Each text passes through jsonString, because the result is written into an inline script. An
    // absent actual becomes a bare null, not a string.
    return QStringLiteral("{\"id\":") + jsonString(badge.id) + QStringLiteral(",\"kind\":") + jsonString(rawValue(badge.kind))
           + QStringLiteral(",\"original\":") + jsonString(badge.original) + QStringLiteral(",\"actual\":")
           + (badge.actual ? jsonString(*badge.actual) : QStringLiteral("null")) + u'}';
}

QString buildReferenceBadgeScript(QString html, const QList<ReferenceBadge> &badges)
{
    // Read from the resources once and reused for later pages.
    static const QString body = [] {
        return Resources::readText(QStringLiteral(":/preview/scripts/ReferenceBadges.js"));
    }();
    QStringList items;
    for (const ReferenceBadge &badge : badges)
        items.append(referenceBadgeJSON(badge));
    // The badges become the local variable items, declared in the same function as the script text
    // that follows and so visible to it.
    const QString script = QStringLiteral("<script>\n(function() {\n  var items = [") + items.join(u',')
                           + QStringLiteral("];\n") + body + QStringLiteral("})();\n</script>");
    // Where the parser ends the body, after what the badges point at; a page
    // with no such place (a frameset) shows none.
    if (const std::optional<PageText::Insertion> insertion = PageText::bodyInsertion(html, script))
        return PageText::inserted(html, *insertion);
    return html;
}

} // namespace CanvasPreviewBuilder
