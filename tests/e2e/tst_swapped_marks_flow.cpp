// A page whose own script swaps the preview's marks of two paragraphs once
// it has loaded, and puts a copy of its own in place of a third: the width
// the person gives the paragraph they clicked lands on that paragraph's
// start tag, and an edit of the script's copy is refused with a sentence and
// leaves nothing of itself in the preview.
#include "PropertiesFlowSupport.h"


using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Notes</title>\n"
    "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
    "<p class=\"alpha\">Alpha paragraph</p>\n<p class=\"beta\">Beta paragraph</p>\n"
    "<p class=\"gamma\">Gamma paragraph</p>\n<script src=\"js/swap.js\"></script>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral("body{margin:24px;font-family:sans-serif}p{width:80%;background:#eee}\n");
// What a hostile or careless script does: it moves the marks it finds from
// one paragraph to the other, and rebuilds the third as its own element.
const QString kSwap = QStringLiteral(
    "window.__marksSeen = document.querySelectorAll('[data-tamvel-source]').length;\n"
    "window.addEventListener('load', function () {\n"
    "  var alpha = document.querySelector('.alpha'), beta = document.querySelector('.beta');\n"
    "  var a = alpha.getAttribute('data-tamvel-source'), b = beta.getAttribute('data-tamvel-source');\n"
    "  alpha.setAttribute('data-tamvel-source', b || 'forged.1');\n"
    "  beta.setAttribute('data-tamvel-source', a || 'forged.0');\n"
    "  var gamma = document.querySelector('.gamma'), copy = document.createElement('p');\n"
    "  copy.className = 'gamma';\n"
    "  copy.textContent = gamma.textContent;\n"
    "  gamma.replaceWith(copy);\n"
    "  window.__swapped = true;\n"
    "});\n");

class SwappedMarksFlow : public PropertiesFixture
{
protected:
    int widthOf(const QString &selector)
    {
        return inPage(QStringLiteral("document.querySelector('%1').offsetWidth").arg(selector)).toInt();
    }
};

} // namespace

TEST_F(SwappedMarksFlow, TheEditLandsOnTheClickedElementOrIsRefusedAndTakenBack)
{
    ASSERT_NO_FATAL_FAILURE(openProject({{QStringLiteral("index.html"), kPage.toUtf8()},
                                         {QStringLiteral("css/site.css"), kStyles.toUtf8()},
                                         {QStringLiteral("js/swap.js"), kSwap.toUtf8()}}));
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("window.__swapped === true")).toBool(); }));
    EXPECT_EQ(inPage(QStringLiteral("window.__marksSeen")).toInt(), 0) << "the page's script saw the preview's marks";

    // The person's click on the alpha paragraph, and its width.
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".alpha"), QStringLiteral("p")));
    ASSERT_TRUE(properties().sourceContext()) << status().toStdString();
    showTab(QStringLiteral("size"));
    ASSERT_TRUE(waitFor([&] { return widthField(); }));
    typeAndReturn(widthField()->field(), QStringLiteral("31%"));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral(" id=\"tamvel-")); }))
        << status().toStdString();
    const QString written = fileOnDisk(QStringLiteral("index.html"));
    EXPECT_TRUE(written.contains(QStringLiteral("<p id=\"tamvel-alpha-1\" class=\"alpha\">Alpha paragraph</p>")))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("<p class=\"beta\">Beta paragraph</p>"))) << written.toStdString();
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("window.__swapped === true")).toBool()
                                     && widthOf(QStringLiteral(".alpha")) < widthOf(QStringLiteral(".beta")); }));
    screenshots(QStringLiteral("swapped-marks-alpha"));

    // The script's copy of the third paragraph has no source: the panel says
    // so, and a width typed for it does not stay in the preview.
    ASSERT_TRUE(waitFor([&] {
        return inPage(QStringLiteral("window.__swapped === true")).toBool()
            && inToolWorld(QStringLiteral("window.__tamvelSourceMarks.of(document.querySelector('.gamma')) === ''")).toBool();
    }));
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".gamma"), QStringLiteral("p")));
    ASSERT_TRUE(waitFor([&] { return properties().selection()->text == u"Gamma paragraph"; }));
    EXPECT_FALSE(properties().sourceContext());
    const QString before = fileOnDisk(QStringLiteral("index.html"));
    const int shown = widthOf(QStringLiteral(".gamma"));
    showTab(QStringLiteral("size"));
    if (waitFor([&] { return widthField() && widthField()->field()->isEnabled(); }, 3000)) {
        typeAndReturn(widthField()->field(), QStringLiteral("31%"));
        ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("couldn't find this element")); }))
            << status().toStdString();
        EXPECT_TRUE(waitFor([&] { return widthOf(QStringLiteral(".gamma")) == shown; }))
            << "the refused width stays in the preview: " << widthOf(QStringLiteral(".gamma")) << " for " << shown;
    }
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before);
    screenshots(QStringLiteral("swapped-marks-refused"));
}

