// The element the person picked is the one that changes after the page's
// text changed around it, whoever changed it: another program, the person
// typing in the code editor, or a chat reply. A paragraph alike is put above
// the picked one each time; the width typed next and the quick edit asked
// next land on the picked paragraph, never the new one, and where the two
// can't be told apart the panel says it let the pick go and writes nothing.
//
// What it must show:
// - another program adds a paragraph of the same class above the picked
//   one: the width goes to the picked one's new id, the new one keeps none,
//   and after the preview rebuilds the panel still holds the picked one;
// - typing a paragraph above another picked one in the code editor: the same;
// - an exact copy put above: the panel says it let the element go, and the
//   width is written nowhere;
// - with Inspect on a paragraph, another program adds one alike above it: the
//   quick edit rewrites the picked paragraph's text, not the new one's;
// - with the panel open on a paragraph, a chat reply adds one alike above
//   it: the panel keeps the picked one and the width lands there;
// - with Inspect on a paragraph, the person types one alike above it in the
//   code editor: the quick edit rewrites the picked one's text;
// - two Visual Edit markers, the first one's reply putting a paragraph alike
//   above the second one's: the second edit lands on its own paragraph.
#include "PropertiesFlowSupport.h"

#include "editor/CodeEditorCoordinator.h"
#include "editor/ui/CodeEditorView.h"
#include "preview/ui/VisualEditField.h"
#include "quickedit/QuickEditResults.h"

using namespace e2e;

namespace {

const QString kLead = QStringLiteral("<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>");
const QString kNote = QStringLiteral("<p class=\"note\">Ask about our seeded rye.</p>");
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n%1\n%2\n</main>\n</body>\n</html>\n")
                          .arg(kLead, kNote);
const QString kStyles = QStringLiteral("body { font-family: Georgia, serif; margin: 24px; }\np { width: 80%; }\n");
// A paragraph of the picked one's class and tag, as another program or a reply writes it.
const QString kRolls = QStringLiteral("<p class=\"lead\">Fresh rolls at seven.</p>");

QString fileBlock(const QString &path, const QString &text)
{
    return QStringLiteral("```file:") + path + u'\n' + text + QStringLiteral("\n```\n");
}

class FollowedPick : public PropertiesFixture
{
protected:
    void openBakery()
    {
        ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kPage, kStyles)));
    }

    // The project holds what another program wrote (the folder watcher was heard).
    void writeAsAnotherProgram(const QString &page)
    {
        ASSERT_NO_FATAL_FAILURE(writeProjectBytes(QStringLiteral("index.html"), page.toUtf8()));
        ASSERT_TRUE(waitFor([&] { return workspaceText() == page; })) << workspaceText().toStdString();
    }

    QString workspaceText() const
    {
        for (const TarnProjectFile &file : workspace().projectFiles())
            if (file.path == u"index.html")
                return workspace().textForFile(file);
        return {};
    }

    // The preview shows the page as the project holds it now, the panel's element picked again.
    void waitForRebuiltPage(const QString &shownText)
    {
        ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("document.body.innerText")).toString().contains(shownText); }));
    }

    // The person types `line` on a line of its own above `below` in the code editor.
    void typeAboveInTheEditor(const QString &below, const QString &line)
    {
        clickTreeRow(QStringLiteral("index.html"));
        QWidget *input = editor()->webView()->focusProxy();
        ASSERT_TRUE(input);
        click(input);
        ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        const QString before = workspaceText();
        ASSERT_TRUE(waitForEditorPageText(before)) << "the editor shows the page";
        QTest::keyClick(input, Qt::Key_Home, Qt::ControlModifier);
        const int belowLine = int(before.left(before.indexOf(below)).count(u'\n'));
        for (int n = 0; n < belowLine; ++n)
            QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Home);
        QTest::keyClicks(input, line);
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return workspaceText().contains(line + u'\n' + below); })) << workspaceText().toStdString();
    }

    int widthOf(const QString &script)
    {
        return inPage(QStringLiteral("(%1).offsetWidth").arg(script)).toInt();
    }

    QString selectedText() { return properties().selection() ? properties().selection()->text : QString(); }
};

} // namespace

