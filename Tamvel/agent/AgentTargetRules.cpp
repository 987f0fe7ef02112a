/*
 * Corrects a planned list of work targets by looking for fixed phrases in the request, then links
 * shared stylesheets and scripts into pages that have been written. applyRequestRules drives the
 * first half: its rules edit one target list in turn and share one set of claimed keys, so an
 * entry already claimed is not added again. linkSharedAssets is the second half and works on file
 * operations, not targets. Both halves rely on projectSharedFile to decide which existing file, if
 * any, counts as the site's shared one.
 */
#include "agent/AgentTargetRules.h"

#include "markup/PageText.h"
#include "agent/RequestWords.h"
#include "platform/PlainNames.h"
#include "workspace/PageStylesheets.h"

namespace StructuredCodeAgent {

namespace {

// Whole words only: "ui" is no design word inside "build".
bool containsAny(const QString &lowercased, std::initializer_list<const char16_t *> words)
{
    return RequestWords::hasAnyPhrase(lowercased, words);
}

// Without one of these phrases expandPageWideTargets does nothing, so the homepage exceptions
// below count only in a request that also names the pages broadly.
const std::initializer_list<const char16_t *> pageWidePhrases{u"all pages", u"every page", u"across the website",
                                                               u"across the site"};
const std::initializer_list<const char16_t *> homepageExceptions{u"except the homepage", u"except homepage",
                                                                  u"except the home page"};
const std::initializer_list<const char16_t *> homePageNames{u"index.html", u"index.htm", u"home.html", u"home.htm"};
const std::initializer_list<const char16_t *> styleWords{u"css",    u"style",        u"styles",  u"styling",
                                                          u"visual design", u"colors", u"colours", u"typography"};
// A single word from this list stops a request from being style-only. "Make the typography bolder"
// is style-only, but "change the typography of the navbar" is not, because "navbar" is structural.
const std::initializer_list<const char16_t *> structureWords{
    u"add section", u"remove section", u"content", u"copy",  u"text",   u"image", u"button",   u"navigation", u"navbar",
    u"form",        u"move",           u"rename",  u"page",  u"html",   u"javascript", u"function", u"behavior"};
const std::initializer_list<const char16_t *> themePhrases{u"dark mode", u"light mode", u"theme toggle"};
const std::initializer_list<const char16_t *> otherInteractiveFeatures{
    u"slider", u"carousel", u"menu",   u"modal", u"dialog",  u"form",    u"validation", u"filter",
    u"search", u"accordion", u"tabs",  u"gallery", u"counter", u"drag", u"drop",       u"animation"};
const std::initializer_list<const char16_t *> designWords{
    u"website", u"site",  u"style",      u"styling",    u"design",     u"ui",     u"modern", u"professional",
    u"color",   u"colour", u"theme",     u"dark mode",  u"light mode", u"typography", u"layout", u"apple"};
// "dark mode", "light mode" and "toggle" stand here, and the two mode phrases are in designWords
// as well. A request for dark mode can therefore bring in both a stylesheet and a script.
const std::initializer_list<const char16_t *> behaviourWords{u"toggle", u"dark mode", u"light mode", u"interactive",
                                                             u"menu",   u"animation", u"javascript"};
// Read the other way round from designWords: these words do not add a stylesheet, they keep the
// one already targeted when a run is scoped to an inspected page.
const std::initializer_list<const char16_t *> inspectedStyleWords{
    u"color", u"colour", u"style", u"font",  u"background", u"size", u"spacing", u"shadow",
    u"animation", u"hover", u"css", u"theme", u"dark",      u"light", u"look"};
const std::initializer_list<const char16_t *> inspectedScriptWords{u"click",    u"toggle",   u"interactive", u"behavior",
                                                                   u"behaviour", u"script",  u"javascript",  u"function",
                                                                   u"animate",  u"scroll"};

// The whole name must match apart from case, so "Index.HTML" is a homepage and "my-index.html" is
// not.
bool isHomePageName(const QString &name)
{
    const QString lowered = name.toLower();
    return std::any_of(homePageNames.begin(), homePageNames.end(),
                       [&](const char16_t *home) { return lowered == QStringView(home); });
}

bool anyTargetEndsWith(const QList<WorkTarget> &targets, const QString &suffix)
{
    return std::any_of(targets.cbegin(), targets.cend(),
                       [&](const WorkTarget &t) { return hasSuffixIgnoringCase(t.path, suffix); });
}

// Keeps the remaining targets in their order. Only the list shrinks: the key of a removed target
// stays in the claimed set.
void removeTargets(QList<WorkTarget> &targets, const std::function<bool(const WorkTarget &)> &predicate)
{
    targets.erase(std::remove_if(targets.begin(), targets.end(), predicate), targets.end());
}

// Whether the page's links or scripts lead to the file, however the address is written.
bool pageLoads(const TarnProjectFile &page, const QString &pageText, const QString &assetPath)
{
    // The suffix of the asset picks the resolver, and whatever does not end in .css is looked up
    // among the page's scripts. Callers pass only stylesheets and scripts.
    const QStringList loaded = hasSuffixIgnoringCase(assetPath, QStringLiteral(".css"))
        ? PageStylesheets::linkedStylesheetPaths(pageText, page)
        : PageStylesheets::loadedScriptPaths(pageText, page);
    return loaded.contains(assetPath, Qt::CaseInsensitive);
}

// Whether every page of the project already loads the file.
bool loadedByEveryPage(const QString &assetPath, const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &contents)
{
    // Files that are not HTML pass without a look, so in a project with no pages the answer is
    // true for whatever file is asked about.
    return std::all_of(projectFiles.cbegin(), projectFiles.cend(), [&](const TarnProjectFile &file) {
        return file.language != TarnProjectLanguage::html || pageLoads(file, currentTextOf(file, contents), assetPath);
    });
}

// A project's shared file of one kind is its only such file, or one that
// every page loads; with several, a file only some pages load is theirs alone.
std::optional<TarnProjectFile> projectSharedFile(const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &contents,
                                                 bool (*qualifies)(const TarnProjectFile &))
{
    QList<TarnProjectFile> candidates;
    for (const TarnProjectFile &file : projectFiles) {
        if (qualifies(file))
            candidates.append(file);
    }
    // A lone candidate is taken without reading a page, so it counts as shared even when no page
    // links it yet.
    if (candidates.size() == 1)
        return candidates.front();
    // With several candidates the first in project order that passes wins. If index.html loads
    // a.css and b.css while about.html loads only b.css, then a.css fails and b.css is the shared
    // file.
    for (const TarnProjectFile &file : std::as_const(candidates)) {
        if (loadedByEveryPage(file.path, projectFiles, contents))
            return file;
    }
    return std::nullopt;
}

bool hasFileOfKind(const QList<TarnProjectFile> &projectFiles, bool (*qualifies)(const TarnProjectFile &))
{
    return std::any_of(projectFiles.cbegin(), projectFiles.cend(), qualifies);
}

// The shared file of one kind: the project's shared file, else a new one at
// the root when the project has none of that kind.
void addSharedTarget(const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &contents,
                     const QList<FileEntry> &entries, QSet<QString> &claimedTargetKeys, QList<WorkTarget> &targets,
                     bool (*qualifies)(const TarnProjectFile &), const QString &newPath, const QString &purpose)
{
    const std::optional<TarnProjectFile> shared = projectSharedFile(projectFiles, contents, qualifies);
    // When there is no shared file the condition is false for each entry, so the search ends at
    // cend and the code falls through to the checks below.
    const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                    [&](const FileEntry &e) { return shared && e.second.id == shared->id; });
    // The claimed key is what prevents a second target for a file the plan has already taken.
    if (entry != entries.cend() && !claimedTargetKeys.contains(entry->first)) {
        claimedTargetKeys.insert(entry->first);
        targets.append({{entry->first, QString(), purpose}, entry->second, entry->second.path});
        return;
    }
    // Several files of the kind exist but none is loaded by every page. None of them can stand for
    // the whole site, and one more file is not added beside them.
    if (!shared && hasFileOfKind(projectFiles, qualifies))
        return;
    // A new file has no entry key to claim, so its key is made from its path, as in
    // "new:styles.css". A second call for the same path then stops at the check below.
    const QString key = QStringLiteral("new:") + newPath;
    if (claimedTargetKeys.contains(key))
        return;
    claimedTargetKeys.insert(key);
    // The empty file slot marks the target as one to create. produceTarget reads that slot to
    // decide whether there is current text to edit.
    targets.append({{QStringLiteral("new"), newPath, purpose}, std::nullopt, newPath});
}

} // namespace

