/*
 * Exercises the path from raw page messages to the host, and the rules for what a page may open or
 * load. The channel tests push QVariant messages through PreviewMessageChannels, let the Qt event
 * loop run, then read what a recording host received. Delivery is queued, so processEvents has to
 * come between posting and checking. Message counts last until resetPreviewMessageCounts, which
 * stands for a new page load. The remaining tests call the decoders, the notice sentences, the
 * link gate and the navigation decision directly and compare their return values.
 */
#include "preview/PreviewMessageChannels.h"
#include "preview/PreviewNavigationPolicy.h"
#include "preview/PreviewScheme.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

namespace {
// Builds the kind of nested map a page message arrives as. Entries go in one by one, so a repeated
// key keeps its last value.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto &[key, value] : entries)
        result.insert(key, value);
    return result;
}

// What the channels hand on, in order of arrival.
struct RecordingHost : PreviewMessageHost
{
    // Handlers append and nothing clears the lists, so a check after a second round of messages
    // sees the first round too. Expected sizes further down are running totals for the whole test.
    void handleReferenceIssue(const PreviewReferenceIssue &issue) override { issues.append(issue); }
    void handleInspectSelection(const ReportedElement &selection) override { selections.append(selection); }
    void handleVisualEditReport(const VisualEditReport &report) override { reports.append(report); }
    void handleLinkClick(const QUrl &url) override { clicked.append(url); }
    void handleUnresolvedModule(const QString &specifier) override { unresolved.append(specifier); }
    // The second URL is left unnamed and not recorded, so no check here covers what the channels
    // pass for it.
    void handleScriptNotLoaded(const QUrl &url, const QUrl &) override { unloaded.append(url); }
    // There is no controller to hand out. The tests post nothing on a properties channel and call
    // the properties decoders directly instead.
    PreviewPropertiesController *propertiesController() override { return nullptr; }

    QList<PreviewReferenceIssue> issues;
    QList<ReportedElement> selections;
    QList<VisualEditReport> reports;
    QList<QUrl> clicked;
    QStringList unresolved;
    QList<QUrl> unloaded;
};
} // namespace

// The cap is 100 messages per page load, and a message that fails to decode uses up a place like a
// good one.
TEST(PreviewChannels, MismatchCapCountsMalformedMessagesAndLogsOnce)
{
    RecordingHost host;
    PreviewMessageChannels channels(host);
    // A reference, not a copy, so it shows issues that arrive after this line.
    const QList<PreviewReferenceIssue> &issues = host.issues;
    LogCapture log;
    // Takes the first of the 100 places although it yields no issue.
    channels.handlePreviewScriptMessage(PreviewChannels::mismatch, QStringLiteral("not an object"));
    // Sends originals 0 to 100. With the malformed message before them, 0 to 98 fill places 2 to
    // 100, and 99 and 100 go over the cap.
    for (int i = 0; i < 101; ++i)
        channels.handlePreviewScriptMessage(PreviewChannels::mismatch,
                                            map({{QStringLiteral("kind"), QStringLiteral("imageMissing")},
                                                 {QStringLiteral("original"), QString::number(i)}}));
    EXPECT_TRUE(issues.isEmpty()); // delivery waits for the event loop
    QCoreApplication::processEvents();
    // 100 places less the malformed one leaves 99 issues. ASSERT rather than EXPECT, because
    // last() on an empty list must not be reached.
    ASSERT_EQ(issues.size(), 99);
    // The cap keeps the earliest messages and drops the late ones; it doesn't push old ones out to
    // make room.
    EXPECT_EQ(issues.last().original, QStringLiteral("98"));
    // Two messages went over the cap, yet the line appears once, so a noisy page can't fill the
    // log.
    EXPECT_EQ(log.linesContaining(QStringLiteral("tamvelMismatch exceeded 100 messages for this page load")).size(), 1);
    // Without the reset the next message would still be over the cap and be dropped.
    channels.resetPreviewMessageCounts();
    channels.handlePreviewScriptMessage(PreviewChannels::mismatch,
                                        map({{QStringLiteral("kind"), QStringLiteral("linkMismatch")},
                                             {QStringLiteral("original"), QStringLiteral("a")},
                                             {QStringLiteral("actual"), QString()}}));
    QCoreApplication::processEvents();
    // The 99 from before plus the one sent after the reset.
    ASSERT_EQ(issues.size(), 100);
    // The message carried an empty "actual", and it decodes to no value rather than to an empty
    // string.
    EXPECT_EQ(issues.last(), (PreviewReferenceIssue{PreviewReferenceIssueKind::linkMismatch, QStringLiteral("a"), std::nullopt}));
}

