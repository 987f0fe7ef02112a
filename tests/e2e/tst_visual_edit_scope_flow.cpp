// Visual Edit and the element quick edit as a designer uses them, with a
// local model stand-in that edits the first thing in whatever it is given:
// after each request the folder differs only inside the marked elements'
// source (or their own rules), the reply counts what was applied, and a
// year the request names stays.
#include "AppDriver.h"

#include "preview/ui/VisualEditField.h"
#include "quickedit/QuickEditResults.h"

#include <QImage>

using namespace e2e;

namespace {

const QString kStyle = QStringLiteral(
    "body { font-family: sans-serif; }\n"
    ".mb-2 { margin-bottom: .5rem !important; }\n"
    ".mx-auto { margin-left: auto !important; }\n"
    ".img-fluid { max-width: 100%; }\n"
    ".rounded-circle { border-radius: 50% !important; }\n");
const QString kPhoto = QStringLiteral(
    "<img src=\"team.png\" class=\"mb-2 mx-auto img-fluid rounded-circle\" alt=\"Our team\" width=\"96\" height=\"96\">");
const QString kProbe = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <title>Probe</title>\n"
    "  <link rel=\"stylesheet\" href=\"css/style.css\">\n</head>\n<body>\n"
    "  <ul>\n    <li>Salt &amp; pepper</li>\n    <li>Olive oil</li>\n  </ul>\n"
    "  <p>Please read <a href=\"guide.html\">our guide</a> before you start.</p>\n"
    "  %1\n"
    "  <footer><p>&copy; 2024 Probe Inc.</p></footer>\n"
    "  <script>document.body.insertAdjacentHTML('beforeend', '<div class=\"promo\">Today only</div>');</script>\n"
    "</body>\n</html>\n").arg(kPhoto);
const QString kIndex = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <title>Home</title>\n"
    "  <link rel=\"stylesheet\" href=\"css/style.css\">\n</head>\n<body>\n  <h1>Home</h1>\n"
    "  <img src=\"team.png\" class=\"mb-2 rounded-circle\" alt=\"Us\">\n  <a id=\"probe\" href=\"probe.html\">Probe</a>\n"
    "  <footer><p>&copy; 2024 Probe Inc.</p></footer>\n</body>\n</html>\n");

QJsonObject messageOf(const QString &content)
{
    return QJsonObject{{"model", "m"}, {"message", QJsonObject{{"role", "assistant"}, {"content", content}}}, {"done", true}};
}

// The first text in double quotes, straight or curly; empty without one.
QString quotedIn(const QString &text)
{
    const auto isQuote = [](QChar c) { return c == u'"' || c == QChar(0x201C) || c == QChar(0x201D); };
    const auto open = std::find_if(text.cbegin(), text.cend(), isQuote);
    if (open == text.cend())
        return {};
    const auto close = std::find_if(open + 1, text.cend(), isQuote);
    return close == text.cend() ? QString() : QString(open + 1, close - open - 1);
}

// What the stand-in does to a snippet: a rule's first value becomes 2rem; in
// markup the first text becomes the quoted one, or, with nothing quoted, the
// first tag gets an outline.
QString editFirstThing(const QString &snippet, const QString &request)
{
    if (!snippet.startsWith(u'<')) {
        const qsizetype colon = snippet.indexOf(u':');
        qsizetype end = colon + 1;
        while (end < snippet.size() && !QStringView(u";}!").contains(snippet.at(end)))
            ++end;
        return snippet.left(colon + 1) + QStringLiteral(" 2rem ") + snippet.mid(end);
    }
    const QString quoted = quotedIn(request);
    if (quoted.isEmpty()) {
        qsizetype name = 1;
        while (name < snippet.size() && !snippet.at(name).isSpace() && snippet.at(name) != u'>')
            ++name;
        return snippet.left(name) + QStringLiteral(" style=\"outline: 2px solid red\"") + snippet.mid(name);
    }
    const qsizetype close = snippet.indexOf(u'>');
    const qsizetype next = snippet.indexOf(u'<', close);
    return snippet.left(close + 1) + quoted + snippet.mid(next);
}

