/*
 * Checks the application's logic that needs no open window: window frames and the keys they are
 * stored under, the menu's shortcuts and targets, the autosave default, the feedback mail, and the
 * command line with its start checks. Most tests hand plain values to free functions and compare
 * the result, often from a table with one row per rule. The window frame and autosave tests go
 * through Settings, which keeps values between calls, so the order of their steps matters.
 */
#include "app/AppCommands.h"
#include "app/CommandLine.h"
#include "app/WindowFrame.h"
#include "platform/AppNotifications.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

using WindowFrame::Screen;

TEST(WindowFrame, KeysFollowTheDisplayArrangement)
{
    EXPECT_EQ(WindowFrame::windowFrameKeys(QStringLiteral("main"), {}), QStringList{QStringLiteral("main")});
    // The screen numbered 0 is left out of the signature. The others are sorted as text, which
    // puts 10 before 2, while screens 1 and 2 give 1-2 further down.
    const QList<Screen> screens{{2, {}}, {10, {}}, {0, {}}};
    EXPECT_EQ(WindowFrame::screenConfigurationSignature(screens), QStringLiteral("10-2"));
    // The key for this arrangement comes first and the plain one second, which is the order in
    // which a restore tries them.
    EXPECT_EQ(WindowFrame::windowFrameKeys(QStringLiteral("main"), screens),
              (QStringList{QStringLiteral("main.10-2"), QStringLiteral("main")}));
}

TEST(WindowFrame, RectTextRoundTrips)
{
    const QRect rect(-40, 25, 1280, 800);
    EXPECT_EQ(WindowFrame::rectText(rect), QStringLiteral("{{-40, 25}, {1280, 800}}"));
    EXPECT_EQ(WindowFrame::parseRectText(WindowFrame::rectText(rect)), rect);
    // Text that isn't four whole numbers in the expected braces gives no rectangle at all, rather
    // than one with zeros filled in.
    for (const char *bad : {"", "{{1, 2}, {3}}", "garbage", "{{a, 2}, {3, 4}}"})
        EXPECT_FALSE(WindowFrame::parseRectText(QString::fromUtf8(bad))) << bad;
}

TEST(WindowFrame, BestScreenAndClamp)
{
    const Screen left{1, QRect(0, 0, 1920, 1080)};
    const Screen right{2, QRect(1920, 0, 1280, 1024)};
    const QList<Screen> screens{left, right};

    // The frame lies entirely on the left screen, yet the known display number 2 decides.
    EXPECT_EQ(WindowFrame::bestScreenForFrame(2, QRect(0, 0, 800, 600), screens), right) << "display number wins";
    // No screen has number 9, so the overlap decides. The frame spans 1800 to 2600: 120 pixels lie
    // on the left screen and 680 on the right one.
    EXPECT_EQ(WindowFrame::bestScreenForFrame(9, QRect(1800, 0, 800, 600), screens), right) << "largest share";
    EXPECT_FALSE(WindowFrame::bestScreenForFrame(0, QRect(5000, 5000, 800, 600), screens)) << "off every screen";
    // 25 % on screen is below the 0.3 share.
    EXPECT_FALSE(WindowFrame::bestScreenForFrame(0, QRect(-600, -450, 800, 600), {left}));

    struct Row { QRect frame; QSize minimum; QRect expected; };
    const Row rows[] = {
        {QRect(100, 100, 800, 600), {}, QRect(100, 100, 800, 600)},          // fits: unchanged
        {QRect(300, 50, 2500, 700), {}, QRect(0, 50, 1920, 700)},            // too wide: shrunk, at the left edge
        {QRect(1800, 900, 800, 600), {}, QRect(1120, 480, 800, 600)},        // moved inside, not resized
        {QRect(10, 10, 100, 100), {}, QRect(10, 10, 320, 240)},              // grows to 320 × 240
        {QRect(10, 10, 800, 600), QSize(900, 560), QRect(10, 10, 900, 600)}, // grows to the window's minimum
    };
    for (const Row &row : rows)
        EXPECT_EQ(WindowFrame::clampFrameToScreen(row.frame, left, row.minimum), row.expected) << row.frame.x();
}

