// A build step writes into a 50,000-file site while it is open: it rewrites
// the page shown in the editor and exports a picture beside the others. The
// tree, the editor and the preview follow, and the window's thread keeps
// answering all along, the preview's rebuild after its pause included: what
// one file costs doesn't grow with the project.
#include "AppDriver.h"
#include "support/LoopWatch.h"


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
    ASSERT_TRUE(waitFor([&] { return workspace().projectFiles().size() == fileCount; }, 120000));
    clickTreeRow(QStringLiteral("index.html"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Home</h1>\n")));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("<h1>Home</h1>"), 120000)) << "the open's first build";

    LoopWatch probe;
    probe.start();
    shell(QStringLiteral("printf '<h1>Built</h1>\\n' > index.html && printf 'PNG' > section7/shot.png"));
    ASSERT_TRUE(waitForEditorPageText(QStringLiteral("<h1>Built</h1>\n")));
    ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("section7/shot.png")).isEmpty(); }));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("<h1>Built</h1>"), 120000)) << "the preview's pause and its rebuild";
    EXPECT_EQ(workspace().projectFiles().size(), fileCount + 1);
    probe.stop();
    // The thread's own CPU time between two turns: a loaded machine stretches
    // the wall-clock gap, not the work that keeps the loop from turning.
    EXPECT_LT(probe.longestBusyMs(), 100) << "the window's thread stopped answering (longest gap "
                                          << probe.longestGapMs() << " ms)";
}
