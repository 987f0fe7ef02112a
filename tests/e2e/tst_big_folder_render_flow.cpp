// Render Preview on a folder of 20,000 files, 10,000 of them pages, from
// the toolbar: a press while the folder is still being read waits for its
// files instead of saying there are no pages; the render says which page of
// 10,000 it is on and how long the rest will take, and its Stop ends it with
// the pages done in the PDF, said in a notice.
#include "AppDriver.h"

#include "app/ui/BottomToolbar.h"
#include "support/DesktopStandIn.h"
#include "publish/ui/RenderPreviewExporter.h"

#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>

using namespace e2e;

namespace {

class BigFolderRender : public AppFixture
{
protected:
    QToolButton *toolbarButton(const QString &name) const
    {
        for (auto *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == name && button->isVisible())
                return button;
        return nullptr;
    }
    QString renderStatus() const
    {
        const auto *label = screen()->toolbar()->findChild<QLabel *>(QStringLiteral("renderPreviewStatus"));
        return label && label->isVisible() ? label->text() : QString();
    }
};

} // namespace

TEST_F(BigFolderRender, AFolderOfTenThousandPagesRendersAllOfThemUntilStopped)
{
    DesktopStandIn desktop;
    expectModelDiscoveryAnswered();
    for (int i = 0; i < 10000; ++i) {
        const QString folder = projectPath(QStringLiteral("section%1").arg(i / 500));
        QDir().mkpath(folder);
        QFile page(folder + QStringLiteral("/page%1.html").arg(i));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><html><body><h1>Page " + QByteArray::number(i) + "</h1></body></html>");
        QFile style(folder + QStringLiteral("/page%1.css").arg(i));
        ASSERT_TRUE(style.open(QIODevice::WriteOnly));
        style.write("h1 { color: rgb(20, 90, 160); }");
    }
    openFolderFromWelcome(project.path());

    // Pressed at once: the folder may still be being read, and then the
    // render waits for it rather than counting the pages it has so far. The
    // reading can end while the click is handled, so the status is either
    // the wait or the whole count, never a count of the pages read so far.
    const QString ofAll = QStringLiteral(" of ") + QLocale().toString(10000);
    click(toolbarButton(QStringLiteral("Render Preview")));
    const QString firstStatus = renderStatus();
    if (!firstStatus.contains(ofAll)) {
        EXPECT_EQ(firstStatus, QStringLiteral("Reading the project's files\u2026"));
    }
    ASSERT_TRUE(waitFor([&] { return renderStatus().contains(ofAll); })) << renderStatus().toStdString();
    EXPECT_FALSE(visibleTopLevel<QMessageBox>()) << "no alert: the pages were all found";
    // Hours of work: it says so, so the person can stop it.
    EXPECT_TRUE(renderStatus().contains(QRegularExpression(QStringLiteral(" \u2014 about \\d+ hours left$"))))
        << renderStatus().toStdString();
    screenshots(QStringLiteral("big-folder-render-running"));

    // The first page done, Stop: the PDF holds what was rendered, and says so.
    ASSERT_TRUE(waitFor([&] { return renderStatus().startsWith(QStringLiteral("Page 2") + ofAll); }))
        << renderStatus().toStdString();
    click(toolbarButton(QStringLiteral("Stop Rendering")));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<QMessageBox>() != nullptr; }));
    QMessageBox *notice = visibleTopLevel<QMessageBox>();
    const QRegularExpression told(QStringLiteral("^The preview PDF holds the first (\\d+) of %1 pages: the render was stopped\\.$")
                                      .arg(QRegularExpression::escape(QLocale().toString(10000))));
    const QRegularExpressionMatch said = told.match(notice->text());
    ASSERT_TRUE(said.hasMatch()) << notice->text().toStdString();
    EXPECT_TRUE(RenderPreviewExporter::activeRenderExports().isEmpty());
    EXPECT_TRUE(renderStatus().isEmpty());
    QProcess info;
    info.start(QStringLiteral("/usr/bin/pdfinfo"), {projectPath(QStringLiteral("Tamvel Render Preview.pdf"))});
    info.waitForFinished(-1);
    EXPECT_TRUE(QString::fromUtf8(info.readAllStandardOutput())
                    .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(said.captured(1)))));
    click(visibleButton(notice, QStringLiteral("OK")));
    EXPECT_TRUE(waitFor([&] { return toolbarButton(QStringLiteral("Render Preview")) && toolbarButton(QStringLiteral("Render Preview"))->isEnabled(); }));
}
