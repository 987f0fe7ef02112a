/*
 * Checks the stored list of recently opened folders: its length, order and merging, and how it
 * reads values it can't use. Each test starts with the settings key removed, then records, moves
 * or removes folders, or writes the stored value itself, and reads the list back, so storing and
 * loading are tested together. The paths are mere names; no folder is made for them.
 */
#include "app/RecentProjects.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

namespace RP = RecentProjects;

namespace {
QStringList paths()
{
    QStringList out;
    for (const auto &project : RP::loadRecentProjects())
        out << project.path;
    return out;
}

struct RecentProjectsTest : ::testing::Test
{
    void SetUp() override { Settings::remove(RP::settingsKey); }
};
} // namespace

TEST_F(RecentProjectsTest, RecordKeepsTwentyNewestFirstWithoutDuplicates)
{
    // 21 folders against a limit of 20: p21 comes first and p1, the oldest, falls out.
    for (int i = 1; i <= 21; ++i)
        RP::recordRecentProject(QStringLiteral("/sites/p%1").arg(i));
    QStringList list = paths();
    ASSERT_EQ(list.size(), 20);
    EXPECT_EQ(list.first(), u"/sites/p21"_qs);
    EXPECT_FALSE(list.contains(u"/sites/p1"_qs));

    // The trailing slash is dropped, so this is the p5 already in the list; it moves to the front
    // and the length stays 20.
    RP::recordRecentProject(u"/sites/p5/"_qs);
    list = paths();
    EXPECT_EQ(list.size(), 20);
    EXPECT_EQ(list.first(), u"/sites/p5"_qs);
    EXPECT_EQ(list.count(u"/sites/p5"_qs), 1);
    EXPECT_EQ(RP::loadRecentProjects().first().name, u"p5"_qs);

    RP::recordRecentProject(u"/sites/P5"_qs);
    EXPECT_EQ(paths().count(u"/sites/P5"_qs) + paths().count(u"/sites/p5"_qs), 2) << "case differs: two entries";
}

TEST_F(RecentProjectsTest, RecordingTheNewestFolderAgainWritesNothing)
{
    RP::recordRecentProject(u"/sites/a"_qs);
    RP::recordRecentProject(u"/sites/b"_qs);
    const QVariant stored = Settings::value(RP::settingsKey);
    RP::recordRecentProject(u"/sites/b/"_qs);
    EXPECT_EQ(Settings::value(RP::settingsKey), stored) << "the list was written again";
    RP::recordRecentProject(u"/sites/a"_qs);
    EXPECT_EQ(paths(), (QStringList{u"/sites/a"_qs, u"/sites/b"_qs}));
}

TEST_F(RecentProjectsTest, RelocateRemoveAndClear)
{
    RP::recordRecentProject(u"/a"_qs);
    RP::recordRecentProject(u"/b"_qs);
    RP::recordRecentProject(u"/c"_qs);
    // The list is c, b, a. Moving a onto the listed b leaves one b at the front, then c.
    RP::relocateRecentProject(u"/a"_qs, u"/b"_qs);
    EXPECT_EQ(paths(), (QStringList{u"/b"_qs, u"/c"_qs}));
    // An old path that isn't listed still adds the new one at the front.
    RP::relocateRecentProject(u"/gone"_qs, u"/d"_qs);
    EXPECT_EQ(paths(), (QStringList{u"/d"_qs, u"/b"_qs, u"/c"_qs}));
    // The third field is left empty, yet the entry goes: the match doesn't need the stored value.
    RP::removeRecentProject({u"c"_qs, u"/c"_qs, {}});
    EXPECT_EQ(paths(), (QStringList{u"/d"_qs, u"/b"_qs}));
    RP::saveRecentProjects({});
    EXPECT_EQ(Settings::value(RP::settingsKey).toByteArray(), QByteArray("[]"));
    EXPECT_TRUE(RP::loadRecentProjects().isEmpty());
}

TEST_F(RecentProjectsTest, StoredFormAndUnreadableValues)
{
    // Seconds since 2001, equal times keep their stored order, unknown keys ignored.
    Settings::setValue(RP::settingsKey,
                       QByteArray(R"([{"name":"x","path":"/x","lastOpenedAt":10.5,"extra":1},)"
                                  R"({"name":"y","path":"/y","lastOpenedAt":20},)"
                                  R"({"name":"z","path":"/z","lastOpenedAt":10.5}])"));
    const auto loaded = RP::loadRecentProjects();
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].path, u"/y"_qs);
    EXPECT_EQ(loaded[1].path, u"/x"_qs);
    EXPECT_EQ(loaded[2].path, u"/z"_qs);
    EXPECT_EQ(loaded[0].lastOpenedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 20), Qt::UTC));

    // Broken text, an object instead of a list, a missing time and a number for a name each give
    // an empty list, and recording afterwards starts a new one.
    for (const char *bad : {"not json", "{}", R"([{"name":"x","path":"/x"}])", R"([{"name":1,"path":"/x","lastOpenedAt":1}])"}) {
        Settings::setValue(RP::settingsKey, QByteArray(bad));
        EXPECT_TRUE(RP::loadRecentProjects().isEmpty()) << bad;
    }
    RP::recordRecentProject(u"/fresh"_qs);
    EXPECT_EQ(paths(), QStringList{u"/fresh"_qs});
}
