#include "preview/VisualEditMarkers.h"

#include <gtest/gtest.h>

namespace {

// The markers, with what they said written down as lines.
struct Markers
{
    Markers()
    {
        QObject::connect(&markers, &VisualEditMarkers::saved,
                         [this](const QUuid &id, const QString &text, const ReportedElement &s) {
                             said << QStringLiteral("saved %1 %2 (%3)").arg(numberOf(id)).arg(text, s.text);
                         });
        QObject::connect(&markers, &VisualEditMarkers::deleted,
                         [this](const QUuid &id) { said << QStringLiteral("deleted %1").arg(keyOf(id)); });
        QObject::connect(&markers, &VisualEditMarkers::markersChanged, [this] { ++redraws; });
    }

    void pick(qint64 key, const QString &text = QString(), QRectF rect = QRectF(40, 60, 100, 20))
    {
        ReportedElement selection;
        selection.text = text;
        markers.handleReport({VisualEditReport::Kind::picked, key, rect, selection});
    }
    void clickMarker(qint64 key) { markers.handleReport({VisualEditReport::Kind::markerClicked, key, QRectF(1, 2, 3, 4), {}}); }

    // "key:number" for each marker, a star on the saved ones.
    QStringList shown() const
    {
        QStringList list;
        for (const VisualEditMarker &m : markers.markers())
            list << QStringLiteral("%1:%2%3").arg(m.key).arg(m.number).arg(m.isSaved ? QStringLiteral("*") : QString());
        return list;
    }
    qint64 openNumber() const { return markers.openMarker() ? markers.openMarker()->number : 0; }
    const VisualEditMarker *markerWith(const QUuid &id) const
    {
        for (const VisualEditMarker &m : markers.markers())
            if (m.id == id)
                return &m;
        return nullptr;
    }
    qint64 numberOf(const QUuid &id) const { return markerWith(id) ? markerWith(id)->number : 0; }
    QUuid idOf(qint64 key) const
    {
        for (const VisualEditMarker &m : markers.markers())
            if (m.key == key)
                return m.id;
        return {};
    }
    // Deleted markers are gone from the list: their keys are remembered by id.
    qint64 keyOf(const QUuid &id) const { return keys.value(id); }
    void rememberKeys()
    {
        for (const VisualEditMarker &m : markers.markers())
            keys.insert(m.id, m.key);
    }
    QHash<QUuid, qint64> keys;

    VisualEditMarkers markers;
    QStringList said;
    int redraws = 0;
};

} // namespace

TEST(VisualEditMarkers, AnInstructionIsKeptOnlyWhenThePersonCommitsIt)
{
    Markers m;
    m.pick(1, QStringLiteral("Title"));
    EXPECT_TRUE(m.shown().isEmpty()) << "nothing before the mode is on";

    m.markers.setActive(true);
    m.pick(1, QStringLiteral("Title"));
    EXPECT_EQ(m.shown(), QStringList{QStringLiteral("1:1")});
    ASSERT_TRUE(m.markers.openMarker());
    EXPECT_EQ(m.markers.openRect(), QRectF(40, 60, 100, 20));
    m.markers.commit(QStringLiteral("  Make it red \n"));
    EXPECT_FALSE(m.markers.openMarker());
    EXPECT_EQ(m.said, QStringList{QStringLiteral("saved 1 Make it red (Title)")});

    // A new marker left with Escape, or with nothing typed, goes without a word.
    m.pick(2);
    m.markers.cancel();
    m.pick(3);
    m.markers.commit(QStringLiteral("   "));
    EXPECT_EQ(m.shown(), QStringList{QStringLiteral("1:1*")});
    // A second click while one is open closes that one first.
    m.pick(4);
    m.pick(5, QStringLiteral("Lead"));
    EXPECT_EQ(m.shown(), (QStringList{QStringLiteral("1:1*"), QStringLiteral("5:2")}));
    m.markers.commit(QStringLiteral("Larger"));

    // A saved marker opens again with its instruction; saving again says so again.
    m.clickMarker(1);
    ASSERT_TRUE(m.markers.openMarker());
    EXPECT_EQ(m.markers.openMarker()->instruction, QStringLiteral("Make it red"));
    EXPECT_TRUE(m.markers.openMarker()->isSaved);
    EXPECT_EQ(m.markers.openRect(), QRectF(1, 2, 3, 4));
    m.markers.handleReport({VisualEditReport::Kind::moved, 1, QRectF(1, 50, 3, 4), {}});
    m.markers.handleReport({VisualEditReport::Kind::moved, 5, QRectF(9, 9, 9, 9), {}}); // not the open one
    EXPECT_EQ(m.markers.openRect(), QRectF(1, 50, 3, 4));
    m.markers.commit(QString());
    EXPECT_EQ(m.shown(), (QStringList{QStringLiteral("1:1*"), QStringLiteral("5:2*")})) << "a saved marker stays";
    m.clickMarker(1);
    m.markers.commit(QStringLiteral("Make it blue"));
    EXPECT_EQ(m.said, (QStringList{QStringLiteral("saved 1 Make it red (Title)"), QStringLiteral("saved 2 Larger (Lead)"),
                                   QStringLiteral("saved 1 Make it blue (Title)")}));

    // Reports of markers it doesn't know, or of one it already has, change nothing.
    m.clickMarker(9);
    m.pick(5);
    EXPECT_FALSE(m.markers.openMarker());
    EXPECT_EQ(m.said.size(), 3);
}

