// A build step writes into a 50,000-file site while it is open: it rewrites
// the page shown in the editor and exports a picture beside the others. The
// tree, the editor and the preview follow. What one file costs the window's
// thread, and that it doesn't grow with the project, bench_outside_write
// measures.
#include "AppDriver.h"


using namespace e2e;

namespace {

constexpr int fileCount = 50000;

class LargeProject : public AppFixture
{
};

} // namespace

TEST_F(LargeProject, ABuildStepWritingIntoIt)
{
    window()->resize(1280, 800);
    writeProjectBytes(QStringLiteral("index.html"), "<h1>Home</h1>\n");
    for (int i = 1; i < fileCount; ++i)
        writeProjectBytes(QStringLiteral("section%1/page%2.html").arg(i % 200).arg(i), "<p>A page</p>\n");
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitFor([&] { return workspace().projectFiles().size() == fileCount; }));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>\n")));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("<h1>Home</h1>"))) << "the open's first build";

    shell(QStringLiteral("printf '<h1>Built</h1>\\n' > index.html && printf 'PNG' > section7/shot.png"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Built</h1>\n")));
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("section7/shot.png")).isEmpty(); }));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("<h1>Built</h1>"))) << "the preview's pause and its rebuild";
    EXPECT_EQ(workspace().projectFiles().size(), fileCount + 1);
}
