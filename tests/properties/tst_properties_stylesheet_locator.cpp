/*
 * Checks how the stylesheet that receives an element's rules is chosen, and how the page comes to
 * link it. References in the page's links are resolved to project paths, links the screen does not
 * apply and files that look like a framework's are passed over, and other stylesheets of the
 * project are tried next. If none is left, a new file beside the page is planned. The chosen
 * target carries its path and text and, when the page does not link it yet, an operation that adds
 * the link. The small helpers are tested alone as well as through locateStylesheet.
 */
#include "WritersTestSupport.h"

#include "properties/PropertiesStylesheetLocator.h"
#include "workspace/PageStylesheets.h"

#include <gtest/gtest.h>

using namespace PropertiesStylesheetLocator;
using namespace PageStylesheets;
using WritersTest::projectFile;

TEST(StylesheetLocator, ResolvesReferences)
{
    struct Case
    {
        const char *name;
        QString reference;
        // The page's folder, without the page's name. An empty string is the project root.
        QString base;
        QString expected;
    };
    // For "../css/site.css?v=3" in "pages", the query is cut, ".." drops "pages", and
    // "css/site.css" remains. A ".." at the root is ignored, so a path cannot leave the project. A
    // leading slash discards the base, and empty segments are skipped, which is why
    // "//../etc/x.css?q" gives "etc/x.css". This function takes a leading "//" as a path and not
    // as a host. Remote links are sorted out elsewhere, as ChoosesTheStylesheet shows.
    const QList<Case> cases{
        {"parent folder with a query", "../css/site.css?v=3", "pages", "css/site.css"},
        {"dot at the root", "./a.css", "", "a.css"},
        {"fragment cut", "a.css#x", "blog", "blog/a.css"},
        {"root-relative", "/assets/x.css", "blog", "assets/x.css"},
        {"more parents than folders stop at the root", "../../../x.css", "a", "x.css"},
        // A root-relative reference walks the same clamped rule.
        {"root-relative parents stop at the root", "/../../x", "blog/deep", "x"},
        {"root-relative dots are walked", "/./a/../b.css", "blog", "b.css"},
        {"root-relative doubled slashes", "//../etc/x.css?q", "blog", "etc/x.css"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveRelativePath(c.reference, c.base), c.expected) << c.name;
}

TEST(StylesheetLocator, RelativeHref)
{
    struct Case
    {
        QString page;
        QString target;
        QString expected;
    };
    // The folders both paths share are dropped, and each remaining folder of the page becomes
    // "..". From a/b/x.html to a/c/y.css the shared "a" goes, "b" turns into "..", and "c/y.css"
    // follows.
    const QList<Case> cases{
        {"index.html", "css/site.css", "css/site.css"},
        {"blog/post.html", "styles.css", "../styles.css"},
        {"a/b/x.html", "a/c/y.css", "../c/y.css"},
        {"a/x.html", "a/y.css", "y.css"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(relativeHref(projectFile(c.page), c.target), c.expected) << c.page.toStdString();
}

TEST(StylesheetLocator, ChoosesTheStylesheet)
{
    struct Case
    {
        const char *name;
        QString pagePath;
        QString pageText;
        // Added to the project in this order. It decides only when neither a link nor a preferred
        // name does: theme.css comes first in one case and still loses to css/styles.css.
        QStringList cssPaths;
        QString expectedPath;
        std::optional<QString> expectedHref; // the link added to the page, if any
    };
    // Both links apply to the screen, so the order in the page settles it. With equal weight the
    // later rule wins in CSS, so the last sheet is the better place for an edit.
    const QString twoLinks = "<link rel=\"stylesheet\" href=\"base.css\"><link rel=\"stylesheet\" href=\"theme.css\">";
    // Links are tried first, from the last to the first, by resolved path and then by file name,
    // so "../css/site.css" can find styles/site.css. Next come the usual names in the page's
    // folder, then those names anywhere, then any own stylesheet. That is why a/main.css beats
    // b/styles.css for a page in a. A sheet the page links only for print is not taken up again by
    // its name: theme.css is chosen over styles.css. A link in a template has no such effect, and
    // its file can still be chosen and linked.
    const QList<Case> cases{
        {"the stylesheet linked last wins", "index.html", twoLinks, {"base.css", "theme.css"}, "theme.css", {}},
        {"a linked path missing falls back to the one before", "index.html", twoLinks, {"base.css", "x.css"}, "base.css", {}},
        {"a link resolved from the page's folder", "pages/about.html", "<link href='../css/site.css' rel=stylesheet>",
         {"css/site.css", "styles.css"}, "css/site.css", {}},
        {"a link matched by file name", "pages/about.html", "<link href='../css/site.css' rel=stylesheet>",
         {"styles.css", "styles/site.css"}, "styles/site.css", {}},
        {"a framework's file of the same name is not the project's own", "index.html",
         "<link rel=stylesheet href=\"vendor/kit/site.css\">", {"vendor/kit/site.css", "css/site.css"}, "css/site.css",
         "css/site.css"},
        {"remote links are ignored", "index.html",
         "<link rel=stylesheet href=\"HTTPS://cdn/a.css\"><link rel=stylesheet href=\"//cdn/a.css\">", {"a.css"},
         "a.css", "a.css"},
        {"a preload link is no stylesheet", "index.html", "<link rel=\"preload\" href=\"a.css\">", {"a.css"}, "a.css",
         "a.css"},
        {"a link inside a comment links nothing", "index.html",
         "<!-- <link rel=\"stylesheet\" href=\"b.css\"> -->", {"a.css", "b.css"}, "a.css", "a.css"},
        {"a preferred name beats project order", "index.html", "<p>x</p>", {"theme.css", "css/styles.css"},
         "css/styles.css", "css/styles.css"},
        {"the page's folder is searched over all names first", "a/page.html", "", {"b/styles.css", "a/main.css"},
         "a/main.css", "main.css"},
        {"any stylesheet rather than a new one", "index.html", "", {"theme.css"}, "theme.css", "theme.css"},
        // The screen the preview shows applies the rules: a stylesheet linked
        // last for another medium, or not applied at all, is passed over.
        {"a print stylesheet linked last", "index.html",
         "<link rel=stylesheet href=base.css><link rel=stylesheet href=print.css media=print>", {"base.css", "print.css"},
         "base.css", {}},
        {"an alternate stylesheet linked last", "index.html",
         "<link rel=stylesheet href=base.css><link rel=\"Alternate  stylesheet\" href=dark.css title=Dark>",
         {"base.css", "dark.css"}, "base.css", {}},
        {"a disabled link last", "index.html", "<link rel=stylesheet href=base.css><link rel=stylesheet href=x.css disabled>",
         {"base.css", "x.css"}, "base.css", {}},
        {"a link of another type last", "index.html",
         "<link rel=stylesheet href=base.css><link rel=stylesheet type=text/less href=x.css>", {"base.css", "x.css"},
         "base.css", {}},
        {"a link inside a template last", "index.html",
         "<link rel=stylesheet href=base.css><template><link rel=stylesheet href=card.css></template>",
         {"base.css", "card.css"}, "base.css", {}},
        {"a screen query with a width", "index.html",
         "<link rel=stylesheet href=base.css><link rel=stylesheet href=wide.css media=\"only screen and (min-width:40em)\">",
         {"base.css", "wide.css"}, "wide.css", {}},
        {"a list naming the screen", "index.html",
         "<link rel=stylesheet href=base.css><link rel=stylesheet href=x.css media=\"PRINT,\n screen\">",
         {"base.css", "x.css"}, "x.css", {}},
        {"a print-only page links another of the project's own", "index.html",
         "<link rel=stylesheet href=styles.css media=print>", {"styles.css", "theme.css"}, "theme.css", "theme.css"},
        {"a template's link is no link", "index.html",
         "<template><link rel=stylesheet href=styles.css></template>", {"styles.css"}, "styles.css", "styles.css"},
    };
    for (const Case &c : cases) {
        QList<TarnProjectFile> files{projectFile(c.pagePath, c.pageText)};
        for (const QString &path : c.cssPaths)
            files.append(projectFile(path, "/* " + path + " */"));
        // The page file and its live text are separate arguments. They are equal here, and the
        // empty map means no file has a live text of its own.
        const Target target = locateStylesheet(files.first(), c.pageText, files, {});
        EXPECT_EQ(target.path, c.expectedPath) << c.name;
        EXPECT_FALSE(target.isNewFile) << c.name;
        EXPECT_EQ(target.content, "/* " + c.expectedPath + " */") << c.name;
        EXPECT_TRUE(target.fileID.has_value()) << c.name;
        // An expected href means the page does not link the chosen file yet. Without one the page
        // already does, and a second link must not be planned.
        if (c.expectedHref) {
            ASSERT_TRUE(target.linkOperation) << c.name;
            EXPECT_TRUE(target.linkOperation->content.contains("<link rel=\"stylesheet\" href=\"" + *c.expectedHref + "\">"))
                << c.name;
            EXPECT_EQ(target.linkOperation->expectedOriginalContent, c.pageText) << c.name;
        } else {
            EXPECT_FALSE(target.linkOperation) << c.name;
        }
    }
}

TEST(StylesheetLocator, TellsWhichMediaIncludeTheScreen)
{
    struct Case
    {
        const char *media;
        bool screen;
    };
    // The question is whether some screen could match, so features such as width or colour scheme
    // do not rule a query out. One matching entry in a comma list is enough. "not" negates the
    // whole query: "not screen" excludes every screen, but "not screen and (min-width: 40em)"
    // still matches a narrow one. Blank media means all media, yet the blank entry after the comma
    // in "print," adds nothing.
    const Case cases[] = {
        {"", true},
        {"  ", true},
        {"all", true},
        {"Screen", true},
        {"only screen and (max-width: 600px)", true},
        {"(prefers-color-scheme: dark)", true},
        {"screen and(min-width:1px)", true},
        {"print, screen", true},
        {"not print", true},
        {"not screen and (min-width: 40em)", true},
        {"not (monochrome)", true},
        {"print", false},
        {"PRINT", false},
        {"only print", false},
        {"speech", false},
        {"print and (orientation: landscape)", false},
        {"not screen", false},
        {"not all", false},
        {"print,", false},
        {"tv, projection", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mediaIncludesScreen(QString::fromUtf8(c.media)), c.screen) << c.media;
}

TEST(StylesheetLocator, NewStylesheetBesideThePage)
{
    const TarnProjectFile page = projectFile("blog/post.html", "<html><head></head><body></body></html>");
    // The only other file is a script, so no stylesheet can be chosen and the search ends in a new
    // file.
    const TarnProjectFile script = projectFile("blog/app.js", "");
    const Target target = locateStylesheet(page, page.sampleCode, {page, script}, {});
    EXPECT_EQ(target.path, "blog/styles.css");
    EXPECT_TRUE(target.isNewFile);
    EXPECT_TRUE(target.content.isEmpty());
    // A file that does not exist yet has no id, so callers must check isNewFile or the optional
    // before they use it.
    EXPECT_FALSE(target.fileID);
    ASSERT_TRUE(target.linkOperation);
    EXPECT_EQ(target.linkOperation->path, "blog/post.html");
    EXPECT_EQ(target.linkOperation->content,
              "<html><head>  <link rel=\"stylesheet\" href=\"styles.css\">\n</head><body></body></html>");
}

TEST(StylesheetLocator, TellsAFrameworksStylesheetFromTheProjectsOwn)
{
    // Thirty rules of 13 characters each make one line of 390 characters. The case with a
    // 3000-character data URL is far longer but holds a single rule and still counts as the
    // project's own, so the number of rules on a line decides and not its length.
    const QString packed = QString(".a{color:red}").repeated(30);
    struct Case
    {
        const char *name;
        QString path;
        QString text;
        bool thirdParty;
    };
    const QList<Case> cases{
        {"a minified file", "css/theme.min.css", ".a { color: red }\n", true},
        {"in a vendor folder", "vendor/icons/css/all.css", ".a { color: red }\n", true},
        {"under node_modules", "node_modules/kit/dist/kit.css", "", true},
        {"a preserved licence banner", "css/theme.css", "  /*!\n * Theme v4 (MIT)\n */\n.a { color: red }\n", true},
        {"a banner after @charset", "css/styles.css",
         "@charset \"UTF-8\";\n/*!\n * Start Theme v7\n */\n.a { color: red }\n", true},
        {"a banner after a byte order mark and @charset", "css/styles.css",
         "\uFEFF\n@charset 'UTF-8';/*! Kit v5 */.a { color: red }\n", true},
        {"the project's own, with @charset", "css/styles.css", "@charset \"UTF-8\";\n.a { color: red }\n", false},
        {"many rules to a line", "css/bundle.css", packed, true},
        {"the project's own", "css/styles.css", ".a { color: red }\n/* notes */\n", false},
        {"a long line that is one rule", "css/styles.css",
         ".hero { background: url(data:image/png;base64," + QString(3000, u'A') + ") }\n", false},
        {"a folder merely named like one", "vendors.css", ".a { color: red }\n", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isThirdPartyStylesheet(c.path, c.text), c.thirdParty) << c.name;
}

// A page of a theme links only the framework's files: the element's rules go
// into a new stylesheet of the project, linked after them.
TEST(StylesheetLocator, NeverChoosesAFrameworksStylesheet)
{
    // The page links both files, and each is ruled out for a different reason: one by its name,
    // the other by the banner in its text.
    const QString head = "<html><head><link rel=\"stylesheet\" href=\"styles.css\">"
                         "<link rel=\"stylesheet\" href=\"css/theme.min.css\"></head><body></body></html>";
    const TarnProjectFile page = projectFile("index.html", head);
    const TarnProjectFile framework = projectFile("css/theme.min.css", ".a{color:red}");
    // It also occupies the name styles.css beside the page, so a new file cannot take that name
    // without overwriting it.
    const TarnProjectFile bannered = projectFile("styles.css", "/*! Theme */\n.b { color: blue }");
    const Target target = locateStylesheet(page, head, {page, framework, bannered}, {});
    EXPECT_EQ(target.path, "style.css") << "the first free name beside the page";
    EXPECT_TRUE(target.isNewFile);
    ASSERT_TRUE(target.linkOperation);
    // The new link stands after the framework's. Rules of equal weight in the project's file then
    // win over the framework's.
    EXPECT_TRUE(target.linkOperation->content.endsWith(
        "theme.min.css\">  <link rel=\"stylesheet\" href=\"style.css\">\n</head><body></body></html>"))
        << target.linkOperation->content.toStdString();

    // A compiled framework in css/styles.css: "styles.css" beside the page
    // would be written into it, so the new file takes the next name.
    const QString themed = "<html><head><link rel=\"stylesheet\" href=\"css/styles.css\"></head><body></body></html>";
    const TarnProjectFile themePage = projectFile("index.html", themed);
    const TarnProjectFile compiled = projectFile("css/styles.css", "@charset \"UTF-8\";\n/*! Theme v7 */\n.a{color:red}");
    EXPECT_EQ(locateStylesheet(themePage, themed, {themePage, compiled}, {}).path, "style.css");

    // Once the project has a stylesheet of its own, that one is taken.
    const TarnProjectFile own = projectFile("css/site.css", ".c { color: green }");
    // The own stylesheet is in another folder and not linked by the page, yet it is still
    // preferred to creating a file.
    EXPECT_EQ(locateStylesheet(page, head, {page, framework, bannered, own}, {}).path, "css/site.css");
}

TEST(StylesheetLocator, LinksIntoThePage)
{
    struct Case
    {
        const char *name;
        QString page;
        // nullopt means that the page already links the stylesheet, so no operation is expected.
        std::optional<QString> expected;
    };
    const QString link = "<link rel=\"stylesheet\" href=\"styles.css\">";
    const QString bom = QString(QChar(0xfeff));
    // The script's string holds a complete little page with its own </head> and <body>. A plain
    // text search for the head's end could insert the link into the string and break the script.
    const QString print = "<script>var w = window.open();\nw.document.write('<html><head><title>Print</title></head>"
                          "<body>' + document.body.innerHTML + '</body></html>');</script>";
    // The link goes where an HTML parser would end the head. Before a written </head> it is
    // indented by two spaces, and elsewhere it stands unindented, followed by a newline. Text
    // inside comments, scripts, textareas and templates never counts as a tag. If one of these is
    // still open at the end of the text, the link goes in front of it, since it would have no
    // effect inside. An existing link is recognised by meaning: rel may list several words in any
    // case, and " ./styles.css" equals "styles.css".
    const QList<Case> cases{
        {"before the head's end tag, in its case", "<HEAD><title>x</title></HEAD>",
         "<HEAD><title>x</title>  " + link + "\n</HEAD>"},
        {"no head tags: where the body's first element ends the head", "<p>a</p><body>", link + "\n<p>a</p><body>"},
        {"a fragment starts with the link", "<p>a</p>", link + "\n<p>a</p>"},
        {"after the doctype of a page without head and body tags",
         "<!DOCTYPE html>\n<title>Shop</title>\n<h1>Shop</h1>",
         "<!DOCTYPE html>\n<title>Shop</title>\n" + link + "\n<h1>Shop</h1>"},
        {"after a byte order mark and the doctype", bom + "<!doctype html><p>a</p>",
         bom + "<!doctype html>" + link + "\n<p>a</p>"},
        {"a page that is only its head", "<!DOCTYPE html><title>x</title>", "<!DOCTYPE html><title>x</title>\n" + link + "\n"},
        {"text that isn't blank ends the head", "<meta charset=utf-8>\n  Hello", "<meta charset=utf-8>\n  " + link + "\nHello"},
        {"a head end inside a comment is passed over", "<head></head><!-- </head> -->",
         "<head>  " + link + "\n</head><!-- </head> -->"},
        {"a script's print window keeps its string", "<html><head><title>x</title></head><body>" + print + "</body></html>",
         "<html><head><title>x</title>  " + link + "\n</head><body>" + print + "</body></html>"},
        {"a script's string in a page without a head end", "<!DOCTYPE html><body>" + print,
         "<!DOCTYPE html>" + link + "\n<body>" + print},
        {"a textarea's text is no head end", "<textarea></head></textarea>", link + "\n<textarea></head></textarea>"},
        {"a template in the head keeps it open", "<head><template><p>x</p></head></template><meta name=a></head>",
         "<head><template><p>x</p></head></template><meta name=a>  " + link + "\n</head>"},
        {"a script the text's end leaves open takes nothing in", "<!DOCTYPE html><title>x</title><script>var a = 1",
         "<!DOCTYPE html><title>x</title>" + link + "\n<script>var a = 1"},
        {"nor a template", "<head><template><p>x", "<head>" + link + "\n<template><p>x"},
        {"nor a comment", "<meta charset=utf-8><!-- to do", "<meta charset=utf-8>" + link + "\n<!-- to do"},
        {"the exact link already there", "<head>" + link + "</head>", std::nullopt},
        {"the link written unquoted", "<head><link rel=stylesheet href=styles.css></head>", std::nullopt},
        {"the link written otherwise", "<head><LINK REL=\"Preload Stylesheet\" HREF=\" ./styles.css\"></head>", std::nullopt},
        {"a link inside a comment does not count", "<!-- " + link + " --><body>", "<!-- " + link + " -->" + link + "\n<body>"},
        {"a link to another file does not count", "<head><link rel=stylesheet href=site.css></head>",
         "<head><link rel=stylesheet href=site.css>  " + link + "\n</head>"},
    };
    for (const Case &c : cases) {
        // The first argument is the href as it should appear in the tag, the second the page's
        // text, and the last the page's path.
        const auto operation = stylesheetLinkOperation("styles.css", c.page, "index.html");
        if (!c.expected) {
            EXPECT_FALSE(operation) << c.name;
            continue;
        }
        ASSERT_TRUE(operation) << c.name;
        EXPECT_EQ(operation->content, *c.expected) << c.name;
        // The operation keeps the exact text its insertion point was computed from, byte order
        // mark included.
        EXPECT_EQ(operation->expectedOriginalContent, c.page) << c.name;
    }
}
