// Inspect an element of a real page, ask a local model for a change to it:
// only that element changes, on disk and in the preview, and one undo takes
// the whole change back.
#include "AppDriver.h"

#include "quickedit/QuickEditResults.h"

using namespace e2e;

namespace {

const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
    "<button class=\"btn\">Order now</button>\n<button class=\"btn\">Visit us</button>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral(".btn {\n  color: #333;\n  padding: 8px;\n}\n");
const QString kRedRule = QStringLiteral(".btn {\n  color: red;\n  padding: 8px;\n}");

class QuickEditFlow : public AppFixture
{
protected:
    // The page and its stylesheet opened from the welcome card, the local model chosen.
    void openBakery()
    {
        window()->resize(1280, 800);
        ASSERT_NO_FATAL_FAILURE(writeProjectBytes(QStringLiteral("index.html"), kPage.toUtf8()));
        ASSERT_NO_FATAL_FAILURE(writeProjectBytes(QStringLiteral("styles.css"), kStyles.toUtf8()));
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());
        chooseModel(kModel);
        ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Visit us")));
    }
};

} // namespace

TEST_F(QuickEditFlow, InspectedButtonTurnsRedAloneAndUndoes)
{
    // The local model: the shared .btn rule comes back red; every other snippet is skipped.
    auto structuredCalls = std::make_shared<int>(0);
    ollama.setHandler("POST", "/api/chat", [structuredCalls](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains("format"))
            return ollamaStream(QStringLiteral("Done."));
        ++*structuredCalls;
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        QJsonObject answer;
        if (format == InspectQuickEdit::snippetEditResultSchema())
            answer = user.contains("<tamvel_snippet>\n.btn {") ? QJsonObject{{"action", "replace"}, {"content", kRedRule}}
                                                               : QJsonObject{{"action", "skip"}, {"content", ""}};
        else if (format == InspectQuickEdit::microResultSchema())
            answer = QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                 {"css_property", ""}, {"css_value", ""}};
        else
            answer = QJsonObject{{"edits", QJsonArray{}}};
        return ollamaAnswer(answer);
    });

    ASSERT_NO_FATAL_FAILURE(openBakery());

    // Inspect on, then a click on the second button in the preview.
    ASSERT_TRUE(switchInspectOn());
    ASSERT_TRUE(inspectElement(QStringLiteral("button:nth-of-type(2)"))) << "the click did not select the button";
    QWebEnginePage *page = preview()->webView().page();
    screenshots(QStringLiteral("inspected"));

    sendPrompt(QStringLiteral("make this button red"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_GT(*structuredCalls, 0);

    // The id names the second start tag written <button class="btn">.
    const QString scopedPage = QString(kPage).replace(QStringLiteral("<button class=\"btn\">Visit us"),
                                                      QStringLiteral("<button id=\"tamvel-btn-1\" class=\"btn\">Visit us"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), scopedPage);
    EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), kStyles + QStringLiteral("\n\n#tamvel-btn-1 {\n  color: red;\n}\n"));
    EXPECT_TRUE(waitFor([&] {
        return evaluate(page, QStringLiteral("(function(){ const b = document.querySelectorAll('button');"
                                             " return getComputedStyle(b[1]).color + '|' + getComputedStyle(b[0]).color; })()"))
                   .toString()
               == QStringLiteral("rgb(255, 0, 0)|rgb(51, 51, 51)");
    })) << "only the inspected button is red in the preview";
    screenshots(QStringLiteral("quick-edited"));

    // One change set: one undo restores both files.
    clickTreeRow(QStringLiteral("index.html"));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitFor([&] {
        return fileOnDisk(QStringLiteral("index.html")) == kPage && fileOnDisk(QStringLiteral("styles.css")) == kStyles;
    })) << "undo";
    EXPECT_TRUE(waitFor([&] {
        return evaluate(page, QStringLiteral("getComputedStyle(document.querySelectorAll('button')[1]).color")).toString()
               == QStringLiteral("rgb(51, 51, 51)");
    })) << "the preview shows the button as it was";
}

// A local model answers the inspected heading's edit with a script that
// takes over the page: nothing is written, the preview keeps its heading
// and runs nothing, and the reply says why.
TEST_F(QuickEditFlow, AScriptAddedToTheHeadingIsRefused)
{
    const QString hacked = QStringLiteral("<h1>Fresh bread daily<script>document.body.innerHTML='HACKED'</script></h1>");
    ollama.setHandler("POST", "/api/chat", [hacked](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains("format"))
            return ollamaStream(QStringLiteral("Done."));
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        QJsonObject answer;
        if (format == InspectQuickEdit::snippetEditResultSchema())
            answer = user.contains("<tamvel_snippet>\n<h1>") ? QJsonObject{{"action", "replace"}, {"content", hacked}}
                                                            : QJsonObject{{"action", "skip"}, {"content", ""}};
        else if (format == InspectQuickEdit::quickEditResultSchema())
            answer = QJsonObject{{"edits", QJsonArray{QJsonObject{{"path", "index.html"},
                                                                  {"find", "<h1>Fresh bread daily</h1>"},
                                                                  {"replace", hacked}}}}};
        else if (format == InspectQuickEdit::microResultSchema())
            answer = QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                 {"css_property", ""}, {"css_value", ""}};
        else // the wider agent's plan: nothing it can use
            answer = QJsonObject{{"summary", "none"}, {"targets", QJsonArray{}}};
        return ollamaAnswer(answer);
    });

    ASSERT_NO_FATAL_FAILURE(openBakery());

    ASSERT_TRUE(switchInspectOn());
    ASSERT_TRUE(inspectElement(QStringLiteral("h1"))) << "the click did not select the heading";
    QWebEnginePage *page = preview()->webView().page();

    sendPrompt(QStringLiteral("make this heading friendlier"));
    ASSERT_TRUE(waitForReplyToEnd());

    const auto messages = screen()->chat().chatMessages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().text.startsWith("The change added a script to the <h1> element, code that would run "
                                                "in the whole page and that your request didn't ask for"))
        << messages.last().text.toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kPage);
    EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), kStyles);
    // The preview still shows the page as it was, and no script of the answer ran in it.
    EXPECT_FALSE(previewDocument().contains(QStringLiteral("HACKED")));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("Fresh bread daily"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.scripts.length")).toInt(), 0);
    screenshots(QStringLiteral("script-refused"));
}