// Decoding has two outcomes for bad input: a field that identifies the message makes the whole
// result empty, while a lesser field falls back to its default and the rest is kept.
TEST(PreviewChannels, LenientDecoding)
{
    // Kinds match by exact case, so "ImageMissing" isn't "imageMissing" and the issue is refused.
    EXPECT_FALSE(decodeReferenceIssue(map({{QStringLiteral("kind"), QStringLiteral("ImageMissing")},
                                           {QStringLiteral("original"), QStringLiteral("x")}})));
    EXPECT_EQ(decodeInspectionSelection({}), ReportedElement{});
    // The index is sent as the string "3". It isn't converted but falls back to 0, and the id and
    // colour rules beside it still come through.
    const ReportedElement s = decodeInspectionSelection(
        map({{QStringLiteral("id"), QStringLiteral("hero")},
             {QStringLiteral("occurrenceIndex"), QStringLiteral("3")},
             {QStringLiteral("colorRules"), QVariantList{QStringLiteral("a { color: red }")}}}));
    EXPECT_EQ(s.elementID, QStringLiteral("hero"));
    EXPECT_EQ(s.occurrenceIndex, 0);
    EXPECT_EQ(s.colorRules, QStringList{QStringLiteral("a { color: red }")});
    // The preview's mark of the element's place, read against the load's
    // marks; a value the load didn't make names no element of the text.
    const SourceElements::LoadMarks load{QByteArray("this load"), QStringLiteral("0123456789ab")};
    QByteArray filled = QByteArrayLiteral("abcdefghijklmnop00000005.01");
    // Fills the placeholder in place, so it has to run before the checks that read the text back.
    // The second argument repeats the 16 characters the text starts with.
    SourceElements::fillMarks(filled, "abcdefghijklmnop", load);
    const auto markOf = [&](const QString &source, const SourceElements::LoadMarks &marks) {
        return decodeInspectionSelection(map({{QStringLiteral("source"), source}}), marks).sourceMark;
    };
    // The round trip: the digits 00000005 behind the placeholder come back as index 5 under the
    // same load.
    EXPECT_EQ(markOf(QString::fromLatin1(filled), load), (SourceElements::Mark{load.stamp, 5}));
    // With load marks at hand, an unusable value still gets the load's stamp but index -1, which
    // differs from the default mark expected when there are no load marks.
    EXPECT_EQ(markOf(QStringLiteral("-"), load), (SourceElements::Mark{load.stamp, -1}));
    // Knowing the stamp isn't enough: a value put together from it and a number is turned down.
    EXPECT_EQ(markOf(QStringLiteral("0123456789ab.5"), load), (SourceElements::Mark{load.stamp, -1}));
    // The stamp is the same and only the byte array differs, which shows that the mark is checked
    // against both parts of LoadMarks.
    EXPECT_EQ(markOf(QString::fromLatin1(filled), {QByteArray("another load"), load.stamp}),
              (SourceElements::Mark{load.stamp, -1}));
    EXPECT_EQ(markOf(QString::fromLatin1(filled), {}), SourceElements::Mark{}) << "a page built without marks";

    // A selection needs a handle that isn't empty; without one there is no result at all.
    EXPECT_FALSE(decodePropertiesSelection(map({{QStringLiteral("handle"), QString()}})));
    // Mixes good and bad parts in one message to show that a bad part doesn't sink its neighbours.
    // The icon's position has the wrong case, and the first ancestor has no handle.
    const auto selected = decodePropertiesSelection(
        map({{QStringLiteral("handle"), QStringLiteral("h1")},
             {QStringLiteral("icon"), map({{QStringLiteral("kind"), QStringLiteral("svg")},
                                           {QStringLiteral("position"), QStringLiteral("Leading")}})},
             {QStringLiteral("origins"), map({{QStringLiteral("color"), map({{QStringLiteral("origin"), QStringLiteral("idRule")}})}})},
             {QStringLiteral("ancestors"), QVariantList{map({{QStringLiteral("tag"), QStringLiteral("div")}}),
                                                        map({{QStringLiteral("handle"), QStringLiteral("p")}})}}}));
    // Later lines dereference the optional, so the test must stop here if decoding failed.
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->sourceMark, SourceElements::Mark{});
    EXPECT_EQ(selected->icon.kind, PropertiesIconKind::svg);
    // "Leading" with a capital isn't recognised, so the position falls back to trailing while the
    // kind svg next to it is kept.
    EXPECT_EQ(selected->icon.position, PropertiesIconPosition::trailing);
    EXPECT_EQ(selected->origins.value(QStringLiteral("color")).origin, PropertyValueOrigin::idRule);
    // Two ancestors went in and one is left: the div without a handle is dropped, and "p" moves up
    // to index 0.
    ASSERT_EQ(selected->ancestors.size(), 1);
    EXPECT_EQ(selected->ancestors[0].handle, QStringLiteral("p"));
    // An empty map is still a rectangle, with default values. A value that isn't a map gives none,
    // so callers can tell the two apart.
    EXPECT_EQ(decodePropertiesRect(QVariantMap{}), PropertiesElementRect{});
    EXPECT_FALSE(decodePropertiesRect(QVariant()));
}

