// Inspect and Visual Edit switches, Clean Up Code and the export results.
#include "ChangeSetFixture.h"

#include "support/TestClock.h"
#include "workspace/ToolbarActions.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Stands in for the main window: a real workspace on a folder of real files, with the host calls
// recorded or handed to a function the test sets. A test that leaves zip or renderPDF unset gets
// an export whose completion doesn't arrive.
struct Window : ToolbarActionsHost
{
    explicit Window(std::initializer_list<std::pair<const char *, const char *>> files)
    {
        // The files must be on disk before the next step, which reads the folder into the
        // workspace.
        for (const auto &[path, text] : files)
            folder.write(QString::fromUtf8(path), QByteArray(text));
        workspace.applyLoadedProject(openProjectDirectory(folder.root()));
        actions = std::make_unique<ToolbarActions>(&workspace, *this, clock);
    }

    // Only CSS has a formatter here.
    std::optional<QString> formatForCleanup(const QString &text, TarnProjectLanguage language) override
    {
        // No value means that no formatter exists for the language. That is a different answer
        // from text returned unchanged, and the clean-up has to leave the file alone in both
        // cases.
        if (language != TarnProjectLanguage::css)
            return std::nullopt;
        // Only this one rule is rewritten. A stylesheet without it, such as "b {}", comes back as
        // it was and plays the file that is already tidy.
        return QString(text).replace(QStringLiteral("{color:red}"), QStringLiteral("{\n  color: red;\n}"));
    }
    void clearActiveInspection() override { ++clearedInspections; }
    // The count stands for the annotations in the preview, so a test can set it and see whether a
    // mode change cleared them.
    void clearVisualEditAnnotations() override { markers = 0; }
    bool isPreviewPageShown() const override { return previewShown; }
    void revealInFileManager(const QString &path) override { revealed << path; }
    void exportProjectZip(const QString &root, std::function<void(const ZipExportResult &)> completion) override
    {
        if (zip)
            zip(root, std::move(completion));
    }
    void exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &root,
                                const QHash<QUuid, QString> &fileContents, const QSet<QString> &nonUtf8Paths,
                                std::function<void(const RenderPreviewProgress &)> progress,
                                std::function<void(const RenderPreviewExportResult &)> completion) override
    {
        // The paths and the progress function are stored before the render function is called, so
        // they are there for the test even if that function finishes at once.
        renderedNotUtf8 = nonUtf8Paths;
        renderProgress = std::move(progress);
        if (renderPDF)
            renderPDF(files, root, fileContents, std::move(completion));
    }
    void stopRenderPreviewExport() override { ++stops; }

    // Selects by path, as a click in the file list would. A path that isn't in the project selects
    // nothing and raises no error, so a misspelt one shows up only in later checks.
    void select(const QString &path)
    {
        for (const TarnProjectFile &file : workspace.projectFiles()) {
            if (file.path == path)
                workspace.handleFileSelected(file);
        }
    }

    ProjectFolder folder;
    TestClock clock;
    ProjectWorkspace workspace{nullptr};
    std::function<void(const QString &, std::function<void(const ZipExportResult &)>)> zip;
    // Takes everything the host call gets except the non-UTF-8 paths and the progress function,
    // which are kept in fields of their own.
    std::function<void(const QList<TarnProjectFile> &, const QString &, const QHash<QUuid, QString> &,
                       std::function<void(const RenderPreviewExportResult &)>)>
        renderPDF;
    std::function<void(const RenderPreviewProgress &)> renderProgress;
    QSet<QString> renderedNotUtf8;
    int stops = 0;
    // Declared after the folder, clock and workspace it works with. Members are destroyed in
    // reverse order, so the actions go before those three do.
    std::unique_ptr<ToolbarActions> actions;
    int clearedInspections = 0;
    int markers = 0;
    bool previewShown = false;
    QStringList revealed;
};

} // namespace