class VisualEditFlow : public AppFixture
{
protected:
    QWebEnginePage *page() const { return preview()->webView().page(); }

    void write(const QString &name, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(projectPath(name)).path());
        QFile file(projectPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QHash<QString, QString> folder() const
    {
        QHash<QString, QString> texts;
        for (const QString &name : {"index.html", "probe.html", "css/style.css"})
            texts.insert(name, fileOnDisk(name));
        return texts;
    }

    // A left click on a point of the page that a script names as [x, y].
    void clickAt(const QString &pointScript)
    {
        const QVariantList point = evaluate(page(), pointScript).toList();
        ASSERT_EQ(point.size(), 2) << pointScript.toStdString();
        QWidget *surface = preview()->webView().focusProxy();
        ASSERT_TRUE(surface);
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(point[0].toDouble()), int(point[1].toDouble())));
    }

    // The middle of an element's first text, so a click lands on the element and not on a child.
    void clickText(const QString &selector)
    {
        clickAt(QStringLiteral("(function(){ const range = document.createRange();"
                               " range.selectNodeContents(document.querySelector('%1').firstChild);"
                               " const r = range.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                    .arg(selector));
    }

    // A marker on the element under the click, its instruction typed where the focus is and saved with Return.
    void mark(const QString &selector, const QString &instruction)
    {
        const qsizetype before = chatPanel()->controller().visualEdits().size();
        clickText(selector);
        QWidget *field = preview()->visualEditField()->field();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; })) << instruction.toStdString();
        QTest::keyClicks(field, instruction);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().visualEdits().size() == before + 1; }))
            << instruction.toStdString();
    }
};

} // namespace

