// Values as a real browser engine reports them (getComputedStyle), read by
// the codecs and written back in canonical form; the written text, set on an
// element again, must compute to the same value.
#include "properties/CssEffectValues.h"
#include "properties/CssValueCodecs.h"
#include "support/PageScript.h"
#include "support/QStringPrinting.h"
#include "support/LastResort.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace CssValueCodecs;
using namespace CssEffectValues;

namespace {

// Checks the CSS codecs against a live web engine page instead of hand-written input. A test hands
// a property and an authored value to computed(), which puts them on the probe element and returns
// the engine's own wording; a codec then parses that wording, and the result is compared with the
// expected text. One page serves the whole suite, so SetUp loads a fresh document into it before a
// test runs, and computed() clears the probe's style before it sets a new value.
class ComputedValues : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { page = new QWebEnginePage; }
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }

    void SetUp() override
    {
        // setHtml loads asynchronously, so the spy has to listen before the call, or the finish
        // signal could slip by. The wait tells whether the signal came, its argument whether the
        // load succeeded.
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        // The base address ends in a slash because relative addresses resolve against the last
        // one: hero(1).png then lands inside the folder, not beside it.
        page->setHtml(QStringLiteral("<!doctype html><body><div id=probe>x</div></body>"),
                      QUrl::fromLocalFile(folder.path() + u'/'));
        ASSERT_TRUE(loaded.wait(kLastResortWaitMs) && loaded.first().first().toBool());
    }

    QString js(const QString &script) { return runPageScript(page, script).toString(); }

    static QString jsString(const QString &text)
    {
        // A JSON string also serves as a script literal, quotes and escapes included.
        // QJsonDocument takes an array or object at its top, so the text goes in as the one item
        // and the brackets are cut off: red becomes ["red"], then "red".
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    }

    // The engine's computed value of property once the element carries value.
    QString computed(const QString &property, const QString &value)
    {
        return js(QStringLiteral("(function (p, v) { var e = document.getElementById('probe');"
                                 " e.removeAttribute('style'); e.style.setProperty(p, v);"
                                 " return getComputedStyle(e).getPropertyValue(p); })(%1, %2)")
                      .arg(jsString(property), jsString(value)));
    }

    static inline QWebEnginePage *page = nullptr;
    QTemporaryDir folder;
};

struct Case
{
    const char *name;
    const char *property;
    QString authored;
    QString canonical;
};

} // namespace

TEST_F(ComputedValues, ColoursShadowsAndTransformsComeBackCanonical)
{
    const auto colour = [](const QString &text) { return cssColorText(parseCSSColor(text).value_or(CSSColor())); };
    // The flag decides whether a spread length is written: 1px 1px red becomes 1px 1px 0px 0px
    // #ff0000 as a box shadow, whereas a text shadow ends after its blur.
    const auto boxShadow = [](const QString &text) { return shadowListCSS(parseShadowList(text), true); };
    const auto textShadow = [](const QString &text) { return shadowListCSS(parseShadowList(text), false); };
    const auto transform = [](const QString &text) { return parseTransform(text).cssText(); };
    const auto length = [](const QString &text) {
        const CSSLengthParts parts = parseCSSLength(text, {"px", "%", "em"}, {"auto"});
        return parts.keyword.isEmpty() ? formatCSSNumber(parts.value) + parts.unit : parts.keyword;
    };
    // The engine rewords what it is given: a rotation comes back as a matrix, from which the codec
    // has to win the angle again, and the auto margin of this block comes back as its used 0px.
    // The expected texts therefore follow the reported value, not the authored one.
    const QList<std::pair<Case, std::function<QString(const QString &)>>> cases{
        {{"hsl colour", "color", "hsl(210, 50%, 40%)", "#336699"}, colour},
        {{"translucent colour", "color", "rgba(255, 0, 0, 0.25)", "rgba(255, 0, 0, 0.25)"}, colour},
        {{"named colour", "color", "Coral", "#ff7f50"}, colour},
        {{"transparent", "background-color", "transparent", "rgba(0, 0, 0, 0)"}, colour},
        {{"two box shadows", "box-shadow", "inset 0 2px 4px -1px hsla(0, 0%, 0%, .5), 1px 1px red",
          "inset 0px 2px 4px -1px rgba(0, 0, 0, 0.5), 1px 1px 0px 0px #ff0000"},
         boxShadow},
        {{"no shadow", "box-shadow", "none", "none"}, boxShadow},
        {{"text shadow", "text-shadow", "1px 1px 2px navy", "1px 1px 2px #000080"}, textShadow},
        {{"quarter turn", "transform", "rotate(90deg)", "rotate(90deg)"}, transform},
        {{"eighth turn", "transform", "rotate(45deg)", "rotate(45deg)"}, transform},
        {{"move and grow", "transform", "translate(10px, 20px) scale(1.5)", "translate(10px, 20px) scale(1.5, 1.5)"},
         transform},
        {{"3D move keeps its flat part", "transform", "translate3d(5px, 6px, 0px)", "translate(5px, 6px)"}, transform},
        {{"no transform", "transform", "none", "none"}, transform},
        {{"fractional width", "width", "120.25px", "120.25px"}, length},
        {{"negative spacing", "letter-spacing", "-0.5px", "-0.5px"}, length},
        {{"auto margin", "margin-left", "auto", "0px"}, length},
    };
    for (const auto &[c, canonicalOf] : cases) {
        const QString reported = computed(c.property, c.authored);
        ASSERT_FALSE(reported.isEmpty()) << c.name;
        const QString written = canonicalOf(reported);
        EXPECT_EQ(written, c.canonical) << c.name << ": the page reported " << reported.toStdString();
        // The canonical text means to the engine what the authored one did.
        EXPECT_EQ(computed(c.property, written), reported) << c.name;
    }
}

TEST_F(ComputedValues, FiltersAndImageAddresses)
{
    // Amounts come out as percentages and angles as degrees, however they were written: 1.2
    // becomes 120 and 0.25turn becomes 90.
    const QString filter = computed("filter", "blur(4px) brightness(1.2) contrast(80%) hue-rotate(0.25turn)");
    EXPECT_EQ(parseFilterFunctions(filter),
              (QMap<QString, double>{{"blur", 4}, {"brightness", 120}, {"contrast", 80}, {"hue-rotate", 90}}))
        << filter.toStdString();
    // Two hurdles for finding the address: a gradient stands in the first layer, and the quoted
    // name holds a closing bracket, so the url can't be taken to end at the first one.
    const QString image = computed("background-image", "linear-gradient(red, blue), url(\"hero(1).png\")");
    const std::optional<QString> address = cssURLValue(image);
    ASSERT_TRUE(address) << image.toStdString();
    EXPECT_TRUE(address->endsWith(QStringLiteral("/hero(1).png"))) << address->toStdString();
}