TEST(ToolbarActions, InspectAndVisualEditExcludeEachOther)
{
    // The page exists but holds nothing except white space, which counts as empty for Inspect.
    Window blank{{"index.html", "  \n\t"}};
    blank.actions->toggleInspectMode();
    EXPECT_FALSE(blank.actions->isInspecting()) << "nothing visible to inspect";

    Window window{{"index.html", "<p>hi</p>"}};
    window.actions->toggleVisualEditMode();
    EXPECT_FALSE(window.actions->isVisualEditing()) << "no preview page shown";

    // The same toggle that was refused a moment ago now takes effect: the preview is asked for at
    // the time of the switch.
    window.previewShown = true;
    window.actions->toggleVisualEditMode();
    // Set after switching on, so the zero checked below must come from leaving the mode.
    window.markers = 3;
    EXPECT_TRUE(window.actions->isVisualEditing());

    // Turning Inspect on ends Visual Edit as part of the same call, and its annotations are
    // cleared with it.
    window.actions->toggleInspectMode();
    EXPECT_TRUE(window.actions->isInspecting());
    EXPECT_FALSE(window.actions->isVisualEditing());
    EXPECT_EQ(window.markers, 0);

    window.actions->toggleInspectMode();
    EXPECT_FALSE(window.actions->isInspecting());
    // At least one, not exactly one: the number of clearing calls over these switches is left
    // open.
    EXPECT_GE(window.clearedInspections, 1);

    window.actions->toggleVisualEditMode();
    // Hiding the preview comes between switching on and switching off, so the condition for
    // entering the mode no longer holds when it is left.
    window.previewShown = false;
    window.actions->toggleVisualEditMode();
    EXPECT_FALSE(window.actions->isVisualEditing()) << "switching off needs no preview";
}

TEST(ToolbarActions, CleanUpFormatsTheSelectedFileAndFlashesOnlyOnChange)
{
    // One file without a formatter, one that formatting changes and one that it leaves as it is.
    Window window{{"notes.md", "# a\n\n\nb"}, {"site.css", "a{color:red}"}, {"tidy.css", "b {}"}};
    QSignalSpy flash(window.actions.get(), &ToolbarActions::cleanupFlashChanged);

    window.select(QStringLiteral("notes.md"));
    window.actions->cleanUpSelectedFile();
    window.select(QStringLiteral("tidy.css"));
    window.actions->cleanUpSelectedFile();
    // Neither the missing formatter nor the unchanged text may mark a file as edited, and the
    // flash signal must stay silent for both.
    EXPECT_TRUE(window.workspace.dirtyFileIDs().isEmpty());
    EXPECT_EQ(flash.count(), 0);

    window.select(QStringLiteral("site.css"));
    window.actions->cleanUpSelectedFile();
    // The formatted text goes into the editor and makes the file dirty, like typing would; the
    // disk is checked at the end of the test.
    EXPECT_EQ(window.workspace.editorText(), QStringLiteral("a{\n  color: red;\n}"));
    EXPECT_EQ(window.workspace.dirtyFileIDs().size(), 1);
    EXPECT_TRUE(window.workspace.hasUnsavedChanges());
    EXPECT_TRUE(window.actions->cleanupFlash());
    // One millisecond short of the duration the flash is still on, and the next one ends it. The
    // test clock makes this exact without any waiting.
    window.clock.advance(ToolbarActions::cleanupFlashMilliseconds - 1);
    EXPECT_TRUE(window.actions->cleanupFlash());
    window.clock.advance(1);
    EXPECT_FALSE(window.actions->cleanupFlash());
    EXPECT_EQ(window.folder.read(QStringLiteral("site.css")), "a{color:red}") << "saved only with the next save";
}