TEST(VisualEditMarkers, NumbersFollowTheApplicationsListOfEdits)
{
    Markers m;
    m.markers.setActive(true);
    // One edit is waiting in the application's list from another page.
    const QUuid elsewhere = QUuid::createUuid();
    m.markers.setEditOrder({elsewhere});
    QList<QUuid> order{elsewhere};
    for (qint64 key : {10, 11, 12}) {
        m.pick(key);
        m.markers.commit(QStringLiteral("edit %1").arg(key));
        order.append(m.idOf(key));
        m.markers.setEditOrder(order);
    }
    m.pick(13);
    EXPECT_EQ(m.shown(), (QStringList{"10:2*", "11:3*", "12:4*", "13:5"}));
    EXPECT_EQ(m.openNumber(), 5);

    // The application dropped the edit of another page and the first of these:
    // no message back, its marker goes, the rest take their new places.
    m.said.clear();
    order.removeAll(elsewhere);
    order.removeAll(m.idOf(10));
    m.markers.setEditOrder(order);
    EXPECT_EQ(m.shown(), (QStringList{"11:1*", "12:2*", "13:3"}));
    EXPECT_EQ(m.openNumber(), 3) << "the open editor follows its marker";
    EXPECT_TRUE(m.said.isEmpty());

    // ✕ on a saved one names its edit; a new marker left that way goes like a cancel.
    m.rememberKeys();
    m.clickMarker(12);
    m.markers.removeOpen();
    EXPECT_EQ(m.said, QStringList{"deleted 12"});
    EXPECT_FALSE(m.markers.openMarker());
    m.pick(14);
    m.markers.removeOpen();
    EXPECT_EQ(m.said, QStringList{"deleted 12"});
    EXPECT_EQ(m.shown(), QStringList{"11:1*"});
}

TEST(VisualEditMarkers, ANewPageOrTheModeOffLeavesNoMarker)
{
    Markers m;
    m.markers.setActive(true);
    m.markers.setEditOrder({QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()});
    m.pick(1);
    EXPECT_EQ(m.openNumber(), 4);
    m.markers.commit(QStringLiteral("a"));
    m.pick(2);
    EXPECT_EQ(m.openNumber(), 5);

    // A new page comes with none of the old markers and an editor closed.
    const int redraws = m.redraws;
    m.markers.pageReplaced();
    EXPECT_TRUE(m.shown().isEmpty());
    EXPECT_FALSE(m.markers.openMarker());
    EXPECT_GT(m.redraws, redraws);
    m.pick(1);
    EXPECT_EQ(m.openNumber(), 4);

    m.markers.setActive(false);
    EXPECT_TRUE(m.shown().isEmpty());
    m.pick(2);
    EXPECT_TRUE(m.shown().isEmpty());
    EXPECT_TRUE(m.said.size() == 1);
}

TEST(VisualEditMarkers, TheEditorStaysInsideThePage)
{
    struct Case
    {
        const char *name;
        QRectF element;
        QPointF expected;
    };
    const QSizeF editor(320, 46);
    const QSizeF page(800, 600);
    const QList<Case> cases = {
        {"right of the marker, a little above it", QRectF(100, 200, 50, 20), QPointF(117, 185)},
        {"past the page's top-left corner", QRectF(-50, 0, 50, 20), QPointF(8, 8)},
        {"at the right edge", QRectF(700, 200, 50, 20), QPointF(472, 185)},
        {"scrolled below the bottom", QRectF(100, 900, 50, 20), QPointF(117, 546)},
        {"scrolled above the top", QRectF(100, -300, 50, 20), QPointF(117, 8)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VisualEditMarkers::editorPosition(c.element, editor, page), c.expected) << c.name;
}
