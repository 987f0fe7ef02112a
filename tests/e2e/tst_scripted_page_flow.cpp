// A dashboard whose chart script puts elements in front of the progress bars
// as the page loads, and whose framework stylesheet starts with @charset:
// the properties panel, Visual Edit and the element quick edit each change
// the bar the person picked and nothing else, clicks the page's own scripts
// make pick, mark or inspect nothing, and the framework's file is never written.
#include "PropertiesFlowSupport.h"

#include "preview/VisualEditMarkers.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "preview/ui/VisualEditField.h"
#include "properties/ui/PropertyLengthControl.h"
#include "quickedit/QuickEditResults.h"

#include <QDirIterator>

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Dashboard</title>\n"
    "<link rel=\"stylesheet\" href=\"css/styles.css\">\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
    "<div class=\"card\">\n  <div class=\"chart\"><canvas id=\"sales\" width=\"300\" height=\"40\"></canvas></div>\n"
    "  <h4 class=\"small\">Server Migration</h4>\n  <div class=\"progress\">\n"
    "    <div class=\"progress-bar bg-danger\" role=\"progressbar\" style=\"width: 20%\"\n"
    "      aria-valuenow=\"20\"></div>\n  </div>\n"
    "  <h4 class=\"small\">Customer Database</h4>\n  <div class=\"progress\">\n"
    "    <div class=\"progress-bar\" role=\"progressbar\" style=\"width: 60%\"\n"
    "      aria-valuenow=\"60\"></div>\n  </div>\n"
    "  <h4 class=\"small\">Payout Details</h4>\n  <div class=\"progress\">\n"
    "    <div class=\"progress-bar bg-info\" role=\"progressbar\" style=\"width: 80%\"\n"
    "      aria-valuenow=\"80\"></div>\n  </div>\n</div>\n"
    "<script src=\"js/charts.js\"></script>\n</body>\n</html>\n");
// What a chart library does when it draws: empty helpers in front of the chart.
const QString kCharts = QStringLiteral(
    "document.querySelectorAll('.chart').forEach(function (chart) {\n"
    "  for (var i = 0; i < 3; i++) {\n"
    "    var monitor = document.createElement('div');\n"
    "    monitor.className = 'chart-size-monitor';\n"
    "    chart.insertBefore(monitor, chart.firstChild);\n"
    "  }\n"
    "});\n");
// A compiled framework: its banner follows the @charset rule.
const QString kFramework = QStringLiteral(
    "@charset \"UTF-8\";\n/*!\n * Start Theme v7 (MIT)\n * Kit v5.2.3\n */\n"
    "body{margin:24px;font-family:sans-serif}.progress{height:16px;margin-bottom:12px;background:#eee}"
    ".progress-bar{height:100%;background:#4e73df}.bg-danger{background:#e74a3b}.bg-info{background:#36b9cc}\n");

const QString kDangerBar = QStringLiteral("<div class=\"progress-bar bg-danger\"");
const QString kDatabaseBar = QStringLiteral("<div class=\"progress-bar\"");
const QString kInfoBar = QStringLiteral("<div class=\"progress-bar bg-info\"");

class ScriptedPageFlow : public PropertiesFixture
{
protected:
    QWebEnginePage *page() const { return preview()->webView().page(); }

    template<typename Control>
    Control *control(const QString &property)
    {
        PropertyDefinitionRow *row = pointAtRow(property);
        return row ? qobject_cast<Control *>(row->control()) : nullptr;
    }

