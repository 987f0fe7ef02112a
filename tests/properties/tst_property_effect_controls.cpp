// The box sides, shadow, filter and transform controls without widgets: what
// a load shows, what each gesture reports, and what a value handed back after
// a report does to the state being edited.
#include "editor/QStringPrinting.h"
#include "properties/PropertyBoxSidesControlLogic.h"
#include "properties/PropertyFilterControlLogic.h"
#include "properties/PropertyShadowControlLogic.h"
#include "properties/PropertyTransformControlLogic.h"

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

// The order matters: sides() pairs values with these names by position, and the tests index
// fields() the same way, so field 1 is right and field 3 is left. The corner list runs clockwise
// from top left to match the labels TL, TR, BR, BL.
const QStringList paddingSides{"padding-top", "padding-right", "padding-bottom", "padding-left"};
const QStringList marginSides{"margin-top", "margin-right", "margin-bottom", "margin-left"};
const QStringList corners{"border-top-left-radius", "border-top-right-radius", "border-bottom-right-radius",
                          "border-bottom-left-radius"};
const QStringList spacingUnits{"px", "%", "rem", "em", "vh", "vw", "ch", "fr"};

// Pairs by position. A value list shorter than the property list leaves the remaining properties
// with empty strings, because value(i) returns a default past the end instead of asserting.
Values sides(const QStringList &properties, const QStringList &values)
{
    Values map;
    for (qsizetype i = 0; i < properties.size(); ++i)
        map.insert(properties[i], values.value(i));
    return map;
}

Values allSides(const QStringList &properties, const QString &value)
{
    return sides(properties, QStringList(properties.size(), value));
}

// Returns a control that is ready for gestures: show() loads the values and nextTurn() lets the
// loading state end, since edits made before that turn are not reported. Callers declare the
// recorder before the control, so it is destroyed after it.
std::unique_ptr<PropertyBoxSidesControlLogic> shownSides(Recorder &recorder, const QStringList &properties,
                                                         const QStringList &units, const Values &values,
                                                         bool cornerStyle = false)
{
    auto control = std::make_unique<PropertyBoxSidesControlLogic>(properties, units, cornerStyle, recorder.handler());
    control->show(values);
    nextTurn();
    return control;
}

// Joins text and unit with a bar so that one list comparison checks both, e.g. a side loaded from
// "10px" reads "10|px".
QStringList texts(const PropertyBoxSidesControlLogic &control)
{
    QStringList shown;
    for (const PropertySideFieldLogic *field : control.fields())
        shown << field->text() + u'|' + field->unit();
    return shown;
}

} // namespace

