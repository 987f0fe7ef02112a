/*
 * Drives a length control and a number control through loads, typing, focus changes, menu choices
 * and steps, and checks the text they show and the reports they send. A test loads a value with
 * show(), runs one event turn so that the loading gate opens, makes its gestures and then reads
 * the recorder. A report is a preview or a write, told apart by its flag. Reading with take() also
 * empties the recorder, so each check covers what happened since the one before. The last test
 * checks the number parsing on its own.
 */
#include "properties/PropertyLengthControlLogic.h"
#include "support/QStringPrinting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// commitNow is false for a preview while typing and true for a write. The defaulted comparison
// lets whole lists of reports be checked at once, including their order.
struct Report
{
    QString value;
    bool commitNow;
    bool operator==(const Report &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Report. Without it a failed comparison would not show the value and flag in readable form.
void PrintTo(const Report &r, std::ostream *os) { *os << r.value.toStdString() << (r.commitNow ? " (now)" : " (later)"); }

// Records what the control hands its handler, one property per report.
struct Recorder
{
    QList<Report> reports;
    // The handler captures this, so the recorder must not move and must outlive the control; the
    // tests declare it first. The check inside makes a report that names another property, or more
    // than one, fail in whichever test caused it.
    PropertyValuesReport handler(const QString &property)
    {
        return [this, property](const QMap<QString, QString> &values, bool commitNow) {
            EXPECT_EQ(values.keys(), QStringList{property});
            reports.append({values.value(property), commitNow});
        };
    }
    // Hands over the reports and leaves an empty list behind, so a second call sees just what came
    // later.
    QList<Report> take() { return std::exchange(reports, {}); }
};

// Delivers the events posted so far without running an event loop. A load keeps its gate shut
// until such an event arrives, so gestures made before this call report nothing.
void nextTurn() { QCoreApplication::sendPostedEvents(); }

const QStringList lengthUnits{"px", "%", "em", "rem"};
const QStringList lengthKeywords{"auto"};

std::unique_ptr<PropertyLengthControlLogic> shownLength(Recorder &recorder, const QString &cssValue,
                                                        const QStringList &units = lengthUnits)
{
    auto control = std::make_unique<PropertyLengthControlLogic>("width", units, lengthKeywords, recorder.handler("width"));
    control->show(cssValue);
    nextTurn();
    return control;
}

// An empty optional for a bound means that steps are not clamped on that side.
std::unique_ptr<PropertyNumberControlLogic> shownNumber(Recorder &recorder, const QString &cssValue,
                                                        std::optional<double> minimum, std::optional<double> maximum,
                                                        double step)
{
    auto control = std::make_unique<PropertyNumberControlLogic>("opacity", minimum, maximum, step,
                                                                recorder.handler("opacity"));
    control->show(cssValue);
    nextTurn();
    return control;
}

} // namespace

TEST(PropertyLengthControl, LoadsTextAndUnitWithoutReporting)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QString text;
        QString unit;
    };
    // Known units split off and the number is tidied, so 12.50% shows 12.5 and %. With 3vh the
    // number stays but the unit falls to px, as vh is not offered. Keywords match without regard
    // to case yet keep their spelling, and other text is only trimmed.
    const QList<Case> cases{
        {"empty", "", "0", "px"},
        {"keyword", "auto", "auto", "px"},
        {"keyword as written", "AUTO", "AUTO", "px"},
        {"number reformatted", "12.50%", "12.5", "%"},
        {"unit outside the menu", "3vh", "3", "px"},
        {"any other text verbatim", " calc(50% - 4px) ", "calc(50% - 4px)", "px"},
        {"negative em", "-1.25em", "-1.25", "em"},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        auto control = shownLength(recorder, c.cssValue);
        EXPECT_EQ(control->text(), c.text) << c.name;
        EXPECT_EQ(control->unit(), c.unit) << c.name;
        EXPECT_TRUE(recorder.reports.isEmpty()) << c.name;
    }
}

