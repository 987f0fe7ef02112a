// Site-wide fixes added to a change set (copyright years, shared header and
// footer with the current navigation link) and the review notes after writing.
#include "workspace/CopyrightYearUpkeep.h"
#include "workspace/SharedChromeSync.h"
#include "workspace/SiteReview.h"

#include <gtest/gtest.h>

using namespace SharedChromeSync;

namespace {

// Builds a project file in memory, with no disk behind it. The name is the part of the path after
// its last slash, so "production/index.html" gives "index.html" and a path without a slash is its
// own name. The language is html for whatever path is passed, the stylesheets below included, so
// in these tests a page and a stylesheet differ by path alone.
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

// Callers that pass a header alone get the same main and footer on each page, so those pages can
// differ in nothing but their header.
QString page(const QString &header, const QString &body = QStringLiteral("<main>x</main>"),
             const QString &footer = QStringLiteral("<footer>f</footer>"))
{
    return QStringLiteral("<!doctype html><html><body>") + header + body + footer + QStringLiteral("</body></html>");
}

// Wraps the text in a change set of one operation with no expected original content and returns
// the text that comes back. The call to first() relies on the upkeep returning an operation even
// when it changes nothing.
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
    // The literals hold © and the en dash, which take several bytes, so both sides must be decoded
    // as UTF-8 before they are compared.
    for (const Case &c : cases)
        EXPECT_EQ(copyrightOf(QStringLiteral("index.html"), QString::fromUtf8(c.before)), QString::fromUtf8(c.after)) << c.before;
    // The extension is matched without regard to case, and both the short and the long HTML ending
    // count as pages.
    EXPECT_EQ(copyrightOf(QStringLiteral("a/B.HTM"), QStringLiteral("© 2023")), QStringLiteral("© 2025"));
    EXPECT_EQ(copyrightOf(QStringLiteral("c.Html"), QStringLiteral("© 2023")), QStringLiteral("© 2025"));
    // The same text with the same old year stays as it is in stylesheets and scripts: it is the
    // path that keeps these files out.
    for (const char *path : {"site.css", "app.js", "App.jsx"})
        EXPECT_EQ(copyrightOf(QString::fromLatin1(path), QStringLiteral("/* © 2023 */")), QStringLiteral("/* © 2023 */")) << path;

    // The expected original content must pass through untouched. It is deliberately a different
    // text from the content here, so a mix-up of the two fields would show.
    const AIFileOperation kept{QStringLiteral("x.html"), QStringLiteral("© 2023"), QStringLiteral("before")};
    const AIFileOperation updated = CopyrightYearUpkeep::updateCopyrightYears({kept}, 2025).first();
    EXPECT_EQ(updated.path, kept.path);
    EXPECT_EQ(updated.expectedOriginalContent, kept.expectedOriginalContent);
}

TEST(CopyrightYearUpkeep, AYearTheRequestNamesStays)
{
    // Quotes around a year don't hide it, and the five-digit number adds no entry of its own to
    // the set.
    const QSet<int> named = CopyrightYearUpkeep::yearsNamedIn(QStringLiteral("Change \"2024\" to \"2025\", not 20250"));
    EXPECT_EQ(named, (QSet<int>{2024, 2025}));
    // The reference year is 2026, so both 2025 and 2023 are old enough to move. 2025 stays because
    // it is in the named set, while 2023 is not in it and becomes 2026. The exemption goes by
    // year, not by page or by notice.
    const AIFileOperations updated = CopyrightYearUpkeep::updateCopyrightYears(
        {{QStringLiteral("index.html"), QStringLiteral("© 2025 Ada · © 2023 Bo"), std::nullopt}}, 2026, named);
    EXPECT_EQ(updated.first().content, QStringLiteral("© 2025 Ada · © 2026 Bo"));
}

