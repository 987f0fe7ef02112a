// The texts of the calls the program makes into the properties page script.
#include "properties/PropertiesPageScript.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace PropertiesPageScript;

// Compares each call text built for the properties page script with the exact JavaScript expected.
// Each call first tests that its window function exists, so running it before the page script is
// installed does nothing instead of throwing. String arguments go through quoting, which is
// checked separately with the characters that need escapes. The last test checks the setup script
// that carries the property and attribute lists and the message channel.
TEST(PropertiesPageCalls, CallsTestTheirFunctionAndQuoteTheirArguments)
{
    struct Case
    {
        const char *name;
        QString script;
        QString expected;
    };
    // No elementID is set here, so the selector is built from tag and classes. The two blanks in
    // the class name must not leave an empty class: the result is section.card.wide.
    PropertiesElementSelection card;
    card.tag = QStringLiteral("section");
    card.className = QStringLiteral("card  wide");
    card.occurrenceIndex = 2;
    card.text = QStringLiteral("Say \"hi\"");
    // Differs from card by its id alone. The selector then becomes #hero, while tag, occurrence
    // index and text are still passed.
    PropertiesElementSelection hero = card;
    hero.elementID = QStringLiteral("hero");
    const Case cases[] = {
        {"enable", setEnabledScript(true), "window.__tamvelPropsSetEnabled && window.__tamvelPropsSetEnabled(true);"},
        {"disable", setEnabledScript(false), "window.__tamvelPropsSetEnabled && window.__tamvelPropsSetEnabled(false);"},
        {"clear", clearPreviewScript(), "window.__tamvelPropsClearPreview && window.__tamvelPropsClearPreview();"},
        {"text descendant", selectTextDescendantScript(),
         "window.__tamvelPropsSelectTextDescendant && window.__tamvelPropsSelectTextDescendant();"},
        {"preview", previewScript("a{b:c}\n"), "window.__tamvelPropsPreview && window.__tamvelPropsPreview(\"a{b:c}\\n\");"},
        {"icon", setIconScript("<i class=\"x\"></i>", "leading", "iconClass"),
         "window.__tamvelPropsSetIcon && window.__tamvelPropsSetIcon(\"<i class=\\\"x\\\"></i>\", \"leading\", \"iconClass\");"},
        {"attribute", setAttributeScript("alt", ""), "window.__tamvelPropsSetAttribute && window.__tamvelPropsSetAttribute(\"alt\", \"\");"},
        {"relative", selectRelativeScript("parent"), "window.__tamvelPropsSelectRelative && window.__tamvelPropsSelectRelative(\"parent\");"},
        {"reselect by classes", reselectByIdentityScript(card),
         "window.__tamvelPropsReselectByIdentity && window.__tamvelPropsReselectByIdentity(\"\", \"section.card.wide\", "
         "\"section\", 2, \"Say \\\"hi\\\"\", \"\");"},
        {"reselect by id", reselectByIdentityScript(hero),
         "window.__tamvelPropsReselectByIdentity && window.__tamvelPropsReselectByIdentity(\"hero\", \"#hero\", "
         "\"section\", 2, \"Say \\\"hi\\\"\", \"\");"},
        {"reselect by the preview's mark", reselectByIdentityScript(hero, "0123456789ab.7"),
         "window.__tamvelPropsReselectByIdentity && window.__tamvelPropsReselectByIdentity(\"hero\", \"#hero\", "
         "\"section\", 2, \"Say \\\"hi\\\"\", \"0123456789ab.7\");"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.script, c.expected) << c.name;
}

TEST(PropertiesPageCalls, StringLiteralEscapes)
{
    EXPECT_EQ(jsStringLiteral(QString()), QStringLiteral("\"\""));
    // U+2028 and U+2029 count as line ends in older JavaScript and would cut a literal short, so
    // they are written as escapes. The control character U+0001 passes through unchanged.
    EXPECT_EQ(jsStringLiteral(QStringLiteral("a\"b\\c\td\ne\rf\u2028g\u2029h\u0001")),
              QStringLiteral("\"a\\\"b\\\\c\\td\\ne\\rf\\u2028g\\u2029h\u0001\""));
}

TEST(PropertiesPageCalls, TheScriptCarriesItsListsAndChannel)
{
    EXPECT_EQ(trackedProperties().size(), 137);
    // The set has the same size as the list, so no property is listed twice.
    EXPECT_EQ(QSet<QString>(trackedProperties().begin(), trackedProperties().end()).size(), 137);
    EXPECT_EQ(trackedProperties().first(), QStringLiteral("color"));
    EXPECT_EQ(trackedProperties().last(), QStringLiteral("list-style-position"));
    EXPECT_EQ(watchedAttributes().size(), 13);
    const QString script = propertiesSetupScript();
    EXPECT_TRUE(script.contains(QStringLiteral("var TRACKED = ['color','background-color',")));
    EXPECT_TRUE(script.contains(QStringLiteral("var ATTRS = ['id','class','href',")));
    EXPECT_TRUE(script.contains(QStringLiteral("handlers.tamvelProperties.postMessage(body)")));
    // Both marks must be replaced while the script is put together; one left over would reach the
    // page as an undefined name.
    EXPECT_FALSE(script.contains(QStringLiteral("__TRACKED__")));
    EXPECT_FALSE(script.contains(QStringLiteral("__HANDLER__")));
}