TEST_F(VisualEditFlow, EditsLandOnTheMarkedElementsAndTheReplyCountsThem)
{
    window()->resize(1400, 900);
    QImage photo(16, 16, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(projectPath(QStringLiteral("team.png"))));
    write(QStringLiteral("index.html"), kIndex.toUtf8());
    write(QStringLiteral("probe.html"), kProbe.toUtf8());
    write(QStringLiteral("css/style.css"), kStyle.toUtf8());

    ollama.setHandler("POST", "/api/chat", [](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains("format"))
            return ollamaStream(QStringLiteral("Done."));
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        QJsonObject answer;
        if (format == InspectQuickEdit::snippetEditResultSchema()) {
            const QString open = QStringLiteral("<tamvel_snippet>\n");
            const qsizetype start = user.indexOf(open) + open.size();
            const QString snippet = user.mid(start, user.lastIndexOf(QStringLiteral("\n</tamvel_snippet>")) - start);
            const QString request = user.section(QStringLiteral("Request:\n"), 1).section(u'\n', 0, 0);
            answer = QJsonObject{{"action", "replace"}, {"content", editFirstThing(snippet, request)}};
        } else if (format == InspectQuickEdit::microResultSchema()) {
            answer = QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                 {"css_property", ""}, {"css_value", ""}};
        } else {
            answer = QJsonObject{{"edits", QJsonArray{}}};
        }
        return TestHttpReply::json(200, messageOf(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))));
    });

    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Probe</a>")));
    clickText(QStringLiteral("#probe"));
    ASSERT_TRUE(waitFor([&] { return evaluate(page(), QStringLiteral("document.title")).toString() == "Probe"; }));
    ASSERT_TRUE(waitFor([&] { return evaluate(page(), QStringLiteral("!!document.querySelector('.promo')")).toBool(); }));

    // Four markers: a list item with an entity, a paragraph holding a link,
    // the footer's year, and an element that a script on the page made.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return screen()->isVisualEditing(); }));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(page(), QStringLiteral("!!window.__tamvelVEEnabled"), 15000, PreviewChannels::propertiesWorldId).toBool();
    }));
    mark(QStringLiteral("li"), QStringLiteral("Change the text to \"Salt & vinegar\""));
    mark(QStringLiteral("p"), QStringLiteral("Change the text to \"Read our guide first.\""));
    mark(QStringLiteral("footer p"), QStringLiteral("Change \"2024\" to \"2025\""));
    mark(QStringLiteral(".promo"), QStringLiteral("Make this bold"));
    screenshots(QStringLiteral("marked"));

    const QHash<QString, QString> before = folder();
    click(chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }, 8000));
    ASSERT_TRUE(waitForReplyToEnd(120000));

    // Three elements changed, each inside its own source; the script's element was not found, so nothing was asked.
    const QString probe = QString(kProbe)
                              .replace(QStringLiteral("<li>Salt &amp; pepper</li>"), QStringLiteral("<li>Salt &amp; vinegar</li>"))
                              .replace(QStringLiteral("<p>Please read <a"), QStringLiteral("<p>Read our guide first.<a"))
                              .replace(QStringLiteral("&copy; 2024 Probe"), QStringLiteral("&copy; 2025 Probe"));
    EXPECT_EQ(fileOnDisk(QStringLiteral("probe.html")), probe);
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before.value("index.html")) << "the other page's footer keeps its year";
    EXPECT_EQ(fileOnDisk(QStringLiteral("css/style.css")), kStyle);
    const QString reply = chatPanel()->controller().chatMessages().last().text;
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Applied 3 of 4 visual edits. These didn't go through:\n\n⚠️ Edit 4 (Make "
                                                "this bold): Tamvel couldn't find this element")))
        << reply.toStdString();
    for (const QString &line : {QStringLiteral("- Edit 1 (Change the text to \"Salt & vinegar\"): the <li> element in probe.html"),
                                QStringLiteral("- Edit 2 (Change the text to \"Read our guide first.\"): the <p> element in "
                                               "probe.html"),
                                QStringLiteral("- Edit 3 (Change \"2024\" to \"2025\"): the <p> element in probe.html")})
        EXPECT_TRUE(reply.contains(line)) << line.toStdString() << "\n" << reply.toStdString();
    screenshots(QStringLiteral("visual-edits-applied"));

    // Inspect the photo: a click shows no "paused" banner, then its quick edit
    // writes a rule for it alone, not into the utility rules every page uses.
    ASSERT_TRUE(waitFor([&] { return evaluate(page(), QStringLiteral("document.body.innerHTML")).toString().contains("vinegar"); }));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_I));
    ASSERT_TRUE(waitFor([&] { return screen()->isInspecting(); }));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(page(), QStringLiteral("!!window.__tamvelInspectEnabled"), 15000, PreviewChannels::propertiesWorldId).toBool();
    }));
    clickAt(QStringLiteral("(function(){ const r = document.querySelector('img').getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(page(), QStringLiteral("document.querySelector('img').className")).toString().contains("selected");
    })) << "the click did not select the photo";
    QTest::qWait(1000);
    EXPECT_FALSE(preview()->controller().isWaitingForStableCode()) << "an Inspect click pauses nothing";

    sendPrompt(QStringLiteral("Make this photo smaller"));
    ASSERT_TRUE(waitForReplyToEnd(120000));
    const QString scopedPhoto = QString(kPhoto).replace(
        QStringLiteral("<img src="), QStringLiteral("<img id=\"tamvel-mb-2-0\" style=\"outline: 2px solid red\" src="));
    EXPECT_EQ(fileOnDisk(QStringLiteral("probe.html")), QString(probe).replace(kPhoto, scopedPhoto));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before.value("index.html"));
    const QString style = fileOnDisk(QStringLiteral("css/style.css"));
    EXPECT_TRUE(style.startsWith(kStyle + QStringLiteral("\n\n#tamvel-mb-2-0 {\n  margin-bottom: 2rem"))) << style.toStdString();
    EXPECT_EQ(style.count(u'{'), kStyle.count(u'{') + 1) << "one new rule, the utilities untouched";
    EXPECT_EQ(chatPanel()->controller().chatMessages().last().text,
              QStringLiteral("Updated the selected element.\n\n• the <img> element in probe.html\n• the rule "
                             "#tamvel-mb-2-0 in css/style.css"));
    screenshots(QStringLiteral("photo-quick-edited"));
}