TEST(PropertyBoxSidesControl, LoadsEachSideWithoutReporting)
{
    struct Case
    {
        const char *name;
        QStringList units;
        QStringList values;
        QStringList shown;
    };
    // Numbers are shown with at most two decimals and no trailing zeros, so 1.333px gives 1.33 and
    // 1.50rem gives 1.5. An empty value shows as 0 px. Keywords and calc() stay whole in the text,
    // with px beside them. A unit missing from the offered list keeps its number but shows px, as
    // 3vmin does here.
    const QList<Case> cases{
        {"padding 0/10/0/10", spacingUnits, {"0px", "10px", "0px", "10px"}, {"0|px", "10|px", "0|px", "10|px"}},
        {"computed fractions",
         spacingUnits,
         {"12.5px", "1.333px", "1.50rem", ""},
         {"12.5|px", "1.33|px", "1.5|rem", "0|px"}},
        {"keyword and percent",
         spacingUnits,
         {"auto", "50%", "calc(1rem + 2px)", "3vh"},
         {"auto|px", "50|%", "calc(1rem + 2px)|px", "3|vh"}},
        {"unit outside the list", {"px", "%", "rem"}, {"3vmin", "2em", "1rem", "0"}, {"3|px", "2|px", "1|rem", "0|px"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const auto control = shownSides(recorder, paddingSides, c.units, sides(paddingSides, c.values));
        EXPECT_EQ(texts(*control), c.shown);
        EXPECT_TRUE(recorder.reports.isEmpty());
    }
}

TEST(PropertyBoxSidesControl, LabelsFollowSidesOrCorners)
{
    // An index past the fourth side is not an error: it gets the last label, so 5 gives L here and
    // 4 gives BL for corners below.
    EXPECT_EQ((QStringList{
                  PropertyBoxSidesControlLogic::sideLabel(0, false), PropertyBoxSidesControlLogic::sideLabel(1, false),
                  PropertyBoxSidesControlLogic::sideLabel(2, false), PropertyBoxSidesControlLogic::sideLabel(3, false),
                  PropertyBoxSidesControlLogic::sideLabel(5, false)}),
              (QStringList{"T", "R", "B", "L", "L"}));
    EXPECT_EQ(
        (QStringList{PropertyBoxSidesControlLogic::sideLabel(0, true), PropertyBoxSidesControlLogic::sideLabel(1, true),
                     PropertyBoxSidesControlLogic::sideLabel(2, true), PropertyBoxSidesControlLogic::sideLabel(3, true),
                     PropertyBoxSidesControlLogic::sideLabel(4, true)}),
        (QStringList{"TL", "TR", "BR", "BL", "BL"}));
}

TEST(PropertyBoxSidesControl, LinkedTypingWritesEverySideAndTheOthersFollow)
{
    Recorder recorder;
    const auto control = shownSides(recorder, paddingSides, spacingUnits, allSides(paddingSides, "0px"));
    // The control links itself when the four loaded values agree, which is why one typed field is
    // expected to write all of them.
    ASSERT_TRUE(control->isLinked());
    EXPECT_EQ(control->linkSymbol(), QStringLiteral("link"));
    EXPECT_EQ(control->linkHelp(), QStringLiteral("Editing all four sides together"));
    PropertySideFieldLogic *top = control->fields()[0];

    // Focus has to be set before typing, because the later hand-back treats the focused field
    // differently from the other three.
    top->setFocused(true);
    top->editText("8");
    top->pressReturn();
    // Typing gives a preview, with the flag false, and Return repeats the same values with the
    // flag true. Both reports carry all four longhands, and the bare 8 takes the loaded unit px.
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{allSides(paddingSides, "8px"), false}, {allSides(paddingSides, "8px"), true}}));

    // The controller hands the four values back: the unfocused fields load
    // them, the focused one keeps what is typed.
    top->editText("8.");
    // Drops whatever typing "8." reported, so that the final check speaks for setValues() alone.
    recorder.take();
    control->setValues(allSides(paddingSides, "8px"));
    nextTurn();
    // Had the top field reloaded, "8." would have become "8" under the cursor, and a user on the
    // way to 8.5 would lose the point.
    EXPECT_EQ(texts(*control), (QStringList{"8.|px", "8|px", "8|px", "8|px"}));
    EXPECT_TRUE(recorder.reports.isEmpty());
}

TEST(PropertyBoxSidesControl, PassingThroughAFieldWritesNothing)
{
    // Linked, a focus loss that committed the field would write its value to
    // all four sides.
    Recorder recorder;
    const auto control = shownSides(recorder, paddingSides, spacingUnits, allSides(paddingSides, "10px"));
    for (PropertySideFieldLogic *field : control->fields()) {
        field->setFocused(true);
        field->setFocused(false);
    }
    EXPECT_TRUE(recorder.reports.isEmpty());

    // An edit, then focus leaving without Return: written at once.
    PropertySideFieldLogic *right = control->fields()[1];
    right->setFocused(true);
    right->editText("12");
    right->setFocused(false);
    // Leaving the field commits the pending edit once, right after the preview made by typing. The
    // link is still on, so the edit of the right side reaches all four.
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{allSides(paddingSides, "12px"), false}, {allSides(paddingSides, "12px"), true}}));
    // Returned to what was loaded before leaving: still an edit, still written.
    right->setFocused(true);
    right->editText("1");
    right->editText("12");
    right->pressReturn();
    // Clears the previews and the write made by Return, leaving the recorder empty for the focus
    // loss that follows.
    recorder.take();
    right->setFocused(false);
    EXPECT_TRUE(recorder.reports.isEmpty()) << "Return already wrote it";
}

