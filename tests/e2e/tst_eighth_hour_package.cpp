// A web developer's eighth hour with a package as it ships, from the welcome
// screen:
// - its pages are in dist/, which the tree leaves out: a note over the tree
//   says so and how to show them, and its button opens dist as the project;
// - the package's LICENSE, shown read-only, shows its text;
// - a rename and a move in the tree say which pages still link the old name;
// - a project's notes and banners go when another project opens.
#include "AppDriver.h"

#include "app/ui/ProjectNoteView.h"
#include "filetree/ui/DirectoryMoveSheet.h"

#include <QLabel>

using namespace e2e;

namespace {

const QByteArray kLicense = "MIT License\n\nCopyright (c) 2026 Hazel Brook\n\nPermission is hereby granted, free of charge.\n";

class EighthHourPackage : public AppFixture
{
protected:
    QWidget *focused() const { return QApplication::focusWidget(); }

    bool tabTo(const std::function<bool(QWidget *)> &reached, Qt::Key key = Qt::Key_Tab)
    {
        for (int press = 0; press < 80; ++press) {
            if (focused() && reached(focused()))
                return true;
            QTest::keyClick(focused() ? focused() : window(), key);
        }
        return focused() && reached(focused());
    }

    ProjectNoteView *note(const QString &name) const { return window()->findChild<ProjectNoteView *>(name); }
    QString noteText(const QString &name) const
    {
        ProjectNoteView *shown = note(name);
        return shown && shown->isVisible() ? shown->text() : QString();
    }

    void write(const QString &root, const QString &relative, const QByteArray &bytes) const
    {
        const QString path = QDir(root).filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
    }

    // File › Open… from the keyboard, then the folder in the dialog.
    void openWithKeys(const QString &folder)
    {
        chooseFolderWhenAsked(folder);
        pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
        ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(folder); }))
            << workspace().projectRootPath().toStdString();
    }

    QTemporaryDir offline;
    QTemporaryDir plain;
};

} // namespace

