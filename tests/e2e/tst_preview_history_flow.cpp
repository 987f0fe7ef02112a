// Links followed inside the preview, as a person clicks them: index, then a
// second and a third page; Back twice returns to index. A web link that no
// browser opens says so.
#include "AppDriver.h"
#include "support/DesktopStandIn.h"


using namespace e2e;

namespace {

// The title goes into both the title element and the heading. Passing both values to one arg()
// call fills the places in a single pass, so a %1 or %2 inside the body text would be left alone.
QString pageWith(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n</head>\n"
                          "<body>\n<h1>%1</h1>\n%2\n</body>\n</html>\n")
        .arg(title, body);
}

// Drives the preview with real mouse clicks and reads the result back from the page by script. The
// page title identifies the page on show, so each page in a test needs its own title.
class PreviewHistoryFlow : public AppFixture
{
protected:
    QWebEnginePage *page() const { return preview()->webView().page(); }

    // A left click on the centre of the first element the selector names.
    void clickInPreview(const QString &selector)
    {
        // The script gives the centre in viewport coordinates: a box at left 10 and 40 wide yields
        // x = 30. These serve directly as widget coordinates, which fits a page shown at normal
        // zoom. The selector is placed inside single quotes, so it can't contain one itself.
        const QVariantList box =
            evaluate(page(), QStringLiteral("(function(){ const r = document.querySelector('%1').getBoundingClientRect();"
                                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                                 .arg(selector))
                .toList();
        ASSERT_EQ(box.size(), 2) << selector.toStdString();
        // Qt WebEngine takes input through the view's focus proxy, so a click sent to the view
        // itself would not reach the page.
        QWidget *surface = preview()->webView().focusProxy();
        ASSERT_TRUE(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(box[0].toDouble()), int(box[1].toDouble())));
    }

    bool shows(const QString &title)
    {
        return waitFor([&] { return evaluate(page(), QStringLiteral("document.title")).toString() == title; });
    }

    // Looked up anew at each call, and null while no such button is visible, so the first wait on
    // it tests the pointer before asking whether it is enabled.
    QAbstractButton *back() const { return visibleButton(screen()->toolbar(), QStringLiteral("Back")); }
};

} // namespace

TEST_F(PreviewHistoryFlow, BackTwiceFromTheThirdPageReachesIndex)
{
    window()->resize(1280, 800);
    const QList<std::pair<QString, QString>> pages{
        {QStringLiteral("index.html"), pageWith(QStringLiteral("Index"), QStringLiteral("<a id=\"next\" href=\"second.html\">Second</a>\n"
                                                                                       "<a id=\"out\" href=\"https://example.com/menu\">Menu</a>"))},
        {QStringLiteral("second.html"), pageWith(QStringLiteral("Second"), QStringLiteral("<a id=\"next\" href=\"third.html\">Third</a>"))},
        {QStringLiteral("third.html"), pageWith(QStringLiteral("Third"), QStringLiteral("<p>The end.</p>"))}};
    for (const auto &[name, text] : pages) {
        // Each file is closed, and so flushed, at the end of its loop pass, before the folder is
        // opened.
        QFile file(projectPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(shows(QStringLiteral("Index")));

    clickInPreview(QStringLiteral("#next"));
    ASSERT_TRUE(shows(QStringLiteral("Second")));
    ASSERT_TRUE(waitFor([&] { return back() && back()->isEnabled(); })) << "Back leads to index from the second page";
    clickInPreview(QStringLiteral("#next"));
    ASSERT_TRUE(shows(QStringLiteral("Third")));

    click(back());
    ASSERT_TRUE(shows(QStringLiteral("Second")));
    // The title can change before the button's state does, and a click on a disabled button would
    // be lost.
    ASSERT_TRUE(waitFor([&] { return back()->isEnabled(); }));
    click(back());
    ASSERT_TRUE(shows(QStringLiteral("Index")));
    EXPECT_TRUE(waitFor([&] { return !back()->isEnabled(); })) << "index is the first page";
    screenshots(QStringLiteral("back-at-index"));

    // A web link the desktop cannot hand to a browser: the preview says so,
    // naming the address it handed over.
    {
        // The refusing desktop lives only in this block. The link is on the index page, so this
        // step relies on Back having returned there.
        DesktopStandIn desktop(DesktopStandIn::Answer::refuses);
        clickInPreview(QStringLiteral("#out"));
        // Waiting for the opening words alone lets the exact comparison below show the whole text
        // if the rest differs.
        EXPECT_TRUE(waitFor([&] { return preview()->controller().warningText().startsWith(QStringLiteral("Tamvel couldn't open")); }))
            << preview()->controller().warningText().toStdString();
        EXPECT_EQ(preview()->controller().warningText(),
                  QStringLiteral("Tamvel couldn't open https://example.com/menu: no web browser answered. Copy the address "
                                 "into your browser to visit it."));
        screenshots(QStringLiteral("link-not-opened"));
    }
    // The refused link must leave the preview on the page it was clicked in.
    EXPECT_TRUE(shows(QStringLiteral("Index")));
}