// A small admin template's page: a shared navigation with the current page
// marked, a breadcrumb and a heading of the page's own, root-absolute
// stylesheet links, and a shared footer.
QString adminPage(const QString &current, const QString &title, const QString &nav = QString(),
                  const QString &footer = QStringLiteral("Clinic admin · 2024"))
{
    QString links;
    // The order of these pairs is the order of the menu. Users comes last, and the shared edit
    // further down relies on that to add its link at the end of the list.
    for (const auto &[href, label] : {std::pair{"index.html", "Dashboard"}, std::pair{"calendar.html", "Calendar"},
                                      std::pair{"charts.html", "Charts"}, std::pair{"users.html", "Users"}}) {
        // Only the link whose href equals the current name gets the extra class, so two pages of
        // the site differ in their menus by exactly this marking.
        const bool self = QLatin1String(href) == current;
        // Each link starts with its own newline and indentation, so a test can remove or add a
        // whole item by matching from the newline to the closing li tag.
        links += QStringLiteral("\n          <li><a href=\"%1\" class=\"nav-link%2\">%3</a></li>")
                     .arg(QLatin1String(href), self ? QStringLiteral(" active") : QString(), QLatin1String(label));
    }
    // The title fills %1 in three places: the title element, the breadcrumb inside the header and
    // the heading in main. The breadcrumb makes the headers of two pages differ even where their
    // menus agree. All four values go into one arg() call, which replaces them in a single pass,
    // so a percent sign in a value can't be taken for a placeholder.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <title>Clinic | %1</title>\n"
                          "  <link href=\"/assets/css/custom.css?v=2\" rel=\"stylesheet\">\n</head>\n<body class=\"nav-md\">\n"
                          "    <header class=\"top_nav\">\n      <a href=\"index.html\" class=\"site_title\">Clinic</a>\n"
                          "      <nav class=\"nav_menu\">\n        <ul class=\"side-menu\">%2%3\n        </ul>\n      </nav>\n"
                          "      <ol class=\"breadcrumb\"><li><a href=\"index.html\">Home</a></li><li>%1</li></ol>\n"
                          "    </header>\n    <main class=\"right_col\"><h1>%1</h1><p>Page of its own.</p></main>\n"
                          "    <footer><div class=\"pull-right\">%4</div></footer>\n</body>\n</html>\n")
        .arg(title, links, nav, footer);
}

// The tests address these files by position: 0 is calendar, 1 charts, 2 the home page, 3 users and
// 4 the stylesheet. A file added or moved here changes what those numbers mean.
struct AdminSite
{
    QList<TarnProjectFile> files = {
        projectFile(QStringLiteral("production/calendar.html"), adminPage(QStringLiteral("calendar.html"), QStringLiteral("Calendar"))),
        projectFile(QStringLiteral("production/charts.html"), adminPage(QStringLiteral("charts.html"), QStringLiteral("Charts"))),
        projectFile(QStringLiteral("production/index.html"), adminPage(QStringLiteral("index.html"), QStringLiteral("Dashboard"))),
        projectFile(QStringLiteral("production/users.html"), adminPage(QStringLiteral("users.html"), QStringLiteral("Users"))),
        projectFile(QStringLiteral("assets/css/custom.css"), QStringLiteral("body{}")),
    };
    const TarnProjectFile &file(qsizetype i) const { return files.at(i); }
    // Makes the operation for an edited home page, with the text before the edit as its expected
    // original. The text is copied first because replace() works in place. It changes each
    // occurrence of the searched text, so that text should occur exactly once on the page; if it
    // is absent, the operation changes nothing.
    AIFileOperation editOfHome(const QString &from, const QString &to) const
    {
        return {file(2).path, QString(file(2).sampleCode).replace(from, to), file(2).sampleCode};
    }
};