TEST(ToolbarActions, ExportResultsRevealTheFileOrShowTheFailure)
{
    Window window{{"index.html", "<p>hi</p>"}};
    QString zippedFolder;
    // Calls the completion at once, so the result has been handled by the time runZipExport
    // returns.
    window.zip = [&](const QString &folder, std::function<void(const ZipExportResult &)> done) {
        zippedFolder = folder;
        done({QString(), ZipExportResult::Error::zipToolFailed, QStringLiteral("zip error 12")});
    };
    // A second set of actions on the same workspace and host; the one made by the window stays
    // idle. It is declared after the window and so is gone before it.
    ToolbarActions actions(&window.workspace, window, window.clock);
    actions.runZipExport();
    EXPECT_EQ(zippedFolder, window.workspace.projectRootPath());
    EXPECT_EQ(actions.renderPreviewErrorMessage(), QStringLiteral("Tamvel couldn't export a .zip file: zip error 12"));
    actions.dismissExportFailure();
    EXPECT_TRUE(actions.renderPreviewErrorMessage().isEmpty());

    // Having no project is not reported as a failure, unlike the error of the zip tool above,
    // whose own text is added to the message.
    actions.handleZipExportResult({QString(), ZipExportResult::Error::noProject, QString()});
    EXPECT_TRUE(actions.renderPreviewErrorMessage().isEmpty());
    actions.handleZipExportResult({QStringLiteral("/x/site.zip"), ZipExportResult::Error::none, QString()});
    EXPECT_EQ(window.revealed, QStringList{QStringLiteral("/x/site.zip")});

    // Set by hand, because this test passes results in directly without a start. The result must
    // clear it even when the export failed.
    actions.setExportingRenderPreview(true);
    actions.handleRenderPreviewResult({QString(), RenderPreviewExportResult::Error::noPages});
    EXPECT_FALSE(actions.isExportingRenderPreview());
    EXPECT_EQ(actions.renderPreviewErrorMessage(), QStringLiteral("This project has no HTML pages to render yet."));
    actions.handleRenderPreviewResult({QString(), RenderPreviewExportResult::Error::writeFailed});
    EXPECT_EQ(actions.renderPreviewErrorMessage(), QStringLiteral("Tamvel couldn't render a preview PDF for this project. Try again."));
    // The message has to be dismissed here, or the check at the end that success leaves no error
    // would find this one.
    actions.dismissExportFailure();

    // A PDF written without some pages is shown, and says which.
    EXPECT_TRUE(actions.renderPreviewNotice().isEmpty());
    // The third value lists the pages that were left out. The export still counts as a success:
    // the file is revealed, and the notice is separate from the error message.
    actions.handleRenderPreviewResult({QStringLiteral("/x/a.pdf"), RenderPreviewExportResult::Error::none, {QStringLiteral("about.html")}});
    EXPECT_EQ(window.revealed.last(), QStringLiteral("/x/a.pdf"));
    EXPECT_EQ(actions.renderPreviewNotice(),
              QStringLiteral("The preview PDF leaves out about.html: the page didn't finish loading or couldn't be captured."));
    // Dismissed before each further result, so the text checked next can't be left over from the
    // one before.
    actions.dismissRenderPreviewNotice();
    // With two pages the wording changes to a count followed by the paths, folder included, in the
    // order given.
    actions.handleRenderPreviewResult(
        {QStringLiteral("/x/a.pdf"), RenderPreviewExportResult::Error::none, {QStringLiteral("a.html"), QStringLiteral("b/c.html")}});
    EXPECT_EQ(actions.renderPreviewNotice(), QStringLiteral("The preview PDF leaves out 2 pages that didn't finish loading or "
                                                            "couldn't be captured: a.html, b/c.html."));
    actions.dismissRenderPreviewNotice();
    actions.handleRenderPreviewResult({QStringLiteral("/x/a.pdf"), RenderPreviewExportResult::Error::none});
    EXPECT_TRUE(actions.renderPreviewNotice().isEmpty());
    EXPECT_TRUE(actions.renderPreviewErrorMessage().isEmpty());
}

TEST(ToolbarActions, RenderPreviewRunsOneExportAtATimeWithTheLiveTexts)
{
    // A Latin-1 page has no text here: the render reads it from the disk.
    Window window{{"index.html", "<p>on disk</p>"}, {"old.html", "<p>caf\xe9</p>"}};
    window.select(QStringLiteral("index.html"));
    // The file on disk keeps its old text, so the check on the live texts tells the two sources
    // apart.
    window.workspace.setEditorText(QStringLiteral("<p>unsaved</p>"));
    int started = 0;
    QString folder;
    QStringList liveTexts;
    std::function<void(const RenderPreviewExportResult &)> finish;
    // Keeps the completion instead of calling it, so the export stays running until the test calls
    // finish. That gap is what makes a second start possible to test.
    window.renderPDF = [&](const QList<TarnProjectFile> &files, const QString &root,
                           const QHash<QUuid, QString> &contents,
                           std::function<void(const RenderPreviewExportResult &)> done) {
        ++started;
        folder = root;
        for (const TarnProjectFile &file : files)
            if (file.path == QStringLiteral("index.html"))
                liveTexts << contents.value(file.id);
        finish = std::move(done);
    };
    ToolbarActions actions(&window.workspace, window, window.clock);
    actions.startRenderPreviewExport();
    // The page whose bytes aren't valid UTF-8 is named to the renderer by path. index.html must
    // not be in the set, since its text is known here.
    EXPECT_EQ(window.renderedNotUtf8, QSet<QString>{QStringLiteral("old.html")});
    EXPECT_TRUE(actions.isExportingRenderPreview());
    actions.startRenderPreviewExport();
    EXPECT_EQ(started, 1) << "a second start is refused while one runs";
    EXPECT_EQ(folder, window.workspace.projectRootPath());
    EXPECT_EQ(liveTexts, QStringList{QStringLiteral("<p>unsaved</p>")});

    finish({window.workspace.projectRootPath() + QStringLiteral("/Tamvel Render Preview.pdf"),
            RenderPreviewExportResult::Error::none});
    EXPECT_FALSE(actions.isExportingRenderPreview());
    EXPECT_EQ(window.revealed, QStringList{window.workspace.projectRootPath() + QStringLiteral("/Tamvel Render Preview.pdf")});
    // The refusal ends with the running export: once its result has arrived, a new start reaches
    // the renderer again and the count goes from 1 to 2.
    actions.startRenderPreviewExport();
    EXPECT_EQ(started, 2);
}