TEST(PropertyBoxSidesControl, SidesThatDifferStartUnlinked)
{
    Recorder recorder;
    // 8px against 0px is enough to start unlinked, so the edit of the top field below reports
    // padding-top alone instead of a map of four.
    const auto control =
        shownSides(recorder, paddingSides, spacingUnits, sides(paddingSides, {"8px", "0px", "8px", "0px"}));
    EXPECT_FALSE(control->isLinked());
    control->fields()[0]->editText("12");
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"padding-top", "12px"}}, false}}));

    // Shown again for an element whose sides agree: linked again.
    control->show(allSides(paddingSides, "4px"));
    // show() decides the link state afresh from the values it is given, so the unlinked state of
    // the previous element does not carry over.
    EXPECT_TRUE(control->isLinked());
}

TEST(PropertyBoxSidesControl, UnlinkedWritesOneSide)
{
    Recorder recorder;
    const auto control = shownSides(recorder, paddingSides, spacingUnits, allSides(paddingSides, "0px"));
    // Equal sides load as linked, so one toggle is needed to reach the separate mode. After it a
    // report holds the edited side and leaves the other three out.
    control->toggleLinked();
    EXPECT_TRUE(recorder.reports.isEmpty()) << "toggling writes nothing";
    EXPECT_EQ(control->linkSymbol(), QStringLiteral("link.badge.plus"));
    EXPECT_EQ(control->linkHelp(), QStringLiteral("Editing each side separately"));
    control->fields()[3]->editText("4");
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"padding-left", "4px"}}, false}}));
}

TEST(PropertyBoxSidesControl, TypedTextBecomesLonghandValues)
{
    struct Case
    {
        const char *name;
        QStringList properties;
        QStringList units;
        QString loaded;
        qsizetype field;
        QString typed;
        QString reported; // empty: nothing reported
    };
    // Text with its own unit keeps it, so 50% wins over the loaded px. A bare number takes the
    // loaded unit: 8 over 25% becomes 8%. The number itself is passed on as typed, so .5 over 1rem
    // becomes .5rem and not 0.5rem. Keywords get no unit, and a cleared field has no value to
    // report.
    const QList<Case> cases{
        {"corner percent, no shorthand", corners, {"px", "%", "rem"}, "4px", 1, "50%", "50%"},
        {"corner number takes the loaded unit", corners, {"px", "%", "rem"}, "25%", 2, "8", "8%"},
        {"margin keyword", marginSides, spacingUnits, "0px", 0, "auto", "auto"},
        {"negative margin", marginSides, spacingUnits, "0px", 0, "-4", "-4px"},
        {"number as typed", marginSides, spacingUnits, "1rem", 0, ".5", ".5rem"},
        {"cleared field", marginSides, spacingUnits, "0px", 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const auto control = shownSides(recorder, c.properties, c.units, allSides(c.properties, c.loaded));
        control->fields()[c.field]->editText(c.typed);
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(recorder.reports.isEmpty());
        } else {
            ASSERT_EQ(recorder.reports.size(), 1);
            // Each case loads four equal values, so the control is linked and the typed value is
            // expected under every property of the set.
            EXPECT_EQ(recorder.reports[0].values, allSides(c.properties, c.reported));
        }
    }
}

