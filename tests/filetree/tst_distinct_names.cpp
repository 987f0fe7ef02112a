// Names of one folder cut to a width still tell themselves apart.
#include "filetree/DistinctNames.h"
#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryTreeModel.h"
#include "filetree/TreeFixtures.h"

#include "support/QStringPrinting.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace DistinctNames;

namespace {

// One unit per character: the width is a number of characters, "…" one of them.
int characters(const QString &text)
{
    return int(text.size());
}

QStringList elidedAll(const QStringList &names, int width)
{
    const QList<Ends> ends = distinctEnds(names);
    QStringList shown;
    for (qsizetype i = 0; i < names.size(); ++i)
        shown.append(elided(names[i], ends[i], width, characters));
    return shown;
}

} // namespace

TEST(DistinctNames, EachEndKeepsOneMoreThanItSharesWithAnyOther)
{
    const QStringList names{QStringLiteral("utilities-border.html"), QStringLiteral("utilities-other.html"),
                            QStringLiteral("utilities-color.html"), QStringLiteral("index.html")};
    const QList<Ends> ends = distinctEnds(names);
    EXPECT_EQ(ends[0], (Ends{11, 8}));  // "utilities-" with color, "er.html" with other
    EXPECT_EQ(ends[1], (Ends{11, 8}));
    EXPECT_EQ(ends[2], (Ends{11, 7}));  // "r.html" with border
    EXPECT_EQ(ends[3], (Ends{1, 6}));   // ".html" with every other
    EXPECT_EQ(distinctEnds({QStringLiteral("alone.html")}), (QList<Ends>{Ends{1, 1}}));
}