// A folder still being read counts as no pages: the render waits for its
// files and then renders every page, or is dropped by a Stop meanwhile.
TEST(ToolbarActions, RenderPreviewWaitsForTheFolderItIsReading)
{
    Window window{{"index.html", "<p>old project</p>"}};
    ProjectFolder big;
    // 80 files in all, half of them stylesheets, so the count of 40 below is a count of pages and
    // not of files.
    for (int i = 0; i < 40; ++i) {
        big.write(QStringLiteral("page%1.html").arg(i), "<p>page</p>");
        big.write(QStringLiteral("css/s%1.css").arg(i), "p{}");
    }
    qsizetype pagesRendered = 0;
    std::function<void(const RenderPreviewExportResult &)> finish;
    window.renderPDF = [&](const QList<TarnProjectFile> &files, const QString &, const QHash<QUuid, QString> &,
                           std::function<void(const RenderPreviewExportResult &)> done) {
        // Counted at the moment the renderer is called, which shows whether the list was complete
        // by then.
        pagesRendered = std::count_if(files.begin(), files.end(),
                                      [](const TarnProjectFile &f) { return f.language == TarnProjectLanguage::html; });
        finish = std::move(done);
    };
    ToolbarActions &actions = *window.actions;
    // The stopped round has to come first. It doesn't reach the renderer, so finish is still empty
    // when the second round checks it; the other way round, finish would be set and an export
    // still running.
    for (const bool stopWhileReading : {true, false}) {
        SCOPED_TRACE(stopWhileReading ? "stopped while reading" : "left to run");
        // Reset for each round, so a render in the stopped round would show as something other
        // than 0.
        pagesRendered = 0;
        auto loading = window.workspace.loadProjectDirectoryAsync(big.root());
        ASSERT_TRUE(window.workspace.isLoadingProject());
        // The export counts as running from here on, although the renderer hasn't been called; the
        // status says what it waits for.
        actions.startRenderPreviewExport();
        EXPECT_TRUE(actions.isExportingRenderPreview());
        EXPECT_EQ(actions.renderPreviewStatus(), QStringLiteral("Reading the project's files\u2026"));
        EXPECT_FALSE(finish) << "nothing is rendered from a folder still being read";
        if (stopWhileReading) {
            actions.stopRenderPreviewExport();
            EXPECT_FALSE(actions.isExportingRenderPreview());
            EXPECT_EQ(window.stops, 0) << "nothing ran to stop";
        }
        // Runs the event loop until the folder is read. The waiting render is started by that too,
        // with no further call from the test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.workspace.isLoadingProject(); }, kLastResortWaitMs));
        EXPECT_TRUE(actions.renderPreviewErrorMessage().isEmpty()) << actions.renderPreviewErrorMessage().toStdString();
        EXPECT_EQ(pagesRendered, stopWhileReading ? 0 : 40);
        // The round left to run is still exporting, because its completion was stored and not
        // called.
        EXPECT_EQ(actions.isExportingRenderPreview(), !stopWhileReading);
    }
    // Ends the export of the second round while the window it reports to still exists.
    finish({QString(), RenderPreviewExportResult::Error::captureFailed});
}