TEST(SharedChromeSync, AnEditOutsideTheChromeWritesOnlyItsPage)
{
    const AdminSite site;
    // Each row changes the home page somewhere that must not spread. The second one lies inside
    // the header element, so being within the header is not enough to make a change shared.
    const struct
    {
        const char *what;
        QString from, to;
    } edits[] = {
        {"the page's heading", QStringLiteral("<h1>Dashboard</h1>"), QStringLiteral("<h1>Clinic Dashboard</h1>")},
        {"the page's own breadcrumb inside the header", QStringLiteral("<li>Dashboard</li></ol>"), QStringLiteral("<li>Clinic Dashboard</li></ol>")},
        {"only the marking of the current link", QStringLiteral("class=\"nav-link active\">Dashboard"), QStringLiteral("class=\"nav-link\">Dashboard")},
    };
    for (const auto &edit : edits) {
        const AIFileOperation operation = site.editOfHome(edit.from, edit.to);
        const SyncedChrome synced = keepSharedChromeInStep({operation}, site.files, {});
        ASSERT_EQ(synced.operations.size(), 1) << edit.what;
        EXPECT_TRUE(synced.kept.isEmpty()) << edit.what;
        // The row that removes the current link's marking is checked for the number of operations
        // only, and its text is left out of the comparison. The QByteArray makes this a comparison
        // of characters; two plain char pointers would be compared by address.
        if (QByteArray(edit.what) != "only the marking of the current link") {
            EXPECT_EQ(synced.operations.first(), operation) << edit.what;
        }
    }
    EXPECT_EQ(syncSharedHeaderFooter({{QStringLiteral("assets/css/custom.css"), QStringLiteral("a{}"), std::nullopt}}, site.files, {}).size(), 1)
        << "a set without pages is returned unchanged";
}

TEST(SharedChromeSync, ASharedEditReachesEveryPageThatSharedItAndLeavesWhatIsTheirOwn)
{
    // Not const, unlike in the test above, because the menu of the charts page is altered before
    // the edit.
    AdminSite site;
    // One page was never brought up to date: its menu lacks Users where the new link goes.
    site.files[1].sampleCode = adminPage(QStringLiteral("charts.html"), QStringLiteral("Charts"))
                                   .remove(QStringLiteral("\n          <li><a href=\"users.html\" class=\"nav-link\">Users</a></li>"));
    // Written with the same newline and indentation as the links adminPage makes, so the new item
    // looks like its neighbours on each page that takes it.
    const QString reports = QStringLiteral("\n          <li><a href=\"reports.html\" class=\"nav-link\">Reports</a></li>");
    // The searched text begins after the class attribute, so the same replacement fits both a
    // plain Users link and the marked one on the users page. The expected texts below use that.
    const AIFileOperation home = site.editOfHome(QStringLiteral("Users</a></li>"), QStringLiteral("Users</a></li>") + reports);
    const SyncedChrome synced = keepSharedChromeInStep({home}, site.files, {});

    ASSERT_EQ(synced.operations.size(), 3) << "the home page, then calendar and users; charts held the menu differently";
    EXPECT_EQ(synced.operations.at(0), home);
    // Operation 1 is calendar, file 0, and operation 2 is users, file 3. Added operations come
    // after the edit, in the order of the project's files.
    for (const qsizetype i : {1, 2}) {
        const AIFileOperation &page = synced.operations.at(i);
        const TarnProjectFile &before = site.file(i == 1 ? 0 : 3);
        EXPECT_EQ(page.path, before.path);
        EXPECT_EQ(page.expectedOriginalContent, before.sampleCode) << "added pages are guarded against staleness";
        EXPECT_EQ(page.content, QString(before.sampleCode).replace(QStringLiteral("Users</a></li>"), QStringLiteral("Users</a></li>") + reports))
            << "the new link arrives; breadcrumb, heading and the page's own marked link stay";
        // kept tells, for each added path, which parts were brought in step with the edit. Here
        // that is the header; for the footer edit below it is the footer.
        EXPECT_EQ(synced.kept.value(page.path), KeptParts(Kept::header));
    }

    // A footer that read the same on every page changes on every page.
    const AIFileOperation footer = site.editOfHome(QStringLiteral("Clinic admin · 2024"), QStringLiteral("Clinic admin · 2025"));
    const SyncedChrome footers = keepSharedChromeInStep({footer}, site.files, {});
    // The edited home page and the three others. Charts is among them although its menu lagged
    // behind: header and footer are judged separately, so a header that differed doesn't hold back
    // the footer.
    EXPECT_EQ(footers.operations.size(), 4);
    EXPECT_EQ(footers.kept.value(site.file(1).path), KeptParts(Kept::footer));
}

