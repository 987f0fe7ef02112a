#include "preview/InspectionContext.h"

#include <gtest/gtest.h>

namespace {

TarnProjectFile file(const QString &path, const QString &text,
                     TarnProjectLanguage language = TarnProjectLanguage::html)
{
    return {QUuid::createUuid(), path.section(u'/', -1), path, language, text};
}

LiveInspectionSelection selection(const QString &tag, const QString &id, const QString &text,
                                  const QString &className = {}, qint64 index = 0)
{
    LiveInspectionSelection s;
    s.tag = tag;
    s.elementID = id;
    s.text = text;
    s.className = className;
    s.occurrenceIndex = index;
    return s;
}

} // namespace

TEST(InspectionContext, NeedlesFollowTheSelection)
{
    EXPECT_TRUE(inspectionSearchNeedles({}).isEmpty());
    EXPECT_EQ(inspectionSearchNeedles(selection(QStringLiteral("p"), QStringLiteral(" hero "), QString(),
                                                QStringLiteral("a  b"))),
              (QStringList{QStringLiteral("id=\"hero\""), QStringLiteral("id='hero'"), QStringLiteral("class=\"a\""),
                           QStringLiteral("a"), QStringLiteral("class=\"b\""), QStringLiteral("b"),
                           QStringLiteral("hero"), QStringLiteral("<p")}));
    const QString t24(24, u'x');
    const QString t25(25, u'y');
    EXPECT_EQ(inspectionSearchNeedles(selection({}, {}, t24)), QStringList{t24});
    EXPECT_EQ(inspectionSearchNeedles(selection({}, {}, t25)), (QStringList{t25, QString(24, u'y')}));
    EXPECT_TRUE(inspectionSearchNeedles(selection({}, {}, QString(201, u'z'))).isEmpty());
}

TEST(InspectionContext, UniqueMatchesWinAndCommentsDoNotCount)
{
    const TarnProjectFile page = file(QStringLiteral("index.html"),
                                      QStringLiteral("<p id=\"x\">One</p>\n<!-- <p id=\"x\">Two</p> -->\n<p id=\"x\">Two</p>"));
    // The id occurs twice outside comments; the text once.
    auto match = resolveInspectionContext(selection(QStringLiteral("p"), QStringLiteral("x"), QStringLiteral("Two")),
                                          {page}, {}, std::nullopt);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matchText, QStringLiteral("Two"));
    EXPECT_EQ(match->occurrenceIndex, 0);

    const TarnProjectFile commented = file(QStringLiteral("a.js"), QStringLiteral("// id=\"only\"\n/* id=\"only\" */"),
                                           TarnProjectLanguage::javascript);
    EXPECT_FALSE(resolveInspectionContext(selection({}, QStringLiteral("only"), {}), {commented}, {}, std::nullopt));
    EXPECT_EQ(stripSourceComments(QStringLiteral("a/*b*/c"), TarnProjectLanguage::css), QStringLiteral("a     c"));
}

TEST(InspectionContext, PreferredFileLiveTextAndIndexClamp)
{
    const TarnProjectFile css = file(QStringLiteral("style.css"), QStringLiteral(".card {} .card {}"), TarnProjectLanguage::css);
    const TarnProjectFile other = file(QStringLiteral("other.html"), QStringLiteral("<div class=\"card\">"));
    const TarnProjectFile page = file(QStringLiteral("index.html"), QStringLiteral("saved"));
    LiveInspectionSelection s = selection(QStringLiteral("div"), {}, {}, QStringLiteral("card"), 5);

    // A repeated match in the preferred file beats a unique one elsewhere.
    auto match = resolveInspectionContext(s, {other, css}, {}, css.id);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->file.id, css.id);
    EXPECT_EQ(match->matchText, QStringLiteral("card"));
    EXPECT_EQ(match->occurrenceIndex, 1); // 5 clamped to 2 occurrences
    // Without a preferred file markup comes first.
    match = resolveInspectionContext(s, {css, other}, {}, QUuid::createUuid());
    EXPECT_EQ(match->file.id, other.id);
    s.occurrenceIndex = -1;
    EXPECT_EQ(resolveInspectionContext(s, {css}, {}, std::nullopt)->occurrenceIndex, 0);
    // The live text is searched, not the saved one.
    QHash<QUuid, QString> live{{page.id, QStringLiteral("<div class=\"card\">edited</div>")}};
    EXPECT_EQ(resolveInspectionContext(selection({}, {}, QStringLiteral("edited")), {page}, live, std::nullopt)->file.id,
              page.id);
}

