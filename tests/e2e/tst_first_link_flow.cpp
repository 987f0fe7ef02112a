// The first style edit of a project without a stylesheet links the new one
// where the parser ends the page's head, read from the page's tokens: not
// inside a script's string that writes a print window, not before the
// doctype of a page that leaves out its head and body tags.
//
// What it must show:
// - the print-window page: the link stands before the page's own </head>,
//   the script's text is as it was, it still runs in the rebuilt preview,
//   and the width shows;
// - a page with a byte order mark and no head or body tags: the link stands
//   after the title, before the first heading; the byte order mark and the
//   doctype stay first, the preview keeps CSS1Compat, and the width shows.
#include "PropertiesFlowSupport.h"


using namespace e2e;

namespace {

const QString kLink = QStringLiteral("<link rel=\"stylesheet\" href=\"styles.css\">");
const QString kPrintScript = QStringLiteral(
    "<script>\ndocument.getElementById('print').onclick = function () {\n"
    "  var w = window.open('', 'print');\n"
    "  w.document.write('<html><head><title>Print</title></head><body>' + document.body.innerHTML + '</body></html>');\n"
    "  w.print();\n};\nwindow.__printReady = true;\n</script>\n");
const QString kPrintPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n</head>\n<body>\n"
    "<h1>Fresh bread daily</h1>\n<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>\n"
    "<button id=\"print\">Print</button>\n") + kPrintScript + QStringLiteral("</body>\n</html>\n");
const QString kBareHead = QStringLiteral("<!DOCTYPE html>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n");
const QString kBareBody = QStringLiteral(
    "<h1>Fresh bread daily</h1>\n<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>\n");

class FirstLink : public PropertiesFixture
{
protected:
    // The lead paragraph picked and given a width; the new stylesheet written.
    void giveTheLeadAWidth()
    {
        ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
        ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".lead"), QStringLiteral("p")));
        ASSERT_TRUE(properties().sourceContext()) << status().toStdString();
        ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("31%")));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("styles.css"))); }))
            << status().toStdString();
        EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), QStringLiteral("\n\n#tamvel-lead-1 {\n  width: 31%;\n}\n"));
    }

    // Rebuilt from the written files: the width shows on the lead.
    void expectTheWidthShows()
    {
        EXPECT_TRUE(waitFor([&] {
            return inPage(QStringLiteral("(function(){var p = document.getElementById('tamvel-lead-1');"
                                         " return !!p && p.offsetWidth < document.body.clientWidth * 0.4; })()"))
                .toBool();
        }));
    }
};

} // namespace

TEST_F(FirstLink, APrintWindowsScriptKeepsItsString)
{
    ASSERT_NO_FATAL_FAILURE(openProject({{QStringLiteral("index.html"), kPrintPage.toUtf8()}}));
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("window.__printReady === true")).toBool(); }));
    ASSERT_NO_FATAL_FAILURE(giveTheLeadAWidth());
    const QString written = fileOnDisk(QStringLiteral("index.html"));
    EXPECT_EQ(written, QString(kPrintPage)
                          .replace(QStringLiteral("</title>\n</head>"), QStringLiteral("</title>\n  ") + kLink + QStringLiteral("\n</head>"))
                          .replace(QStringLiteral("<p class"), QStringLiteral("<p id=\"tamvel-lead-1\" class")));
    EXPECT_TRUE(written.contains(kPrintScript)) << "the script's text is as it was";
    ASSERT_NO_FATAL_FAILURE(expectTheWidthShows());
    EXPECT_TRUE(inPage(QStringLiteral("window.__printReady === true")).toBool()) << "the script still runs";
    EXPECT_EQ(inPage(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    screenshots(QStringLiteral("first-link-print-page"));
}

TEST_F(FirstLink, APageWithoutHeadAndBodyTagsKeepsItsMode)
{
    const QByteArray bom("\xEF\xBB\xBF");
    ASSERT_NO_FATAL_FAILURE(openProject({{QStringLiteral("index.html"), bom + (kBareHead + kBareBody).toUtf8()}}));
    EXPECT_EQ(inPage(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    ASSERT_NO_FATAL_FAILURE(giveTheLeadAWidth());
    const QByteArray written = projectBytes(QStringLiteral("index.html"));
    EXPECT_TRUE(written.startsWith(bom + "<!DOCTYPE html>")) << written.left(40).toStdString();
    EXPECT_EQ(QString::fromUtf8(written.mid(bom.size())),
              kBareHead + kLink + u'\n' + QString(kBareBody).replace(QStringLiteral("<p class"), QStringLiteral("<p id=\"tamvel-lead-1\" class")));
    ASSERT_NO_FATAL_FAILURE(expectTheWidthShows());
    EXPECT_EQ(inPage(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
    screenshots(QStringLiteral("first-link-bare-page"));
}
