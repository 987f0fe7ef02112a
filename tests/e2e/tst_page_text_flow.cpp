// A bakery's pages as a person writes them, and as the preview and the
// rendered-pages PDF show them: a price list with no charset declaration
// reads "3 €", not "3 â‚¬", in both; a menu page whose module fetches the
// project's own JSON shows the menu in the PDF as it does in the preview;
// last year's prices, saved in Latin-1, show their text in the PDF too.
#include "PropertiesFlowSupport.h"

#include "publish/ui/RenderPreviewExporter.h"
#include "support/DesktopStandIn.h"

#include <QImage>
#include <QProcess>
#include <QToolButton>

using namespace e2e;

namespace {

// No <meta charset>: the page's text is whatever the preview says it is.
const QByteArray kPricesPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Prices</title>\n</head>\n"
    "<body style=\"margin: 0; font: 32px sans-serif\">\n"
    "<span id=\"price\" style=\"display: inline-block; background: rgb(40, 70, 210); color: white\">3 €</span>\n"
    "<table><tr><td>Sourdough</td><td>3 €</td></tr><tr><td>Rye</td><td>4 €</td></tr></table>\n"
    "<footer>© 2024 Harbor Bakery · <a id=\"menu-link\" href=\"menu.html\">Menu</a></footer>\n</body>\n</html>\n";
const QByteArray kMenuPage =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Menu</title>\n"
    "<style>body { margin: 0; font: 24px sans-serif; } li { height: 60px; background: rgb(30, 170, 60); }</style>\n"
    "</head>\n<body>\n<h1>Today</h1>\n<ul id=\"menu\"></ul>\n<script type=\"module\">\n"
    "import { label } from './js/label.mjs';\n"
    "const menu = await (await fetch('data/menu.json')).json();\n"
    "for (const item of menu.items)\n"
    "  document.getElementById('menu').append(Object.assign(document.createElement('li'), { textContent: label(item) }));\n"
    "</script>\n</body>\n</html>\n";

// Latin-1 bytes with no charset: the project has no text for it.
const QByteArray kOldPricesPage =
    "<!DOCTYPE html>\n<html>\n<head>\n<title>Old prices</title>\n</head>\n<body style=\"margin: 0; font: 32px sans-serif\">\n"
    "<span style=\"display: inline-block; background: rgb(40, 70, 210); color: white\">Caf\xe9 2 \x80</span>\n</body>\n</html>\n";

class PageText : public PropertiesFixture
{
protected:
    QToolButton *renderPreviewButton() const
    {
        for (auto *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == QStringLiteral("Render Preview") && button->isVisible())
                return button;
        return nullptr;
    }

    QVariant inPreview(const QString &script) const { return evaluate(preview()->webView().page(), script); }

    DesktopStandIn desktop;
};

// One page of the PDF as an image, one pixel per point.
QImage pdfPage(const QString &pdf, int page)
{
    QTemporaryDir pictures;
    QProcess render;
    render.start(QStringLiteral("/usr/bin/pdftoppm"),
                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                  QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                  pictures.filePath(QStringLiteral("page"))});
    render.waitForFinished(-1);
    return QImage(pictures.filePath(QStringLiteral("page.png")));
}

// How wide the box of this colour at the page's top left is: its rightmost
// pixel in the rows of its top, where the text is not yet.
int boxWidth(const QImage &image, const QColor &colour)
{
    int width = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 30 && std::abs(c.green() - colour.green()) < 30
                && std::abs(c.blue() - colour.blue()) < 30)
                width = std::max(width, x + 1);
        }
    return width;
}

} // namespace

TEST_F(PageText, PagesReadAsUtf8AndFetchTheirDataInThePreviewAndThePDF)
{
    window()->resize(1280, 800);
    ASSERT_NO_FATAL_FAILURE(writeProject({{QStringLiteral("index.html"), kPricesPage},
                                          {QStringLiteral("menu.html"), kMenuPage},
                                          {QStringLiteral("old-prices.html"), kOldPricesPage},
                                          {QStringLiteral("js/label.mjs"), "export const label = (item) => `${item} · fresh`;\n"},
                                          {QStringLiteral("data/menu.json"), R"({"items": ["Sourdough", "Rye", "Spelt"]})"}}));
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());

    // The preview reads the page as the UTF-8 it is.
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("© 2024 Harbor Bakery"))) << previewDocument().toStdString();
    EXPECT_EQ(inPreview(QStringLiteral("document.getElementById('price').textContent")).toString(), QStringLiteral("3 €"));
    EXPECT_FALSE(previewDocument().contains(QStringLiteral("â‚¬")));
    const int priceWidth = inPreview(QStringLiteral("Math.round(document.getElementById('price').getBoundingClientRect().width)")).toInt();
    ASSERT_GT(priceWidth, 20);
    screenshots(QStringLiteral("page-text-prices"));

    // The menu page, reached by its link, shows what its module fetched.
    ASSERT_NO_FATAL_FAILURE(clickInPage(QStringLiteral("#menu-link")));
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Spelt · fresh"))) << previewDocument().toStdString();
    screenshots(QStringLiteral("page-text-menu"));

    // Render Preview: the PDF's pages are the pages the preview showed.
    QToolButton *render = nullptr;
    ASSERT_TRUE(waitFor([&] { return (render = renderPreviewButton()) != nullptr; }));
    click(render);
    ASSERT_TRUE(waitFor([&] { return !desktop.opened.isEmpty(); })) << "the PDF was not revealed";
    const QString pdf = projectPath(QStringLiteral("Tamvel Render Preview.pdf"));
    const QImage prices = pdfPage(pdf, 1);
    const QImage menu = pdfPage(pdf, 2);
    const QImage oldPrices = pdfPage(pdf, 3);
    ASSERT_FALSE(prices.isNull());
    ASSERT_FALSE(menu.isNull());
    ASSERT_FALSE(oldPrices.isNull());
    // The price's box is as wide as the preview made it: "3 €", not the five characters of "3 â‚¬".
    EXPECT_NEAR(boxWidth(prices, QColor(40, 70, 210)), priceWidth, 2);
    // The fetched menu: three green rows under the heading.
    int greenRows = 0;
    for (int y = 0; y < menu.height(); ++y) {
        const QColor c = menu.pixelColor(200, y);
        greenRows += c.green() > 140 && c.red() < 70 && c.blue() < 100;
    }
    EXPECT_GT(greenRows, 150) << "the menu the page fetched is not in the PDF";
    // The Latin-1 page: its box, and the white text in it.
    const int oldWidth = boxWidth(oldPrices, QColor(40, 70, 210));
    EXPECT_GT(oldWidth, 40) << "the Latin-1 page is blank in the PDF";
    int letters = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < oldWidth; ++x)
            letters += oldPrices.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(letters, 30) << "the Latin-1 page's text is not in the PDF";
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        prices.save(QDir(folder).filePath(QStringLiteral("page-text-pdf-prices.png")));
        menu.save(QDir(folder).filePath(QStringLiteral("page-text-pdf-menu.png")));
        oldPrices.save(QDir(folder).filePath(QStringLiteral("page-text-pdf-old-prices.png")));
    }
    EXPECT_TRUE(waitFor([&] { return RenderPreviewExporter::activeRenderExports().isEmpty(); }));
    EXPECT_EQ(visibleTopLevel<QMessageBox>(), nullptr) << "every page was in the PDF";
}