TEST(PreviewChannels, VisualEditReportsAndDiagnostics)
{
    RecordingHost host;
    PreviewMessageChannels channels(host);
    // Visual edit messages are dropped while this is off, so it has to be set before the first
    // post.
    channels.visualEditEnabled = true;
    LogCapture log;
    // Whole numbers and a fraction are mixed on purpose; both number types must be read as
    // coordinates.
    const QVariantMap rect = map({{QStringLiteral("x"), 10}, {QStringLiteral("y"), 20.5},
                                  {QStringLiteral("width"), 30}, {QStringLiteral("height"), 40}});
    const auto post = [&](std::initializer_list<std::pair<QString, QVariant>> entries) {
        channels.handlePreviewScriptMessage(PreviewChannels::visualEdit, map(entries));
    };
    // The key comes as the floating-point 3.0 and must be read as the integer 3.
    post({{QStringLiteral("type"), QStringLiteral("picked")}, {QStringLiteral("key"), 3.0}, {QStringLiteral("rect"), rect},
          {QStringLiteral("tag"), QStringLiteral("h1")}, {QStringLiteral("text"), QStringLiteral("Title")},
          {QStringLiteral("occurrenceIndex"), 1}});
    post({{QStringLiteral("type"), QStringLiteral("marker")}, {QStringLiteral("key"), 3}, {QStringLiteral("rect"), rect}});
    post({{QStringLiteral("type"), QStringLiteral("moved")}, {QStringLiteral("key"), 3}, {QStringLiteral("rect"), rect}});
    // Dropped: no key, a key of another type or out of range, no rectangle, an unknown type.
    post({{QStringLiteral("type"), QStringLiteral("moved")}, {QStringLiteral("rect"), rect}});
    // A string key is refused even though it spells a number, unlike the 3.0 accepted above.
    post({{QStringLiteral("type"), QStringLiteral("moved")}, {QStringLiteral("key"), QStringLiteral("3")}, {QStringLiteral("rect"), rect}});
    // Keys start at 1, so 0 is out of range.
    post({{QStringLiteral("type"), QStringLiteral("moved")}, {QStringLiteral("key"), 0}, {QStringLiteral("rect"), rect}});
    post({{QStringLiteral("type"), QStringLiteral("marker")}, {QStringLiteral("key"), 3}});
    post({{QStringLiteral("type"), QStringLiteral("resized")}, {QStringLiteral("key"), 3}, {QStringLiteral("rect"), rect}});
    // The page never speaks an instruction, not even from the tools' own world.
    post({{QStringLiteral("type"), QStringLiteral("saved")}, {QStringLiteral("key"), 3}, {QStringLiteral("rect"), rect},
          {QStringLiteral("number"), 1}, {QStringLiteral("instruction"), QStringLiteral("forged")}});
    // An empty map has no type. It still counts as a diagnostics message and is the one expected
    // under the "unknown" label in the log.
    channels.handlePreviewScriptMessage(PreviewChannels::diagnostics, QVariantMap{});
    // A page error that names a module no path leads to is handed on by its name.
    for (const char *message : {"Uncaught TypeError: Failed to resolve module specifier \"lodash\". Relative references "
                                "must start with either \"/\", \"./\", or \"../\".",
                                "Uncaught TypeError: Failed to resolve module specifier \"\".", "Uncaught Error: boom"})
        channels.handlePreviewScriptMessage(PreviewChannels::diagnostics,
                                            map({{QStringLiteral("type"), QStringLiteral("error")},
                                                 {QStringLiteral("message"), QString::fromUtf8(message)}}));
    // A channel name that isn't known changes neither the host's lists nor the diagnostics count
    // checked below.
    channels.handlePreviewScriptMessage(QStringLiteral("somethingElse"), QVariantMap{});
    QCoreApplication::processEvents();

    // Nine visual edit messages were posted and three pass: picked, marker and moved. Their order
    // of arrival is kept.
    ASSERT_EQ(host.reports.size(), 3);
    const QRectF expectedRect(10, 20.5, 30, 40);
    EXPECT_EQ(host.reports[0].kind, VisualEditReport::Kind::picked);
    EXPECT_EQ(host.reports[0].key, 3);
    EXPECT_EQ(host.reports[0].rect, expectedRect);
    EXPECT_EQ(host.reports[0].selection.tag, QStringLiteral("h1"));
    EXPECT_EQ(host.reports[0].selection.text, QStringLiteral("Title"));
    EXPECT_EQ(host.reports[0].selection.occurrenceIndex, 1);
    // Only the picked report is expected to describe an element; for a marker or a move the
    // selection stays at its default.
    EXPECT_EQ(host.reports[1], (VisualEditReport{VisualEditReport::Kind::markerClicked, 3, expectedRect, {}}));
    EXPECT_EQ(host.reports[2], (VisualEditReport{VisualEditReport::Kind::moved, 3, expectedRect, {}}));
    EXPECT_EQ(log.linesContaining(QStringLiteral("preview [unknown]: ")).size(), 1);
    // The empty map and the three errors make 4; the message on the unknown channel isn't among
    // them.
    EXPECT_EQ(channels.diagnosticsMessageCount, 4);
    // Of the three errors only the one naming "lodash" yields a module. An empty specifier and an
    // unrelated error are passed over.
    EXPECT_EQ(host.unresolved, QStringList{QStringLiteral("lodash")});
}