// Needs a style word and no structure word. The caller passes lowercased text, since no case is
// folded here.
bool isStyleOnlyRequest(const QString &lowercasedRequest)
{
    return containsAny(lowercasedRequest, styleWords) && !containsAny(lowercasedRequest, structureWords);
}

// "Add dark mode" qualifies, but "add dark mode and a menu" does not, because the menu needs
// behaviour of its own. produceTarget uses this to choose the ready-made theme script over a model
// request.
bool isThemeOnlyRequest(const QString &request)
{
    const QString lowered = RequestWords::wordsOfTheWish(request);
    return containsAny(lowered, themePhrases) && !containsAny(lowered, otherInteractiveFeatures);
}

void expandPageWideTargets(const QString &request, const QList<FileEntry> &entries, QSet<QString> &claimedTargetKeys,
                           QList<WorkTarget> &targets)
{
    const QString lowered = RequestWords::wordsOfTheWish(request);
    if (!containsAny(lowered, pageWidePhrases))
        return;
    const bool excludeHomepage = containsAny(lowered, homepageExceptions);
    // Pages the plan had already chosen are dropped here too. The loop below only decides what
    // gets added, so on its own it would leave a planned homepage in the list.
    if (excludeHomepage)
        removeTargets(targets, [](const WorkTarget &t) { return t.file && isHomePageName(t.file->name); });
    for (const auto &[key, file] : entries) {
        if (file.language != TarnProjectLanguage::html)
            continue;
        if (excludeHomepage && isHomePageName(file.name))
            continue;
        // A page that is already claimed keeps the purpose its earlier target gave it, instead of
        // getting a second target with the general one.
        if (claimedTargetKeys.contains(key))
            continue;
        claimedTargetKeys.insert(key);
        targets.append({{key, QString(), QStringLiteral("Apply the requested page-wide change consistently to this page.")},
                        file,
                        file.path});
    }
}