TEST(WindowFrame, SaveWritesBothKeysAndRestorePrefersTheArrangement)
{
    const Screen one{1, QRect(0, 0, 1920, 1080)}, two{2, QRect(1920, 0, 1920, 1080)};
    // One save writes the arrangement's key, the plain key and the number of the display the
    // window was on.
    WindowFrame::saveFrame(QStringLiteral("w1"), QRect(2000, 100, 1000, 700), 2, {one, two});
    EXPECT_EQ(Settings::value(QStringLiteral("TamvelWindowFrame.w1.1-2")).toString(),
              QStringLiteral("{{2000, 100}, {1000, 700}}"));
    EXPECT_EQ(Settings::value(QStringLiteral("TamvelWindowDisplay.w1")).toUInt(), 2u);

    // Second display gone: the plain key is used; display 2 is missing and the
    // frame lies off the remaining screen, so nothing is restored.
    EXPECT_FALSE(WindowFrame::restoredFrame(QStringLiteral("w1"), {one}, {}));
    // This replaces the plain key but leaves the entry for both displays alone, which the last
    // restore of w1 relies on.
    WindowFrame::saveFrame(QStringLiteral("w1"), QRect(100, 100, 1000, 700), 1, {one});
    EXPECT_EQ(WindowFrame::restoredFrame(QStringLiteral("w1"), {one}, {}), QRect(100, 100, 1000, 700));
    // Back with both displays: the arrangement's own frame comes back.
    EXPECT_EQ(WindowFrame::restoredFrame(QStringLiteral("w1"), {one, two}, {}), QRect(2000, 100, 1000, 700));

    // The width of 300 is enough to refuse the frame, although the height of 700 would do.
    WindowFrame::saveFrame(QStringLiteral("w2"), QRect(0, 0, 300, 700), 1, {one});
    EXPECT_FALSE(Settings::contains(QStringLiteral("TamvelWindowFrame.w2"))) << "too small to save";
    // Written straight to the settings, since saveFrame would refuse a frame this small and the
    // restore would have nothing to reject.
    Settings::setValue(QStringLiteral("TamvelWindowFrame.w3"), QStringLiteral("{{0, 0}, {200, 100}}"));
    EXPECT_FALSE(WindowFrame::restoredFrame(QStringLiteral("w3"), {one}, {})) << "too small to restore";
}

TEST(AppCommands, ShortcutsAndTargets)
{
    // Items are looked up by title alone, so two items with the same title would leave only the
    // later one here. Separators are skipped, as they can't be chosen.
    QHash<QString, AppCommands::Item> byTitle;
    for (const auto &menu : AppCommands::menuBar())
        for (const auto &item : menu.items)
            if (item.action != AppCommands::Action::separator)
                byTitle.insert(item.title, item);

    // An empty shortcut means the item has none. The target is a notification name, a window id or
    // the path of a help page, depending on what the item does.
    struct Row { const char *title; const char *shortcut; QString target; };
    using namespace AppNotifications;
    const Row rows[] = {
        {"Close Tamvel", "Ctrl+Q", tamvelRequestClose},
        {"New Project", "Ctrl+N", tamvelNewProject},
        {"Open…", "Ctrl+O", tamvelOpenProject},
        {"New File/Folder…", "Ctrl+Shift+N", tamvelTriggerNewFile},
        {"Save", "Ctrl+S", tamvelSaveProject},
        {"Save Project As…", "Ctrl+Shift+S", tamvelSaveProjectAs},
        {"Export…", "Ctrl+Shift+E", WindowIds::exportPublish},
        {"Account…", "", WindowIds::account},
        {"Model Management…", "Ctrl+Shift+M", WindowIds::modelManagement},
        {"Toggle Inspect", "Ctrl+I", tamvelToggleInspect},
        {"Toggle Visual Edit", "Ctrl+E", tamvelToggleVisualEdit},
        {"Toggle Properties", "Ctrl+Alt+P", tamvelToggleProperties},
        {"Clean Up Code", "Ctrl+K", tamvelTriggerCleanup},
        {"How to Use Tamvel…", "Ctrl+?", WindowIds::guide},
        {"Tamvel Account", "", QStringLiteral("account/")},
        {"Support", "", QStringLiteral("Support.html")},
    };
    for (const Row &row : rows) {
        // The assertion has to come before the lookup, because operator[] on a QHash adds an empty
        // item for a missing key.
        ASSERT_TRUE(byTitle.contains(QString::fromUtf8(row.title))) << row.title;
        const auto &item = byTitle[QString::fromUtf8(row.title)];
        EXPECT_EQ(item.shortcut.toString(), QString::fromUtf8(row.shortcut)) << row.title;
        EXPECT_EQ(item.target, row.target) << row.title;
    }
}

