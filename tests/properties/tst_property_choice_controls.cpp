// The rules of the slider, option, font, text and colour controls, without a
// screen: what they show for a value, what each gesture reports, and that
// loading never reports.
#include "properties/PropertyColorControlLogic.h"
#include "properties/PropertyOptionsControlLogic.h"
#include "properties/PropertySliderControlLogic.h"
#include "properties/PropertyTextControlLogic.h"
#include "editor/QStringPrinting.h"

#include "ControlReportRecorder.h"

#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

namespace {

using PropertiesTest::nextTurn;
using PropertiesTest::Recorder;
using PropertiesTest::Report;
using PropertiesTest::Values;

Report one(const QString &property, const QString &value, bool now) { return {{{property, value}}, now}; }

// Numbers must be written with "." whatever the user's locale.
struct CommaLocale
{
    CommaLocale() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    ~CommaLocale() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

TEST(PropertySliderControl, LoadsIntoTheRangeWithoutReporting)
{
    const CommaLocale locale;
    struct Case
    {
        const char *name;
        QString cssValue;
        QString shown;
        int position;
    };
    const QList<Case> cases{
        {"middle", "0.5", "0.5", 10},
        {"above the maximum", "1.7", "1", 20},
        {"below the minimum", "-3", "0", 0},
        {"keyword", "auto", "0", 0},
        {"empty", "", "0", 0},
        {"unit ignored", "0.25px", "0.25", 5},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        PropertySliderControlLogic slider("opacity", 0, 1, 0.05, {}, recorder.handler());
        slider.setCSSValue("0.3"); // a value before, so each case really loads
        nextTurn();
        slider.setCSSValue(c.cssValue);
        nextTurn();
        EXPECT_EQ(slider.valueText(), c.shown) << c.name;
        EXPECT_EQ(slider.positionOf(slider.value()), c.position) << c.name;
        EXPECT_TRUE(recorder.reports.isEmpty()) << c.name;
    }

    Recorder recorder;
    PropertySliderControlLogic pixels("letter-spacing", -5, 20, 0.5, "px", recorder.handler());
    pixels.setCSSValue("2.5px");
    EXPECT_EQ(pixels.valueText(), QStringLiteral("2.5px"));
    EXPECT_EQ(pixels.positionCount(), 50);
    EXPECT_EQ(pixels.valueAt(15), 2.5);

    PropertySliderControlLogic inverted("x", 3, 1, 1, {}, recorder.handler());
    inverted.setCSSValue("9");
    EXPECT_EQ(inverted.valueText(), QStringLiteral("3")) << "a maximum below the minimum is an empty range";
    EXPECT_EQ(inverted.positionCount(), 0);
}

TEST(PropertySliderControl, DragPreviewsAndTheReleaseWrites)
{
    Recorder recorder;
    PropertySliderControlLogic slider("width", 0, 100, 1, "%", recorder.handler());
    slider.setCSSValue("40%");
    nextTurn();

    slider.beginDrag();
    for (int position = 41; position <= 55; position += 7)
        slider.moveTo(slider.valueAt(position));
    slider.endDrag();
    EXPECT_EQ(recorder.take(), (QList<Report>{one("width", "40%", false), one("width", "41%", false),
                                             one("width", "48%", false), one("width", "55%", false),
                                             one("width", "55%", true)}));

    // The controller echoes each report straight back; a release in the same
    // turn as an echo is still written.
    slider.beginDrag();
    slider.moveTo(60);
    slider.setCSSValue("60%");
    slider.endDrag();
    EXPECT_EQ(recorder.take(), (QList<Report>{one("width", "55%", false), one("width", "60%", false),
                                             one("width", "60%", true)}));

    // A value from elsewhere moves the knob and reports nothing, nor does
    // a move that the load itself sets off.
    slider.setCSSValue("20%");
    EXPECT_EQ(slider.valueText(), QStringLiteral("20%"));
    slider.moveTo(21);
    EXPECT_TRUE(recorder.take().isEmpty());
    nextTurn();
    slider.moveTo(22);
    EXPECT_EQ(recorder.take(), QList<Report>{one("width", "22%", false)});
}

TEST(PropertyOptionsControl, TitleFollowsTheValue)
{
    const QList<PropertyOption> options{{"flex-start", "Start", {}}, {"center", "Center", {}}, {"flex-end", "End", {}}};
    struct Case
    {
        QString cssValue;
        QString title;
    };
    for (const Case &c : QList<Case>{{"CENTER", "Center"},
                                      {" flex-end\n", "End"},
                                      {"space-between", "space-between"},
                                      {"  ", "\u2013"},
                                      {"", "\u2013"}})
        EXPECT_EQ(PropertyOptionsLogic::menuTitle(options, c.cssValue), c.title) << c.cssValue.toStdString();
}

TEST(PropertyFontControl, FamilyShownAndWritten)
{
    struct Case
    {
        QString cssValue;
        QString family;
    };
    for (const Case &c : QList<Case>{{"Inter, sans-serif", "Inter"},
                                      {"'Segoe UI', sans-serif", "Segoe UI"},
                                      {"system-ui, -apple-system, sans-serif", "system-ui"},
                                      {" , Georgia", "Georgia"},
                                      {"\"Fira Sans\"", "Fira Sans"},
                                      {"\"Foo, Bar\", serif", "Foo, Bar"},
                                      {"", "\u2013"},
                                      {"''", "\u2013"}})
        EXPECT_EQ(PropertyFontLogic::currentFamily(c.cssValue), c.family) << c.cssValue.toStdString();

    // An apostrophe or backslash in a family name would end or bend the
    // CSS string: both are escaped, and the name reads back whole.
    struct Written
    {
        QString family;
        QString value;
    };
    for (const Written &w : QList<Written>{{"Avenir", "'Avenir', sans-serif"},
                                            {"Avenir Next", "'Avenir Next', sans-serif"},
                                            {"O'Neil Sans", "'O\\'Neil Sans', sans-serif"},
                                            {"Back\\slash", "'Back\\\\slash', sans-serif"}}) {
        EXPECT_EQ(PropertyFontLogic::installedFamilyValue(w.family), w.value);
        EXPECT_EQ(PropertyFontLogic::currentFamily(w.value), w.family);
    }

    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QStringLiteral("Family %1").arg(i);
    const QStringList menu = PropertyFontLogic::menuFamilies(many);
    EXPECT_EQ(menu.size(), 160);
    EXPECT_EQ(menu.last(), QStringLiteral("Family 159"));
    EXPECT_EQ(PropertyFontLogic::menuFamilies({"A", "B"}), (QStringList{"A", "B"}));
}

TEST(PropertyTextControl, WritesOnlyWhenTheUserFinishes)
{
    Recorder recorder;
    PropertyTextControlLogic control("grid-template-columns", recorder.handler());
    control.show("1fr 2fr");
    EXPECT_EQ(control.text(), QStringLiteral("1fr 2fr"));

    // Typing says nothing; leaving with a change writes it once.
    control.setFocused(true);
    control.editText("1fr 1");
    control.editText("1fr 1fr");
    EXPECT_TRUE(recorder.reports.isEmpty());
    control.setFocused(false);
    control.setCSSValue("1fr 1fr"); // the controller's echo
    EXPECT_EQ(recorder.take(), QList<Report>{one("grid-template-columns", "1fr 1fr", true)});

    // In and out without a change: nothing. Return without a change: the text as it stands.
    control.setFocused(true);
    control.setFocused(false);
    EXPECT_TRUE(recorder.reports.isEmpty());
    control.setFocused(true);
    control.pressReturn();
    EXPECT_EQ(recorder.take(), QList<Report>{one("grid-template-columns", "1fr 1fr", true)});

    // A value arriving while the user types leaves the text alone ...
    control.editText("repeat(3, 1fr)");
    control.setCSSValue("auto");
    EXPECT_EQ(control.text(), QStringLiteral("repeat(3, 1fr)"));
    control.setFocused(false);
    EXPECT_EQ(recorder.take(), QList<Report>{one("grid-template-columns", "repeat(3, 1fr)", true)});

    // ... and one arriving while the field merely has focus shows when it is
    // left, without writing the old text over it.
    control.setCSSValue("repeat(3, 1fr)");
    control.setFocused(true);
    control.setCSSValue("none");
    control.setFocused(false);
    EXPECT_EQ(control.text(), QStringLiteral("none"));
    EXPECT_TRUE(recorder.reports.isEmpty());

    // Return on an empty field reports the empty text.
    control.setFocused(true);
    control.editText("");
    control.pressReturn();
    EXPECT_EQ(recorder.take(), QList<Report>{one("grid-template-columns", "", true)});
}

TEST(PropertyColorControl, LoadsWithoutReporting)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QString text;
        CSSColor color;
    };
    const CSSColor clear = PropertyColorControlLogic::transparent();
    const QList<Case> cases{
        {"hex", "#FF0000", "#ff0000", {1, 0, 0, 1}},
        {"transparent", "transparent", "rgba(0, 0, 0, 0)", clear},
        {"hsl", "hsl(120, 100%, 50%)", "#00ff00", {0, 1, 0, 1}},
        {"half black", "rgba(0,0,0,.5)", "rgba(0, 0, 0, 0.5)", {0, 0, 0, 0.5}},
        {"empty", "", "", clear},
        // What the codecs cannot read is shown as it is, never as a colour it is not.
        {"variable", " var(--brand) ", "var(--brand)", clear},
        {"oklch", "oklch(0.7 0.1 200)", "oklch(0.7 0.1 200)", clear},
    };
    const CommaLocale locale;
    for (const Case &c : cases) {
        Recorder recorder;
        PropertyColorControlLogic control({"color"}, recorder.handler());
        control.show("#123456"); // a colour before, so the load really changes it
        nextTurn();
        control.setCSSValue(c.cssValue);
        nextTurn();
        EXPECT_EQ(control.hexText(), c.text) << c.name;
        EXPECT_EQ(control.color(), c.color) << c.name;
        EXPECT_TRUE(recorder.reports.isEmpty()) << c.name;
    }
}

