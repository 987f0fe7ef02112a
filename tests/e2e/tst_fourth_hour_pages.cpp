// Which page am I editing: a site reopened from the welcome screen's recent
// list (a 404 page, an about page, an icon and the home page) opens the
// editor on the page the preview shows, not on the file that sorts first.
// A page picked in the tree leaves the preview on its page, and the editor
// says which page that is until both show the same one again.
#include "AppDriver.h"

#include "app/RecentProjects.h"

#include <QPushButton>

using namespace e2e;

namespace {

const QString kHome = QStringLiteral("<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>\n");
const QString kAbout = QStringLiteral("<!doctype html><html><body><h1>Our story</h1></body></html>\n");

class ReopenedSite : public AppFixture
{
protected:
    ReopenedSite()
    {
        write(QStringLiteral("404.html"), "<!doctype html><html><body><h1>Not found</h1></body></html>\n");
        write(QStringLiteral("about.html"), kAbout.toUtf8());
        write(QStringLiteral("favicon.ico"), QByteArray("\0\0\1\0", 4));
        write(QStringLiteral("index.html"), kHome.toUtf8());
        // An earlier session worked in this folder.
        RecentProjects::recordRecentProject(QDir::cleanPath(project.path()));
    }

    void write(const QString &relative, const QByteArray &bytes)
    {
        QFile file(projectPath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString editorNote() const { return editor()->note(); }
};

} // namespace

TEST_F(ReopenedSite, TheEditorOpensOnThePreviewsPageAndNamesItWhenAnotherIsPicked)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    ASSERT_TRUE(welcome());
    QPushButton *recent = nullptr;
    for (QPushButton *button : welcome()->findChildren<QPushButton *>(QStringLiteral("openRecentButton")))
        if (button->isVisible() && QDir(button->accessibleName()) == QDir(project.path()))
            recent = button;
    ASSERT_TRUE(recent) << "the folder is not in the recent list";
    click(recent);
    ASSERT_TRUE(waitFor([&] { return !workspace().projectFiles().isEmpty() && !welcome(); }));

    // The editor and the preview show the home page.
    ASSERT_TRUE(workspace().selectedFile());
    EXPECT_EQ(workspace().selectedFile()->path, QStringLiteral("index.html"));
    EXPECT_TRUE(waitForEditorPageText(kHome)) << editorPageText().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Hazel's Bakery")));
    EXPECT_EQ(editorNote(), QString());

    // Another page picked in the tree: the editor shows it and names the preview's page.
    clickTreeRow(QStringLiteral("about.html"));
    EXPECT_TRUE(waitForEditorPageText(kAbout)) << editorPageText().toStdString();
    EXPECT_TRUE(waitFor([&] { return editorNote() == u"Preview shows index.html"; })) << editorNote().toStdString();
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Hazel's Bakery")));
    screenshots(QStringLiteral("fourth-hour-preview-page-note"));

    // A file that is no page says nothing; back on the home page, neither.
    clickTreeRow(QStringLiteral("favicon.ico"));
    EXPECT_TRUE(waitFor([&] { return editorNote().isEmpty(); }));
    clickTreeRow(QStringLiteral("index.html"));
    EXPECT_TRUE(waitForEditorPageText(kHome)) << editorPageText().toStdString();
    EXPECT_TRUE(waitFor([&] { return editorNote().isEmpty(); })) << editorNote().toStdString();
}