namespace {

// isText picks the property name and is also passed on to the control, so the two cannot disagree.
// As with the sides, the turn after show() ends the loading state before any gesture.
std::unique_ptr<PropertyShadowControlLogic> shownShadow(Recorder &recorder, const QString &cssValue,
                                                        bool isText = false)
{
    auto control =
        std::make_unique<PropertyShadowControlLogic>(isText ? "text-shadow" : "box-shadow", isText, recorder.handler());
    control->show(cssValue);
    nextTurn();
    return control;
}

// The ids tell a reload from a kept state: a reload gives the layers new ids, so an unchanged list
// means the layers were left in place.
QList<QUuid> ids(const PropertyShadowControlLogic &control)
{
    QList<QUuid> found;
    for (const PropertyShadowLayer &layer : control.layers())
        found << layer.id;
    return found;
}

const QString twoLayers = QStringLiteral("0px 1px 3px 0px rgba(0, 0, 0, 0.2), 0px 8px 24px -4px #3a6b9c");

} // namespace

TEST(PropertyShadowControl, AddsEditsAndRemovesLayers)
{
    Recorder recorder;
    const auto control = shownShadow(recorder, "none");
    EXPECT_TRUE(control->layers().isEmpty());

    control->addShadowLayer();
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"box-shadow", "0px 4px 12px 0px rgba(0, 0, 0, 0.25)"}}, true}}));
    ASSERT_EQ(control->layers().size(), 1);
    const PropertyShadowLayer added = control->layers()[0];
    // The id is copied from the layer itself because its value cannot be known beforehand. That
    // leaves the offsets, blur, spread, colour and inset flag to be compared with what a new layer
    // starts from.
    EXPECT_EQ(added, (PropertyShadowLayer{added.id, 0, 4, 12, 0, {0, 0, 0, 0.25}, false}));
    EXPECT_EQ(control->fields().size(), 4);

    // Every keystroke previews the whole property, so the half-typed 2 is reported before 20.
    // Return then commits the last state once, without a further preview.
    control->editNumber(added.id, PropertyShadowControlLogic::Field::blur, "2");
    control->editNumber(added.id, PropertyShadowControlLogic::Field::blur, "20");
    control->pressReturn();
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{{{"box-shadow", "0px 4px 2px 0px rgba(0, 0, 0, 0.25)"}}, false},
                             {{{"box-shadow", "0px 4px 20px 0px rgba(0, 0, 0, 0.25)"}}, false},
                             {{{"box-shadow", "0px 4px 20px 0px rgba(0, 0, 0, 0.25)"}}, true}}));

    // Switching inset commits at once, as adding and removing a layer do, while setColor() below
    // reports a preview with the flag false.
    control->setInset(added.id, true);
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"box-shadow", "inset 0px 4px 20px 0px rgba(0, 0, 0, 0.25)"}}, true}}));

    // Colour channels run from 0 to 1 and are written from 0 to 255, so red 1 becomes 255. Alpha
    // is written as it is.
    control->setColor(added.id, {1, 0, 0, 0.5});
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{{{"box-shadow", "inset 0px 4px 20px 0px rgba(255, 0, 0, 0.5)"}}, false}}));

    // A new layer goes to the end of the list. The expected text also shows that the earlier layer
    // keeps its inset flag and its previewed colour.
    control->addShadowLayer();
    EXPECT_EQ(recorder.take().last().values.value("box-shadow"),
              QStringLiteral("inset 0px 4px 20px 0px rgba(255, 0, 0, 0.5), 0px 4px 12px 0px rgba(0, 0, 0, 0.25)"));
    control->removeShadowLayer(added.id);
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"box-shadow", "0px 4px 12px 0px rgba(0, 0, 0, 0.25)"}}, true}}));
    // Removing the last layer writes the keyword none, not an empty value.
    control->removeShadowLayer(control->layers()[0].id);
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"box-shadow", "none"}}, true}}));
}

TEST(PropertyShadowControl, TextShadowHasNoSpread)
{
    Recorder recorder;
    // An empty value loads as no layers, so the layer added below is the only one written. Its
    // text has three lengths, 0px 4px 12px, with no fourth one for spread.
    const auto control = shownShadow(recorder, "", true);
    EXPECT_FALSE(control->includeSpread());
    EXPECT_EQ(control->fields(),
              (QList<PropertyShadowControlLogic::Field>{PropertyShadowControlLogic::Field::offsetX,
                                                        PropertyShadowControlLogic::Field::offsetY,
                                                        PropertyShadowControlLogic::Field::blur}));
    control->addShadowLayer();
    EXPECT_EQ(recorder.take(), (QList<Report>{{{{"text-shadow", "0px 4px 12px rgba(0, 0, 0, 0.25)"}}, true}}));
}