// Progress in pages, a word when the rest will take long, and a Stop that
// ends with the pages done said.
TEST(ToolbarActions, RenderPreviewSaysItsProgressAndStops)
{
    Window window{{"index.html", "<p>hi</p>"}};
    std::function<void(const RenderPreviewExportResult &)> finish;
    // Only stores the completion; progress and result are then given by hand, in the order the
    // test needs.
    window.renderPDF = [&](const QList<TarnProjectFile> &, const QString &, const QHash<QUuid, QString> &,
                           std::function<void(const RenderPreviewExportResult &)> done) { finish = std::move(done); };
    ToolbarActions &actions = *window.actions;
    EXPECT_TRUE(actions.renderPreviewStatus().isEmpty());
    actions.startRenderPreviewExport();
    // What the status says after the start and before the first progress report.
    EXPECT_EQ(actions.renderPreviewStatus(), QStringLiteral("Rendering\u2026"));
    // The page total is written with the locale's digit grouping, so the expected texts must
    // format 10001 the same way to pass on any system.
    const QLocale locale;
    // Progress holds the pages done, the total and the time left. The page shown is the one being
    // worked on, so 12 done reads "Page 13", but it stops at the total: 10001 done of 10001 stays
    // "Page 10001". The time is added when it is long: 90 and 100 seconds are left out, 420
    // seconds are "about 7 minutes", and 30000 seconds, 8.3 hours, are "about 8 hours".
    const struct
    {
        RenderPreviewProgress progress;
        QString said;
    } steps[] = {
        {{0, 40, std::chrono::seconds(100)}, QStringLiteral("Page 1 of 40")},
        {{12, 40, std::chrono::seconds(90)}, QStringLiteral("Page 13 of 40")},
        {{0, 10001, std::chrono::seconds(30000)},
         QStringLiteral("Page 1 of %1 \u2014 about 8 hours left").arg(locale.toString(10001))},
        {{11, 10001, std::chrono::seconds(7 * 60)},
         QStringLiteral("Page 12 of %1 \u2014 about 7 minutes left").arg(locale.toString(10001))},
        {{10001, 10001, std::chrono::seconds(0)}, QStringLiteral("Page %1 of %1").arg(locale.toString(10001))},
    };
    // Created after the start, so it counts the signals of the progress reports alone.
    QSignalSpy changed(&actions, &ToolbarActions::exportStateChanged);
    for (const auto &step : steps) {
        window.renderProgress(step.progress);
        EXPECT_EQ(actions.renderPreviewStatus(), step.said);
    }
    // One signal for each report, so a view that listens to it shows each new status.
    EXPECT_EQ(changed.size(), qsizetype(std::size(steps)));

    // Here a render is running, so the stop is passed on to the host, unlike a stop while the
    // folder is being read. The result still arrives through the completion.
    actions.stopRenderPreviewExport();
    EXPECT_EQ(window.stops, 1);
    // A stopped render that wrote some pages has a path and no error. The file is revealed like a
    // complete one, and the notice says how much of the project it holds.
    RenderPreviewExportResult stopped{QStringLiteral("/x/Tamvel Render Preview.pdf"), RenderPreviewExportResult::Error::none};
    stopped.stopped = true;
    stopped.pagesWritten = 12;
    stopped.pageCount = 10001;
    finish(stopped);
    EXPECT_FALSE(actions.isExportingRenderPreview());
    EXPECT_TRUE(actions.renderPreviewStatus().isEmpty());
    EXPECT_EQ(window.revealed.last(), stopped.pdfPath);
    EXPECT_EQ(actions.renderPreviewNotice(),
              QStringLiteral("The preview PDF holds the first 12 of %1 pages: the render was stopped.").arg(locale.toString(10001)));
    actions.dismissRenderPreviewNotice();

    // Stopped before a page was done: no file, and nothing to tell.
    actions.startRenderPreviewExport();
    // The error is set as well, but the stop outweighs it: a render the user ended is not reported
    // as a failure.
    RenderPreviewExportResult none{QString(), RenderPreviewExportResult::Error::captureFailed};
    none.stopped = true;
    finish(none);
    EXPECT_TRUE(actions.renderPreviewErrorMessage().isEmpty());
    EXPECT_TRUE(actions.renderPreviewNotice().isEmpty());
}