TEST(PropertyColorControl, FieldWritesTheTypedTextThenItsCanonicalForm)
{
    Recorder recorder;
    PropertyColorControlLogic control({"border-top-color", "border-left-color", "border-top-color"},
                                      recorder.handler());
    control.show("red");
    nextTurn();
    const auto both = [](const QString &value, bool now) {
        return Report{{{"border-left-color", value}, {"border-top-color", value}}, now};
    };

    control.setFocused(true);
    control.editText("blue");
    EXPECT_TRUE(recorder.reports.isEmpty()) << "typing reports nothing";
    control.pressReturn();
    EXPECT_EQ(recorder.take(), (QList<Report>{both("blue", true), both("#0000ff", false)}));
    EXPECT_EQ(control.hexText(), QStringLiteral("#0000ff"));

    // A canonical text is written once, not twice.
    control.editText("#00ff00");
    control.pressReturn();
    EXPECT_EQ(recorder.take(), QList<Report>{both("#00ff00", true)});

    // Leaving after an edit applies it, blanks trimmed.
    control.editText(" #ffffff80 ");
    control.setFocused(false);
    EXPECT_EQ(recorder.take(), (QList<Report>{both("#ffffff80", true), both("rgba(255, 255, 255, 0.5)", false)}));

    // An emptied field is never written.
    control.setFocused(true);
    control.editText("  ");
    control.pressReturn();
    control.setFocused(false);
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(PropertyColorControl, UnreadableValuesAreNeverTurnedTransparent)
{
    Recorder recorder;
    PropertyColorControlLogic control({"color"}, recorder.handler());
    control.show("var(--brand)");
    nextTurn();

    // Passing through the field writes nothing.
    control.setFocused(true);
    control.setFocused(false);
    EXPECT_TRUE(recorder.reports.isEmpty());

    // Return on it writes the value back as it is.
    control.setFocused(true);
    control.pressReturn();
    EXPECT_EQ(recorder.take(), QList<Report>{one("color", "var(--brand)", true)});

    // A red element given an unreadable text keeps that text: no
    // "rgba(0, 0, 0, 0)" follows it.
    control.setFocused(false);
    control.setCSSValue("red");
    nextTurn();
    control.setFocused(true);
    control.editText("oklch(0.5 0.2 30)");
    control.setFocused(false);
    EXPECT_EQ(recorder.take(), QList<Report>{one("color", "oklch(0.5 0.2 30)", true)});
    EXPECT_EQ(control.hexText(), QStringLiteral("oklch(0.5 0.2 30)"));
    EXPECT_EQ(control.color(), PropertyColorControlLogic::transparent());
}

TEST(PropertyColorControl, ARefusedTextShowsTheElementsColourAgainInWellAndField)
{
    // The controller refuses a value that would break out of its declaration
    // while the report is still being made, and the row loads the element's
    // value back.
    PropertyColorControlLogic *shown = nullptr;
    PropertyColorControlLogic control({"color"}, [&shown](const Values &, bool) { shown->show("rgb(90, 70, 50)"); });
    shown = &control;
    control.show("rgb(90, 70, 50)");
    nextTurn();
    control.setFocused(true);
    control.editText("red; } body { display: none");
    control.pressReturn();
    EXPECT_EQ(control.hexText(), QStringLiteral("#5a4632"));
    EXPECT_EQ(control.color(), CssValueCodecs::parseCSSColor(QStringLiteral("rgb(90, 70, 50)")));
}

TEST(PropertyColorControl, PicksPreviewAndTransparentWritesAtOnce)
{
    Recorder recorder;
    PropertyColorControlLogic control({"color", "fill"}, recorder.handler());
    control.show("#ff0000");
    control.pickColor({0.1, 0.2, 0.3, 1});
    EXPECT_TRUE(recorder.reports.isEmpty()) << "a pick in the load's own turn is part of the load";
    nextTurn();

    const auto both = [](const QString &value, bool now) { return Report{{{"color", value}, {"fill", value}}, now}; };
    control.pickColor({26 / 255.0, 43 / 255.0, 60 / 255.0, 1});
    control.pickColor({26 / 255.0, 43 / 255.0, 60 / 255.0, 0.9995});
    control.pickColor({26 / 255.0, 43 / 255.0, 60 / 255.0, 0.5});
    EXPECT_EQ(recorder.take(), (QList<Report>{both("#1a2b3c", false), both("#1a2b3c", false),
                                             both("rgba(26, 43, 60, 0.5)", false)}));

    control.makeTransparent();
    EXPECT_EQ(recorder.take(), QList<Report>{both("transparent", true)});
    control.setCSSValue("transparent");
    nextTurn();
    EXPECT_EQ(control.hexText(), QStringLiteral("rgba(0, 0, 0, 0)"));
    EXPECT_TRUE(recorder.take().isEmpty());

    // While the field has focus a new value does not replace the text.
    control.setFocused(true);
    control.editText("#0");
    control.setCSSValue("blue");
    EXPECT_EQ(control.hexText(), QStringLiteral("#0"));
}
