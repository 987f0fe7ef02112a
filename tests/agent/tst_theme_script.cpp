/*
 * Runs the generated theme script inside a real web page and checks that it starts dark, toggles
 * once per click and keeps the choice across page loads. Each load builds a page around a given
 * body and includes the script twice. The tests then click controls through page scripts and read
 * the outcome back as text. The page object lives as long as the fixture, so stored choices carry
 * over from one load to the next.
 */
#include "agent/FileAttempts.h"
#include "workspace/ModelOutputGuards.h"
#include "support/PageScript.h"
#include "support/LastResort.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using StructuredCodeAgent::themeBehaviorScript;

namespace {

class ThemeScriptTest : public ::testing::Test
{
protected:
    // The script goes in the head, where the body doesn't exist yet, and again at the end of the
    // body. The spy is set up before setHtml so that the signal can't be missed, and a timeout or
    // a failed load gives false. The base address gives the page an origin of its own, which
    // localStorage needs.
    bool load(const QString &body)
    {
        const QString script = QStringLiteral("<script>") + themeBehaviorScript() + QStringLiteral("</script>");
        const QString html = QStringLiteral("<!DOCTYPE html><html><head>") + script + QStringLiteral("</head><body>") + body
                             + script + QStringLiteral("</body></html>");
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(html, QUrl(QStringLiteral("https://theme.tamvel.test/")));
        return loaded.wait(kLastResortWaitMs) && loaded.first().first().toBool();
    }

    QString js(const QString &expression) { return runPageScript(&page, expression, 0, kLastResortWaitMs).toString(); }

    // Joins six values in a fixed order: the theme attribute, the dark class, the color scheme,
    // then the button's pressed state, label and connected mark. It needs a theme-toggle button in
    // the page.
    QString state()
    {
        return js(QStringLiteral(
            "var r = document.documentElement, b = document.getElementById('theme-toggle');"
            "[r.getAttribute('data-theme'), r.classList.contains('dark'), r.style.colorScheme,"
            " b.getAttribute('aria-pressed'), b.getAttribute('aria-label'),"
            " b.getAttribute('data-tamvel-theme-connected')].join('|')"));
    }

    QWebEnginePage page;
};

TEST_F(ThemeScriptTest, StartsDarkTogglesOnceAndRemembersTheChoice)
{
    EXPECT_TRUE(ModelOutputGuards::checkJavaScriptSyntax(themeBehaviorScript()));
    ASSERT_TRUE(load(QStringLiteral("<button id=\"theme-toggle\">Theme</button>"
                                    "<button aria-label=\"Change Theme\" id=\"other\">Other</button>")));
    // Storage can be cleared only from a page of that origin, so the first load is there to get at
    // it. The second load then starts without a stored choice.
    js(QStringLiteral("localStorage.clear()"));
    ASSERT_TRUE(load(QStringLiteral("<button id=\"theme-toggle\">Theme</button>"
                                    "<button aria-label=\"Change Theme\" id=\"other\">Other</button>")));
    EXPECT_EQ(state(), "dark|true|dark|true|Switch to light mode|true");

    // Included twice, yet one click is one toggle.
    js(QStringLiteral("document.getElementById('theme-toggle').click()"));
    // With two click handlers the theme would flip to light and straight back to dark.
    EXPECT_EQ(state(), "light|false|light|false|Switch to dark mode|true");
    EXPECT_EQ(js(QStringLiteral("localStorage.getItem('tamvel-theme')")), "light");
    // A button known only by its label keeps working after the script relabels it.
    js(QStringLiteral("document.getElementById('other').click()"));
    EXPECT_EQ(js(QStringLiteral("document.documentElement.getAttribute('data-theme')")), "dark");
    EXPECT_EQ(js(QStringLiteral("document.getElementById('other').getAttribute('aria-pressed')")), "true");

    // A control added after the page loaded is not connected.
    js(QStringLiteral("var n = document.createElement('button'); n.className = 'theme-toggle'; n.id = 'late';"
                      "document.body.appendChild(n); n.click()"));
    EXPECT_EQ(js(QStringLiteral("document.documentElement.getAttribute('data-theme')")), "dark");

    // Another page of the same site opens with the stored choice.
    js(QStringLiteral("document.getElementById('theme-toggle').click()"));
    ASSERT_TRUE(load(QStringLiteral("<button id=\"theme-toggle\">Theme</button>")));
    EXPECT_EQ(state(), "light|false|light|false|Switch to dark mode|true");
}

} // namespace
