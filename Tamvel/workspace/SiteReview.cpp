#include "workspace/SiteReview.h"

#include "markup/CssText.h"
#include "markup/HtmlAttributes.h"
#include "markup/HtmlReferences.h"
#include "platform/TextUtil.h"

namespace SiteReview {

namespace {

// Each platform's main web domain, matched as a substring of the lowercased link.
const QStringList socialPlatformDomains = {
    QStringLiteral("instagram.com"), QStringLiteral("facebook.com"), QStringLiteral("twitter.com"),
    QStringLiteral("x.com"),         QStringLiteral("linkedin.com"), QStringLiteral("youtube.com"),
    QStringLiteral("tiktok.com"),    QStringLiteral("pinterest.com"), QStringLiteral("github.com"),
    QStringLiteral("whatsapp.com"),  QStringLiteral("threads.net"),  QStringLiteral("snapchat.com"),
    QStringLiteral("discord.com"),   QStringLiteral("twitch.tv"),
};
const QStringList socialClassMarkers = {QStringLiteral("social-icon"), QStringLiteral("social-link"),
                                        QStringLiteral("social-media"), QStringLiteral("footer-social"),
                                        QStringLiteral("social-nav"),  QStringLiteral("social-list")};
const QStringList iconMarkers = {QStringLiteral("fa-"),    QStringLiteral("data-lucide"),   QStringLiteral("<svg"),
                                 QStringLiteral("<img"),   QStringLiteral("simple-icons"),  QStringLiteral("icon-")};

bool containsAny(const QString &text, const QStringList &needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](const QString &n) { return text.contains(n); });
}

bool endsWithAny(const QString &text, std::initializer_list<const char *> endings)
{
    return std::any_of(endings.begin(), endings.end(), [&](const char *e) { return text.endsWith(QLatin1String(e)); });
}

} // namespace

// Each element from its start tag to the nearest end tag of that name.
QStringList elementTexts(const QString &text, QStringView name, qsizetype maxContent = -1)
{
    QStringList texts;
    for (const HtmlAttributes::ElementRange &range : HtmlAttributes::elements(text, name, maxContent))
        texts << text.mid(range.start, range.length);
    return texts;
}

QStringList localReferenceNames(const QString &pageText)
{
    static const HtmlReferences::Query queries[] = {
        {QLatin1StringView("href"), QLatin1StringView("link")},
        {QLatin1StringView("src"), QLatin1StringView("script")},
        {QLatin1StringView("src"), QLatin1StringView("img")},
    };
    QStringList names;
    for (const HtmlReferences::Query &query : queries) {
        for (const HtmlReferences::Reference &found : HtmlReferences::scan(pageText, query)) {
            const QString reference = found.value(pageText).toString();
            const QString lower = reference.toLower();
            if (lower.startsWith(QLatin1String("http")) || lower.startsWith(QLatin1String("data:")))
                continue;
            const QString name = lastPathComponent(reference);
            if (!name.isEmpty())
                names << name;
        }
    }
    return names;
}