TEST(InspectionContext, PromptBlock)
{
    QString source = QString(500, u'.') + QStringLiteral("<h1 id=\"t\" class=\"big title\">Hello</h1>") + QString(500, u',');
    const TarnProjectFile page = file(QStringLiteral("index.html"), source);
    LiveInspectionSelection s = selection(QStringLiteral("h1"), QStringLiteral("t"), QStringLiteral("Hello"),
                                          QStringLiteral("big title"));
    s.computedColor = QStringLiteral("rgb(0, 0, 0)");
    s.computedBackground = QStringLiteral("rgb(255, 255, 255)");
    s.colorRules = {QStringLiteral("h1 { color: black }"), QStringLiteral(".big { background-color: white }")};
    const auto match = resolveInspectionContext(s, {page}, {}, std::nullopt);
    ASSERT_TRUE(match);
    const QString prompt = buildInspectionPrompt(makeActiveInspectionContext(s, *match), {page}, {});
    const QStringList lines = prompt.split(u'\n');
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The person currently has an element selected in the live preview via Inspect mode.")));
    EXPECT_EQ(lines[1], QStringLiteral("Selected element: <h1 id=\"t\" class=\"big title\">"));
    EXPECT_EQ(lines[2], QStringLiteral("Visible text on it: \"Hello\""));
    EXPECT_EQ(lines[3], QStringLiteral("Found in: index.html"));
    EXPECT_EQ(lines[4], QStringLiteral("Rendered state in the live preview right now: text color rgb(0, 0, 0) on background rgb(255, 255, 255). This is the browser's measured ground truth."));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("CSS rules currently matching this element")));
    EXPECT_EQ(lines[6], QStringLiteral("h1 { color: black }"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Surrounding code around that element in index.html:\n```\n")));
    const qsizetype start = source.indexOf(match->matchText);
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("```\n") + source.mid(start - 400, match->matchText.size() + 800)
                                + QStringLiteral("\n```")));

    // A visual-edit selection has no rendered state; an empty tag gives empty brackets.
    ActiveInspectionContext plain{selection({}, {}, {}), page.id, page.path, QStringLiteral("nothing-like-this"), 3};
    const QString short_ = buildInspectionPrompt(plain, {page}, {});
    EXPECT_TRUE(short_.contains(QStringLiteral("\nSelected element: <>\nFound in: index.html\n")));
    EXPECT_FALSE(short_.contains(QStringLiteral("Rendered state")));
    EXPECT_TRUE(short_.endsWith(QStringLiteral("```\nnothing-like-this\n```")));
}

TEST(InspectionContext, TheElementsOwnTextAndTagBeatAClassItShares)
{
    // The sidebar's div is the only element whose whole class is "small";
    // each card's link has the same text and the same opening tag.
    const TarnProjectFile page = file(
        QStringLiteral("index.html"),
        QStringLiteral("<aside><div class=\"small\">Filters</div></aside>\n"
                       "<div class=\"card\"><button class=\"small\">View Details</button>\n"
                       "  <a class=\"small link\" href=\"#\">View Details</a></div>\n"
                       "<div class=\"card\"><a class=\"small link\" href=\"#\">View Details</a></div>\n"
                       "<div class=\"card\"><a class=\"small link\" href=\"#\">View Details</a></div>\n"));
    struct Case
    {
        const char *name;
        LiveInspectionSelection selection;
        QString matchText;
        qint64 occurrenceIndex;
    };
    const auto picked = [](const QString &tag, const QString &className, const QString &text, const QString &snippet,
                           qint64 index) {
        LiveInspectionSelection s = selection(tag, {}, text, className, index);
        s.snippet = snippet;
        return s;
    };
    const QString link = QStringLiteral("<a class=\"small link\" href=\"#\">");
    const QString details = QStringLiteral("View Details");
    const Case cases[] = {
        // The page counts links with this text: the second link is the text's third occurrence.
        {"second card's link", picked(QStringLiteral("a"), QStringLiteral("small link"), details, link, 1), details, 2},
        {"first card's link", picked(QStringLiteral("a"), QStringLiteral("small link"), details, link, 0), details, 1},
        {"the button", picked(QStringLiteral("button"), QStringLiteral("small"), details,
                              QStringLiteral("<button class=\"small\">"), 0),
         QStringLiteral("<button class=\"small\">"), 0},
        {"the sidebar's div", picked(QStringLiteral("div"), QStringLiteral("small"), QStringLiteral("Filters"),
                                     QStringLiteral("<div class=\"small\">"), 0),
         QStringLiteral("Filters"), 0},
        {"a class alone still finds its element", picked(QStringLiteral("div"), QStringLiteral("card"), {}, {}, 2),
         QStringLiteral("class=\"card\""), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = resolveInspectionContext(c.selection, {page}, {}, page.id);
        ASSERT_TRUE(match);
        EXPECT_EQ(match->matchText, c.matchText);
        EXPECT_EQ(match->occurrenceIndex, c.occurrenceIndex);
    }
}