    // The project's stylesheets but the framework's, by path.
    QHash<QString, QString> ownStylesheets() const
    {
        QHash<QString, QString> found;
        for (QDirIterator it(project.path(), {QStringLiteral("*.css")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = QDir(project.path()).relativeFilePath(it.next());
            if (path != u"css/styles.css")
                found.insert(path, fileOnDisk(path));
        }
        return found;
    }

    // A left click in the middle of the element the selector names.
    void clickOn(const QString &selector)
    {
        inPage(QStringLiteral("document.querySelector('%1').scrollIntoView({block: 'center'}); true").arg(selector));
        ASSERT_NO_FATAL_FAILURE(clickInPage(selector));
    }

    // The clicks a page's own scripts can make on an element: none is the person's.
    void clickByScript(const QString &selector)
    {
        inPage(QStringLiteral("(function () { var element = document.querySelector('%1'); element.click();"
                              " element.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
                              " element.dispatchEvent(new PointerEvent('click', {bubbles: true, cancelable: true}));"
                              " return true; })()")
                   .arg(selector));
        QTest::qWait(500);
    }

    // Each bar's width as a share of its track, as the page shows it.
    QString barShares()
    {
        return inPage(QStringLiteral("Array.from(document.querySelectorAll('.progress-bar')).map(function (bar) {"
                                     " return Math.round(100 * bar.offsetWidth / bar.parentNode.clientWidth); }).join(',')"))
            .toString();
    }
};

} // namespace

TEST_F(ScriptedPageFlow, EachToolChangesThePickedBarAloneWhileAChartScriptAddsElements)
{
    ASSERT_NO_FATAL_FAILURE(openProject({{QStringLiteral("index.html"), kPage.toUtf8()},
                                         {QStringLiteral("css/styles.css"), kFramework.toUtf8()},
                                         {QStringLiteral("js/charts.js"), kCharts.toUtf8()}}));
    // The stand-in model marks the start of any markup it is given with the
    // request's last word; it leaves every rule alone.
    ollama.setHandler("POST", "/api/chat", [](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains("format"))
            return ollamaStream(QStringLiteral("Done."));
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        QJsonObject answer{{"edits", QJsonArray{}}};
        if (format == InspectQuickEdit::snippetEditResultSchema()) {
            const QString snippet =
                user.section(QStringLiteral("<tamvel_snippet>\n"), 1).section(QStringLiteral("\n</tamvel_snippet>"), 0, 0);
            const QString word = user.section(QStringLiteral("Request:\n"), 1).section(u'\n', 0, 0).section(u' ', -1);
            answer = snippet.startsWith(QStringLiteral("<div"))
                ? QJsonObject{{"action", "replace"}, {"content", QStringLiteral("<div data-note=\"") + word + u'"' + snippet.mid(4)}}
                : QJsonObject{{"action", "skip"}, {"content", ""}};
        } else if (format == InspectQuickEdit::microResultSchema()) {
            answer = QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                 {"css_property", ""}, {"css_value", ""}};
        }
        return ollamaAnswer(answer);
    });
    chooseModel(kModel);
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("document.querySelectorAll('.chart-size-monitor').length")).toInt() == 3; }));
    EXPECT_EQ(barShares(), QStringLiteral("20,60,80"));

    // The properties panel: a click the page's scripts make picks nothing.
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickByScript(QStringLiteral("h1"));
    EXPECT_FALSE(properties().selection()) << "a script picked " << properties().selection()->tag.toStdString();

    // The person's click on the red bar picks it, and its new width goes to
    // it alone, in a stylesheet of the project's own.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".bg-danger"), QStringLiteral("div")));
    ASSERT_TRUE(properties().sourceContext()) << "the bar was not found in the source";
    showTab(QStringLiteral("size"));
    ASSERT_TRUE(waitFor([&] { return control<PropertyTypedFieldView>(QStringLiteral("width")); }));
    typeAndReturn(control<PropertyTypedFieldView>(QStringLiteral("width"))->field(), QStringLiteral("30%"));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral(" id=\"tamvel-")); }))
        << status().toStdString();
    // Nothing but the red bar's start tag (its id, its width moved into its
    // rule) and a link to the new stylesheet.
    QString written = fileOnDisk(QStringLiteral("index.html"));
    const qsizetype id = written.indexOf(QStringLiteral(" id=\"tamvel-"));
    const qsizetype tagEnd = written.indexOf(u'>', id) + 1;
    EXPECT_TRUE(written.mid(id, tagEnd - id).contains(QStringLiteral("bg-danger"))) << written.toStdString();
    const qsizetype bar = kPage.indexOf(kDangerBar);
    EXPECT_TRUE(written.mid(tagEnd) == kPage.mid(kPage.indexOf(u'>', bar) + 1)) << written.toStdString();
    const QString link = QStringLiteral("  <link rel=\"stylesheet\" href=\"style.css\">\n");
    EXPECT_EQ(written.left(written.lastIndexOf(u'<', id)), QString(kPage.left(bar)).replace("</head>", link + "</head>"));
    ASSERT_TRUE(waitFor([&] { return ownStylesheets().size() == 1; })) << QDir(project.path()).entryList().join(u' ').toStdString();
    const QHash<QString, QString> own = ownStylesheets();
    EXPECT_TRUE(own.cbegin()->contains(QStringLiteral("width: 30%"))) << own.cbegin()->toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("css/styles.css")), kFramework) << "the framework's file is not the project's own";
    EXPECT_TRUE(waitFor([&] { return barShares() == u"30,60,80"; })) << barShares().toStdString();
    screenshots(QStringLiteral("scripted-page-panel"));
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return !properties().isEnabled(); }));

    // Visual Edit: markers on the two other bars, each instruction to its own bar.
    const QString beforeMarks = fileOnDisk(QStringLiteral("index.html"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return screen()->isVisualEditing(); }));
    ASSERT_TRUE(waitFor([&] { return inToolWorld(QStringLiteral("!!window.__tamvelVEEnabled")).toBool(); }));
    clickByScript(QStringLiteral("h1"));
    EXPECT_TRUE(preview()->webView().visualEditMarkers().markers().isEmpty()) << "a script marked the heading";
    for (const auto &[selector, instruction] : {std::pair{QStringLiteral(".bg-info"), QStringLiteral("Note this as payout")},
                                                std::pair{QStringLiteral(".progress-bar:not([class*=bg-])"),
                                                          QStringLiteral("Note this as database")}}) {
        const qsizetype marked = chatPanel()->controller().visualEdits().size();
        ASSERT_NO_FATAL_FAILURE(clickOn(selector));
        QWidget *field = preview()->visualEditField()->field();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; })) << selector.toStdString();
        QTest::keyClicks(field, instruction);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().visualEdits().size() == marked + 1; }));
    }
    click(chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    ASSERT_TRUE(waitForReplyToEnd());
    const QString reply = chatPanel()->controller().chatMessages().last().text;
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Done. All 2 visual edits are applied"))) << reply.toStdString();
    const QString noted = QString(beforeMarks)
                              .replace(kInfoBar, QStringLiteral("<div data-note=\"payout\" class=\"progress-bar bg-info\""))
                              .replace(kDatabaseBar, QStringLiteral("<div data-note=\"database\" class=\"progress-bar\""));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), noted);
    EXPECT_EQ(fileOnDisk(QStringLiteral("css/styles.css")), kFramework);
    screenshots(QStringLiteral("scripted-page-visual-edit"));

    // Inspect and the element quick edit on the red bar.
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("document.body.innerHTML")).toString().contains("data-note=\"database\""); }));
    ASSERT_TRUE(switchInspectOn());
    clickByScript(QStringLiteral("h1"));
    EXPECT_FALSE(screen()->activeInspection()) << "a script inspected the heading";
    ASSERT_NO_FATAL_FAILURE(clickOn(QStringLiteral(".bg-danger")));
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("document.querySelector('.bg-danger').className")).toString().contains("selected"); }));
    sendPrompt(QStringLiteral("Note this as migration"));
    ASSERT_TRUE(waitForReplyToEnd());
    const QString inspected = fileOnDisk(QStringLiteral("index.html"));
    EXPECT_EQ(inspected, QString(noted).replace(QStringLiteral("<div id=\"tamvel-"), QStringLiteral("<div data-note=\"migration\" id=\"tamvel-")))
        << inspected.toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("css/styles.css")), kFramework);
    screenshots(QStringLiteral("scripted-page-quick-edit"));
}