TEST(PropertyShadowControl, ReloadsOnlyWhenTheValueSaysSomethingElse)
{
    Recorder recorder;
    const auto control = shownShadow(recorder, twoLayers);
    const QList<QUuid> before = ids(*control);
    ASSERT_EQ(before.size(), 2);

    struct Case
    {
        const char *name;
        QString handed;
        bool reloads;
    };
    // Values are compared by meaning, not by text. The first case puts the colour in front and
    // writes #3a6b9c as rgb(58, 107, 156), since 3a is 58, 6b is 107 and 9c is 156, and so must
    // not reload. The second has the same number of layers but other contents, so comparing counts
    // would not be enough.
    const QList<Case> cases{
        {"the same layers as a page computes them",
         "rgba(0, 0, 0, 0.2) 0px 1px 3px 0px, rgb(58, 107, 156) 0px 8px 24px -4px", false},
        {"another element's shadow with as many layers", "0px 2px 2px 0px red, 0px 8px 24px -4px #3a6b9c", true},
        {"one layer fewer", "0px 1px 3px 0px rgba(0, 0, 0, 0.2)", true},
        {"none", "none", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = shownShadow(recorder, twoLayers);
        const QList<QUuid> kept = ids(*shown);
        shown->setCSSValue(c.handed);
        nextTurn();
        if (c.reloads) {
            // The expected text is parsed and written again, because the control writes its own
            // spelling of a value, not the one it was handed.
            EXPECT_EQ(shown->layersCSS(),
                      CssEffectValues::shadowListCSS(CssEffectValues::parseShadowList(c.handed), true));
            // After a reload no old id may survive, or an edit aimed at a layer of the previous
            // value could land on a new one. For none there are no layers and the loop checks
            // nothing.
            for (const QUuid &id : ids(*shown))
                EXPECT_FALSE(kept.contains(id));
        } else {
            EXPECT_EQ(ids(*shown), kept);
        }
    }
    EXPECT_TRUE(recorder.reports.isEmpty()) << "loading reports nothing";

    // After an edit the handed-back value keeps the layers and their identities.
    control->editNumber(before[1], PropertyShadowControlLogic::Field::spread, "-4.256");
    const QString written = recorder.take().last().values.value("box-shadow");
    EXPECT_EQ(written, QStringLiteral("0px 1px 3px 0px rgba(0, 0, 0, 0.2), 0px 8px 24px -4.26px #3a6b9c"));
    control->setCSSValue(written);
    nextTurn();
    EXPECT_EQ(ids(*control), before);
    EXPECT_DOUBLE_EQ(control->layers()[1].spread, -4.256) << "the typed number is left as it is";
}

TEST(PropertyShadowControl, NumbersUseAPointWhateverTheLocale)
{
    const QLocale previous;
    // German uses a comma as decimal separator, so a conversion that followed the default locale
    // would show 1,5 and accept 2,5. The default is shared by the whole process and has to be
    // restored below. The checks in between are EXPECT, which do not return early, so a failing
    // one still reaches the restore.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Recorder recorder;
    const auto control = shownShadow(recorder, "0px 1.5px 3px 0px black");
    const PropertyShadowLayer layer = control->layers()[0];
    EXPECT_EQ(PropertyShadowControlLogic::fieldText(layer, PropertyShadowControlLogic::Field::offsetY),
              QStringLiteral("1.5"));
    control->editNumber(layer.id, PropertyShadowControlLogic::Field::blur, "2,5");
    EXPECT_TRUE(recorder.reports.isEmpty()) << "a comma is no decimal point";
    control->editNumber(layer.id, PropertyShadowControlLogic::Field::blur, "2.5");
    // value(0) gives an empty report when nothing was recorded, so a missing report fails the
    // comparison instead of indexing an empty list. The named colour black is written as #000000.
    EXPECT_EQ(recorder.take().value(0).values.value("box-shadow"), QStringLiteral("0px 1.5px 2.5px 0px #000000"));
    QLocale::setDefault(previous);

    struct Case
    {
        QString text;
        std::optional<double> number;
    };
    // Surrounding spaces are ignored and a leading number is enough, so 20px reads as 20 and 1e1
    // as 10. Text without a leading number gives no value, and neither does inf.
    for (const Case &c : QList<Case>{
             {"12", 12}, {" -1.5 ", -1.5}, {"20px", 20}, {"1e1", 10}, {"", {}}, {"abc", {}}, {"px", {}}, {"inf", {}}}) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(PropertyShadowControlLogic::readNumber(c.text), c.number);
    }
}