// Only a web address is a script from the web; no more of them than the cap count per page load.
TEST(PreviewChannels, ScriptsThatDidNotLoadFromTheWeb)
{
    RecordingHost host;
    PreviewMessageChannels channels(host);
    LogCapture log;
    const auto post = [&](const QVariant &src) {
        channels.handlePreviewScriptMessage(PreviewChannels::scriptLoad, map({{QStringLiteral("src"), src}}));
    };
    for (const char *src : {"https://unpkg.com/react@18/umd/react.development.js", "http://127.0.0.1:9/lib.js",
                            "tamvel-preview://project/js/app.js", "data:text/javascript,1", "javascript:alert(1)", ""})
        post(QString::fromUtf8(src));
    // A src that isn't a string is dropped rather than turned into an address.
    post(7);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.unloaded, (QList<QUrl>{QUrl(QStringLiteral("https://unpkg.com/react@18/umd/react.development.js")),
                                          QUrl(QStringLiteral("http://127.0.0.1:9/lib.js"))}));
    // The messages above have used part of the allowance; resetting makes the loop below start
    // from zero.
    channels.resetPreviewMessageCounts();
    // Runs to the cap inclusive, so it posts one message more than the cap lets through, just
    // enough to cause the log line.
    for (int i = 0; i <= PreviewMessageChannels::scriptLoadCap; ++i)
        post(QStringLiteral("https://cdn.example/%1.js").arg(i));
    QCoreApplication::processEvents();
    // The 2 are the web addresses delivered before the reset.
    EXPECT_EQ(host.unloaded.size(), 2 + PreviewMessageChannels::scriptLoadCap);
    EXPECT_EQ(log.linesContaining(QStringLiteral("tamvelScriptLoad exceeded")).size(), 1);
    channels.resetPreviewMessageCounts();
    post(QStringLiteral("https://cdn.example/next-page.js"));
    QCoreApplication::processEvents();
    EXPECT_EQ(host.unloaded.last(), QUrl(QStringLiteral("https://cdn.example/next-page.js")));
}

