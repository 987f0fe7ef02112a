/*
 * Checks the prompt text made from an element picked in the live preview. The test surrounds one
 * heading with known filler, has the locator find it, and hands the place, the page and the report
 * to the prompt builder. The result is compared line by line and by its ending, and a second,
 * almost empty selection shows which parts drop out.
 */
#include "preview/InspectionContext.h"
#include "workspace/ElementLocator.h"

#include <gtest/gtest.h>

namespace {

TarnProjectFile file(const QString &path, const QString &text,
                     TarnProjectLanguage language = TarnProjectLanguage::html)
{
    return {QUuid::createUuid(), path.section(u'/', -1), path, language, text};
}

ReportedElement selection(const QString &tag, const QString &id, const QString &text, const QString &className = {},
                          qint64 index = 0)
{
    // Computed colours and rules are left at their defaults; the test sets them itself where it
    // wants a rendered state.
    ReportedElement s;
    s.tag = tag;
    s.elementID = id;
    s.text = text;
    s.className = className;
    s.occurrenceIndex = index;
    return s;
}

} // namespace

TEST(InspectionContext, PromptBlock)
{
    // Dots before and commas after, so a window cut at the wrong place shows on which side it
    // slipped.
    QString source = QString(500, u'.') + QStringLiteral("<h1 id=\"t\" class=\"big title\">Hello</h1>") + QString(500, u',');
    const TarnProjectFile page = file(QStringLiteral("index.html"), source);
    ReportedElement s =
        selection(QStringLiteral("h1"), QStringLiteral("t"), QStringLiteral("Hello"), QStringLiteral("big title"));
    s.computedColor = QStringLiteral("rgb(0, 0, 0)");
    s.computedBackground = QStringLiteral("rgb(255, 255, 255)");
    s.colorRules = {QStringLiteral("h1 { color: black }"), QStringLiteral(".big { background-color: white }")};
    const QString tag = QStringLiteral("<h1 id=\"t\" class=\"big title\">");
    const auto place = ElementLocator::locate(s, source);
    ASSERT_TRUE(place);
    const QString prompt = buildInspectionPrompt({s, page.id, page.path, *place, source}, {page}, {});
    const QStringList lines = prompt.split(u'\n');
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The person currently has an element selected in the live preview via Inspect mode.")));
    EXPECT_EQ(lines[1], QStringLiteral("Selected element: <h1 id=\"t\" class=\"big title\">"));
    EXPECT_EQ(lines[2], QStringLiteral("Visible text on it: \"Hello\""));
    EXPECT_EQ(lines[3], QStringLiteral("Found in: index.html"));
    EXPECT_EQ(lines[4], QStringLiteral("Rendered state in the live preview right now: text color rgb(0, 0, 0) on background rgb(255, 255, 255). This is the browser's measured ground truth."));
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("CSS rules currently matching this element")));
    EXPECT_EQ(lines[6], QStringLiteral("h1 { color: black }"));
    EXPECT_TRUE(prompt.contains(QStringLiteral("Surrounding code around that element in index.html:\n```\n")));
    const qsizetype start = source.indexOf(tag);
    // The heading starts at 500, so the expected window is 803 characters from 100: 400 before,
    // the three that open the tag, and 400 after those three, not after the end of the whole tag.
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("```\n") + source.mid(start - 400, QStringLiteral("<h1").size() + 800)
                                + QStringLiteral("\n```")));

    // A visual-edit selection has no rendered state; an empty tag gives empty brackets.
    PickedElement plain{selection({}, {}, {}), page.id, page.path, {}, source};
    // This text does not occur in the source, so there is no window to cut and the code block
    // holds the text itself.
    plain.place.matchText = QStringLiteral("<nothing-like-this");
    const QString short_ = buildInspectionPrompt(plain, {page}, {});
    // With no text the visible-text line is left out, and these two lines follow each other
    // directly.
    EXPECT_TRUE(short_.contains(QStringLiteral("\nSelected element: <>\nFound in: index.html\n")));
    EXPECT_FALSE(short_.contains(QStringLiteral("Rendered state")));
    EXPECT_TRUE(short_.endsWith(QStringLiteral("```\n<nothing-like-this\n```")));
}
