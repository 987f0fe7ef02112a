// Pulls the project's stylesheets, scripts and referenced files into the document.
#include "preview/PreviewInlining.h"

#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewScheme.h"
#include "preview/PreviewWrapperDocuments.h"

#include "markup/HtmlReferences.h"
#include "markup/PageText.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringBuilder>

namespace CanvasPreviewBuilder {

namespace {

using Edits = QList<std::pair<std::pair<qsizetype, qsizetype>, QString>>;

using HtmlReferences::Reference;

const HtmlReferences::Query scriptSources{QLatin1StringView("src"), QLatin1StringView("script")};
const HtmlReferences::Query linkTargets{QLatin1StringView("href"), QLatin1StringView("link")};
const HtmlReferences::Query cssURLs{};

QString joinPath(const QString &folder, const QString &relative)
{
    return QDir::cleanPath(folder + u'/' + relative);
}

// The blocks inserted at `at` in turn, each on a line of its own, written
// once into a document of its final size: a page's stylesheets may make a
// document of megabytes, and every copy of it counts.
QString insertBlocksAt(const QStringList &blocks, const QString &html, qsizetype at)
{
    if (blocks.isEmpty())
        return html;
    qsizetype size = html.size();
    for (const QString &block : blocks)
        size += block.size() + 2;
    QString out;
    out.reserve(size);
    out.append(QStringView(html).left(at));
    for (const QString &block : blocks) {
        out.append(u'\n');
        out.append(block);
        out.append(u'\n');
    }
    out.append(QStringView(html).mid(at));
    return out;
}

// Whether a resolved path may be read: an existing file inside the folder by
// its text and, once links are resolved, still inside, and not in the git
// data or the application's own folder. A name with NUL or control characters
// is never read.
bool mayRead(const ProjectFolder &project, const QString &cleanedPath)
{
    const std::optional<QString> relative = project.relativePath(cleanedPath);
    return relative && !ProjectPathSafety::isInPrivateFolder(*relative)
           && ProjectPathSafety::confinedExistingFile(project.root, project.canonicalRoot, *relative);
}

QString arrayNotation(const QStringList &paths)
{
    QStringList quoted;
    for (const QString &path : paths)
        quoted.append(u'"' + path + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

// Build tooling is never part of a page: running a bundler's config in the
// preview fails and styling from dependencies was never linked by the site.
bool isBuildTooling(const QString &path)
{
    const QString lower = path.toLower();
    if (lower.startsWith(QLatin1String("node_modules/")) || lower.contains(QLatin1String("/node_modules/")))
        return true;
    const QString name = previewLastPathComponent(lower);
    return name.endsWith(QLatin1String(".config.js")) || name.endsWith(QLatin1String(".config.mjs"))
        || name.endsWith(QLatin1String(".config.cjs")) || name.startsWith(QLatin1String("webpack."))
        || name.startsWith(QLatin1String("gulpfile.")) || name.startsWith(QLatin1String("gruntfile."));
}

bool isWebAddress(const QString &lowerValue)
{
    return lowerValue.startsWith(QLatin1String("http:")) || lowerValue.startsWith(QLatin1String("https:"))
        || lowerValue.startsWith(QLatin1String("//")) || lowerValue.startsWith(QLatin1String("data:"))
        || lowerValue.startsWith(QLatin1String("blob:"));
}

bool isProjectReference(QStringView value)
{
    const QString lower = TextUtil::trimmedWhitespaceAndNewlines(value.toString()).toLower();
    return !lower.isEmpty() && !isWebAddress(lower);
}

// Whether the page loads a script from the project itself or runs a module
// (whose imports name its scripts); such a page has chosen its scripts, and
// another page's scripts must not run in it.
bool loadsLocalScript(const QString &html)
{
    if (!moduleScriptTags(html).isEmpty())
        return true;
    for (const Reference &source : HtmlReferences::scan(html, scriptSources)) {
        if (isProjectReference(source.value(html)))
            return true;
    }
    return false;
}

// Whether the page links a stylesheet of the project itself.
bool linksLocalStylesheet(const QString &html)
{
    for (const auto &[start, end] : HtmlReferences::startTags(html, QLatin1StringView("link"))) {
        const auto rel = HtmlReferences::firstAttribute(html, QLatin1StringView("rel"), start);
        const auto href = HtmlReferences::firstAttribute(html, QLatin1StringView("href"), start);
        if (!rel || rel->end > end || !href || href->end > end)
            continue;
        const QStringList words = rel->value(html).toString().toLower().split(u' ', Qt::SkipEmptyParts);
        if (words.contains(QLatin1String("stylesheet")) && isProjectReference(href->value(html)))
            return true;
    }
    return false;
}

// A module file, or a Node one, never runs as a classic script.
bool runsOnlyAsModuleOrInNode(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".mjs")) || lower.endsWith(QLatin1String(".cjs"));
}

// A script that imports or exports at the start of a line is a module's
// source: as a classic script it stops at its first line.
bool isModuleSource(const QString &script)
{
    for (QStringView line : QStringView(script).split(u'\n')) {
        line = line.trimmed();
        for (const QLatin1StringView keyword : {QLatin1StringView("import"), QLatin1StringView("export")}) {
            if (!line.startsWith(keyword) || line.size() == keyword.size())
                continue;
            // Not a longer name ("imports"), nor a dynamic import("…"), which classic scripts run.
            const QChar next = line.at(keyword.size());
            if (!next.isLetterOrNumber() && next != u'_' && next != u'$' && next != u'(')
                return true;
        }
    }
    return false;
}

// A named file's other build: "x.min.css" names "x.css" too, and the reverse.
QString minifiedTwin(const QString &lowerName)
{
    const qsizetype dot = lowerName.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    const QString stem = lowerName.left(dot);
    const QString extension = lowerName.mid(dot);
    if (stem.endsWith(QLatin1String(".min")))
        return stem.chopped(4) + extension;
    return stem + QLatin1String(".min") + extension;
}

} // namespace

QList<std::pair<qsizetype, qsizetype>> moduleScriptTags(const QString &html)
{
    QList<std::pair<qsizetype, qsizetype>> tags;
    for (const auto &tag : HtmlReferences::startTags(html, QLatin1StringView("script"))) {
        const auto type = HtmlReferences::firstAttribute(html, QLatin1StringView("type"), tag.first);
        if (type && type->end <= tag.second
            && TextUtil::trimmedWhitespaceAndNewlines(type->value(html).toString()).compare(QLatin1String("module"), Qt::CaseInsensitive) == 0)
            tags.append(tag);
    }
    return tags;
}

std::optional<QString> moduleScriptAddress(QStringView reference, const QString &pageFolder)
{
    const QString value = TextUtil::trimmedWhitespaceAndNewlines(reference.toString());
    const QUrl url(value);
    // Web addresses, data: and blob: scripts stay as they are.
    if (value.isEmpty() || !url.isValid() || !url.scheme().isEmpty() || value.startsWith(QLatin1String("//")))
        return std::nullopt;
    const QUrl folder = PreviewScheme::urlForRelativePath(pageFolder.isEmpty() ? QString() : pageFolder + u'/');
    return folder.resolved(url).toString(QUrl::FullyEncoded);
}

QSet<QString> collectReferencedAssetNames(const QString &html)
{
    QSet<QString> names;
    for (const HtmlReferences::Query *query : {&scriptSources, &linkTargets}) {
        for (const Reference &reference : HtmlReferences::scan(html, *query)) {
            QString value = reference.value(html).toString();
            const qsizetype question = value.indexOf(u'?');
            if (question >= 0)
                value.truncate(question);
            const QString name = previewLastPathComponent(value).toLower();
            if (!name.isEmpty())
                names.insert(name);
        }
    }
    return names;
}

InlinedPage inlineStylesheetsAndScripts(const PreviewFile &page, const QList<PreviewFile> &files,
                                        const ProjectFolder &project)
{
    InlinedPage result{wrapInFullDocument(page.content), {}};
    QString &html = result.html;
    // A page that loads a stylesheet or script of the project's own has
    // chosen what it shows, as a browser shows it: nothing is added.
    if (files.isEmpty() || loadsLocalScript(html) || linksLocalStylesheet(html))
        return result;
    QSet<QString> names = collectReferencedAssetNames(html);
    for (const QString &name : QSet<QString>(names)) {
        if (const QString twin = minifiedTwin(name); !twin.isEmpty())
            names.insert(twin);
    }
    // Where the parser ends the head and the body: never inside a script's
    // text, a comment or a template.
    const qsizetype headEnd = PageText::headEnd(html).at;
    const bool bodyEnd = PageText::bodyEnd(html).has_value();
    QStringList styleBlocks;
    QStringList scriptBlocks;
    QStringList styles;
    QStringList scripts;
    for (const PreviewFile &file : files) {
        const auto language = file.file.language;
        if (language != TarnProjectLanguage::css && language != TarnProjectLanguage::javascript)
            continue;
        if (names.contains(file.file.name.toLower()) || isBuildTooling(file.file.path))
            continue;
        if (SecretFiles::isPrivatePath(file.file.path) || SecretFiles::isPrivateText(file.content))
            continue;
        if (language == TarnProjectLanguage::css) {
            const QString text = project.isSet() ? rewriteStylesheetURLs(file.content, file.file.path, project)
                                                 : file.content;
            styleBlocks.append(QStringLiteral("<style data-tamvel-path=\"") % file.file.path % QStringLiteral("\">\n")
                               % text % QStringLiteral("\n</style>"));
            styles.append(file.file.path);
        } else if (bodyEnd && !runsOnlyAsModuleOrInNode(file.file.path) && !isModuleSource(file.content)) {
            scriptBlocks.append(QStringLiteral("<script data-tamvel-path=\"") % file.file.path
                                % QStringLiteral("\">\n") % file.content % QStringLiteral("\n</script>"));
            scripts.append(file.file.path);
        }
    }
    // The scripts first: they go after the head's end, which stays where it
    // is; where the parser wouldn't take them into the body alone, none go.
    std::optional<PageText::Insertion> scriptsAt;
    if (!scriptBlocks.isEmpty())
        scriptsAt = PageText::bodyInsertion(html, scriptBlocks.join(u'\n'));
    if (scriptsAt)
        html = PageText::inserted(html, *scriptsAt);
    else
        scripts.clear();
    html = insertBlocksAt(styleBlocks, html, headEnd);
    // In the project's order, as the pane names them.
    for (const PreviewFile &file : files) {
        if (styles.contains(file.file.path) || scripts.contains(file.file.path))
            result.addedPaths.append(file.file.path);
    }
    return result;
}

QString addedFilesSentence(const QString &pagePath, const QStringList &addedPaths)
{
    constexpr qsizetype named = 3;
    QStringList shown;
    for (qsizetype i = 0; i < addedPaths.size() && i < named; ++i)
        shown.append(PlainNames::plain(addedPaths[i]));
    QString list;
    if (addedPaths.size() > named)
        list = shown.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more files").arg(addedPaths.size() - named);
    else if (shown.size() > 1)
        list = QStringList(shown.mid(0, shown.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
            + shown.last();
    else
        list = shown.value(0);
    const bool one = addedPaths.size() == 1;
    return QStringLiteral("The preview adds %1 to %2, which doesn't load %3: a browser shows the page without %3 "
                          "until it links %3.")
        .arg(list, PlainNames::plain(previewLastPathComponent(pagePath)),
             one ? QStringLiteral("it") : QStringLiteral("them"));
}

QString rewriteStylesheetURLs(QString css, const QString &cssPath, const ProjectFolder &project)
{
    if (!project.isSet())
        return css;
    const QString stylesheetFolder = QFileInfo(joinPath(project.root, cssPath)).path();
    Edits edits;
    for (const Reference &url : HtmlReferences::scan(css, cssURLs)) {
        const QString value = TextUtil::trimmedWhitespaceAndNewlines(url.value(css).toString());
        if (value.isEmpty())
            continue;
        if (value.startsWith(QLatin1String("data:")) || value.startsWith(QLatin1String("http"))
            || value.startsWith(QLatin1String("//")) || value.startsWith(QLatin1String("file://")))
            continue;
        const QString candidate = value.startsWith(u'/') ? joinPath(project.root, value.mid(1))
                                                         : joinPath(stylesheetFolder, value);
        if (!mayRead(project, candidate))
            continue;
        const auto uri = referenceURIForFile(project, project.storedPath(candidate));
        if (uri)
            edits.append({{url.valueStart, url.valueLength}, *uri});
    }
    return replaceRanges(std::move(css), std::move(edits));
}

QStringList candidateFilePaths(const QString &reference, const QString &projectRoot, const QString &pageFolderPath)
{
    QString p = reference;
    p.replace(u'\\', u'/');
    if (p.startsWith(u'/')) {
        while (p.startsWith(u'/'))
            p.remove(0, 1);
        return {joinPath(projectRoot, p)};
    }
    QStringList candidates{joinPath(pageFolderPath, p), joinPath(projectRoot, p)};
    if (!p.startsWith(QLatin1String("assets/")))
        candidates.append(joinPath(projectRoot + QStringLiteral("/assets"), p));
    return candidates;
}

std::optional<QString> resolveReferenceDataURI(const QString &reference, const ProjectFolder &project,
                                               const QString &pageFolderPath)
{
    const QString t = TextUtil::trimmedWhitespaceAndNewlines(reference);
    if (t.isEmpty() || !project.isSet())
        return std::nullopt;
    const QString lower = t.toLower();
    for (const char *prefix : {"http://", "https://", "file://", "data:", "blob:", "mailto:", "tel:"}) {
        if (lower.startsWith(QLatin1String(prefix)))
            return std::nullopt;
    }
    if (t.startsWith(u'#'))
        return std::nullopt;
    QString path = t;
    const qsizetype question = path.indexOf(u'?');
    if (question >= 0)
        path.truncate(question);

    const QStringList candidates = candidateFilePaths(path, project.root, pageFolderPath);
    std::optional<QString> found;
    for (const QString &candidate : candidates) {
        // Whatever leaves the project folder counts as not there.
        if (mayRead(project, candidate)) {
            found = candidate;
            break;
        }
    }
    if (!found) {
        previewConsoleLine(QStringLiteral("Tamvel preview: could not resolve \"") + reference
                           + QStringLiteral("\" — tried: ") + arrayNotation(candidates));
        return std::nullopt;
    }
    const QString stored = project.storedPath(*found);
    const auto uri = referenceURIForFile(project, stored);
    if (!uri) {
        previewConsoleLine(QStringLiteral("Tamvel preview: found \"") + reference + QStringLiteral("\" at ") + stored
                           + QStringLiteral(" but could not read/encode it"));
        return std::nullopt;
    }
    return uri;
}

QString inlineLinkElements(QString html, const ProjectFolder &project, const QString &pageFolderPath)
{
    Edits edits;
    for (const auto &[start, end] : HtmlReferences::startTags(html, QLatin1StringView("link"))) {
        const auto href = HtmlReferences::firstAttribute(html, QLatin1StringView("href"), start);
        if (!href || href->end > end)
            continue;
        if (const auto uri = resolveReferenceDataURI(href->value(html).toString(), project, pageFolderPath))
            edits.append({{href->valueStart, href->valueLength}, *uri});
    }
    return replaceRanges(std::move(html), std::move(edits));
}

QString inlineCSSURLReferences(QString html, const ProjectFolder &project, const QString &pageFolderPath)
{
    Edits edits;
    for (const Reference &url : HtmlReferences::scan(html, cssURLs)) {
        if (const auto uri = resolveReferenceDataURI(url.value(html).toString(), project, pageFolderPath))
            edits.append({{url.valueStart, url.valueLength}, *uri});
    }
    return replaceRanges(std::move(html), std::move(edits));
}

} // namespace CanvasPreviewBuilder