TEST(PropertyLengthControl, TypingPreviewsAndReturnWrites)
{
    Recorder recorder;
    auto control = shownLength(recorder, "10px");
    control->setFocused(true);
    control->editText("1");
    control->editText("16");
    control->pressReturn();
    EXPECT_EQ(recorder.take(), (QList<Report>{{"1px", false}, {"16px", false}, {"16px", true}}));
    // A bare number gets the current unit px, and a value that already has one is left alone, so
    // 16px does not become 16pxpx. The digits stay as typed: .5 and 1e2 are not rewritten.
    for (const auto &[typed, reported] : QList<std::pair<QString, QString>>{
             {"16px", "16px"}, {"auto", "auto"}, {".5", ".5px"}, {" 2 ", "2px"}, {"1e2", "1e2px"}, {"calc(1px + 2%)", "calc(1px + 2%)"}}) {
        control->editText(typed);
        EXPECT_EQ(recorder.take(), (QList<Report>{{reported, false}})) << typed.toStdString();
    }
    // An empty field has no value to write, so typing, Return and leaving it all stay silent.
    control->editText("");
    control->pressReturn();
    control->setFocused(false);
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(PropertyLengthControl, MenuChoicesWriteAtOnce)
{
    Recorder recorder;
    auto control = shownLength(recorder, "16px");
    control->chooseUnit("%");
    EXPECT_EQ(recorder.take(), (QList<Report>{{"16%", true}}));
    control->chooseKeyword("auto");
    EXPECT_EQ(recorder.take(), (QList<Report>{{"auto", true}}));
    EXPECT_EQ(control->text(), "auto");
    // A keyword takes no unit, so choosing one while auto is shown writes auto again and not
    // autoem. An emptied field below has nothing to write at all.
    control->chooseUnit("em");
    EXPECT_EQ(recorder.take(), (QList<Report>{{"auto", true}}));
    control->editText("");
    recorder.take();
    control->chooseUnit("px");
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(PropertyLengthControl, EmptyUnitIsNone)
{
    Recorder recorder;
    auto control = shownLength(recorder, "12", {"", "px"});
    EXPECT_EQ(control->unit(), QString());
    EXPECT_EQ(control->unitMenuLabel(), QStringLiteral("–"));
    EXPECT_EQ(PropertyLengthControlLogic::unitItemTitle(""), QStringLiteral("none"));
    EXPECT_EQ(PropertyLengthControlLogic::unitItemTitle("px"), QStringLiteral("px"));
    // Return writes even though nothing was edited, unlike a focus loss. The empty unit adds
    // nothing to the number, so the value is a bare 12.
    control->pressReturn();
    EXPECT_EQ(recorder.take(), (QList<Report>{{"12", true}}));
}

TEST(PropertyLengthControl, Stepper)
{
    struct Case
    {
        const char *name;
        QString typed;
        int direction;
        QString text;
        QString reported;
    };
    // A step is 1 and starts from the leading number, so 12px counts as 12 and gives 13px. Text
    // without a number starts from 0, which turns auto into 1px. There is no lower bound at zero.
    const QList<Case> cases{
        {"up", "12", +1, "13", "13px"},
        {"below zero", "0.5", -1, "-0.5", "-0.5px"},
        {"keyword counts as zero", "auto", +1, "1", "1px"},
        {"typed unit is read as a leading number", "12px", +1, "13", "13px"},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        auto control = shownLength(recorder, "0px");
        control->editText(c.typed);
        recorder.take();
        c.direction > 0 ? control->increment() : control->decrement();
        EXPECT_EQ(control->text(), c.text) << c.name;
        EXPECT_EQ(recorder.take(), (QList<Report>{{c.reported, true}})) << c.name;
    }
}

TEST(PropertyLengthControl, FocusPassNeverWritesTheComputedValue)
{
    // A fluid width the page computed, a viewport unit outside the menu, a keyword.
    for (const QString cssValue : {"1234.5px", "3vh", "auto", "calc(100% - 8px)", ""}) {
        Recorder recorder;
        auto control = shownLength(recorder, cssValue);
        control->setFocused(true);
        control->setFocused(false);
        EXPECT_TRUE(recorder.take().isEmpty()) << cssValue.toStdString();
        // Typing and restoring the text is no change either.
        control->setFocused(true);
        const QString shown = control->text();
        control->editText(shown + "0");
        control->editText(shown);
        // Typing the extra 0 and removing it may have sent previews. They are dropped here so that
        // the check below covers the focus loss alone. For 3vh a write at that point would turn
        // the value into 3px.
        recorder.take();
        control->setFocused(false);
        EXPECT_TRUE(recorder.take().isEmpty()) << cssValue.toStdString();
    }
}

TEST(PropertyLengthControl, FocusLossWritesWhatTheUserChanged)
{
    Recorder recorder;
    auto control = shownLength(recorder, "3vh");
    control->setFocused(true);
    control->editText("40");
    control->setFocused(false);
    // The typed 40 takes px, the unit shown for a loaded 3vh, and leaving the field commits it
    // once.
    EXPECT_EQ(recorder.take(), (QList<Report>{{"40px", false}, {"40px", true}}));
    // Return already wrote it: leaving the field adds nothing.
    control->setFocused(true);
    control->editText("41");
    control->pressReturn();
    control->setFocused(false);
    EXPECT_EQ(recorder.take(), (QList<Report>{{"41px", false}, {"41px", true}}));
}

TEST(PropertyLengthControl, FocusedFieldKeepsTheTypedText)
{
    Recorder recorder;
    auto control = shownLength(recorder, "10px");
    control->setFocused(true);
    control->editText("16");
    control->setCSSValue("16px"); // the controller hands the preview back
    // While focused, the field ignores its own preview coming back and also a different value.
    // Once focus is gone, 20% below loads both text and unit.
    control->setCSSValue("99px");
    EXPECT_EQ(control->text(), "16");
    control->setFocused(false);
    recorder.take();
    control->setCSSValue("20%");
    nextTurn();
    EXPECT_EQ(control->text(), "20");
    EXPECT_EQ(control->unit(), "%");
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(PropertyLengthControl, LoadingGateHoldsUntilTheNextTurn)
{
    Recorder recorder;
    // Built directly because shownLength() would run the turn and open the gate that is under
    // test.
    PropertyLengthControlLogic control("width", lengthUnits, lengthKeywords, recorder.handler("width"));
    control.show("12px");
    EXPECT_TRUE(control.isLoading());
    control.pressReturn();
    control.chooseUnit("em");
    EXPECT_TRUE(recorder.take().isEmpty());
    nextTurn();
    EXPECT_FALSE(control.isLoading());
    control.pressReturn();
    // The unit chosen while loading was kept, only its report was held back, so Return now writes
    // 12em.
    EXPECT_EQ(recorder.take(), (QList<Report>{{"12em", true}}));
    // A second load before the turn keeps the gate shut until its own turn.
    control.setCSSValue("1px");
    control.setCSSValue("2px");
    nextTurn();
    EXPECT_FALSE(control.isLoading());
    EXPECT_EQ(control.text(), "2");
}

TEST(PropertyNumberControl, LoadsAndSteps)
{
    // normal and auto are kept as words in this exact spelling, so Normal counts as unknown text
    // and shows 0. A unit is dropped, and an empty value stays empty where the length control
    // shows 0.
    const QList<std::pair<QString, QString>> loads{
        {"1.50", "1.5"}, {"2.5rem", "2.5"}, {"bold", "0"}, {"normal", "normal"}, {"Normal", "0"}, {"auto", "auto"}, {"", ""}};
    for (const auto &[cssValue, text] : loads) {
        Recorder recorder;
        EXPECT_EQ(shownNumber(recorder, cssValue, {}, {}, 1)->text(), text) << cssValue.toStdString();
        EXPECT_TRUE(recorder.reports.isEmpty());
    }
    struct Case
    {
        const char *name;
        QString start;
        std::optional<double> minimum, maximum;
        double step;
        int direction;
        QString reported;
    };
    // The sum is clamped, so 0.95 plus 0.1 gives 1 and not 1.05, and a step at the maximum still
    // writes 1. Results are rounded for display: -0.2 minus 0.1 is not exactly -0.3 in binary, yet
    // -0.3 is reported.
    const QList<Case> cases{
        {"clamped to the maximum", "0.95", 0, 1, 0.1, +1, "1"},
        {"at the maximum", "1", 0, 1, 0.1, +1, "1"},
        {"clamped to the minimum", "0.05", 0, 1, 0.1, -1, "0"},
        {"a word steps from zero", "normal", 0, 1, 0.1, +1, "0.1"},
        {"no bounds", "400", {}, {}, 100, +1, "500"},
        {"no bounds down", "-0.2", {}, {}, 0.1, -1, "-0.3"},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        auto control = shownNumber(recorder, c.start, c.minimum, c.maximum, c.step);
        c.direction > 0 ? control->increment() : control->decrement();
        EXPECT_EQ(recorder.take(), (QList<Report>{{c.reported, true}})) << c.name;
        EXPECT_EQ(control->text(), c.reported) << c.name;
    }
}

TEST(PropertyNumberControl, TypedTextIsReportedAsTyped)
{
    Recorder recorder;
    auto control = shownNumber(recorder, "400", 100, 900, 100);
    control->setFocused(true);
    control->editText("bold");
    control->editText(" 2000 ");
    control->setFocused(false);
    // The bounds 100 to 900 do not apply to typed text: 2000 and even bold go out as typed, apart
    // from the trimmed spaces.
    EXPECT_EQ(recorder.take(), (QList<Report>{{"bold", false}, {"2000", false}, {"2000", true}}));
    // A pass through the field writes nothing.
    control->setCSSValue("700");
    nextTurn();
    control->setFocused(true);
    control->setFocused(false);
    EXPECT_TRUE(recorder.take().isEmpty());
}

TEST(PropertyTypedField, CompleteNumbers)
{
    // The whole text must be a number, so a unit, a space on either side, a comma, hexadecimal or
    // a doubled sign gives no result. Digits outside ASCII are refused too.
    const QList<std::pair<QString, std::optional<double>>> cases{
        {"12", 12},    {"-0.5", -0.5},          {".5", 0.5},          {"1e2", 100},       {"+3", 3},
        {"12px", {}},  {"12 ", {}},             {" 12", {}},          {"", {}},           {"0x10", {}},
        {"1,5", {}},   {"--1", {}},             {"+-1", {}},          {"١٢", {}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(PropertyTypedFieldLogic::completeNumber(text), expected) << text.toStdString();
    // These two words do count as numbers here. Only the presence of a result is checked, since
    // nan never equals itself and could not pass the comparison above.
    EXPECT_TRUE(PropertyTypedFieldLogic::completeNumber("inf"));
    EXPECT_TRUE(PropertyTypedFieldLogic::completeNumber("nan"));
}