TEST(SharedChromeSync, PagesThatDifferedBeforeKeepTheirOwn)
{
    // The home page's footer already said 2021 where the others say 2020:
    // nothing made them one, so an edit of it stays on the home page.
    const QList<TarnProjectFile> files = {
        projectFile(QStringLiteral("index.html"), page(QStringLiteral("<header>h</header>"), QStringLiteral("<main>a</main>"),
                                                       QStringLiteral("<footer><span>Copyright &copy; Your Website 2021</span></footer>"))),
        projectFile(QStringLiteral("tables.html"), page(QStringLiteral("<header>h</header>"), QStringLiteral("<main>b</main>"),
                                                        QStringLiteral("<footer><span>Copyright &copy; Your Website 2020</span></footer>"))),
    };
    // Only the home page's text contains 2021. The footer of tables.html differs from it by one
    // digit, and that is enough for the two not to count as shared.
    const AIFileOperation edit{QStringLiteral("index.html"), QString(files.at(0).sampleCode).replace(u"2021"_qs, u"2025"_qs),
                               files.at(0).sampleCode};
    EXPECT_EQ(syncSharedHeaderFooter({edit}, files, {}), AIFileOperations{edit});

    // A written page in a subfolder links the home page as ../index.html: its
    // header reads differently there and keeps what it has.
    const QString rootHeader = QStringLiteral("<header><a href=\"index.html\">Home</a> <b>Shop</b></header>");
    // The header of about.html matches that of the home page character for character, while the
    // one in blog/post.html differs by the "../" in its link.
    const QList<TarnProjectFile> folders = {
        projectFile(QStringLiteral("index.html"), page(rootHeader)),
        projectFile(QStringLiteral("blog/post.html"), page(QStringLiteral("<header><a href=\"../index.html\">Home</a> <b>Shop</b></header>"))),
        projectFile(QStringLiteral("about.html"), page(rootHeader)),
    };
    // The edit changes the link's text, not its target. The link in the subfolder has the same
    // text, "Home", so only the differing href separates it from the page that follows.
    const AIFileOperation renamed{QStringLiteral("index.html"),
                                  page(QStringLiteral("<header><a href=\"index.html\">Start</a> <b>Shop</b></header>")),
                                  folders.at(0).sampleCode};
    const SyncedChrome synced = keepSharedChromeInStep({renamed}, folders, {});
    // The edit itself and about.html. The page in the subfolder gets no operation at all, rather
    // than one with unchanged text.
    ASSERT_EQ(synced.operations.size(), 2);
    EXPECT_EQ(synced.operations.at(1).path, QStringLiteral("about.html"));
    EXPECT_TRUE(synced.operations.at(1).content.contains(QStringLiteral(">Start</a>")));
}