// Lower ranks come first: pages, then stylesheets, then scripts, then everything else.
int workTargetRank(const QString &path)
{
    if (isPagePath(path))
        return 0;
    if (hasSuffixIgnoringCase(path, QStringLiteral(".css")))
        return 1;
    if (hasSuffixIgnoringCase(path, QStringLiteral(".js")))
        return 2;
    return 3;
}

void sortWorkTargets(QList<WorkTarget> &targets)
{
    // A stable sort keeps the planned order within a rank: script.js, b.html, styles.css, a.html
    // becomes b.html, a.html, styles.css, script.js.
    std::stable_sort(targets.begin(), targets.end(), [](const WorkTarget &a, const WorkTarget &b) {
        return workTargetRank(a.path) < workTargetRank(b.path);
    });
}

bool isSharedStylesheetFile(const TarnProjectFile &file)
{
    // Language and suffix must both agree. A path ending in .scss fails the suffix test whatever
    // language the project gives it.
    return file.language == TarnProjectLanguage::css && hasSuffixIgnoringCase(file.path, QStringLiteral(".css"));
}

bool isSharedScriptFile(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::javascript && hasSuffixIgnoringCase(file.path, QStringLiteral(".js"));
}

void addSharedAssetTargets(const QString &request, const QList<TarnProjectFile> &projectFiles,
                           const ProjectFileContents &contents, const QList<FileEntry> &entries,
                           QSet<QString> &claimedTargetKeys, QList<WorkTarget> &targets)
{
    const QString lowered = RequestWords::wordsOfTheWish(request);
    // Planned pages count as well as existing ones, so a new site whose pages are still only
    // targets can get shared files. The answer is taken before any page target is removed below.
    const bool hasPages = std::any_of(targets.cbegin(), targets.cend(), [](const WorkTarget &t) { return isPagePath(t.path); })
                          || std::any_of(projectFiles.cbegin(), projectFiles.cend(), [](const TarnProjectFile &f) {
                                 return f.language == TarnProjectLanguage::html;
                             });
    if (!hasPages)
        return;
    const bool wantsStylesheet = containsAny(lowered, designWords);
    const bool wantsScript = containsAny(lowered, behaviourWords);
    // For a purely visual request the page targets go, and the change is left to the stylesheet. A
    // request that also asks for a change of text keeps them, since that text lives in the pages.
    if (isStyleOnlyRequest(lowered) && !RequestWords::asksForATextChange(request))
        removeTargets(targets, [](const WorkTarget &t) { return isPagePath(t.path); });
    // One planned stylesheet of any name is enough to stop another from being added; the script
    // check below works the same way.
    if (wantsStylesheet && !anyTargetEndsWith(targets, QStringLiteral(".css"))) {
        addSharedTarget(projectFiles, contents, entries, claimedTargetKeys, targets, &isSharedStylesheetFile, QStringLiteral("styles.css"),
                        QStringLiteral("Create the complete shared visual design for every HTML page, including "
                                       "responsive layout, typography, colors, components, and polished states."));
    }
    if (wantsScript && !anyTargetEndsWith(targets, QStringLiteral(".js"))) {
        addSharedTarget(projectFiles, contents, entries, claimedTargetKeys, targets, &isSharedScriptFile, QStringLiteral("script.js"),
                        QStringLiteral("Implement the shared interactive behavior the site needs, such as mobile "
                                       "navigation, small UI interactions, and anything the request implies, keeping "
                                       "it lightweight and free of references to elements that do not exist."));
    }
    // Shared files are appended at the end, so the list is sorted again to put a stylesheet ahead
    // of scripts planned earlier.
    sortWorkTargets(targets);
}

