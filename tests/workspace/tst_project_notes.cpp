// What the tree pane says of the open project: a package's hidden pages, and
// the pages left linking a file by its name or place before a rename or move.
#include "workspace/ProjectNotes.h"

#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

namespace {

TarnProjectFile file(const QString &path, const QString &text = {})
{
    const QString name = path.section(u'/', -1);
    return {QUuid::createUuid(), name, path, languageForFileExtension(fileExtension(name)), text};
}

} // namespace

TEST(ProjectNotes, HiddenPagesSayWhichFoldersAndHowToShowThem)
{
    EXPECT_EQ(ProjectNotes::hiddenPagesNote({}), QString());
    EXPECT_EQ(ProjectNotes::hiddenPagesNote({QStringLiteral("dist")}),
              QStringLiteral("No page is listed here: this folder's pages are in dist, a folder Tamvel leaves out of the tree, "
                             "as it does build output, dependencies and version control. To work on them, open dist as the "
                             "project."));
    EXPECT_EQ(ProjectNotes::hiddenPagesNote({QStringLiteral("dist"), QStringLiteral("docs/build")}),
              QStringLiteral("No page is listed here: this folder's pages are in dist and docs/build, folders Tamvel leaves out "
                             "of the tree, as it does build output, dependencies and version control. To work on them, open "
                             "one of them as the project."));
}

// Links resolved as the browser resolves them: relative to the page, from the
// project's folder after "/", query and fragment aside; other sites, mail,
// the page's own fragments and files that exist now don't count.
TEST(ProjectNotes, PagesStillLinkingAnOldNameAreFound)
{
    QList<TarnProjectFile> files{
        file(QStringLiteral("index.html"), QStringLiteral("<a href=\"about.html#team\">About</a>")),
        file(QStringLiteral("blog/post.html"), QStringLiteral("<a href='../about.html?x=1'>About</a>")),
        file(QStringLiteral("contact.html"), QStringLiteral("<a href=\"/about.html\">About</a>")),
        file(QStringLiteral("elsewhere.html"),
             QStringLiteral("<a href=\"https://example.com/about.html\">x</a><a href=\"mailto:about.html\">y</a>"
                            "<a href=\"#about.html\">z</a><a href=\"blog/about.html\">w</a>")),
        file(QStringLiteral("story.html"), QStringLiteral("<h1>Our story</h1>")),
        file(QStringLiteral("styles.css"), QStringLiteral("a { background: url(about.html); }")),
    };
    EXPECT_EQ(ProjectNotes::pagesLinking({QStringLiteral("about.html")}, files, {}),
              (QStringList{QStringLiteral("index.html"), QStringLiteral("blog/post.html"), QStringLiteral("contact.html")}));
    // The live text counts, not what was read.
    QHash<QUuid, QString> texts{{files[0].id, QStringLiteral("<a href=\"story.html\">About</a>")}};
    EXPECT_EQ(ProjectNotes::pagesLinking({QStringLiteral("about.html")}, files, texts),
              (QStringList{QStringLiteral("blog/post.html"), QStringLiteral("contact.html")}));
    // A name that still holds a file is no broken link.
    EXPECT_EQ(ProjectNotes::pagesLinking({QStringLiteral("story.html")}, files, {}), QStringList());
}

TEST(ProjectNotes, LinksLeftAfterARenameOrAMoveAreSaid)
{
    const QList<TarnProjectFile> files{
        file(QStringLiteral("index.html"), QStringLiteral("<link rel=\"stylesheet\" href=\"css/site.css\"><a href=\"about.html\">")),
        file(QStringLiteral("contact.html"), QStringLiteral("<a href=\"about.html\">About</a>")),
        file(QStringLiteral("story.html"), QStringLiteral("<h1>Story</h1>")),
        file(QStringLiteral("styles/site.css")),
        file(QStringLiteral("img/logo.png")),
    };
    EXPECT_EQ(ProjectNotes::linksLeftNote({{QStringLiteral("about.html"), QStringLiteral("story.html")}}, files, {}),
              QStringLiteral("2 pages (index.html and contact.html) still link about.html, its name before the rename: change "
                             "their links to story.html, or ask the chat to."));
    EXPECT_EQ(ProjectNotes::linksLeftNote({{QStringLiteral("css/site.css"), QStringLiteral("styles/site.css")}}, files, {}),
              QStringLiteral("1 page (index.html) still links css/site.css, its place before the move: change its link to "
                             "styles/site.css, or ask the chat to."));
    EXPECT_EQ(ProjectNotes::linksLeftNote({{QStringLiteral("css/site.css"), QStringLiteral("styles/site.css")},
                                           {QStringLiteral("about.html"), QStringLiteral("story.html")}},
                                          files, {}),
              QStringLiteral("2 pages (index.html and contact.html) still link files by the paths they had before they moved "
                             "(css/site.css and about.html): change their links, or ask the chat to."));
    // A picture, or a page no page links, says nothing.
    EXPECT_EQ(ProjectNotes::linksLeftNote({{QStringLiteral("logo.png"), QStringLiteral("img/logo.png")}}, files, {}), QString());
    EXPECT_EQ(ProjectNotes::linksLeftNote({{QStringLiteral("old.html"), QStringLiteral("story.html")}}, files, {}), QString());
}