TEST(PropertyShadowControl, LeavingAFieldWritesOnlyAPreviewedEdit)
{
    Recorder recorder;
    const auto control = shownShadow(recorder, "0px 4px 12px 0px black");
    // Nothing has been edited yet, so ending the edit must not write the loaded value back in the
    // control's own spelling.
    control->finishEditing();
    EXPECT_TRUE(recorder.reports.isEmpty());
    const QUuid id = control->layers()[0].id;
    control->editNumber(id, PropertyShadowControlLogic::Field::offsetX, "3");
    control->finishEditing();
    // The first call commits the previewed 3px and clears the pending edit. The second finds
    // nothing pending, so the list below holds one preview and one write.
    control->finishEditing();
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{{{"box-shadow", "3px 4px 12px 0px #000000"}}, false},
                             {{{"box-shadow", "3px 4px 12px 0px #000000"}}, true}}));
}

TEST(PropertyShadowControl, NothingIsReportedWhileLoading)
{
    Recorder recorder;
    // Built by hand because shownShadow() would run the turn, and this test needs the control
    // while it is still loading.
    auto control = std::make_unique<PropertyShadowControlLogic>("box-shadow", false, recorder.handler());
    control->show("0px 4px 12px 0px black");
    control->addShadowLayer();
    control->editNumber(control->layers()[0].id, PropertyShadowControlLogic::Field::blur, "30");
    EXPECT_TRUE(recorder.reports.isEmpty());
    nextTurn();
    control->pressReturn();
    // The single report comes from Return after the turn. The layer added and the blur edited
    // during loading were dropped, not queued for later.
    EXPECT_EQ(recorder.reports.size(), 1);
}

namespace {

std::unique_ptr<PropertyFilterControlLogic> shownFilter(Recorder &recorder, const QString &cssValue,
                                                        const QString &property = QStringLiteral("filter"))
{
    auto control = std::make_unique<PropertyFilterControlLogic>(property, recorder.handler());
    control->show(cssValue);
    nextTurn();
    return control;
}

// Labels follow the function table and not the order in the CSS value, so each position stands for
// the same function in every test.
QStringList filterLabels(const PropertyFilterControlLogic &control)
{
    QStringList labels;
    for (const PropertyFilterFunction &function : propertyFilterFunctions())
        labels << control.valueLabel(function);
    return labels;
}

} // namespace

TEST(PropertyFilterControl, LoadsNeutralAndReadValues)
{
    Recorder recorder;
    EXPECT_EQ(filterLabels(*shownFilter(recorder, "none")),
              (QStringList{"0px", "100%", "100%", "100%", "0%", "0%", "0%", "0deg", "100%"}));
    // Fractions are shown as percentages: brightness(1.2) becomes 120% and opacity(0.5) becomes
    // 50%. Blur comes first in the list although the value names it second. Functions that are
    // absent keep their neutral value, which is 100% for some and 0 for others.
    EXPECT_EQ(filterLabels(*shownFilter(recorder, "brightness(1.2) blur(4px) opacity(0.5) hue-rotate(90deg)")),
              (QStringList{"4px", "120%", "100%", "100%", "0%", "0%", "0%", "90deg", "50%"}));
    EXPECT_TRUE(recorder.reports.isEmpty());
}