QString relativeAssetPath(const QString &pagePath, const QString &assetPath)
{
    // From "blog/posts/a.html" to "blog/css/styles.css" the folder is blog, posts. One part is
    // shared, one ".." leaves posts, and the result is "../css/styles.css". A page at the root has
    // an empty folder and gets the asset's path as it stands.
    QStringList folder = pagePath.split(u'/', Qt::SkipEmptyParts);
    if (!folder.isEmpty())
        folder.removeLast();
    const QStringList asset = assetPath.split(u'/', Qt::SkipEmptyParts);
    qsizetype shared = 0;
    // Folder names are compared without case, in line with the path comparisons in pageLoads and
    // linkSharedAssets.
    while (shared < folder.size() && shared < asset.size()
           && folder[shared].compare(asset[shared], Qt::CaseInsensitive) == 0)
        ++shared;
    QStringList parts;
    for (qsizetype i = shared; i < folder.size(); ++i)
        parts.append(QStringLiteral(".."));
    parts.append(asset.mid(shared));
    return parts.join(u'/');
}

QString withHeadElement(const QString &element, const QString &text)
{
    return PageText::inserted(text, PageText::headInsertion(text, element));
}

QString withBodyElement(const QString &element, const QString &text)
{
    // A page without a place for the element comes back unchanged, so the caller can't take the
    // script as linked just because this was called.
    const std::optional<PageText::Insertion> insertion = PageText::bodyInsertion(text, element);
    return insertion ? PageText::inserted(text, *insertion) : text;
}