TEST_F(EighthHourPackage, HiddenPagesTheLicenseLinksLeftByARenameAndNotesThatStayWithTheirProject)
{
    window()->resize(1280, 800);
    const QString root = project.path();
    write(root, QStringLiteral("package.json"), "{\"name\": \"hazel-site\", \"version\": \"1.0.0\"}\n");
    write(root, QStringLiteral("README.md"), "# Hazel's site\n");
    write(root, QStringLiteral("LICENSE"), kLicense);
    write(root, QStringLiteral("src/main.js"), "console.log('built');\n");
    write(root, QStringLiteral("dist/index.html"),
          "<!doctype html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n"
          "<nav><a href=\"index.html\">Home</a> <a href=\"about.html\">About</a></nav>\n<h1>Hazel's</h1>\n</body>\n</html>\n");
    write(root, QStringLiteral("dist/about.html"),
          "<!doctype html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n"
          "<h1>About</h1>\n</body>\n</html>\n");
    write(root, QStringLiteral("dist/css/site.css"), "h1 { color: #3b2a1a; }\n");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(root);

    // No page in the tree, and the note over it says where they are and how to show them.
    ASSERT_TRUE(waitFor([&] { return treeFileNames().contains(QStringLiteral("LICENSE")); }));
    EXPECT_EQ(treeFileNames(), (QStringList{"LICENSE", "README.md", "package.json", "src/main.js"}));
    ASSERT_TRUE(waitFor([&] { return !noteText(QStringLiteral("hiddenPagesNote")).isEmpty(); })) << "nothing said why no page shows";
    EXPECT_EQ(noteText(QStringLiteral("hiddenPagesNote")),
              QStringLiteral("No page is listed here: this folder's pages are in dist, a folder Tamvel leaves out of the tree, "
                             "as it does build output, dependencies and version control. To work on them, open dist as the "
                             "project."));

    // The LICENSE is shown read-only, with its text.
    clickTreeRow(QStringLiteral("LICENSE"));
    EXPECT_TRUE(waitForEditorPageText(QString::fromUtf8(kLicense))) << editorPageText().toStdString();
    auto *notice = editor()->findChild<QLabel *>(QStringLiteral("readOnlyNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    screenshots(QStringLiteral("eighth-hour-package-hidden-pages-and-license"));

    // The note's button, over the tree and reached from it with the
    // keyboard, opens dist as the project; the note was the package's.
    clickTreeRow(QStringLiteral("LICENSE"));
    ASSERT_TRUE(tabTo([&](QWidget *w) { return w->objectName() == QStringLiteral("hiddenPagesNoteAction"); }, Qt::Key_Backtab))
        << "Shift+Tab never reached the note's button; the focus is on "
        << (focused() ? (QString::fromLatin1(focused()->metaObject()->className()) + u' ' + focused()->objectName()).toStdString() : "nothing");
    EXPECT_EQ(qobject_cast<QPushButton *>(focused())->text(), QStringLiteral("Open dist"));
    const QString dist = QDir(root).filePath(QStringLiteral("dist"));
    QTest::keyClick(focused(), Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(dist); })) << workspace().projectRootPath().toStdString();
    ASSERT_TRUE(waitFor([&] { return treeFileNames() == QStringList{"about.html", "css/site.css", "index.html"}; }))
        << treeFileNames().join(u' ').toStdString();
    EXPECT_EQ(noteText(QStringLiteral("hiddenPagesNote")), QString());
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Hazel's")));

    // A rename in the tree: the page still linking the old name is named.
    const QRect about = treeRow(QStringLiteral("about.html"));
    ASSERT_FALSE(about.isEmpty());
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, about.center());
    ASSERT_TRUE(waitFor([&] { return tree()->renameField() && tree()->renameField()->hasFocus(); }));
    QTest::keyClick(tree()->renameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tree()->renameField(), QStringLiteral("story.html"));
    QTest::keyClick(tree()->renameField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(QDir(dist).filePath(QStringLiteral("story.html"))); }));
    ASSERT_TRUE(waitFor([&] { return !noteText(QStringLiteral("linksLeftNote")).isEmpty(); })) << "the rename left its links unsaid";
    EXPECT_EQ(noteText(QStringLiteral("linksLeftNote")),
              QStringLiteral("1 page (index.html) still links about.html, its name before the rename: change its link to "
                             "story.html, or ask the chat to."));
    screenshots(QStringLiteral("eighth-hour-package-rename-links-left"));

    // A move of the stylesheet: both pages still link it where it was.
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("css/site.css")).isEmpty(); }));
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<DirectoryMoveSheet>()); },
              [](QWidget *widget) {
                  auto *sheet = static_cast<DirectoryMoveSheet *>(widget);
                  QTimer::singleShot(50, sheet, [sheet] {
                      QTest::keyClicks(sheet->destinationField(), QStringLiteral("styles"));
                      QTest::keyClick(sheet->destinationField(), Qt::Key_Return);
                  });
              },
              10000);
    treeContextMenu(treeRow(QStringLiteral("css/site.css")), QStringLiteral("Move to…"));
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(QDir(dist).filePath(QStringLiteral("styles/site.css"))); }));
    EXPECT_TRUE(waitFor([&] {
        return noteText(QStringLiteral("linksLeftNote"))
            == QStringLiteral("2 pages (index.html and story.html) still link css/site.css, its place before the move: change "
                              "their links to styles/site.css, or ask the chat to.");
    })) << noteText(QStringLiteral("linksLeftNote")).toStdString();
    screenshots(QStringLiteral("eighth-hour-package-move-links-left"));

    // Another project: this one's note goes with it. Its page's script from
    // the web doesn't load, which its banner says.
    TestHttpServer cdn;
    write(offline.path(), QStringLiteral("index.html"),
          "<!doctype html>\n<html>\n<head>\n<script src=\"" + cdn.url(QStringLiteral("/fontawesome/all.js")).toEncoded()
              + "\"></script>\n</head>\n<body>\n<h1>Offline</h1>\n</body>\n</html>\n");
    write(plain.path(), QStringLiteral("index.html"), "<!doctype html>\n<html>\n<body>\n<h1>Plain</h1>\n</body>\n</html>\n");
    ASSERT_NO_FATAL_FAILURE(openWithKeys(offline.path()));
    EXPECT_EQ(noteText(QStringLiteral("linksLeftNote")), QString()) << "the last project's note stayed";
    ASSERT_TRUE(waitFor([&] { return preview()->controller().warningText().contains(QStringLiteral("fontawesome")); }))
        << preview()->controller().warningText().toStdString();

    // And the next one hears nothing of it, once its own page is shown.
    ASSERT_NO_FATAL_FAILURE(openWithKeys(plain.path()));
    EXPECT_FALSE(preview()->controller().warningText().contains(QStringLiteral("fontawesome")))
        << "the last project's banner stayed";
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Plain")));
    ASSERT_TRUE(waitFor([&] { return !preview()->controller().isWaitingForStableCode(); }));
    EXPECT_EQ(preview()->controller().warningText(), QString()) << "the last project's banner came back";
    screenshots(QStringLiteral("eighth-hour-package-next-project"));
}