TEST(AppCommands, AutosaveDefaultsOn)
{
    // An earlier stored value would hide the default, so the key is removed first. It is removed
    // again at the end so that the change doesn't reach later tests.
    Settings::remove(AutosaveSetting::key);
    EXPECT_TRUE(AutosaveSetting::isEnabled());
    AutosaveSetting::setEnabled(false);
    EXPECT_FALSE(AutosaveSetting::isEnabled());
    Settings::remove(AutosaveSetting::key);
}

#include "app/HelpLinks.h"

#include <QUrlQuery>

TEST(HelpLinks, FeedbackDiagnosticsAndMail)
{
    HelpLinks::Diagnostics d;
    d.appVersion = u"1.0.0 (1.0.0)"_qs;
    d.accountLine = u"Not signed in"_qs;
    d.systemVersion = u"Linux 6.1.0"_qs;
    d.deviceModel = u"Unknown computer"_qs;
    d.processorCount = 8;
    // Memory is counted in steps of 1024 and storage in steps of 1000: 17179869184 is 16 × 1024³
    // and reads 16 GB, while 500107862016 is a little over 500 × 1000³ and reads 500 GB.
    d.physicalMemoryBytes = 17179869184.0;
    d.storageTotalBytes = 500107862016.0;
    d.storageAvailableBytes = 0;
    const QString block = HelpLinks::buildFeedbackDiagnostics(d);
    EXPECT_EQ(block, u"App Version: 1.0.0 (1.0.0)\nAccount: Not signed in\nLinux: Linux 6.1.0\nDevice: Unknown computer\n"
                     "CPU Cores: 8\nMemory: 16 GB\nStorage: 500 GB total, 0 GB available"_qs);
    // A missing size is not the same as zero: the 0 above is printed as 0 GB available, while
    // values that were never found give Unknown.
    d.storageTotalBytes.reset();
    d.storageAvailableBytes.reset();
    EXPECT_TRUE(HelpLinks::buildFeedbackDiagnostics(d).endsWith(u"Storage: Unknown"_qs));

    const QUrl mail = HelpLinks::feedbackMailURL(d);
    EXPECT_EQ(mail.scheme(), u"mailto"_qs);
    const QUrlQuery query(mail);
    EXPECT_EQ(query.queryItemValue(u"subject"_qs, QUrl::FullyDecoded), u"Tamvel Feedback"_qs);
    // The body is decoded before it is compared, because line breaks and spaces are
    // percent-encoded in a mailto address. It opens with two empty lines for the person's text,
    // and the diagnostics follow below the rule.
    const QString body = query.queryItemValue(u"body"_qs, QUrl::FullyDecoded);
    EXPECT_TRUE(body.startsWith(u"\n\n"_qs + QString(40, u'-') + u"\nPlease write your feedback above this line.\n\nApp Version:"_qs))
        << body.toStdString();
    EXPECT_EQ(HelpLinks::productPage(u"privacy/"_qs).toString(), u"https://tamvel.app/privacy/"_qs);
}