TEST(PropertyFilterControl, WritesChangedFunctionsInTableOrderAndDropsTheRest)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QString function;
        double value;
        QString written;
    };
    // The value is rebuilt from the table and not patched. Setting contrast to 80 on
    // "brightness(1.2) blur(4px)" therefore puts blur first and writes 1.2 as 120%. A function at
    // its neutral value is left out, and none is written when nothing remains. Functions without a
    // row, such as drop-shadow() and url(), are lost with the first report.
    const QList<Case> cases{
        {"reordered", "brightness(1.2) blur(4px)", "contrast", 80, "blur(4px) brightness(120%) contrast(80%)"},
        {"back to neutral", "brightness(1.2)", "brightness", 100, "none"},
        {"fraction as percent", "opacity(0.5)", "sepia", 10, "sepia(10%) opacity(50%)"},
        {"drop-shadow and url() dropped", "drop-shadow(0 0 2px black) url(#glow) sepia(100%)", "blur", 2.5,
         "blur(2.5px) sepia(100%)"},
        {"unknown function dropped", "saturate(2) fancy(3)", "invert", 100, "saturate(200%) invert(100%)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const auto control = shownFilter(recorder, c.cssValue);
        control->setValue(c.function, c.value);
        EXPECT_EQ(recorder.take(), (QList<Report>{{{{"filter", c.written}}, false}}));
    }
}

TEST(PropertyFilterControl, DragPreviewsEachStepAndWritesOnRelease)
{
    Recorder recorder;
    const auto control = shownFilter(recorder, "", "backdrop-filter");
    // Starting a drag already reports the current value as a preview. That is the none at the head
    // of the expected list, which comes from the empty value that was loaded.
    control->beginDrag();
    for (double blur : {0.5, 1.0, 1.5}) {
        control->setValue("blur", blur);
        // The controller hands each preview back while the drag goes on.
        control->setCSSValue(recorder.reports.last().values.value("backdrop-filter"));
        EXPECT_FALSE(control->isLoading()) << "nothing to load, so the release is not swallowed";
        // The handed-back text describes the state already held, so it must leave the dragged
        // value where it is.
        EXPECT_DOUBLE_EQ(control->shownValue(propertyFilterFunctions()[0]), blur);
    }
    // The release commits the last previewed value, 1.5px, with the flag true. No turn has run
    // since the hand-backs, so a load started by one of them would have dropped this report.
    control->endDrag();
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{{{"backdrop-filter", "none"}}, false},
                             {{{"backdrop-filter", "blur(0.5px)"}}, false},
                             {{{"backdrop-filter", "blur(1px)"}}, false},
                             {{{"backdrop-filter", "blur(1.5px)"}}, false},
                             {{{"backdrop-filter", "blur(1.5px)"}}, true}}));

    // Another value loads without a report.
    control->setCSSValue("grayscale(1)");
    // Here the new value differs from the state, so a load is in progress and ending a drag before
    // the next turn reports nothing. After the turn grayscale(1) shows as 100%.
    control->endDrag();
    EXPECT_TRUE(recorder.reports.isEmpty()) << "gated while loading";
    nextTurn();
    EXPECT_EQ(control->valueLabel(propertyFilterFunctions()[4]), QStringLiteral("100%"));
}