namespace {

// The shared file of one kind that a run's pages link: the one it wrote
// (new, or the project's shared one), else the project's shared one.
struct SharedAsset
{
    QString path;
    // True for a new file and for a changed one. It lets pages that existed before this run
    // receive the link; a shared file the run left alone is linked only into pages the run made.
    bool writtenByRun = false;
    // True only when the project had no file at this path. It decides whether the person is told
    // about pages that miss the file.
    bool madeByRun = false;
};

// "2 other pages (a.html, b.html) don't load it yet, and were left as they are."
QString pagesWithout(const QStringList &paths)
{
    // Five pages give three names followed by "and 2 more", which keeps the note short in a large
    // project.
    const qsizetype shown = 3;
    QStringList named;
    for (const QString &path : paths.mid(0, shown))
        named << PlainNames::plain(path);
    QString list = named.join(QStringLiteral(", "));
    if (paths.size() > shown)
        list += QStringLiteral(" and %L1 more").arg(paths.size() - shown);
    // The list is put in last, so a percent sign in a page's name is not read as a place marker.
    return paths.size() == 1
        ? QStringLiteral("1 other page (%1) doesn't load it yet, and was left as it is.").arg(list)
        : QStringLiteral("%L1 other pages (%2) don't load it yet, and were left as they are.").arg(paths.size()).arg(list);
}

} // namespace

SharedAssetLinks linkSharedAssets(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                  const ProjectFileContents &contents)
{
    // Reaching cend means the project has no such path, which the code below reads as "made by
    // this run".
    const auto existing = [&](const QString &path) {
        return std::find_if(projectFiles.cbegin(), projectFiles.cend(),
                            [&](const TarnProjectFile &f) { return f.path.compare(path, Qt::CaseInsensitive) == 0; });
    };
    // What this run wrote is shared unless it is an existing file of a
    // project with several, which only some pages load.
    auto sharedAsset = [&](const QString &suffix, bool (*qualifies)(const TarnProjectFile &)) -> std::optional<SharedAsset> {
        const std::optional<TarnProjectFile> projectShared = projectSharedFile(projectFiles, contents, qualifies);
        for (const AIFileOperation &operation : operations) {
            if (!hasSuffixIgnoringCase(operation.path, suffix))
                continue;
            const auto file = existing(operation.path);
            // A new file qualifies at once, while an existing one must be the project's shared
            // file. If the run changed about.css, which only one page loads, the loop passes over
            // it and tries the next operation.
            if (file == projectFiles.cend() || (projectShared && projectShared->id == file->id))
                return SharedAsset{operation.path, true, file == projectFiles.cend()};
        }
        // Both flags stay false here, so this file reaches only pages the run made.
        if (projectShared)
            return SharedAsset{projectShared->path};
        return std::nullopt;
    };
    const std::optional<SharedAsset> stylesheet = sharedAsset(QStringLiteral(".css"), &isSharedStylesheetFile);
    const std::optional<SharedAsset> script = sharedAsset(QStringLiteral(".js"), &isSharedScriptFile);
    SharedAssetLinks links{operations, std::nullopt};
    if (!stylesheet && !script)
        return links;

    // Only the run's own pages: a page of its making takes the project's
    // shared files too, one it changed only what the run wrote.
    QSet<QString> written;
    // The loop edits the copy held in the result; the caller's operations stay as they were.
    for (AIFileOperation &operation : links.operations) {
        // Recorded before the page check and in lower case, because the note further down looks
        // pages up by lowercased path.
        written.insert(operation.path.toLower());
        if (!isPagePath(operation.path))
            continue;
        const bool made = existing(operation.path) == projectFiles.cend();
        // A new page has no project record, so one is built from the operation. Its path is what
        // addresses in the page are resolved against.
        const TarnProjectFile page{{}, lastPathComponent(operation.path), operation.path, TarnProjectLanguage::html, {}};
        QString text = operation.content;
        // The check reads the text the run wrote, not the stored one, so a link the model already
        // put in is not doubled.
        if (stylesheet && (stylesheet->writtenByRun || made) && !pageLoads(page, text, stylesheet->path))
            text = withHeadElement(QStringLiteral("<link rel=\"stylesheet\" href=\"")
                                       + relativeAssetPath(page.path, stylesheet->path) + QStringLiteral("\">"),
                                   text);
        // Works on the text that may already hold the new stylesheet link, so both elements end up
        // in the same page.
        if (script && (script->writtenByRun || made) && !pageLoads(page, text, script->path))
            text = withBodyElement(QStringLiteral("<script src=\"") + relativeAssetPath(page.path, script->path)
                                       + QStringLiteral("\"></script>"),
                                   text);
        operation.content = text;
    }

    // The other pages are left as they are; the person hears of those a new shared file misses.
    QStringList notes;
    for (const std::optional<SharedAsset> &asset : {stylesheet, script}) {
        // A changed shared file needs no note, since linking it adds nothing new to the pages left
        // alone.
        if (!asset || !asset->madeByRun)
            continue;
        QStringList without;
        for (const TarnProjectFile &file : projectFiles) {
            if (file.language == TarnProjectLanguage::html && !written.contains(file.path.toLower())
                && !pageLoads(file, currentTextOf(file, contents), asset->path))
                without << file.path;
        }
        if (!without.isEmpty())
            notes << PlainNames::plain(asset->path) + QStringLiteral(" is new and linked from the pages this change wrote; ")
                    + pagesWithout(without) + QStringLiteral(" Ask to link it there too if it should be used there.");
    }
    // Left unset when there is nothing to say. A new stylesheet and a new script can give one line
    // each.
    if (!notes.isEmpty())
        links.note = notes.join(u'\n');
    return links;
}

