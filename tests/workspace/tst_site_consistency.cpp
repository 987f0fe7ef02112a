// Site-wide fixes added to a change set (copyright years, shared header and
// footer with the current navigation link) and the review notes after writing.
#include "workspace/CopyrightYearUpkeep.h"
#include "workspace/SharedChromeSync.h"
#include "workspace/SiteReview.h"

#include <gtest/gtest.h>

using namespace SharedChromeSync;

namespace {

TarnProjectFile projectFile(const QString &path, const QString &text)
{
    TarnProjectFile file;
    file.id = QUuid::createUuid();
    file.path = path;
    file.name = path.section(u'/', -1);
    file.language = TarnProjectLanguage::html;
    file.sampleCode = text;
    return file;
}

QString page(const QString &header, const QString &body = QStringLiteral("<main>x</main>"),
             const QString &footer = QStringLiteral("<footer>f</footer>"))
{
    return QStringLiteral("<!doctype html><html><body>") + header + body + footer + QStringLiteral("</body></html>");
}

QString copyrightOf(const QString &path, const QString &text, int year = 2025)
{
    return CopyrightYearUpkeep::updateCopyrightYears({{path, text, std::nullopt}}, year).first().content;
}

} // namespace

TEST(CopyrightYearUpkeep, MovesOldYearsToTheReferenceYear)
{
    struct Case
    {
        const char *before;
        const char *after;
    };
    const QList<Case> cases = {
        {"<p>© 2023 Ada</p>", "<p>© 2025 Ada</p>"},
        {"&copy;&nbsp;2021", "&copy;&nbsp;2025"},
        {"&#169; 2022", "&#169; 2025"},
        {"Copyright 2024 and copyright 2024", "Copyright 2025 and copyright 2025"},
        {"©2022", "©2025"},
        {"© 2019 and © 1999", "© 2019 and © 1999"},
        {"© 2025, © 2030", "© 2025, © 2030"},
        {"COPYRIGHT 2022", "COPYRIGHT 2022"},
        {"© 2020 a · © 2021 b · © 2024 c", "© 2025 a · © 2025 b · © 2025 c"},
        {"© 2021–2023 Ada", "© 2021–2025 Ada"},
        {"© 2018 - 2022", "© 2018 - 2025"},
        {"&copy; 2020&ndash;2026", "&copy; 2020&ndash;2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(copyrightOf(QStringLiteral("index.html"), QString::fromUtf8(c.before)), QString::fromUtf8(c.after)) << c.before;
    EXPECT_EQ(copyrightOf(QStringLiteral("a/B.HTM"), QStringLiteral("© 2023")), QStringLiteral("© 2025"));
    EXPECT_EQ(copyrightOf(QStringLiteral("c.Html"), QStringLiteral("© 2023")), QStringLiteral("© 2025"));
    for (const char *path : {"site.css", "app.js", "App.jsx"})
        EXPECT_EQ(copyrightOf(QString::fromLatin1(path), QStringLiteral("/* © 2023 */")), QStringLiteral("/* © 2023 */")) << path;

    const AIFileOperation kept{QStringLiteral("x.html"), QStringLiteral("© 2023"), QStringLiteral("before")};
    const AIFileOperation updated = CopyrightYearUpkeep::updateCopyrightYears({kept}, 2025).first();
    EXPECT_EQ(updated.path, kept.path);
    EXPECT_EQ(updated.expectedOriginalContent, kept.expectedOriginalContent);
    const int thisYear = QDate::currentDate().year();
    EXPECT_EQ(CopyrightYearUpkeep::updateCopyrightYears({{QStringLiteral("x.html"), QStringLiteral("© 2020"), std::nullopt}}).first().content,
              QStringLiteral("© %1").arg(std::max(thisYear, 2020))) << "no reference date: the current year";
}

TEST(CopyrightYearUpkeep, AYearTheRequestNamesStays)
{
    const QSet<int> named = CopyrightYearUpkeep::yearsNamedIn(QStringLiteral("Change \"2024\" to \"2025\", not 20250"));
    EXPECT_EQ(named, (QSet<int>{2024, 2025}));
    const AIFileOperations updated = CopyrightYearUpkeep::updateCopyrightYears(
        {{QStringLiteral("index.html"), QStringLiteral("© 2025 Ada · © 2023 Bo"), std::nullopt}}, 2026, named);
    EXPECT_EQ(updated.first().content, QStringLiteral("© 2025 Ada · © 2026 Bo"));
}

TEST(SharedChromeSync, EditingTheHomePageCarriesItsChromeToEveryPage)
{
    const QString header = QStringLiteral("<header><nav><a href=\"index.html\" class=\"nav-link active\">Home</a>"
                                          "<a href=\"about.html\" class=\"nav-link\">About</a>"
                                          "<a href=\"contact.html#form\" class=\"nav-link\">Contact</a>"
                                          "<a href=\"https://x.example/about.html\" class=\"active\">Out</a></nav></header>");
    const QString footer = QStringLiteral("<footer>New footer</footer>");
    const QList<TarnProjectFile> files = {
        projectFile(QStringLiteral("about.html"), page(QStringLiteral("<header>old</header>"))),
        projectFile(QStringLiteral("contact.html"), page(QStringLiteral("<header>old</header>"), QStringLiteral("<main/>"), QString())),
        projectFile(QStringLiteral("index.html"), page(QStringLiteral("<header>old</header>"))),
        // No link points at this page, so no link of its header is marked.
        projectFile(QStringLiteral("blog/post.html"),
                    page(QString(header).replace(QStringLiteral("nav-link active"), QStringLiteral("nav-link")),
                         QStringLiteral("<main>p</main>"), footer)),
        projectFile(QStringLiteral("site.css"), QStringLiteral("header{}")),
    };
    const QString home = page(header, QStringLiteral("<main>home</main>"), footer);
    const AIFileOperations result = syncSharedHeaderFooter({{QStringLiteral("index.html"), home, std::nullopt}}, files, {});

    ASSERT_EQ(result.size(), 3) << "the home page, then about and contact; blog/post.html already matches";
    EXPECT_EQ(result.at(0).content, home) << "the source keeps its own marking";
    EXPECT_EQ(result.at(1).path, QStringLiteral("about.html"));
    EXPECT_EQ(result.at(1).expectedOriginalContent, files.at(0).sampleCode) << "added pages are guarded against staleness";
    EXPECT_EQ(result.at(1).content,
              page(QStringLiteral("<header><nav><a href=\"index.html\" class=\"nav-link\">Home</a>"
                                  "<a href=\"about.html\" class=\"nav-link active\">About</a>"
                                  "<a href=\"contact.html#form\" class=\"nav-link\">Contact</a>"
                                  "<a href=\"https://x.example/about.html\" class=\"active\">Out</a></nav></header>"),
                   QStringLiteral("<main>x</main>"), footer));
    EXPECT_EQ(result.at(2).path, QStringLiteral("contact.html"));
    EXPECT_TRUE(result.at(2).content.contains(QStringLiteral("<a href=\"contact.html#form\" class=\"nav-link active\">")));
    EXPECT_FALSE(result.at(2).content.contains(QStringLiteral("<footer>"))) << "a page without a footer gets none";

    EXPECT_EQ(syncSharedHeaderFooter({{QStringLiteral("site.css"), QStringLiteral("a{}"), std::nullopt}}, files, {}).size(), 1)
        << "a set without pages is returned unchanged";
}

TEST(SharedChromeSync, TheSourceIsTheWrittenHomePageThenTheProjectHomePageThenAnyWrittenPage)
{
    const QList<TarnProjectFile> withHome = {
        projectFile(QStringLiteral("home.html"), page(QStringLiteral("<header>H</header>"))),
        projectFile(QStringLiteral("index.html"), page(QStringLiteral("<header>I</header>"))),
    };
    const AIFileOperations aboutOnly = {{QStringLiteral("about.html"), page(QStringLiteral("<header>A</header>")), std::nullopt}};
    EXPECT_EQ(findSharedChromeSource(aboutOnly, withHome, {})->path, QStringLiteral("home.html"));

    const AIFileOperations bareIndex = {{QStringLiteral("index.html"), QStringLiteral("<p>no chrome</p>"), std::nullopt},
                                        {QStringLiteral("about.html"), page(QStringLiteral("<header>A</header>")), std::nullopt}};
    EXPECT_EQ(findSharedChromeSource(bareIndex, withHome, {})->path, QStringLiteral("index.html"));
    EXPECT_EQ(syncSharedHeaderFooter(bareIndex, withHome, {}), bareIndex) << "a source without chrome synchronises nothing";

    const QList<TarnProjectFile> bareHome = {projectFile(QStringLiteral("index.html"), QStringLiteral("<p>plain</p>"))};
    EXPECT_EQ(findSharedChromeSource(aboutOnly, bareHome, {})->path, QStringLiteral("about.html"));
    EXPECT_EQ(findSharedChromeSource({{QStringLiteral("a.css"), QString(), std::nullopt}}, bareHome, {}), std::nullopt);
}

TEST(SharedChromeSync, BlocksEndAtTheirOwnClosingTag)
{
    const QString nested = QStringLiteral("<header class=\"site\"><article><header>inner</header></article><nav>n</nav></header>");
    const QList<TarnProjectFile> files = {projectFile(QStringLiteral("about.html"), page(QStringLiteral("<header>old</header>")))};
    const AIFileOperations result = syncSharedHeaderFooter({{QStringLiteral("index.html"), page(nested), std::nullopt}}, files, {});
    ASSERT_EQ(result.size(), 2);
    EXPECT_TRUE(result.at(1).content.contains(nested + QStringLiteral("<main>"))) << result.at(1).content.toStdString();
}

TEST(SharedChromeSync, TheCurrentLinkMovesWithTheSitesOwnMarking)
{
    struct Case
    {
        const char *name;
        QString block;
        QString pagePath;
        QString expected;
    };
    const QList<Case> cases = {
        {"page marker moves", QStringLiteral("<nav><a href=\"index.html\" aria-current=\"page\">H</a><a href=\"about.html\">A</a></nav>"),
         QStringLiteral("about.html"), QStringLiteral("<nav><a href=\"index.html\">H</a><a href=\"about.html\" aria-current=\"page\">A</a></nav>")},
        {"lone active class is dropped whole", QStringLiteral("<a class='active' href='/'>H</a><a href='./about.html?x=1'>A</a>"),
         QStringLiteral("pages/about.html"), QStringLiteral("<a href='/'>H</a><a href='./about.html?x=1' class=\"active\">A</a>")},
        {"root link counts as home", QStringLiteral("<a href=\"about.html\" class=\"x current\">A</a><a href=\"./\">H</a>"),
         QStringLiteral("index.html"), QStringLiteral("<a href=\"about.html\" class=\"x\">A</a><a href=\"./\" class=\"current\">H</a>")},
        {"no page links here: nothing stays marked", QStringLiteral("<a href=\"a.html\" class=\"is-active\">A</a><a href=\"b.html\">B</a>"),
         QStringLiteral("c.html"), QStringLiteral("<a href=\"a.html\">A</a><a href=\"b.html\">B</a>")},
        {"the rest of a tag stays as written",
         QStringLiteral("<a\n  href=\"a.html\"\n  class=\"active\" title=\"Our  story\">A</a><a href=\"b.html\">B</a>"),
         QStringLiteral("b.html"),
         QStringLiteral("<a\n  href=\"a.html\" title=\"Our  story\">A</a><a href=\"b.html\" class=\"active\">B</a>")},
        {"single link untouched", QStringLiteral("<a href=\"a.html\" class=\"active\">A</a>"), QStringLiteral("b.html"),
         QStringLiteral("<a href=\"a.html\" class=\"active\">A</a>")},
        {"no marking untouched", QStringLiteral("<a href=\"a.html\">A</a><a href=\"b.html\">B</a>"), QStringLiteral("b.html"),
         QStringLiteral("<a href=\"a.html\">A</a><a href=\"b.html\">B</a>")},
        {"external and anchor links untouched",
         QStringLiteral("<a href=\"#top\" class=\"active\">T</a><a href=\"mailto:a@b\" class=\"active\">M</a><a href=\"a.html\" class=\"active\">A</a><a href=\"b.html\">B</a>"),
         QStringLiteral("b.html"),
         QStringLiteral("<a href=\"#top\" class=\"active\">T</a><a href=\"mailto:a@b\" class=\"active\">M</a><a href=\"a.html\">A</a><a href=\"b.html\" class=\"active\">B</a>")},
        {"the marked self link is marked again at the end of its tag",
         QStringLiteral("<a class=\"active nav-link\" aria-current=\"page\" href=\"about.html\">A</a><a class=\"nav-link\" href=\"index.html\">H</a>"),
         QStringLiteral("about.html"),
         QStringLiteral("<a class=\"nav-link active\" href=\"about.html\" aria-current=\"page\">A</a><a class=\"nav-link\" href=\"index.html\">H</a>")},
        {"a self link with only the active class gets it back last",
         QStringLiteral("<a class=\"active\" href=\"b.html\">B</a><a href=\"a.html\">A</a>"), QStringLiteral("b.html"),
         QStringLiteral("<a href=\"b.html\" class=\"active\">B</a><a href=\"a.html\">A</a>")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(markCurrentNavLink(c.block, c.pagePath), c.expected) << c.name;
}

TEST(SiteReview, NotesMissingReferencesAndLikelyMistakes)
{
    const QList<TarnProjectFile> files = {projectFile(QStringLiteral("assets/style.css"), QStringLiteral("a{}"))};
    const QString pageText = QStringLiteral(
        "<link rel=\"stylesheet\" href=\"css/style.css\"><link href='style.css?v=2' rel=stylesheet>"
        "<script src=\"//cdn.example/lib.js\"></script><script src=\"HTTPS://cdn.example/x.js\"></script>"
        "<img src=\"data:image/png;base64,AA\"><img src=\"img/Logo.PNG\"><img src=\"img/Logo.PNG\"><img src=\"pics/known.jpg\">");
    const QStringList notes = reviewWrittenSite({{QStringLiteral("index.html"), pageText, std::nullopt},
                                                 {QStringLiteral("old.htm"), pageText, std::nullopt},
                                                 {QStringLiteral("tiny.css"), QString(19, u'a'), std::nullopt},
                                                 {QStringLiteral("fine.css"), QString(20, u'a'), std::nullopt}},
                                                files, {QStringLiteral("known.jpg")});
    EXPECT_EQ(notes, (QStringList{
                         QStringLiteral("index.html references \"style.css?v=2\", but that file wasn't created or found in the project, so it may not actually work yet."),
                         QStringLiteral("index.html references \"lib.js\", but that file wasn't created or found in the project, so it may not actually work yet."),
                         QStringLiteral("index.html references \"Logo.PNG\", but that file wasn't created or found in the project, so it may not actually work yet."),
                         QStringLiteral("index.html references \"Logo.PNG\", but that file wasn't created or found in the project, so it may not actually work yet."),
                         QStringLiteral("tiny.css came back nearly empty, so styling may not have actually been applied."),
                     }));
}

TEST(SiteReview, ThemeSocialAndNavigationChecks)
{
    auto light = [](const QString &text) {
        return SiteReview::lightThemeContrastNote(QStringLiteral("t.css"), QStringLiteral("[data-theme=\"light\"] { --bg: #ffffff; --text: ") + text + QStringLiteral("; }"));
    };
    EXPECT_TRUE(light(QStringLiteral("#f0f0f0")));
    EXPECT_TRUE(light(QStringLiteral("#999")));
    EXPECT_FALSE(light(QStringLiteral("#777")));
    EXPECT_FALSE(light(QStringLiteral("#333")));
    EXPECT_FALSE(SiteReview::lightThemeContrastNote(QStringLiteral("t.css"), QStringLiteral("[data-theme = \"light\"] { --bg: #fff; --text: #fff; }")));
    EXPECT_NEAR(SiteReview::colorLuminance(QStringLiteral("#f0f0f0")), 0.94, 0.01);
    EXPECT_EQ(SiteReview::colorLuminance(QStringLiteral("rgb(0,0,0)")), 0.5);

    const QString twoSocial = QStringLiteral("<a href=\"https://instagram.com/a\">IG</a><a class=\"social-link\" href=\"#\">X</a>");
    EXPECT_EQ(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), twoSocial),
              QStringLiteral("i.html has 2 social media link(s) with no icon markup inside them (no icon font class, no inline SVG, no image), so that social row will render empty or as bare, icon-less links. Give every one of those links a real, recognizable brand icon."));
    EXPECT_FALSE(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), twoSocial + QStringLiteral("<a href=\"https://github.com/x\"><svg/></a>")));
    EXPECT_FALSE(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), QStringLiteral("<a class=\"social-icon-link\">x</a>")));

    const QString wrongNav = QStringLiteral("<nav><a href=\"index.html\" class=\"active\">H</a><a href=\"/pages/about.html?x=1\">A</a></nav>");
    EXPECT_EQ(SiteReview::wrongActiveNavNote(QStringLiteral("pages/about.html"), wrongNav),
              QStringLiteral("pages/about.html's navigation marks the link to \"index.html\" as the active page instead of marking the link to this page (about.html) as active, so the menu highlights the wrong item while viewing about.html."));
    EXPECT_FALSE(SiteReview::wrongActiveNavNote(QStringLiteral("about.html"),
                                                QStringLiteral("<nav><a href=\"/\" class=\"active\">H</a><a href=\"about.html#team\" class=\"inactive\">A</a></nav>")));
    EXPECT_FALSE(SiteReview::wrongActiveNavNote(QStringLiteral("about.html"),
                                                QStringLiteral("<nav><a href=\"x.html\">X</a></nav><header><a href=\"index.html\" class=\"active\">H</a><a href=\"about.html\">A</a></header>")))
        << "with a nav element the header is not examined";
}