// Each mode opens its own channel and not the other's. Link clicks depend on neither mode.
TEST(PreviewChannels, InspectAndVisualEditCountOnlyWhileTheirModeIsOn)
{
    RecordingHost host;
    PreviewMessageChannels channels(host);
    // The casts to int give the pair the same type as std::pair(0, 0), since Qt's list sizes are a
    // wider type.
    const auto counts = [&] { return std::pair(int(host.selections.size()), int(host.reports.size())); };
    const QList<QUrl> &clicked = host.clicked;
    // Sends one message on each channel and then delivers. The rectangle has no width or height
    // and still makes a valid report.
    const auto postAll = [&] {
        channels.handlePreviewScriptMessage(PreviewChannels::inspect, map({{QStringLiteral("tag"), QStringLiteral("p")}}));
        channels.handlePreviewScriptMessage(
            PreviewChannels::visualEdit,
            map({{QStringLiteral("type"), QStringLiteral("picked")},
                 {QStringLiteral("key"), 1},
                 {QStringLiteral("rect"), map({{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}})}}));
        QCoreApplication::processEvents();
    };
    postAll();
    EXPECT_EQ(counts(), std::pair(0, 0));
    EXPECT_EQ(channels.inspectMessageCount, 0) << "a dropped message uses none of the page's allowance";
    channels.inspectEnabled = true;
    postAll();
    EXPECT_EQ(counts(), std::pair(1, 0));
    // Switching over swaps which channel is heard, so the next round adds a report and no
    // selection: (1, 0) becomes (1, 1).
    channels.inspectEnabled = false;
    channels.visualEditEnabled = true;
    postAll();
    EXPECT_EQ(counts(), std::pair(1, 1));

    channels.handlePreviewScriptMessage(PreviewChannels::linkClick, map({{QStringLiteral("href"), QStringLiteral("https://example.com/a")}}));
    // An href that isn't a string reports no click, so the list checked below keeps a single
    // address.
    channels.handlePreviewScriptMessage(PreviewChannels::linkClick, map({{QStringLiteral("href"), 3}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
}

// What the pane says of a file the page couldn't load: the file, on one
// line and at a readable length whatever the page asked for, and why.
TEST(PreviewLoadNotices, NameTheFileAndWhy)
{
    using PreviewScheme::Refusal;
    // Pairs each refusal with its full wording, so changing a sentence means changing it here as
    // well. The name reads "js/a b.js" because the newline passed in below becomes a space.
    const std::pair<Refusal, const char *> cases[] = {
        {Refusal::missing, "The preview couldn't load js/a b.js: there is no such file in the project."},
        {Refusal::outside, "The preview couldn't load js/a b.js: it leads outside the project folder, and the preview shows only the project's own files."},
        {Refusal::privateFolder, "The preview couldn't load js/a b.js: the preview never shows what the .git and .tamvel folders hold."},
        {Refusal::privateFile, "The preview couldn't load js/a b.js: it holds keys, passwords or tokens, which the preview never shows, just as no way of publishing sends them."},
        {Refusal::unreadable, "The preview couldn't load js/a b.js: the file couldn't be read."},
        {Refusal::sendsData, "The preview couldn't load js/a b.js: the preview only reads the project's files; a request that sends data needs a web server."},
    };
    for (const auto &[refusal, sentence] : cases)
        EXPECT_EQ(PreviewScheme::refusalSentence(QStringLiteral("js/a\nb.js"), refusal), QString::fromUtf8(sentence));
    // The name has 302 characters: "a", a control character and 300 times x. The control character
    // becomes a space, and the middle is cut: the first 58 characters (a, space, 56 x), an
    // ellipsis, then the last 58, 117 in all.
    const QString long_ = PreviewScheme::refusalSentence(QStringLiteral("a\u0007") + QString(300, u'x'), Refusal::missing);
    EXPECT_EQ(long_, QStringLiteral("The preview couldn't load a ") + QString(56, u'x') + QStringLiteral("\u2026") + QString(58, u'x')
                         + QStringLiteral(": there is no such file in the project."));
    EXPECT_EQ(PreviewScheme::unloadedScriptsSentence({QUrl(QStringLiteral("https://cdn.example/react.js"))}),
              QStringLiteral("The preview couldn't load the script https://cdn.example/react.js from the internet, so what "
                             "it draws is missing from the page. Check the internet connection."));
    // With several scripts only the first is named and the rest are counted, 3 giving "and 2
    // more". The user name and password are left out of the address shown.
    EXPECT_EQ(PreviewScheme::unloadedScriptsSentence({QUrl(QStringLiteral("https://u:p@cdn.example/a.js")),
                                                      QUrl(QStringLiteral("https://cdn.example/b.js")),
                                                      QUrl(QStringLiteral("https://cdn.example/c.js"))}),
              QStringLiteral("The preview couldn't load 3 scripts from the internet (https://cdn.example/a.js and 2 more), "
                             "so what they draw is missing from the page. Check the internet connection."));
    EXPECT_EQ(PreviewScheme::unresolvedModuleSentence(QStringLiteral("lodash")),
              QStringLiteral("The preview couldn't load the module \"lodash\": a browser finds a module by its path (starting "
                             "with ./, ../ or /) or its web address, so a bare name needs an import map or a build step."));
}

// A page's click message and the browser's navigation request can come in either order. The gate
// hands back an address only once both sides have named the same one.
TEST(PreviewNavigationPolicy, WebAddressesOpenOnlyForTheClickedLink)
{
    const QUrl a(QStringLiteral("https://example.com/a")), b(QStringLiteral("http://example.com/b"));
    UserLinkActivation gate;
    // Either order; each pair opens once.
    EXPECT_FALSE(gate.navigationRequested(a));
    // The second half of a pair returns the address to open; the first half returned nothing.
    EXPECT_EQ(gate.linkClicked(a), a);
    EXPECT_FALSE(gate.navigationRequested(a)) << "used up";
    // The request for a is still waiting and doesn't match a click on b. The click is remembered,
    // so the request for b on the next line completes the pair.
    EXPECT_FALSE(gate.linkClicked(b));
    EXPECT_EQ(gate.navigationRequested(b), b);
    // A navigation the page started elsewhere is no click on this link.
    EXPECT_FALSE(gate.navigationRequested(a));
    EXPECT_FALSE(gate.linkClicked(b));
    // A new page load forgets both sides.
    gate.reset();
    // The click on b made before the reset would have completed this pair.
    EXPECT_FALSE(gate.navigationRequested(b));
    // Only the latest click counts.
    gate.reset();
    EXPECT_FALSE(gate.linkClicked(a));
    // Replaces the click on a, which is why the request for a that follows opens nothing.
    EXPECT_FALSE(gate.linkClicked(b));
    EXPECT_FALSE(gate.navigationRequested(a));
    // Other schemes never open.
    EXPECT_FALSE(gate.navigationRequested(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(gate.linkClicked(QUrl(QStringLiteral("mailto:a@example.com"))));
}

// The decision takes the action, the project root, a one-time allowed path and the file list. It
// either lets the load go on in place or cancels it and says what to do instead.
TEST(PreviewNavigationPolicy, DecidesEveryKindOfNavigation)
{
    const QString root = QStringLiteral("/tmp/site");
    const auto fileURL = [&](const QString &path) { return QUrl::fromLocalFile(root + u'/' + path); };
    // The list is built for the lookups below: a capitalised name, a folder index next to a page
    // called blog.html, and a page in a subfolder that can be found by file name alone.
    const QList<TarnProjectFile> files{
        {QUuid::createUuid(), QStringLiteral("About.html"), QStringLiteral("About.html"), TarnProjectLanguage::html, {}},
        {QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("blog/index.html"), TarnProjectLanguage::html, {}},
        {QUuid::createUuid(), QStringLiteral("blog.html"), QStringLiteral("blog.html"), TarnProjectLanguage::html, {}},
        {QUuid::createUuid(), QStringLiteral("contact.html"), QStringLiteral("pages/contact.html"), TarnProjectLanguage::html, {}},
    };
    using Policy = PreviewNavigationDecision::Policy;
    // The action holds the address, whether it is for a sub frame, whether a link was clicked, and
    // the page now shown. An expected value of {} means the load goes ahead in place.
    struct Case
    {
        const char *name;
        PreviewNavigationAction action;
        PreviewNavigationDecision expected;
    };
    const QUrl web(QStringLiteral("https://example.com/"));
    // A project page is looked up by path, ignoring case, then as a folder index, then by file
    // name: blog gives blog/index.html, and missing/contact.html gives pages/contact.html.
    // /tmp/site-old begins with the same letters as the root but is outside it, so comparing bare
    // prefixes would be wrong; it is reported by file name only.
    const Case cases[] = {
        {"web link opens the browser", {web, false, true, {}}, {Policy::cancel, web, std::nullopt, std::nullopt}},
        {"web form loads inside", {web, false, false, {}}, {}},
        {"sub frame", {fileURL(QStringLiteral("x.html")), true, true, {}}, {}},
        {"about: page", {QUrl(QStringLiteral("about:blank")), false, true, {}}, {}},
        {"project folder itself", {QUrl::fromLocalFile(root + u'/'), false, false, {}}, {}},
        {"page by other case", {fileURL(QStringLiteral("about.html")), false, true, {}},
         {Policy::cancel, std::nullopt, QStringLiteral("About.html"), std::nullopt}},
        {"folder index first", {fileURL(QStringLiteral("blog")), false, true, {}},
         {Policy::cancel, std::nullopt, QStringLiteral("blog/index.html"), std::nullopt}},
        {"file name fallback", {fileURL(QStringLiteral("missing/contact.html")), false, true, {}},
         {Policy::cancel, std::nullopt, QStringLiteral("pages/contact.html"), std::nullopt}},
        {"missing page", {fileURL(QStringLiteral("nowhere.html")), false, true, {}},
         {Policy::cancel, std::nullopt, std::nullopt, QStringLiteral("nowhere.html")}},
        {"outside the project", {QUrl::fromLocalFile(QStringLiteral("/tmp/site-old/x.html")), false, true, {}},
         {Policy::cancel, std::nullopt, std::nullopt, QStringLiteral("x.html")}},
        {"anchor in the shown page",
         {QUrl(fileURL(QStringLiteral("About.html")).toString() + QStringLiteral("#top")), false, true, fileURL(QStringLiteral("About.html"))},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made afresh for each case, so no case can be let through by a path left over from
        // another.
        std::optional<QString> allowed;
        EXPECT_EQ(decidePreviewNavigationPolicy(c.action, root, allowed, files), c.expected);
    }

    // The host's own load into a page is let through once.
    std::optional<QString> allowed = standardizedFilePath(fileURL(QStringLiteral("blog.html")));
    // The flags say neither sub frame nor clicked link, so only the allowed path can let this load
    // through.
    const PreviewNavigationAction own{fileURL(QStringLiteral("blog.html")), false, false, {}};
    EXPECT_EQ(decidePreviewNavigationPolicy(own, root, allowed, files).policy, Policy::allow);
    // The first decision clears the path it was given. The same load asked for again is therefore
    // sent back as a request to navigate to blog.html.
    EXPECT_FALSE(allowed);
    EXPECT_EQ(decidePreviewNavigationPolicy(own, root, allowed, files).navigateToPath, QStringLiteral("blog.html"));
}