bool isOtherThanInspectedPage(const WorkTarget &target, const QUuid &inspectedFileID)
{
    // A target without a file is a page still to be created and does not count as another page, so
    // it survives the scoping.
    return target.file && isPagePath(target.file->path) && target.file->id != inspectedFileID;
}

void scopeToInspectedPage(const QString &request, const QUuid &inspectedFileID, QList<WorkTarget> &targets)
{
    removeTargets(targets, [&](const WorkTarget &t) { return isOtherThanInspectedPage(t, inspectedFileID); });
    const QString lowered = RequestWords::wordsOfTheWish(request);
    // This also removes a stylesheet that addSharedAssetTargets has just added. "Make this
    // shorter" has neither style nor script words, so both kinds of file leave the run and the
    // inspected page remains if it was targeted.
    if (!containsAny(lowered, inspectedStyleWords))
        removeTargets(targets, [](const WorkTarget &t) { return hasSuffixIgnoringCase(t.path, QStringLiteral(".css")); });
    if (!containsAny(lowered, inspectedScriptWords))
        removeTargets(targets, [](const WorkTarget &t) { return hasSuffixIgnoringCase(t.path, QStringLiteral(".js")); });
}

void applyRequestRules(const QString &ownWords, const QList<TarnProjectFile> &projectFiles,
                       const ProjectFileContents &contents, const QList<FileEntry> &entries,
                       const std::optional<QUuid> &inspectedFileID, QSet<QString> &claimedTargetKeys,
                       QList<WorkTarget> &targets)
{
    // Runs before the scoping so that shared files it adds are still subject to the inspected
    // page's word lists.
    addSharedAssetTargets(ownWords, projectFiles, contents, entries, claimedTargetKeys, targets);
    if (inspectedFileID)
        scopeToInspectedPage(ownWords, *inspectedFileID, targets);
    // Comes last because the scoping would remove the other pages again. Pages added here follow
    // the targets already sorted.
    expandPageWideTargets(ownWords, entries, claimedTargetKeys, targets);
}

} // namespace StructuredCodeAgent