TEST(SharedChromeSync, ANewPageTakesTheEditWhereItCopiedTheOldChrome)
{
    // A second header is nested in front of the navigation. Cutting the element at the first
    // closing tag would end it after "inner" and leave the navigation, where the edit happens,
    // outside.
    const QString header = QStringLiteral("<header class=\"site\"><article><header>inner</header></article>"
                                          "<nav><a href=\"index.html\" class=\"active\">Home</a><a href=\"about.html\">About</a></nav></header>");
    const QList<TarnProjectFile> files = {projectFile(QStringLiteral("index.html"), page(header))};
    QString withBlog = header;
    withBlog.replace(QStringLiteral("About</a>"), QStringLiteral("About</a><a href=\"blog.html\">Blog</a>"));
    // The new page carries the header as it was before the edit, without the active class. It has
    // no expected original because the project holds no such file yet.
    const AIFileOperations written = {{QStringLiteral("index.html"), page(withBlog), files.at(0).sampleCode},
                                      {QStringLiteral("blog.html"), page(QString(header).replace(QStringLiteral(" class=\"active\""), QString())), std::nullopt}};
    const SyncedChrome synced = keepSharedChromeInStep(written, files, {});
    // The new page is already in the set, so its operation is rewritten in place and no second one
    // is added for the same path.
    ASSERT_EQ(synced.operations.size(), 2);
    // Two things come together here: the Blog link arrives from the home page's edit, and the
    // active class sits on the link to blog.html, not on Home as in the header it was taken from.
    EXPECT_TRUE(synced.operations.at(1).content.contains(
        QStringLiteral("<a href=\"index.html\">Home</a><a href=\"about.html\">About</a><a href=\"blog.html\" class=\"active\">Blog</a>")))
        << synced.operations.at(1).content.toStdString();
    EXPECT_TRUE(synced.operations.at(1).content.contains(QStringLiteral("<article><header>inner</header></article>")))
        << "the element ends at its own closing tag, past the one nested in it";
}

TEST(SharedChromeSync, TheCurrentLinkMovesWithTheSitesOwnMarking)
{
    struct Case
    {
        const char *name;
        // A fragment of markup; it doesn't have to contain a nav or header element, as most rows
        // show.
        QString block;
        QString pagePath;
        QString expected;
    };
    // Links are compared by file name: './about.html?x=1' is the link for pages/about.html, with
    // folder and query ignored, and "./" stands for index.html. The site's own marker word moves,
    // so "x current" leaves "x" behind and the home link gets "current". A class attribute emptied
    // this way goes with the space before it. A new attribute is put at the end of the tag in
    // double quotes, even where the site uses single ones. With one link, or with no marking to
    // copy, the block comes back as it was.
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
    // The comparison is exact, down to spaces and quote style, because these blocks are written
    // into the user's pages.
    for (const Case &c : cases)
        EXPECT_EQ(markCurrentNavLink(c.block, c.pagePath), c.expected) << c.name;
}

