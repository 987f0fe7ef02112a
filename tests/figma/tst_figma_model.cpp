// The Figma reply model, the frame summary, the recent files and the picture
// address cache: pure logic and the settings.
#include "figma/FigmaFrameSummary.h"
#include "figma/FigmaImageExport.h"
#include "figma/FigmaModel.h"
#include "figma/FigmaStores.h"
#include "platform/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Turns a hand-built object into bytes, because the decoders take a raw reply body. The tests that
// use it so cover the JSON parsing as well as the mapping onto the model.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds a node with the three basic keys and leaves "children" out when there are none, so a leaf
// carries no empty array. Callers insert optional keys such as "layoutMode" into the returned
// object.
QJsonObject node(const QString &id, const QString &name, const QString &type, const QJsonArray &children = {})
{
    QJsonObject object{{"id", id}, {"name", name}, {"type", type}};
    if (!children.isEmpty())
        object.insert("children", children);
    return object;
}

// Wraps the node in a nodes reply and takes it out again under the fixed key "1:1". That key is
// independent of the node's own id, so documents with ids such as "1" work too. A
// FigmaDecodingError passes through to the caller.
FigmaNode decodedNode(const QJsonObject &document)
{
    return decodeFigmaNodesResponse(json(QJsonObject{{"nodes", QJsonObject{{"1:1", QJsonObject{{"document", document}}}}}}))
        .value("1:1");
}

} // namespace

