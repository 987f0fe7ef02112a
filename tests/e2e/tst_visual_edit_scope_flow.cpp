// Visual Edit and the element quick edit as a designer uses them, with a
// local model stand-in that edits the first thing in whatever it is given:
// after each request the folder differs only inside the marked elements'
// source (or their own rules), the reply counts what was applied, and a
// year the request names stays.
#include "AppDriver.h"

#include "agent/AgentRecords.h"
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

// The single-action answer that takes no action.
QJsonObject noSingleAction()
{
    return QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""}, {"css_property", ""},
                       {"css_value", ""}};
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

    // A small square picture for the page.
    void writePicture(const QString &name)
    {
        QImage photo(16, 16, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        ASSERT_TRUE(photo.save(projectPath(name)));
    }

    QHash<QString, QString> folder() const
    {
        QHash<QString, QString> texts;
        for (const char *name : {"index.html", "probe.html", "css/style.css"})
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
    writePicture(QStringLiteral("team.png"));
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
            answer = noSingleAction();
        } else {
            answer = QJsonObject{{"edits", QJsonArray{}}};
        }
        return ollamaAnswer(answer);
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
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    ASSERT_TRUE(waitForReplyToEnd());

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
    ASSERT_TRUE(switchInspectOn());
    // The script's element has no source: a request about it asks nothing and changes nothing.
    clickText(QStringLiteral(".promo"));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(page(), QStringLiteral("document.querySelector('.promo').className")).toString().contains("selected");
    })) << "the click did not select the script's element";
    const QHash<QString, QString> beforeInspect = folder();
    click(chatPanel()->promptField());
    QTest::keyClicks(chatPanel()->promptField(), QStringLiteral("Make this bold"));
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return chatPanel()->controller().chatMessages().last().text.startsWith(
            QStringLiteral("Tamvel couldn't find this element in your pages' source"));
    })) << chatPanel()->controller().chatMessages().last().text.toStdString();
    EXPECT_FALSE(chatPanel()->controller().isSending());
    EXPECT_EQ(folder(), beforeInspect);
    screenshots(QStringLiteral("inspected-script-element"));

    ASSERT_TRUE(inspectElement(QStringLiteral("img"))) << "the click did not select the photo";
    QTest::qWait(1000);
    EXPECT_FALSE(preview()->controller().isWaitingForStableCode()) << "an Inspect click pauses nothing";

    sendPrompt(QStringLiteral("Make this photo smaller"));
    ASSERT_TRUE(waitForReplyToEnd());
    const QString scopedPhoto = QString(kPhoto).replace(
        QStringLiteral("<img src="), QStringLiteral("<img id=\"tamvel-mb-2-0\" style=\"outline: 2px solid red\" src="));
    EXPECT_EQ(fileOnDisk(QStringLiteral("probe.html")), QString(probe).replace(kPhoto, scopedPhoto));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), before.value("index.html"));
    const QString style = fileOnDisk(QStringLiteral("css/style.css"));
    EXPECT_TRUE(style.startsWith(kStyle + QStringLiteral("\n\n#tamvel-mb-2-0 {\n  margin-bottom: 2rem"))) << style.toStdString();
    EXPECT_EQ(style.count(u'{'), kStyle.count(u'{') + 1) << "one new rule, the utilities untouched";
    EXPECT_EQ(chatPanel()->controller().chatMessages().last().text,
              QStringLiteral("Updated the selected element.\n\n• probe.html\n• css/style.css\n\nChanged the <img> "
                             "element in probe.html and the rule #tamvel-mb-2-0 in css/style.css."));
    screenshots(QStringLiteral("photo-quick-edited"));
}

namespace {

// A dashboard built on a framework: the page loads the framework's minified
// stylesheet and its own; an older copy of its own and the framework's
// sources lie beside them, unloaded.
const QString kSiteCss = QStringLiteral(".img-profile {\n  height: 2rem;\n  width: 2rem;\n}\n"
                                        ".mb-2 {\n  margin-bottom: .5rem;\n}\n");
const QString kOldCss = QStringLiteral(".img-profile {\n  height: 4rem;\n}\n");
const QString kBorders = QStringLiteral(".rounded-circle {\n  border-radius: 50% !important;\n}\n");
const QString kKit = QStringLiteral("/*! Kit v1 */\n.rounded-circle{border-radius:50%!important}"
                                    ".mb-2{margin-bottom:.5rem!important}\n");
const QString kAppScript = QStringLiteral("document.documentElement.dataset.ready = '1';\n");
const QString kDashboard = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <title>Dashboard</title>\n"
    "  <link rel=\"stylesheet\" href=\"vendor/kit/kit.min.css\">\n  <link rel=\"stylesheet\" href=\"css/site.css\">\n"
    "</head>\n<body>\n  <h1>Dashboard</h1>\n  <img class=\"img-profile rounded-circle\" src=\"me.png\" alt=\"Me\">\n"
    "  <p class=\"text-center mb-2\">Welcome back</p>\n  <footer><p>&copy; 2024 Panel</p></footer>\n"
    "  <script src=\"js/app.min.js\"></script>\n</body>\n</html>\n");