TEST(SiteReview, NotesMissingReferencesAndLikelyMistakes)
{
    const QList<TarnProjectFile> files = {projectFile(QStringLiteral("assets/style.css"), QStringLiteral("a{}"))};
    // One sample for each kind of reference. "css/style.css" draws no note though the project
    // holds that name under assets, so the folder doesn't have to match. The address with HTTPS in
    // capitals and the data: image are passed over, and "pics/known.jpg" is covered by the known
    // name passed as the last argument.
    const QString pageText = QStringLiteral(
        "<link rel=\"stylesheet\" href=\"css/style.css\"><link href='style.css?v=2' rel=stylesheet>"
        "<script src=\"//cdn.example/lib.js\"></script><script src=\"HTTPS://cdn.example/x.js\"></script>"
        "<img src=\"data:image/png;base64,AA\"><img src=\"img/Logo.PNG\"><img src=\"img/Logo.PNG\"><img src=\"pics/known.jpg\">");
    // old.htm has the same text as index.html, yet none of the expected notes is about it. The two
    // stylesheets sit on either side of the limit: 19 characters count as nearly empty, 20 don't.
    const QStringList notes = reviewWrittenSite({{QStringLiteral("index.html"), pageText, std::nullopt},
                                                 {QStringLiteral("old.htm"), pageText, std::nullopt},
                                                 {QStringLiteral("tiny.css"), QString(19, u'a'), std::nullopt},
                                                 {QStringLiteral("fine.css"), QString(20, u'a'), std::nullopt}},
                                                files, {QStringLiteral("known.jpg")});
    // Notes follow the order of the operations and, within a page, the order of the references.
    // They name the last part of the path with its query, and the image that is used twice gets
    // two notes, not one.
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
    // Puts a text colour on a white background in a light theme rule, so the calls below vary the
    // colour alone.
    auto light = [](const QString &text) {
        return SiteReview::lightThemeContrastNote(QStringLiteral("t.css"), QStringLiteral("[data-theme=\"light\"] { --bg: #ffffff; --text: ") + text + QStringLiteral("; }"));
    };
    EXPECT_TRUE(light(QStringLiteral("#f0f0f0")));
    // The limit for text on white lies between #999, which is too pale, and #777, which passes.
    EXPECT_TRUE(light(QStringLiteral("#999")));
    EXPECT_FALSE(light(QStringLiteral("#777")));
    EXPECT_FALSE(light(QStringLiteral("#333")));
    // White on white gets no note here: the selector with spaces around its equals sign isn't
    // taken for the light theme.
    EXPECT_FALSE(SiteReview::lightThemeContrastNote(QStringLiteral("t.css"), QStringLiteral("[data-theme = \"light\"] { --bg: #fff; --text: #fff; }")));
    // 240/255 is 0.941, so the value follows the channel directly. A gamma-corrected luminance
    // would be about 0.87 and fail this check.
    EXPECT_NEAR(SiteReview::colorLuminance(QStringLiteral("#f0f0f0")), 0.94, 0.01);
    // A colour in another notation gives the middle value 0.5, even for black, so 0.5 can also
    // mean that the colour wasn't read.
    EXPECT_EQ(SiteReview::colorLuminance(QStringLiteral("rgb(0,0,0)")), 0.5);

    // One link counts by its address and the other by its class, although its href is only "#".
    const QString twoSocial = QStringLiteral("<a href=\"https://instagram.com/a\">IG</a><a class=\"social-link\" href=\"#\">X</a>");
    EXPECT_EQ(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), twoSocial),
              QStringLiteral("i.html has 2 social media link(s) with no icon markup inside them (no icon font class, no inline SVG, no image), so that social row will render empty or as bare, icon-less links. Give every one of those links a real, recognizable brand icon."));
    // A single link with an icon silences the note for the page, even though the two bare links
    // are still there.
    EXPECT_FALSE(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), twoSocial + QStringLiteral("<a href=\"https://github.com/x\"><svg/></a>")));
    EXPECT_FALSE(SiteReview::socialLinksWithoutIconsNote(QStringLiteral("i.html"), QStringLiteral("<a class=\"social-icon-link\">x</a>")));

    // The link to the page itself is root-absolute and has a query; it must still be recognised as
    // pages/about.html for the note to appear.
    const QString wrongNav = QStringLiteral("<nav><a href=\"index.html\" class=\"active\">H</a><a href=\"/pages/about.html?x=1\">A</a></nav>");
    EXPECT_EQ(SiteReview::wrongActiveNavNote(QStringLiteral("pages/about.html"), wrongNav),
              QStringLiteral("pages/about.html's navigation marks the link to \"index.html\" as the active page instead of marking the link to this page (about.html) as active, so the menu highlights the wrong item while viewing about.html."));
    // The home link is active here too, but no note comes when the link to this page has a
    // fragment and the class "inactive".
    EXPECT_FALSE(SiteReview::wrongActiveNavNote(QStringLiteral("about.html"),
                                                QStringLiteral("<nav><a href=\"/\" class=\"active\">H</a><a href=\"about.html#team\" class=\"inactive\">A</a></nav>")));
    // The header holds the same wrong marking that earns a note above, while the nav element has
    // no marked link at all.
    EXPECT_FALSE(SiteReview::wrongActiveNavNote(QStringLiteral("about.html"),
                                                QStringLiteral("<nav><a href=\"x.html\">X</a></nav><header><a href=\"index.html\" class=\"active\">H</a><a href=\"about.html\">A</a></header>")))
        << "with a nav element the header is not examined";
}
