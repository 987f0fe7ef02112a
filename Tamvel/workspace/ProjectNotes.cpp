#include "workspace/ProjectNotes.h"

#include "markup/HtmlReferences.h"
#include "platform/PlainNames.h"

#include <QDir>
#include <QSet>
#include <QUrl>

namespace ProjectNotes {

namespace {

// "a.html", "a.html and b.html", "a.html, b.html, c.html and 2 more".
QString listed(const QStringList &names)
{
    constexpr qsizetype shown = 3;
    QStringList plain;
    for (const QString &name : names.mid(0, shown))
        plain << PlainNames::plain(name);
    if (names.size() > shown)
        return plain.join(QStringLiteral(", ")) + QStringLiteral(" and %L1 more").arg(names.size() - shown);
    if (plain.size() < 2)
        return plain.value(0);
    return plain.mid(0, plain.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + plain.last();
}

bool isPage(const TarnProjectFile &file) { return file.language == TarnProjectLanguage::html; }

bool movesACountedFile(const QString &path)
{
    const QString lower = path.toLower();
    return lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm"))
        || lower.endsWith(QLatin1String(".css"));
}

// Where a page's reference leads inside the project, or none for an address
// elsewhere (another site, a mail address, a fragment of the page itself).
std::optional<QString> projectTarget(const QString &pagePath, QStringView reference)
{
    QString value = reference.trimmed().toString();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'?' || value.at(i) == u'#') {
            value.truncate(i);
            break;
        }
    }
    if (value.isEmpty() || value.startsWith(QLatin1String("//")))
        return std::nullopt;
    // A scheme ("https:", "mailto:", "data:") before any "/" names a place elsewhere.
    const qsizetype colon = value.indexOf(u':');
    if (colon >= 0 && (value.indexOf(u'/') < 0 || colon < value.indexOf(u'/')))
        return std::nullopt;
    value = QUrl::fromPercentEncoding(value.toUtf8());
    const qsizetype slash = pagePath.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : pagePath.left(slash + 1);
    const QString joined = value.startsWith(u'/') ? value.mid(1) : folder + value;
    const QString clean = QDir::cleanPath(joined);
    if (clean.startsWith(QLatin1String("..")) || clean.isEmpty() || clean == u".")
        return std::nullopt;
    return clean;
}

} // namespace

QString hiddenPagesNote(const QStringList &folders)
{
    if (folders.isEmpty())
        return {};
    const bool one = folders.size() == 1;
    return QStringLiteral("No page is listed here: this folder's pages are in %1, %2 Tamvel leaves out of the tree, as it "
                          "does build output, dependencies and version control. To work on them, open %3 as the "
                          "project.")
        .arg(listed(folders), one ? QStringLiteral("a folder") : QStringLiteral("folders"),
             one ? PlainNames::plain(folders.first()) : QStringLiteral("one of them"));
}

QStringList pagesLinking(const QStringList &oldPaths, const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &texts)
{
    QSet<QString> present;
    for (const TarnProjectFile &file : files)
        present.insert(file.path);
    QSet<QString> gone;
    for (const QString &path : oldPaths)
        if (!present.contains(path))
            gone.insert(path);
    QStringList pages;
    if (gone.isEmpty())
        return pages;
    static const HtmlReferences::Query queries[] = {
        {QLatin1StringView("href"), {}, HtmlReferences::Value::sameLine, {}},
        {QLatin1StringView("src"), {}, HtmlReferences::Value::sameLine, {}},
    };
    for (const TarnProjectFile &page : files) {
        if (!isPage(page))
            continue;
        const QString text = texts.value(page.id, page.sampleCode);
        bool links = false;
        for (const HtmlReferences::Query &query : queries) {
            for (const HtmlReferences::Reference &found : HtmlReferences::scan(text, query)) {
                const std::optional<QString> target = projectTarget(page.path, found.value(text));
                if (target && gone.contains(*target)) {
                    links = true;
                    break;
                }
            }
            if (links)
                break;
        }
        if (links)
            pages << page.path;
    }
    return pages;
}

QString linksLeftNote(const Moves &moves, const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &texts)
{
    Moves counted;
    for (const auto &move : moves)
        if (movesACountedFile(move.first))
            counted << move;
    if (counted.isEmpty())
        return {};
    QStringList oldPaths;
    for (const auto &move : std::as_const(counted))
        oldPaths << move.first;
    const QStringList pages = pagesLinking(oldPaths, files, texts);
    if (pages.isEmpty())
        return {};
    const QString who = pages.size() == 1 ? QStringLiteral("1 page (%1)").arg(listed(pages))
                                          : QStringLiteral("%L1 pages (%2)").arg(pages.size()).arg(listed(pages));
    const QString their = pages.size() == 1 ? QStringLiteral("its link") : QStringLiteral("their links");
    if (counted.size() == 1) {
        const auto &[before, after] = counted.first();
        const bool renamed = before.section(u'/', 0, -2) == after.section(u'/', 0, -2);
        return QStringLiteral("%1 still %2 %3, %4: change %5 to %6, or ask the chat to.")
            .arg(who, pages.size() == 1 ? QStringLiteral("links") : QStringLiteral("link"), PlainNames::plain(before),
                 renamed ? QStringLiteral("its name before the rename") : QStringLiteral("its place before the move"), their,
                 PlainNames::plain(after));
    }
    return QStringLiteral("%1 still %2 files by the paths they had before they moved (%3): change %4, or ask the chat to.")
        .arg(who, pages.size() == 1 ? QStringLiteral("links") : QStringLiteral("link"), listed(oldPaths), their);
}

} // namespace ProjectNotes
