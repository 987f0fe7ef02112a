// The length and number widgets forward the user's gestures to their logic:
// the menu, the stepper, Return and focus, and never report a load.
#include "PanelTestSupport.h"

#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyLengthControl.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// One call of a control's callback: CSS text by property name, and whether the change is finished
// (true) or still being typed (false).
struct Report
{
    QMap<QString, QString> values;
    bool commitNow;
};

// Finds an entry by its exact visible text and gives null when there is none. Callers trigger the
// result directly, so the title has to be one the menu holds.
QAction *menuItem(QToolButton *button, const QString &title)
{
    for (QAction *action : button->menu()->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace

TEST(PropertyLengthControlView, MenuStepperAndLoadGate)
{
    // Declared before the control, whose callback holds a reference to it, so that it outlives the
    // control.
    QList<Report> reports;
    PropertyLengthControl control("width", {"px", "%", ""}, {"auto"},
                                  [&](const QMap<QString, QString> &values, bool now) { reports.append({values, now}); });
    control.setCSSValue(QStringLiteral("12.50%"));
    PanelTest::settle();
    // The text is split into number and unit, and the number loses its trailing zero: "12.50%"
    // becomes 12.5 and %.
    EXPECT_EQ(control.field()->text(), QStringLiteral("12.5"));
    EXPECT_EQ(control.unitMenu()->text(), QStringLiteral("%"));
    EXPECT_TRUE(reports.isEmpty()) << "loading reports nothing";

    QStringList titles;
    for (QAction *action : control.unitMenu()->menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("|") : action->text());
    // The empty unit is listed as "none", and the keywords follow the units after a separator.
    EXPECT_EQ(titles, (QStringList{"px", "%", "none", "|", "auto"}));
    EXPECT_EQ(control.unitMenu()->width(), 44);

    menuItem(control.unitMenu(), "px")->trigger();
    ASSERT_EQ(reports.size(), 1);
    // Choosing a unit keeps the number and converts nothing: 12.5% becomes 12.5px.
    EXPECT_EQ(reports[0].values, (QMap<QString, QString>{{"width", "12.5px"}}));
    EXPECT_TRUE(reports[0].commitNow);

    control.stepUp()->click();
    EXPECT_EQ(control.field()->text(), QStringLiteral("13.5"));
    EXPECT_EQ(reports.last().values.value("width"), QStringLiteral("13.5px"));
    EXPECT_TRUE(reports.last().commitNow);

    menuItem(control.unitMenu(), "none")->trigger();
    EXPECT_EQ(control.unitMenu()->text(), QStringLiteral("\u2013"));
    // Without a unit the bare number is reported, while the button shows a dash in place of an
    // empty label.
    EXPECT_EQ(reports.last().values.value("width"), QStringLiteral("13.5"));

    menuItem(control.unitMenu(), "auto")->trigger();
    EXPECT_EQ(control.field()->text(), QStringLiteral("auto"));
    EXPECT_EQ(reports.last().values.value("width"), QStringLiteral("auto"));

    // A new value from the row reloads the field without a report.
    const qsizetype before = reports.size();
    // vh is not among the units offered, so the field takes the 3 and the button reads px. The
    // report count must stay as it was.
    control.setCSSValue(QStringLiteral("3vh"));
    PanelTest::settle();
    EXPECT_EQ(control.field()->text(), QStringLiteral("3"));
    EXPECT_EQ(control.unitMenu()->text(), QStringLiteral("px"));
    EXPECT_EQ(reports.size(), before);
}

TEST(PropertyNumberControlView, StepperKeepsToTheBoundsTypedTextDoesNot)
{
    QList<Report> reports;
    PropertyNumberControl control("opacity", 0.0, 1.0, 0.1,
                                  [&](const QMap<QString, QString> &values, bool now) { reports.append({values, now}); });
    control.setCSSValue(QStringLiteral("0.95"));
    PanelTest::settle();
    // 0.95 + 0.1 would be 1.05, so the step stops at the upper bound of 1, and the next step stays
    // there.
    control.stepUp()->click();
    EXPECT_EQ(control.field()->text(), QStringLiteral("1"));
    control.stepUp()->click();
    EXPECT_EQ(control.field()->text(), QStringLiteral("1"));
    EXPECT_EQ(reports.last().values.value("opacity"), QStringLiteral("1"));

    control.field()->selectAll();
    QTest::keyClicks(control.field(), "7");
    // The typed 7 is above the bound and is still passed on unchanged, first as a preview and
    // after Return as a finished change.
    EXPECT_EQ(reports.last().values.value("opacity"), QStringLiteral("7"));
    EXPECT_FALSE(reports.last().commitNow);
    QTest::keyClick(control.field(), Qt::Key_Return);
    EXPECT_EQ(reports.last().values.value("opacity"), QStringLiteral("7"));
    EXPECT_TRUE(reports.last().commitNow);
}