double colorLuminance(const QString &color)
{
    if (color == QLatin1String("white"))
        return 1.0;
    if (color == QLatin1String("black"))
        return 0.0;
    if (!color.startsWith(u'#'))
        return 0.5;
    QString hex = color.mid(1);
    if (hex.size() == 3 || hex.size() == 4) {
        QString doubled;
        for (const QChar c : hex)
            doubled += QString(2, c);
        hex = doubled;
    }
    if (hex.size() < 6)
        return 0.5;
    bool okR = false, okG = false, okB = false;
    const int r = hex.mid(0, 2).toInt(&okR, 16);
    const int g = hex.mid(2, 2).toInt(&okG, 16);
    const int b = hex.mid(4, 2).toInt(&okB, 16);
    if (!okR || !okG || !okB)
        return 0.5;
    return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

std::optional<QString> lightThemeContrastNote(const QString &path, const QString &text)
{
    const std::optional<QStringView> lightRule =
        CssText::firstRuleWithAttributeSelector(text, QLatin1StringView("data-theme"), QLatin1StringView("light"));
    if (!lightRule)
        return std::nullopt;
    QList<QPair<QString, QString>> backgrounds, texts;
    for (const auto &pair : CssText::colorDeclarations(*lightRule)) {
        const QString &name = pair.first;
        if (name.contains(QLatin1String("bg")) || name.contains(QLatin1String("background")) || name.contains(QLatin1String("surface")))
            backgrounds << pair;
        if (name.contains(QLatin1String("text")) || name.contains(QLatin1String("fg")) || name.contains(QLatin1String("foreground"))
            || name == QLatin1String("color"))
            texts << pair;
    }
    if (backgrounds.isEmpty() || texts.isEmpty() || colorLuminance(backgrounds.first().second) <= 0.7)
        return std::nullopt;
    for (const auto &pair : std::as_const(texts)) {
        if (colorLuminance(pair.second) < 0.55)
            return std::nullopt;
    }
    return path + QStringLiteral(" defines a light theme whose text colors are as light as its background, which produces unreadable light-on-light text when the person switches themes. Fix the light theme so its text variables hold dark colors against the light background, using the same CSS variables both themes share.");
}

std::optional<QString> socialLinksWithoutIconsNote(const QString &path, const QString &text)
{
    int socialCount = 0;
    bool anyIcon = false;
    for (const QString &link : elementTexts(text, u"a", 400)) {
        const QString lower = link.toLower();
        if (!containsAny(lower, socialPlatformDomains) && !containsAny(lower, socialClassMarkers))
            continue;
        ++socialCount;
        anyIcon = anyIcon || containsAny(lower, iconMarkers);
    }
    if (socialCount == 0 || anyIcon)
        return std::nullopt;
    return path + QStringLiteral(" has ") + QString::number(socialCount)
        + QStringLiteral(" social media link(s) with no icon markup inside them (no icon font class, no inline SVG, no image), so that social row will render empty or as bare, icon-less links. Give every one of those links a real, recognizable brand icon.");
}

QString navLinkTargetName(const QString &href)
{
    qsizetype start = 0, end = href.size();
    while (start < end && (href.at(start) == u' ' || href.at(start) == u'\t'))
        ++start;
    while (end > start && (href.at(end - 1) == u' ' || href.at(end - 1) == u'\t'))
        --end;
    QString rest = href.mid(start, end - start).section(u'#', 0, 0).section(u'?', 0, 0);
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    while (rest.endsWith(u'/'))
        rest.chop(1);
    if (rest.isEmpty() || rest == u'.')
        return QStringLiteral("index.html");
    const QString name = lastPathComponent(rest).toLower();
    return name.isEmpty() ? QStringLiteral("index.html") : name;
}

bool isActiveNavLink(const QString &startTag)
{
    const QString lower = startTag.toLower();
    if (lower.contains(QLatin1String("aria-current")))
        return true;
    const auto attribute = HtmlAttributes::find(lower, {u"class", Qt::CaseSensitive, HtmlAttributes::Quotes::eitherQuoted});
    if (!attribute)
        return false;
    const QStringView value = attribute->value(lower);
    return value.contains(QLatin1String("active")) || value.contains(QLatin1String("current"))
        || value.contains(QLatin1String("selected"));
}

std::optional<QString> wrongActiveNavLinkNote(const QString &block, const QString &pageName, const QString &path)
{
    const QList<HtmlReferences::Link> links = HtmlReferences::links(block);
    if (links.size() < 2)
        return std::nullopt;
    bool anySelf = false, selfActive = false;
    std::optional<QString> otherActiveHref;
    for (const HtmlReferences::Link &link : links) {
        const bool active = isActiveNavLink(block.mid(link.tagStart, link.tagEnd - link.tagStart));
        const QString href = block.mid(link.href.valueStart, link.href.valueLength);
        if (navLinkTargetName(href) == pageName) {
            anySelf = true;
            selfActive = selfActive || active;
        } else if (active && !otherActiveHref) {
            otherActiveHref = href;
        }
    }
    if (!anySelf || selfActive || !otherActiveHref)
        return std::nullopt;
    return path + QStringLiteral("'s navigation marks the link to \"") + *otherActiveHref
        + QStringLiteral("\" as the active page instead of marking the link to this page (") + pageName
        + QStringLiteral(") as active, so the menu highlights the wrong item while viewing ") + pageName + u'.';
}

std::optional<QString> wrongActiveNavNote(const QString &path, const QString &text)
{
    const QString pageName = lastPathComponent(path).toLower();
    QStringList blocks = elementTexts(text, u"nav");
    if (blocks.isEmpty())
        blocks = elementTexts(text, u"header");
    for (const QString &block : std::as_const(blocks)) {
        if (auto note = wrongActiveNavLinkNote(block, pageName, path))
            return note;
    }
    return std::nullopt;
}

QStringList reviewWrittenSite(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                              const QSet<QString> &assetNames)
{
    if (operations.isEmpty())
        return {};
    QSet<QString> knownNames = assetNames;
    for (const AIFileOperation &operation : operations)
        knownNames.insert(lastPathComponent(operation.path).toLower());
    for (const TarnProjectFile &file : projectFiles)
        knownNames.insert(file.name.toLower());

    QStringList notes;
    for (const AIFileOperation &operation : operations) {
        if (!operation.path.toLower().endsWith(QLatin1String(".html")))
            continue;
        for (const QString &name : localReferenceNames(operation.content)) {
            if (!knownNames.contains(name.toLower()))
                notes << operation.path + QStringLiteral(" references \"") + name
                        + QStringLiteral("\", but that file wasn't created or found in the project, so it may not actually work yet.");
        }
    }
    for (const AIFileOperation &operation : operations) {
        if (operation.path.toLower().endsWith(QLatin1String(".css"))
            && TextUtil::graphemeCount(TextUtil::trimmedWhitespaceAndNewlines(operation.content)) < 20)
            notes << operation.path + QStringLiteral(" came back nearly empty, so styling may not have actually been applied.");
    }
    for (const AIFileOperation &operation : operations) {
        if (endsWithAny(operation.path.toLower(), {".css", ".html", ".htm"})) {
            if (auto note = lightThemeContrastNote(operation.path, operation.content))
                notes << *note;
        }
    }
    for (const AIFileOperation &operation : operations) {
        if (endsWithAny(operation.path.toLower(), {".html", ".htm"})) {
            if (auto note = socialLinksWithoutIconsNote(operation.path, operation.content))
                notes << *note;
        }
    }
    for (const AIFileOperation &operation : operations) {
        if (endsWithAny(operation.path.toLower(), {".html", ".htm"})) {
            if (auto note = wrongActiveNavNote(operation.path, operation.content))
                notes << *note;
        }
    }
    return notes;
}

} // namespace SiteReview
