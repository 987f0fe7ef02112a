#include "platform/Resources.h"
#include "platform/ui/Theme.h"

#include "support/LogCapture.h"

#include <QLabel>

#include <gtest/gtest.h>

TEST(Theme, StyleSheetsSpellTheAccentOut)
{
    const struct
    {
        const char *name;
        QString sheet;
        QString expected;
    } cases[] = {
        {"opaque", QStringLiteral("a { color: $accent; }"), QStringLiteral("a { color: #afbbf2; }")},
        {"translucent", QStringLiteral("a { background: $accent(0.22); }"),
         QStringLiteral("a { background: rgba(175, 187, 242, 0.220); }")},
        {"both, twice", QStringLiteral("$accent(0.5) $accent $accent(1) $accent"),
         QStringLiteral("rgba(175, 187, 242, 0.500) #afbbf2 rgba(175, 187, 242, 1.000) #afbbf2")},
        {"none", QStringLiteral("a { color: #fff; }"), QStringLiteral("a { color: #fff; }")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Theme::sheet(c.sheet), c.expected) << c.name;
    EXPECT_EQ(Theme::accent(), QColor(175, 187, 242));
    EXPECT_EQ(Theme::accent(60).alpha(), 60);
}

TEST(Theme, LabelsShowTheirTextAsPlainTextInTheirColour)
{
    std::unique_ptr<QLabel> label(Theme::label(QStringLiteral("<b>Site</b>"), 12, QFont::DemiBold, Theme::accent()));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::accent());
    EXPECT_EQ(label->font().weight(), QFont::DemiBold);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 12);

    std::unique_ptr<QLabel> pixels(Theme::label(QStringLiteral("x"), Theme::pixelFont(10.5, QFont::Bold)));
    EXPECT_EQ(pixels->font().pixelSize(), 11);
    EXPECT_EQ(pixels->palette().color(QPalette::WindowText), QLabel().palette().color(QPalette::WindowText));
}

TEST(Resources, ReadsCompiledInTextAndLogsAMissingPath)
{
    const QString shim = Resources::readText(QStringLiteral(":/platform/PageBridgeShim.js"));
    EXPECT_FALSE(shim.isEmpty());

    LogCapture log;
    EXPECT_TRUE(Resources::readText(QStringLiteral(":/platform/none.txt")).isEmpty());
    EXPECT_EQ(log.linesContaining(QStringLiteral(":/platform/none.txt")).size(), 1);
}

TEST(Resources, DropTakesOffOneFinalLineFeedOnly)
{
    const QString kept = Resources::readText(QStringLiteral(":/symbols/SymbolIcons.txt"));
    ASSERT_TRUE(kept.endsWith(u'\n'));
    const QString dropped = Resources::readText(QStringLiteral(":/symbols/SymbolIcons.txt"), Resources::FinalNewline::drop);
    EXPECT_EQ(dropped + u'\n', kept);
}