const QString kRedMargin = QStringLiteral(".mb-2 {\n  margin-bottom: .5rem;\n  color: red;");

// A rule with its first declaration's value set to value.
QString firstValueSet(const QString &rule, const QString &value)
{
    const qsizetype colon = rule.indexOf(u':');
    qsizetype end = colon + 1;
    while (end < rule.size() && !QStringView(u";}!").contains(rule.at(end)))
        ++end;
    return rule.left(colon + 1) + u' ' + value + rule.mid(end);
}

// The file id the agent's plan gives a path, from the manifest it was shown.
QString planID(const QString &user, const QString &path)
{
    for (const QString &line : user.split(u'\n'))
        if (line.contains(QStringLiteral(" | ") + path + QStringLiteral(" | ")))
            return line.section(QStringLiteral(" | "), 0, 0);
    return {};
}

} // namespace

// The stand-in edits exactly a picture's rule; for a paragraph every answer
// reaches past it (a sibling, the framework's shared rule), and the wider
// agent after the quick edit writes that rule too, or fails over a script.
TEST_F(VisualEditFlow, AnElementsEditWritesOnlyWhatItsPageLoadsOrNothingAndSaysWhy)
{
    window()->resize(1400, 900);
    writePicture(QStringLiteral("me.png"));
    const QList<std::pair<QString, QString>> site{
        {"index.html", kDashboard}, {"css/site.css", kSiteCss}, {"css/site-old.css", kOldCss},
        {"scss/_borders.scss", kBorders}, {"vendor/kit/kit.min.css", kKit}, {"js/app.min.js", kAppScript}};
    for (const auto &[name, text] : site)
        write(name, text.toUtf8());
    const auto onDisk = [&] {
        QStringList texts;
        for (const auto &file : site)
            texts << fileOnDisk(file.first);
        return texts;
    };

    // How often the agent after the quick edit wrote the shared rule.
    auto agentWrites = std::make_shared<int>(0);
    ollama.setHandler("POST", "/api/chat", [agentWrites](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        if (!body.contains("format"))
            return ollamaStream(QStringLiteral("Done."));
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        const bool reachOut = user.contains(QStringLiteral("text red"));
        QJsonObject answer;
        if (format == InspectQuickEdit::snippetEditResultSchema()) {
            const QString open = QStringLiteral("<tamvel_snippet>\n");
            const qsizetype start = user.indexOf(open) + open.size();
            const QString snippet = user.mid(start, user.lastIndexOf(QStringLiteral("\n</tamvel_snippet>")) - start);
            QString content;
            if (snippet.startsWith(u'<') && reachOut)
                content = snippet + QStringLiteral("\n  <p>Also this</p>");
            else if (!snippet.startsWith(u'<') && !reachOut)
                content = firstValueSet(snippet, QStringLiteral("3rem"));
            answer = content.isEmpty() ? QJsonObject{{"action", "skip"}, {"content", ""}}
                                       : QJsonObject{{"action", "replace"}, {"content", content}};
        } else if (format == InspectQuickEdit::microResultSchema()) {
            answer = noSingleAction();
        } else if (format == InspectQuickEdit::quickEditResultSchema()) {
            QJsonArray edits;
            if (reachOut)
                edits.append(QJsonObject{{"path", "css/site.css"}, {"find", ".mb-2 {\n  margin-bottom: .5rem;"},
                                         {"replace", kRedMargin}});
            answer = QJsonObject{{"edits", edits}};
        } else if (format == StructuredCodeAgent::planSchema()) {
            const QString target = user.contains(QStringLiteral("Visual edit")) ? QStringLiteral("js/app.min.js")
                                                                                : QStringLiteral("css/site.css");
            answer = QJsonObject{{"summary", "plan"},
                                 {"targets", QJsonArray{QJsonObject{{"file_id", planID(user, target)},
                                                                    {"new_path", ""},
                                                                    {"purpose", "Make the welcome text red."}}}}};
        } else if (user.contains(QStringLiteral("Real path: css/site.css"))
                   && (format == StructuredCodeAgent::editsSchema() || format == StructuredCodeAgent::fileSchema())) {
            // The agent writes the shared rule, as edits or as the whole file.
            ++*agentWrites;
            const QString find = QStringLiteral(".mb-2 {\n  margin-bottom: .5rem;");
            const QString open = QStringLiteral("<tamvel_current_file>\n");
            const qsizetype start = user.indexOf(open) + open.size();
            const QString current = user.mid(start, user.indexOf(QStringLiteral("\n</tamvel_current_file>")) - start);
            answer = format == StructuredCodeAgent::fileSchema()
                         ? QJsonObject{{"content", QString(current).replace(find, kRedMargin)}}
                         : QJsonObject{{"edits", QJsonArray{QJsonObject{{"find", find}, {"replace", kRedMargin}}}}};
        } else {
            return ollamaAnswer(QStringLiteral("not json"));
        }
        return ollamaAnswer(answer);
    });

    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Welcome back")));
    ASSERT_TRUE(switchInspectOn());

    // The picture's rule comes from the stylesheet the page loads, and its
    // change goes there alone: not into the unloaded copy, the framework's
    // sources or its minified build.
    ASSERT_TRUE(inspectElement(QStringLiteral("img"))) << "the click did not select the picture";
    sendPrompt(QStringLiteral("Make this picture bigger"));
    ASSERT_TRUE(waitForReplyToEnd());
    QStringList expected{kDashboard, kSiteCss, kOldCss, kBorders, kKit, kAppScript};
    expected[0].replace(QStringLiteral("<img class"), QStringLiteral("<img id=\"tamvel-img-profile-0\" class"));
    expected[1] += QStringLiteral("\n\n#tamvel-img-profile-0 {\n  height: 3rem;\n}\n");
    EXPECT_EQ(onDisk(), expected);
    EXPECT_EQ(chatPanel()->controller().chatMessages().last().text,
              QStringLiteral("Updated the selected element.\n\n• index.html\n• css/site.css\n\nChanged the <img> "
                             "element in index.html and the rule #tamvel-img-profile-0 in css/site.css."));

    // Every scoped answer for the paragraph reaches past it, and so does the
    // wider agent after them: nothing is written, and the reply says why.
    ASSERT_TRUE(waitFor([&] { return evaluate(page(), QStringLiteral("!!document.getElementById('tamvel-img-profile-0')")).toBool(); }));
    ASSERT_TRUE(inspectElement(QStringLiteral("p.mb-2"))) << "the click did not select the paragraph";
    const QStringList before = onDisk();
    // "colour" is what lets the wider agent reach a stylesheet for an
    // inspected element; without a style word it keeps to the page.
    sendPrompt(QStringLiteral("Make the colour of this text red"));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(onDisk(), before) << "the folder is as it was, byte for byte";
    EXPECT_GT(*agentWrites, 0) << "the agent after the quick edit wrote the shared rule, and was refused";
    const QString refused = chatPanel()->controller().chatMessages().last().text;
    EXPECT_TRUE(refused.startsWith(QStringLiteral("The change reached past the marked element (")))
        << refused.toStdString();
    EXPECT_TRUE(refused.endsWith(QStringLiteral("so Tamvel applied none of it."))) << refused.toStdString();
    screenshots(QStringLiteral("element-edit-refused"));

    // The same as a visual edit, the agent failing over a script nobody
    // marked: the failure line names what the element's edit reached.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return screen()->isVisualEditing(); }));
    ASSERT_TRUE(waitFor([&] {
        return evaluate(page(), QStringLiteral("!!window.__tamvelVEEnabled"), 15000, PreviewChannels::propertiesWorldId).toBool();
    }));
    mark(QStringLiteral("p.mb-2"), QStringLiteral("Make this text red"));
    click(chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(onDisk(), before);
    const QString batch = chatPanel()->controller().chatMessages().last().text;
    EXPECT_TRUE(batch.startsWith(QStringLiteral("Applied 0 of 1 visual edits. These didn't go through:\n\n⚠️ Edit 1 "
                                                "(Make this text red): The change reached past the marked element (")))
        << batch.toStdString();
    EXPECT_FALSE(batch.contains(QStringLiteral("js/app.min.js"))) << batch.toStdString();
}