TEST(FigmaModel, FileKeyFromPastedLinks)
{
    // The key is the path segment after "design", "file" or "proto". The match is case-sensitive,
    // so "File" gives none, and neither does "board". Another host is accepted, spaces and line
    // breaks around the link are ignored, and a link that ends before the key gives nullopt.
    const struct
    {
        const char *pasted;
        std::optional<QString> key;
    } cases[] = {
        {"https://www.figma.com/design/AbC123xyz/My-Title?node-id=1-2", QStringLiteral("AbC123xyz")},
        {"  https://www.figma.com/file/KEY1/Title\n", QStringLiteral("KEY1")},
        {"https://figma.com/proto/KEY2", QStringLiteral("KEY2")},
        {"https://example.org/design/KEY3", QStringLiteral("KEY3")},
        {"https://www.figma.com/file", std::nullopt},
        {"https://www.figma.com/File/KEY", std::nullopt},
        {"https://www.figma.com/board/KEY", std::nullopt},
        {"http://[bad", std::nullopt},
        // Decoded: the key is sent later as one encoded segment, never as a path.
        {"https://www.figma.com/file/a%2F..%2Fme/x", QStringLiteral("a/../me")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(figmaFileKey(QString::fromUtf8(c.pasted)), c.key) << c.pasted;
}

TEST(FigmaModel, FrameOptionsAreTopLevelFramesAndComponents)
{
    // Home mixes the cases: a frame with a frame inside it, a text and a component. The second
    // page has neither "type" nor "children", and the reply must still decode.
    const QJsonArray pages{
        QJsonObject{{"id", "0:1"}, {"name", "Home"}, {"type", "CANVAS"},
                    {"children", QJsonArray{node("1:1", "Hero", "FRAME", {node("1:9", "Inner", "FRAME")}),
                                            node("1:2", "Note", "TEXT"), node("1:3", "Button", "COMPONENT")}}},
        QJsonObject{{"id", "0:2"}, {"name", "Empty"}},
        QJsonObject{{"id", "0:3"}, {"name", "About"}, {"children", QJsonArray{node("2:1", "Team", "FRAME")}}},
    };
    const FigmaFileResponse file = decodeFigmaFileResponse(
        json({{"name", "Site"}, {"document", QJsonObject{{"id", "0:0"}, {"name", "Document"}, {"children", pages}}}}));
    EXPECT_EQ(file.name, u"Site");
    EXPECT_FALSE(file.thumbnailUrl);
    // Options follow file order and carry the name of their page. Inner is missing because it lies
    // one level too deep, Note because it is a text.
    const QList<FigmaFrameOption> expected{{"1:1", "Hero", "Home"}, {"1:3", "Button", "Home"}, {"2:1", "Team", "About"}};
    EXPECT_EQ(figmaFrameOptions(file), expected);

    // A document without "children" is a file without pages, not a decoding error.
    const FigmaFileResponse empty = decodeFigmaFileResponse(json({{"name", "E"}, {"document", QJsonObject{{"id", "0:0"}, {"name", "D"}}}}));
    EXPECT_TRUE(figmaFrameOptions(empty).isEmpty());
}

TEST(FigmaModel, MissingOrMistypedRequiredKeysFailTheWholeReply)
{
    // Each of these three objects lacks one required key and is otherwise well formed, so the
    // exception can be put down to that key: the node's name, the colour's alpha or the box's
    // height. A fault deep inside a fill still fails the whole reply.
    const QJsonObject withoutName{{"id", "1:1"}, {"type", "FRAME"}};
    const QJsonObject colourWithoutAlpha = QJsonObject{
        {"id", "1:1"}, {"name", "F"}, {"type", "FRAME"},
        {"fills", QJsonArray{QJsonObject{{"type", "SOLID"}, {"color", QJsonObject{{"r", 1}, {"g", 1}, {"b", 1}}}}}}};
    const QJsonObject boxWithoutHeight{{"id", "1:1"}, {"name", "F"}, {"type", "FRAME"},
                                       {"absoluteBoundingBox", QJsonObject{{"x", 0}, {"y", 0}, {"width", 3}}}};
    for (const QJsonObject &bad : {withoutName, colourWithoutAlpha, boxWithoutHeight})
        EXPECT_THROW(decodedNode(bad), FigmaDecodingError);
    // A null node is an error here, unlike a null picture address in the image reply below.
    EXPECT_THROW(decodeFigmaNodesResponse(R"({"nodes":{"1:1":null}})"), FigmaDecodingError);
    EXPECT_THROW(decodeFigmaFileResponse("not json"), FigmaDecodingError);

    // In an image reply null is a legal value: a null "err" means no error, and a null address
    // means that node has no picture, while its neighbour is still read.
    const FigmaImageResponse images = decodeFigmaImageResponse(R"({"err":null,"images":{"1:1":null,"1:2":"https://x/y.png"}})");
    EXPECT_FALSE(images.err);
    EXPECT_EQ(images.images.value("1:1"), std::nullopt);
    EXPECT_EQ(images.images.value("1:2"), QStringLiteral("https://x/y.png"));
}

TEST(FigmaSummary, HeaderSectionsAndLimits)
{
    // Twelve children are more than a layout line names: the expected text stops after eight, at
    // Card 7.
    QJsonArray cards;
    for (int i = 0; i < 12; ++i)
        cards.append(node(QString::number(i), "Card " + QString::number(i), "RECTANGLE"));
    QJsonObject row = node("2:1", "Row", "FRAME", cards);
    row.insert("layoutMode", "HORIZONTAL");
    // Fractions are cut off, not rounded: 24.9 is printed as gap 24, just as the width 1440.7
    // below becomes 1440 and the font size 16.6 becomes 16.
    row.insert("itemSpacing", 24.9);
    // Top and bottom get 8, the sides 16. As the sides differ, all four are printed in the order
    // top, right, bottom, left: 8/16/8/16.
    for (const char *side : {"paddingTop", "paddingRight", "paddingBottom", "paddingLeft"})
        row.insert(side, QString(side).endsWith("Top") || QString(side).endsWith("Bottom") ? 8 : 16);
    QJsonObject text = node("3:1", "Title", "TEXT");
    text.insert("style", QJsonObject{{"fontFamily", "Inter"}, {"fontWeight", 400}, {"fontSize", 16.6}});
    QJsonObject bare = node("3:2", "Caption", "TEXT");
    // With no family and no weight the summary writes "Unknown" and an empty weight name, which is
    // why the expected text has two spaces before 12px.
    bare.insert("style", QJsonObject{{"fontSize", 12}});
    // The same text goes in twice: the child list names Title twice, but its font is listed once
    // under typography.
    QJsonObject frame = node("1:1", "Home", "FRAME", {row, text, text, bare});
    frame.insert("layoutMode", "VERTICAL");
    frame.insert("paddingLeft", 24);
    frame.insert("absoluteBoundingBox", QJsonObject{{"x", 5}, {"y", 5}, {"width", 1440.7}, {"height", 900.2}});
    // One of these three fills yields a colour. For it 0.5 * 255 = 127.5 rounds up to 128, hex 80,
    // and alpha is left out, giving #FF8000. The hidden solid fill and the gradient add nothing.
    frame.insert("fills", QJsonArray{QJsonObject{{"type", "SOLID"}, {"color", QJsonObject{{"r", 1}, {"g", 0.5}, {"b", 0}, {"a", 0.5}}}},
                                     QJsonObject{{"type", "SOLID"}, {"visible", false}, {"color", QJsonObject{{"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}}}},
                                     QJsonObject{{"type", "GRADIENT_LINEAR"}}});

    EXPECT_EQ(summarizeFigmaFrame(decodedNode(frame)),
              "Frame: Home (1440x900)\n\n"
              "Layout structure:\n"
              "- Home (vertical auto-layout, padding 24): Row, Title, Title, Caption\n"
              "  - Row (horizontal auto-layout, gap 24, padding 8/16/8/16): Card 0, Card 1, Card 2, Card 3, Card 4, "
              "Card 5, Card 6, Card 7\n\n"
              "Typography used: Inter Regular 16px, Unknown  12px\n\n"
              "Colors used: #FF8000");
}

TEST(FigmaSummary, NothingBelowDepthFiveAndAFrameWithNothingToSay)
{
    QJsonObject deep = node("9", "Deep", "FRAME");
    deep.insert("layoutMode", "HORIZONTAL");
    // Wraps from the inside out, so L6 holds Deep and L1 ends up as the root. With L1 at depth 0,
    // Deep sits at depth 6, one past the limit. It is the one node with a layout, so reaching it
    // would add a layout section.
    for (int level = 6; level >= 1; --level)
        deep = node(QString::number(level), "L" + QString::number(level), "GROUP", {deep});
    // Sections without content are dropped along with their headings, and a frame without a
    // bounding box has an unknown size.
    EXPECT_EQ(summarizeFigmaFrame(decodedNode(deep)), "Frame: L1 (unknown size)");

    QJsonArray colours;
    // Eleven different reds from 0.0 to 1.0. The list ends after ten, so the last, #FF0000, is
    // missing below. For i = 1, 0.1 * 255 = 25.5 rounds to 26, hex 1A.
    for (int i = 0; i < 11; ++i)
        colours.append(QJsonObject{{"type", "SOLID"}, {"color", QJsonObject{{"r", i / 10.0}, {"g", 0}, {"b", 0}, {"a", 1}}}});
    QJsonObject painted = node("1", "P", "FRAME");
    painted.insert("fills", colours);
    // GRID is described as vertical auto-layout. With no children the line ends in a colon and a
    // space, which the expected text has to keep.
    painted.insert("layoutMode", "GRID");
    EXPECT_EQ(summarizeFigmaFrame(decodedNode(painted)),
              "Frame: P (unknown size)\n\nLayout structure:\n- P (vertical auto-layout): \n\n"
              "Colors used: #000000, #1A0000, #330000, #4D0000, #660000, #800000, #990000, #B30000, #CC0000, #E60000");
    // Four equal sides shrink to one number. A padding given as 0 is still printed, whereas P
    // above, with no padding keys, gets no padding text.
    FigmaNode padded;
    padded.paddingTop = padded.paddingRight = padded.paddingBottom = padded.paddingLeft = 0;
    EXPECT_EQ(figmaPaddingText(padded), ", padding 0");
}

TEST(FigmaExport, FileNamesKeepLettersAndStayWithinTheLimit)
{
    // Each character that is neither letter nor digit becomes one hyphen, and runs are not merged:
    // the space, slash and space of "A / B" give three. Accented letters stay, and an empty name
    // stays empty.
    EXPECT_EQ(figmaSanitizedFrameName("Home page"), "Home-page");
    EXPECT_EQ(figmaSanitizedFrameName("A / B"), "A---B");
    EXPECT_EQ(figmaSanitizedFrameName("Hi!"), "Hi-");
    EXPECT_EQ(figmaSanitizedFrameName(QString::fromUtf8("Café Ünïcode")), QString::fromUtf8("Café-Ünïcode"));
    EXPECT_EQ(figmaSanitizedFrameName(""), "");
    // A long name of four-byte characters is cut between characters, never inside one.
    const QString emoji = QString::fromUtf8("\xF0\x9D\x90\x80"); // a mathematical letter, alphanumeric
    // 200 characters of four bytes make 800 bytes, far above the limit for a file name.
    const QString cut = figmaSanitizedFrameName(emoji.repeated(200));
    // The limit of 255 holds for the UTF-8 bytes of the whole file name. Prefix, hyphen, UUID and
    // extension take 13 + 1 + 36 + 4 = 54, leaving 201 bytes, room for 50 of these characters.
    EXPECT_LE(("tamvel-figma-" + cut + "-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.png").toUtf8().size(), 255);
    // Each of these characters takes two UTF-16 units, so an odd length would mean a pair cut in
    // half. The round trip through UTF-8 on the next line would not preserve such a half.
    EXPECT_EQ(cut.size() % 2, 0);
    EXPECT_TRUE(QString::fromUtf8(cut.toUtf8()) == cut);
    // Whole scales keep one decimal. The cache keys further down, such as "F|0|1.0", end in this
    // same form.
    EXPECT_EQ(figmaScaleText(1), "1.0");
    EXPECT_EQ(figmaScaleText(2), "2.0");
    EXPECT_EQ(figmaScaleText(0.5), "0.5");
}

TEST(FigmaStores, RecentFilesKeepTwelveNewestOnePerKey)
{
    // Settings outlast a single test, so the list is cleared before anything is counted.
    Settings::remove(FigmaRecentFiles::settingsKey);
    const QDateTime start(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    for (int i = 0; i < 12; ++i)
        FigmaRecentFiles::recordRecentFigmaFile("K" + QString::number(i), "F", std::nullopt, start.addSecs(i));
    // K5 is already listed, so this replaces its entry and moves it up without making the list
    // longer. Keys are compared with case: "k5" is a thirteenth file and pushes out K0.
    FigmaRecentFiles::recordRecentFigmaFile("K5", "Renamed", QStringLiteral("https://t/5.png"), start.addSecs(100));
    FigmaRecentFiles::recordRecentFigmaFile("k5", "Lower", std::nullopt, start.addSecs(101));
    const QList<FigmaRecentFile> files = FigmaRecentFiles::loadRecentFigmaFiles();
    ASSERT_EQ(files.size(), 12);
    EXPECT_EQ(files[0].fileKey, "k5");
    EXPECT_EQ(files[1], (FigmaRecentFile{"K5", "Renamed", QStringLiteral("https://t/5.png"), start.addSecs(100)}));
    EXPECT_EQ(files.last().fileKey, "K1"); // K0, the oldest, is gone

    // Stored as 2001-based seconds, without a thumbnail key when there is none.
    const QJsonArray stored = Settings::jsonValue(FigmaRecentFiles::settingsKey)->array();
    // From the start of 2001 to noon on 1 January 2026 are 9131 days and 12 hours: 9131 * 86400 +
    // 43200 = 788961600 seconds. The entry for k5 was recorded 101 seconds later.
    EXPECT_DOUBLE_EQ(stored[0].toObject()["lastOpenedAt"].toDouble(), 788961600.0 + 101);
    EXPECT_FALSE(stored[0].toObject().contains("thumbnailURLString"));

    FigmaRecentFiles::removeRecentFigmaFile("nothing");
    EXPECT_EQ(FigmaRecentFiles::loadRecentFigmaFiles(), files);

    // The second entry is incomplete, and that makes the whole list read as empty; the valid entry
    // A is not rescued. Recording C afterwards starts a new list of one.
    Settings::setJsonValue(FigmaRecentFiles::settingsKey,
                           QJsonDocument::fromJson(R"([{"fileKey":"A","name":"A","lastOpenedAt":1},{"fileKey":"B"}])"));
    EXPECT_TRUE(FigmaRecentFiles::loadRecentFigmaFiles().isEmpty());
    FigmaRecentFiles::recordRecentFigmaFile("C", "C", std::nullopt, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(FigmaRecentFiles::loadRecentFigmaFiles().size(), 1);
}

TEST(FigmaStores, ImageCacheAgesAndKeepsSixHundred)
{
    Settings::remove(FigmaImageURLCache::settingsKey);
    const QDateTime now(QDate(2026, 6, 1), QTime(0, 0), Qt::UTC);
    // Storing no addresses writes nothing, so the settings key is not even created.
    FigmaImageURLCache::storeFigmaImageURLs({}, "F", 1, now);
    EXPECT_FALSE(Settings::contains(FigmaImageURLCache::settingsKey));

    QHash<QString, FigmaImageURLCache::Entry> cache;
    // 598 entries, each one second newer than the one before. The five fresh ones make 603, so the
    // three oldest, 0 to 2, have to go and 3 is the first to stay.
    for (int i = 0; i < 598; ++i)
        cache.insert(FigmaImageURLCache::cacheKey("F", QString::number(i), 1), {"https://img/" + QString::number(i), now.addSecs(i)});
    FigmaImageURLCache::saveFigmaImageURLCache(cache);
    QHash<QString, QUrl> fresh;
    for (int i = 0; i < 5; ++i)
        fresh.insert("new" + QString::number(i), QUrl("https://img/new" + QString::number(i)));
    FigmaImageURLCache::storeFigmaImageURLs(fresh, "F", 1, now.addSecs(1000));
    const auto stored = FigmaImageURLCache::loadFigmaImageURLCache();
    EXPECT_EQ(stored.size(), 600);
    for (const char *gone : {"F|0|1.0", "F|1|1.0", "F|2|1.0"})
        EXPECT_FALSE(stored.contains(gone)) << gone;
    EXPECT_TRUE(stored.contains("F|3|1.0"));

    // The scale is part of the key, so the same node at scale 2 gets an entry of its own.
    FigmaImageURLCache::storeFigmaImageURLs({{"n", QUrl("https://img/two")}}, "F", 2, now.addSecs(5000));
    EXPECT_TRUE(FigmaImageURLCache::loadFigmaImageURLCache().contains("F|n|2.0"));
    const QDateTime stored0 = now.addSecs(1000);
    // An address is valid for 14 days, end excluded: an hour before the end it is found, at
    // exactly 14 days it is not. The lookup just ignores the old entry, which remains in the
    // store.
    EXPECT_EQ(FigmaImageURLCache::cachedFigmaImageURL("F", "new1", 1, stored0.addSecs(14 * 86400 - 3600)), QUrl("https://img/new1"));
    EXPECT_EQ(FigmaImageURLCache::cachedFigmaImageURL("F", "new1", 1, stored0.addSecs(14 * 86400)), std::nullopt);
    EXPECT_TRUE(FigmaImageURLCache::loadFigmaImageURLCache().contains("F|new1|1.0"));
    EXPECT_EQ(FigmaImageURLCache::cachedFigmaImageURL("F", "new1", 2, now), std::nullopt);

    // A stored value that cannot be parsed counts as an empty cache, not as an error.
    Settings::setValue(FigmaImageURLCache::settingsKey, "{not json");
    EXPECT_TRUE(FigmaImageURLCache::loadFigmaImageURLCache().isEmpty());
}