// A terminal's --version and --help are answered beside Qt's options and a
// sign-in address, which alone start the program; anything else is refused
// with the argument named, beside --version or --help too.
TEST(CommandLine, TheFirstQuestionDecidesAndStrangersAreRefused)
{
    using Request = CommandLine::Request;
    const QString scheme = QStringLiteral("com.kelvoran.tamvel");
    struct Case
    {
        QStringList arguments;
        Request request;
        QString refused;
    };
    // A row gives the arguments, the expected request and the argument a refusal must name. The
    // sign-in scheme matches in either case, and a --help inside such an address is part of the
    // address. After -platform the next argument is its value, so xcb passes but a following -x is
    // refused. Of two questions the first wins, while an unknown argument beats a question
    // wherever it stands.
    const Case cases[] = {
        {{}, Request::run, {}},
        {{QStringLiteral("com.kelvoran.tamvel://callback?code=--help")}, Request::run, {}},
        {{QStringLiteral("COM.KELVORAN.TAMVEL://callback?code=x")}, Request::run, {}},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen")}, Request::run, {}},
        {{QStringLiteral("--platform=offscreen"), QStringLiteral("-reverse")}, Request::run, {}},
        {{QStringLiteral("--webEngineArgs"), QStringLiteral("--remote-debugging-port=9222")}, Request::run, {}},
        {{QStringLiteral("--version")}, Request::version, {}},
        {{QStringLiteral("-h")}, Request::help, {}},
        {{QStringLiteral("--help"), QStringLiteral("--version")}, Request::help, {}},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")}, Request::version, {}},
        {{QStringLiteral("com.kelvoran.tamvel://callback"), QStringLiteral("--version")}, Request::version, {}},
        {{QStringLiteral("--frobnicate"), QStringLiteral("--help")}, Request::unknownOption, QStringLiteral("--frobnicate")},
        {{QStringLiteral("--version"), QStringLiteral("--frobnicate")}, Request::unknownOption, QStringLiteral("--frobnicate")},
        {{QStringLiteral("--version"), QStringLiteral("/home/ada/site")}, Request::unexpectedArgument, QStringLiteral("/home/ada/site")},
        {{QStringLiteral("--frobnicate")}, Request::unknownOption, QStringLiteral("--frobnicate")},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-x")}, Request::unknownOption, QStringLiteral("-x")},
        {{QStringLiteral("/home/ada/site")}, Request::unexpectedArgument, QStringLiteral("/home/ada/site")},
        {{QStringLiteral("file:///home/ada/site")}, Request::unexpectedArgument, QStringLiteral("file:///home/ada/site")},
        {{QStringLiteral("-")}, Request::unexpectedArgument, QStringLiteral("-")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLine::Parsed parsed = CommandLine::parse(c.arguments, scheme);
        EXPECT_EQ(parsed.request, c.request);
        EXPECT_EQ(parsed.argument, c.refused);
        // An empty text means that nothing was refused, so there is no refusal to look at.
        if (!c.refused.isEmpty()) {
            EXPECT_TRUE(CommandLine::refusalText(parsed).contains(u'"' + c.refused + u'"'));
        }
    }
    EXPECT_EQ(CommandLine::refusalText({Request::unknownOption, QStringLiteral("--frobnicate")}),
              QStringLiteral("tamvel: unknown option \"--frobnicate\". Run tamvel --help to see the options.\n"));
}

// Root's start is refused with why, unless the person turned the sandbox off;
// anyone else's keeps the sandbox and starts.
TEST(CommandLine, RootIsToldWhyTheWebViewsCantStart)
{
    struct Case
    {
        const char *name;
        unsigned user;
        QList<std::pair<QString, QString>> variables;
        QStringList arguments;
        bool refused;
    };
    // A flag counts only as a whole word: --no-sandbox is found behind --disable-gpu, while
    // --no-sandboxes is something else. On the command line it counts only after --webEngineArgs,
    // so the same flag on its own leaves root's start refused.
    const Case cases[] = {
        {"a person", 1000, {}, {}, false},
        {"a person who turned it off", 1000, {{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")}}, {}, false},
        {"root", 0, {}, {}, true},
        {"root, sandbox off", 0, {{QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1")}}, {}, false},
        {"root, engine flag", 0, {{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox")}}, {}, false},
        {"root, another engine flag", 0, {{QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandboxes")}}, {}, true},
        {"root, engine argument", 0, {}, {QStringLiteral("--webEngineArgs"), QStringLiteral("--no-sandbox")}, false},
        {"root, before the engine's arguments", 0, {}, {QStringLiteral("--no-sandbox")}, true},
    };
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        for (const auto &[name, value] : c.variables)
            environment.insert(name, value);
        // The check gives a true value when the start may go on, hence the negation.
        EXPECT_EQ(!CommandLine::checkSandbox(environment, c.user, c.arguments), c.refused) << c.name;
    }
}

// No window without a display, unless Qt is told to draw elsewhere.
TEST(CommandLine, AStartWithoutADisplayIsToldSo)
{
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QString>> variables;
        bool missing;
    };
    // An empty DISPLAY counts as none. Asking for xcb doesn't help without a display, since that
    // platform has to connect to one, while offscreen needs none.
    const Case cases[] = {
        {"nothing set", {}, true},
        {"an X display", {{QStringLiteral("DISPLAY"), QStringLiteral(":0")}}, false},
        {"a Wayland display", {{QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0")}}, false},
        {"an empty display", {{QStringLiteral("DISPLAY"), QString()}}, true},
        {"X asked for, none set", {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}}, true},
        {"drawn offscreen", {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, false},
    };
    for (const Case &c : cases) {
        // The environment is filled from the row alone, so the display of the machine that runs
        // the tests has no influence.
        QProcessEnvironment environment;
        for (const auto &[name, value] : c.variables)
            environment.insert(name, value);
        EXPECT_EQ(!CommandLine::checkDisplay(environment), c.missing) << c.name;
    }
    QProcessEnvironment unreachable;
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":977"));
    // The text names the variable together with its value, so the person can see which setting
    // points to the display that didn't answer.
    EXPECT_EQ(CommandLine::unreachableDisplay(unreachable),
              QStringLiteral("Tamvel couldn't open its window: the display (DISPLAY=:977) can't be reached.\n"));
}