TEST_F(FollowedPick, AnotherProgramOrTheEditorWritesAboveThePickedParagraph)
{
    ASSERT_NO_FATAL_FAILURE(openBakery());
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".lead"), QStringLiteral("p")));
    ASSERT_TRUE(properties().sourceContext()) << status().toStdString();

    // Another program: a paragraph of the same class above the picked one.
    const QString added = QString(kPage).replace(kLead, kRolls + u'\n' + kLead);
    ASSERT_NO_FATAL_FAILURE(writeAsAnotherProgram(added));
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Fresh rolls at seven.")));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Sourdough, rye and buns from the corner oven."; }));
    ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("31%")));
    const QString withID = QString(added).replace(kLead, QString(kLead).replace("<p class", "<p id=\"tamvel-lead-1\" class"));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == withID; }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString() << status().toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("styles.css")), kStyles + QStringLiteral("\n#tamvel-lead-1 {\n  width: 31%;\n}\n"));
    // Rebuilt, the page shows the width on the picked paragraph, and the panel holds it still.
    ASSERT_TRUE(waitFor([&] {
        return widthOf(QStringLiteral("document.getElementById('tamvel-lead-1')"))
            < widthOf(QStringLiteral("document.querySelector('.lead')"));
    }));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Sourdough, rye and buns from the corner oven."; }))
        << selectedText().toStdString();
    screenshots(QStringLiteral("followed-another-program"));

    // The person types a paragraph above another picked one in the code editor.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".note"), QStringLiteral("p")));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Ask about our seeded rye." && properties().sourceContext(); }));
    ASSERT_NO_FATAL_FAILURE(typeAboveInTheEditor(kNote, QStringLiteral("<p>Open on Sundays.</p>")));
    const QString typed = workspaceText();
    // As a person does, the width is typed once the preview shows the typing.
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Open on Sundays.")));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Ask about our seeded rye."; })) << selectedText().toStdString();
    ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("42%")));
    ASSERT_TRUE(waitFor([&] {
        return workspaceText() == QString(typed).replace(kNote, QString(kNote).replace("<p class", "<p id=\"tamvel-note-1\" class"));
    })) << workspaceText().toStdString() << status().toStdString();
    screenshots(QStringLiteral("followed-editor"));

    // An exact copy above it: which is the picked one can't be told, so it is let go.
    QString copied = workspaceText();
    const QString note = QString(kNote).replace("<p class", "<p id=\"tamvel-note-1\" class");
    copied.replace(note, QString(kNote) + u'\n' + kNote);
    // Both without the id now: only the text could tell them, and it doesn't.
    ASSERT_NO_FATAL_FAILURE(writeAsAnotherProgram(copied));
    ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("document.querySelectorAll('.note').length")).toInt() == 2; }));
    ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("55%")));
    ASSERT_TRUE(waitFor([&] { return status().contains(QStringLiteral("let this element go")); })) << status().toStdString();
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), copied);
    EXPECT_FALSE(fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("55%")));
    EXPECT_TRUE(panel()->isVisible());
    screenshots(QStringLiteral("followed-let-go"));
}