TEST(PropertyTransformControl, LoadsReadoutsWithoutReporting)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QStringList readouts;
    };
    // Matrices are taken apart into the sliders' quantities: the last two numbers give the
    // translation, and 0.866025 with 0.5 are the cosine and sine of 30°. One argument to scale()
    // fills both axes. 1000px and 6 are read out unclamped.
    const QList<Case> cases{
        {"empty", "", {"0px", "0px", "0°", "1", "1", "0°", "0°"}},
        {"none", "none", {"0px", "0px", "0°", "1", "1", "0°", "0°"}},
        {"translation matrix", "matrix(1, 0, 0, 1, 20, -10)", {"20px", "-10px", "0°", "1", "1", "0°", "0°"}},
        {"rotation matrix", "matrix(0.866025, 0.5, -0.5, 0.866025, 0, 0)", {"0px", "0px", "30°", "1", "1", "0°", "0°"}},
        {"beyond the slider", "translateX(1000px) scale(6)", {"1000px", "0px", "0°", "6", "6", "0°", "0°"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        PropertyTransformControlLogic control("transform", recorder.handler());
        control.show(c.cssValue);
        nextTurn();
        QStringList readouts;
        for (const PropertyTransformSlider &slider : propertyTransformSliders())
            readouts << control.readout(slider);
        EXPECT_EQ(readouts, c.readouts);
        EXPECT_TRUE(recorder.reports.isEmpty());
    }
}

TEST(PropertyTransformControl, DragPreviewsAndWritesTheWholeValueOnRelease)
{
    const QList<PropertyTransformSlider> &sliders = propertyTransformSliders();
    Recorder recorder;
    PropertyTransformControlLogic control("transform", recorder.handler());
    control.show("none");
    nextTurn();

    control.beginDrag();
    control.setValue(sliders[0], 6);
    control.setValue(sliders[0], 12);
    // No turn follows this hand-back, so the commit from endDrag() proves that an equal value does
    // not start a load.
    control.setCSSValue(recorder.reports.last().values.value("transform")); // handed back
    control.endDrag();
    EXPECT_EQ(recorder.take(),
              (QList<Report>{{{{"transform", "none"}}, false},
                             {{{"transform", "translate(6px, 0px)"}}, false},
                             {{{"transform", "translate(12px, 0px)"}}, false},
                             {{{"transform", "translate(12px, 0px)"}}, true}}));
    // Moving X back to 0 removes translate() altogether, leaving scale(1, 2). Both axes are
    // written even though one is neutral, and once Y is back at 1 the value falls to none.
    control.setValue(sliders[0], 0);
    control.setValue(sliders[4], 2);
    EXPECT_EQ(recorder.reports.last().values.value("transform"), QStringLiteral("scale(1, 2)"));
    control.setValue(sliders[4], 1);
    EXPECT_EQ(recorder.reports.last().values.value("transform"), QStringLiteral("none"));
    control.setValue(sliders[2], 45);
    control.setValue(sliders[6], 10);
    // Neutral parts are skipped one function at a time. Skew X stays in the text as 0deg because
    // skew Y needs its pair, while translate() and scale() are absent.
    EXPECT_EQ(recorder.reports.last().values.value("transform"), QStringLiteral("rotate(45deg) skew(0deg, 10deg)"));
}

TEST(PropertyTransformControl, FirstReportDropsWhatTheValueCannotHold)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QString written; // after Move X is set to 5
    };
    // Loading keeps what the sliders can express, and the first edit writes just that.
    // translate3d() is lost whole, so Y is 0px and not 2px. For the matrix, the skew goes and the
    // second column (0.5, 1) leaves its length, the square root of 1.25 or about 1.12, as scale Y.
    // Of two rotations the later one stays: 20deg, not the sum of 30deg.
    const QList<Case> cases{
        {"3D translation", "translate3d(1px, 2px, 3px) rotate(10deg)", "translate(5px, 0px) rotate(10deg)"},
        {"perspective", "perspective(500px) scale(2)", "translate(5px, 0px) scale(2, 2)"},
        {"skew inside a matrix", "matrix(1, 0, 0.5, 1, 0, 0)", "translate(5px, 0px) scale(1, 1.12)"},
        {"composed rotations", "rotate(10deg) rotate(20deg)", "translate(5px, 0px) rotate(20deg)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        PropertyTransformControlLogic control("transform", recorder.handler());
        control.show(c.cssValue);
        nextTurn();
        control.setValue(propertyTransformSliders()[0], 5);
        EXPECT_EQ(recorder.take(), (QList<Report>{{{{"transform", c.written}}, false}}));
    }
}