TEST(DistinctNames, CutNamesOfAFolderStayDistinct)
{
    struct Case { const char *name; QStringList names; int width; QStringList shown; };
    const Case cases[] = {
        {"the ends differ", {QStringLiteral("utilities-border.html"), QStringLiteral("utilities-other.html")}, 15,
         {QStringLiteral("utilit…der.html"), QStringLiteral("utilit…her.html")}},
        {"the starts differ",
         {QStringLiteral("alpha-very-long-common-name.html"), QStringLiteral("beta-very-long-common-name.html")}, 12,
         {QStringLiteral("alpha-….html"), QStringLiteral("beta-v….html")}},
        {"names that fit stay whole", {QStringLiteral("a.html"), QStringLiteral("b.html")}, 12,
         {QStringLiteral("a.html"), QStringLiteral("b.html")}},
        {"too narrow for any end: cut evenly",
         {QStringLiteral("utilities-border.html"), QStringLiteral("utilities-other.html")}, 5,
         {QStringLiteral("ut…ml"), QStringLiteral("ut…ml")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList shown = elidedAll(c.names, c.width);
        EXPECT_EQ(shown, c.shown);
        for (const QString &text : shown)
            EXPECT_LE(text.size(), c.width);
    }
    // A character of two UTF-16 units is never split by the cut.
    const QString emoji = QStringLiteral("page-\U0001F600\U0001F600\U0001F600-end.html");
    const QString shown = elided(emoji, {1, 1}, 9, characters);
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_FALSE(shown.at(i).isLowSurrogate() && (i == 0 || !shown.at(i - 1).isHighSurrogate())) << shown.toStdString();
}

// The tree's rows say what of each name tells it from its folder's others,
// and a new name in the folder says it again for every row there.
TEST(DistinctNames, TheTreeModelGivesEachRowItsEnds)
{
    ProjectWorkspace workspace{nullptr};
    workspace.setProjectFiles(projectFiles({QStringLiteral("utilities-border.html"), QStringLiteral("index.html"),
                                            QStringLiteral("css/site.css")}));
    DirectoryPanel panel{&workspace};
    DirectoryTreeModel model(&panel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex top = model.folderIndex(QString());
    const auto endsOf = [&](const QString &path) {
        for (int row = 0; row < model.rowCount(top); ++row) {
            const QModelIndex index = model.index(row, 0, top);
            if (model.file(index)->path == path)
                return index.data(DirectoryTreeModel::DistinctEndsRole).toPoint();
        }
        ADD_FAILURE() << path.toStdString();
        return QPoint();
    };
    EXPECT_EQ(endsOf(QStringLiteral("utilities-border.html")), QPoint(1, 6));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<TarnProjectFile> files = panel.projectFiles();
    files.append(projectFile(QStringLiteral("utilities-other.html")));
    workspace.setProjectFiles(files);
    EXPECT_EQ(endsOf(QStringLiteral("utilities-border.html")), QPoint(11, 8));
    const bool toldAll = std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant> &signal) {
        return signal.at(0).toModelIndex().row() == 0 && signal.at(1).toModelIndex().row() == model.rowCount(top) - 1
            && signal.at(2).value<QList<int>>().contains(DirectoryTreeModel::DistinctEndsRole);
    });
    EXPECT_TRUE(toldAll);
}

// Folder titles are told apart among the tree's folders as they are shown,
// in capitals: two folders of one package whose titles share both their
// starts and their last letters don't both read "VE…SS", and a folder
// that comes says it again for every title.
TEST(DistinctNames, TheTreeModelGivesEachFolderTitleItsEnds)
{
    ProjectWorkspace workspace{nullptr};
    workspace.setProjectFiles(projectFiles({QStringLiteral("index.html"), QStringLiteral("vendor/fontawesome-free/css/all.min.css")}));
    DirectoryPanel panel{&workspace};
    DirectoryTreeModel model(&panel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto endsOf = [&](const QString &folder) {
        return model.folderIndex(folder).data(DirectoryTreeModel::DistinctEndsRole).toPoint();
    };
    const auto shown = [&](const QString &folder) {
        const QPoint ends = endsOf(folder);
        return elided(folder.toUpper(), {ends.x(), ends.y()}, 7, characters);
    };
    EXPECT_EQ(endsOf(QStringLiteral("vendor/fontawesome-free/css")), QPoint(1, 1));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<TarnProjectFile> files = panel.projectFiles();
    files.append(projectFile(QStringLiteral("vendor/fontawesome-free/less/_variables.less")));
    workspace.setProjectFiles(files);
    const QString css = shown(QStringLiteral("vendor/fontawesome-free/css"));
    const QString less = shown(QStringLiteral("vendor/fontawesome-free/less"));
    // "VENDOR/FONTAWESOME-FREE/" at the start, "SS" at the end.
    EXPECT_EQ(endsOf(QStringLiteral("vendor/fontawesome-free/less")), QPoint(25, 3));
    EXPECT_EQ(css, QStringLiteral("VEN…CSS"));
    EXPECT_EQ(less, QStringLiteral("VEN…ESS"));
    const bool toldAll = std::any_of(changed.cbegin(), changed.cend(), [&](const QList<QVariant> &signal) {
        return !signal.at(0).toModelIndex().parent().isValid() && signal.at(0).toModelIndex().row() == 0
            && signal.at(1).toModelIndex().row() == model.rowCount() - 1
            && signal.at(2).value<QList<int>>().contains(DirectoryTreeModel::DistinctEndsRole);
    });
    EXPECT_TRUE(toldAll);
}

// A name that carries a direction override or an invisible character shows
// it spelt out, in the row, its tip and its folder's title, and its ends are
// counted over what is shown.
TEST(DistinctNames, TheTreeShowsNamesWithTheirControlsMadeVisible)
{
    ProjectWorkspace workspace{nullptr};
    workspace.setProjectFiles(projectFiles({QStringLiteral("in\u202Evoice-lmth.js"), QStringLiteral("in\u202Evoice-other.js"),
                                            QStringLiteral("odd\u200Bdir/page.html"), QStringLiteral("odd\u200Bdim/page.html")}));
    DirectoryPanel panel{&workspace};
    DirectoryTreeModel model(&panel);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex top = model.folderIndex(QString());
    ASSERT_EQ(model.rowCount(top), 2);
    QStringList shown;
    for (int row = 0; row < model.rowCount(top); ++row) {
        const QModelIndex index = model.index(row, 0, top);
        shown << index.data(Qt::DisplayRole).toString();
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), shown.last());
        // "in[U+202E]voice-" is shared: the head keeps one more than its 16 characters.
        EXPECT_EQ(index.data(DirectoryTreeModel::DistinctEndsRole).toPoint().x(), 17);
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("in[U+202E]voice-lmth.js"), QStringLiteral("in[U+202E]voice-other.js")}));
    const QModelIndex folder = model.folderIndex(QStringLiteral("odd\u200Bdir"));
    EXPECT_EQ(folder.data(Qt::DisplayRole).toString(), QStringLiteral("odd[U+200B]dir"));
    // "ODD[U+200B]DI" is shared as shown: the title's head keeps one more than its 13 characters.
    EXPECT_EQ(folder.data(DirectoryTreeModel::DistinctEndsRole).toPoint(), QPoint(14, 1));
    EXPECT_EQ(model.index(0, 0, folder).data(Qt::ToolTipRole).toString(), QStringLiteral("odd[U+200B]dir/page.html"));
    EXPECT_EQ(model.file(model.index(0, 0, folder))->path, QStringLiteral("odd\u200Bdir/page.html")) << "the file keeps its name";
}