TEST_F(FollowedPick, AQuickEditAndAChatReplyUnderAKeptPick)
{
    // The local model: the quick edit's snippets of a paragraph get the text
    // "Rye loaves all day."; any other request is answered with `reply`.
    QString reply;
    ollama.setHandler("POST", "/api/chat", [&reply](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        if (format == InspectQuickEdit::snippetEditResultSchema()) {
            const QString open = QStringLiteral("<tamvel_snippet>\n");
            const qsizetype start = user.indexOf(open) + open.size();
            const QString snippet = user.mid(start, user.lastIndexOf(QStringLiteral("\n</tamvel_snippet>")) - start);
            if (!snippet.startsWith(QStringLiteral("<p")))
                return ollamaAnswer(QJsonObject{{"action", "skip"}, {"content", ""}});
            const qsizetype close = snippet.indexOf(u'>');
            return ollamaAnswer(QJsonObject{{"action", "replace"},
                                            {"content", snippet.left(close + 1) + QStringLiteral("Rye loaves all day.")
                                                            + snippet.mid(snippet.indexOf(u'<', close))}});
        }
        if (format == InspectQuickEdit::microResultSchema())
            return ollamaAnswer(QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                            {"css_property", ""}, {"css_value", ""}});
        if (format == InspectQuickEdit::quickEditResultSchema())
            return ollamaAnswer(QJsonObject{{"edits", QJsonArray{}}});
        return ollamaStream(reply);
    });
    ASSERT_NO_FATAL_FAILURE(openBakery());
    chooseModel(kModel);

    // Inspect the lead; another program puts a paragraph alike above it; then the quick edit.
    ASSERT_TRUE(switchInspectOn());
    ASSERT_TRUE(inspectElement(QStringLiteral(".lead"))) << "the click did not select the paragraph";
    const QString moved = QString(kPage).replace(kLead, kRolls + u'\n' + kLead);
    ASSERT_NO_FATAL_FAILURE(writeAsAnotherProgram(moved));
    reply = QStringLiteral("Done.");
    sendPrompt(QStringLiteral("Change the text to \"Rye loaves all day.\""));
    ASSERT_TRUE(waitForReplyToEnd());
    const QString edited = QString(moved).replace(QStringLiteral(">Sourdough, rye and buns from the corner oven.<"),
                                                  QStringLiteral(">Rye loaves all day.<"));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == edited; }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString() << chatTexts().join(u" | ").toStdString();
    screenshots(QStringLiteral("followed-quick-edit"));

    // The panel open on the note; a chat reply puts a paragraph alike above it.
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Rye loaves all day.")));
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".note"), QStringLiteral("p")));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Ask about our seeded rye." && properties().sourceContext(); }))
        << selectedText().toStdString() << status().toStdString();
    const QString early = QStringLiteral("<p class=\"note\">Ask early for rolls.</p>");
    const QString written = QString(edited).replace(kNote, early + u'\n' + kNote);
    reply = fileBlock(QStringLiteral("index.html"), written.trimmed());
    sendPrompt(QStringLiteral("The page should ask people to come early for rolls"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return workspaceText().contains(early); })) << chatTexts().join(u" | ").toStdString();
    const QString afterReply = workspaceText();
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Ask early for rolls.")));
    ASSERT_TRUE(waitFor([&] { return selectedText() == u"Ask about our seeded rye."; })) << selectedText().toStdString();
    ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("31%")));
    ASSERT_TRUE(waitFor([&] {
        return fileOnDisk(QStringLiteral("index.html"))
            == QString(afterReply).replace(kNote, QString(kNote).replace("<p class", "<p id=\"tamvel-note-1\" class"));
    })) << fileOnDisk(QStringLiteral("index.html")).toStdString() << status().toStdString();
    screenshots(QStringLiteral("followed-chat-reply"));

    // Inspect the early note; the person types one alike above it in the code editor; then the quick edit.
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Ask early for rolls.")));
    ASSERT_TRUE(switchInspectOn());
    ASSERT_TRUE(inspectElement(QStringLiteral("p.note:not([id])"))) << "the click did not select the early note";
    ASSERT_NO_FATAL_FAILURE(typeAboveInTheEditor(early, QStringLiteral("<p class=\"note\">Call ahead.</p>")));
    const QString typed = workspaceText();
    ASSERT_NO_FATAL_FAILURE(waitForRebuiltPage(QStringLiteral("Call ahead.")));
    reply = QStringLiteral("Done.");
    sendPrompt(QStringLiteral("Change the text to \"Rye loaves all day.\""));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] {
        return fileOnDisk(QStringLiteral("index.html"))
            == QString(typed).replace(QStringLiteral(">Ask early for rolls.<"), QStringLiteral(">Rye loaves all day.<"));
    })) << fileOnDisk(QStringLiteral("index.html")).toStdString() << chatTexts().join(u" | ").toStdString();
    screenshots(QStringLiteral("followed-editor-quick-edit"));
}

// Visual Edit's markers are kept picks too: the first marker's reply puts a
// paragraph of the lead's class above the lead, and the second marker's
// edit still lands on the lead.
TEST_F(FollowedPick, AVisualEditReplyWritesAboveTheNextMarker)
{
    const QString banner = QStringLiteral("<div class=\"banner\">Open daily</div>");
    const QString page = QString(kPage).replace(kLead, banner + u'\n' + kLead);
    ollama.setHandler("POST", "/api/chat", [banner](const TestHttpRequest &request) {
        const QJsonObject body = request.json().toObject();
        const QJsonObject format = body["format"].toObject();
        const QString user = body["messages"][1]["content"].toString();
        if (format == InspectQuickEdit::snippetEditResultSchema()) {
            const QString open = QStringLiteral("<tamvel_snippet>\n");
            const qsizetype start = user.indexOf(open) + open.size();
            const QString snippet = user.mid(start, user.lastIndexOf(QStringLiteral("\n</tamvel_snippet>")) - start);
            if (snippet == banner)
                return ollamaAnswer(QJsonObject{{"action", "replace"},
                                                {"content", QStringLiteral("<div class=\"banner\">Open daily") + kRolls
                                                                + QStringLiteral("</div>")}});
            if (snippet.startsWith(QStringLiteral("<p")) && user.contains(QStringLiteral("Rye loaves all day."))) {
                const qsizetype close = snippet.indexOf(u'>');
                return ollamaAnswer(QJsonObject{{"action", "replace"},
                                                {"content", snippet.left(close + 1) + QStringLiteral("Rye loaves all day.")
                                                                + snippet.mid(snippet.indexOf(u'<', close))}});
            }
            return ollamaAnswer(QJsonObject{{"action", "skip"}, {"content", ""}});
        }
        if (format == InspectQuickEdit::microResultSchema())
            return ollamaAnswer(QJsonObject{{"action", "none"}, {"class_name", ""}, {"replacement_class", ""},
                                            {"css_property", ""}, {"css_value", ""}});
        return ollamaAnswer(QJsonObject{{"edits", QJsonArray{}}});
    });
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(page, kStyles)));
    chooseModel(kModel);

    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_E));
    ASSERT_TRUE(waitFor([&] { return screen()->isVisualEditing(); }));
    ASSERT_TRUE(waitFor([&] { return inToolWorld(QStringLiteral("!!window.__tamvelVEEnabled")).toBool(); }));
    const auto mark = [&](const QString &selector, const QString &instruction) {
        const qsizetype before = chatPanel()->controller().visualEdits().size();
        clickInPage(selector);
        QWidget *field = preview()->visualEditField()->field();
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; })) << instruction.toStdString();
        QTest::keyClicks(field, instruction);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().visualEdits().size() == before + 1; }));
    };
    ASSERT_NO_FATAL_FAILURE(mark(QStringLiteral(".banner"), QStringLiteral("Put the rolls' hour under it")));
    ASSERT_NO_FATAL_FAILURE(mark(QStringLiteral(".lead"), QStringLiteral("Change the text to \"Rye loaves all day.\"")));
    click(chatPanel()->promptField());
    QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    ASSERT_TRUE(waitForReplyToEnd());
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")),
              QString(page)
                  .replace(banner, QStringLiteral("<div class=\"banner\">Open daily") + kRolls + QStringLiteral("</div>"))
                  .replace(QStringLiteral(">Sourdough, rye and buns from the corner oven.<"), QStringLiteral(">Rye loaves all day.<")))
        << chatTexts().join(u" | ").toStdString();
    screenshots(QStringLiteral("followed-visual-edit"));
}
