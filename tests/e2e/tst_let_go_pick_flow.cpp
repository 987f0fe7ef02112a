// A pick whose element is gone from its page, or no longer carries the id it
// was known by, is let go, whoever changed the page: a chat reply, another
// program or the person in the code editor. The page holds a look-alike of
// the picked link (same tag, class and text) in another card; it never takes
// the picked one's place.
//
// What it must show, for each of the three and for a deleted card and a
// renamed id alike:
// - the panel says it let the element go, in its usual sentence;
// - a width typed next is written nowhere: the page and the stylesheet are
//   byte for byte what the change left;
// - after the preview rebuilds, the panel has selected nothing by itself: it
//   still stands by the element the person picked, found nowhere.
#include "PropertiesFlowSupport.h"

#include "editor/CodeEditorCoordinator.h"
#include "editor/ui/CodeEditorView.h"
#include "properties/PropertiesSelectionModel.h"

using namespace e2e;

namespace {

const QString kRyeCard = QStringLiteral("<article class=\"card\">\n<h2>Rye loaf</h2>\n"
                                        "<a class=\"buy\" id=\"buy-rye\" href=\"#order\">Buy</a>\n</article>\n");
const QString kSpeltCard = QStringLiteral("<article class=\"card\">\n<h2>Spelt loaf</h2>\n"
                                          "<a class=\"buy\" href=\"#order\">Buy</a>\n</article>\n");
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n")
    + kRyeCard + kSpeltCard + QStringLiteral("</main>\n</body>\n</html>\n");
const QString kStyles = QStringLiteral("body { font-family: Georgia, serif; margin: 24px; }\n.buy { display: inline-block; }\n");

enum class Source { chatReply, anotherProgram, codeEditor };
enum class Change { deleteCard, renameID };

const char *sourceName(Source source)
{
    switch (source) {
    case Source::chatReply: return "chat-reply";
    case Source::anotherProgram: return "another-program";
    case Source::codeEditor: return "code-editor";
    }
    return "";
}

QString changed(Change change)
{
    return change == Change::deleteCard ? QString(kPage).remove(kRyeCard)
                                        : QString(kPage).replace(QStringLiteral("id=\"buy-rye\""), QStringLiteral("id=\"order-rye\""));
}

// What the preview shows once it has rebuilt from the changed page.
QString rebuiltCheck(Change change)
{
    return change == Change::deleteCard ? QStringLiteral("!document.body.innerText.includes('Rye loaf')")
                                        : QStringLiteral("!!document.getElementById('order-rye')");
}

class LetGoPick : public PropertiesFixture
{
protected:
    QString workspaceText() const
    {
        for (const TarnProjectFile &file : workspace().projectFiles())
            if (file.path == u"index.html")
                return workspace().textForFile(file);
        return {};
    }

    QString selectedHandle() { return properties().selection() ? properties().selection()->handle : QString(); }

    // The page as it was first written, shown, and its rye link picked.
    void startFromThePage()
    {
        if (workspaceText() != fileOnDisk(QStringLiteral("index.html"))) {
            // The editor's typing undone there, as the person would take it back.
            ASSERT_NO_FATAL_FAILURE(focusEditor());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(waitFor([&] { return workspaceText() == kPage; })) << workspaceText().toStdString();
        }
        if (workspaceText() != kPage) {
            ASSERT_NO_FATAL_FAILURE(writeProjectBytes(QStringLiteral("index.html"), kPage.toUtf8()));
            ASSERT_TRUE(waitFor([&] { return workspaceText() == kPage; })) << workspaceText().toStdString();
        }
        ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("!!document.getElementById('buy-rye')")).toBool(); }));
        ASSERT_TRUE(waitFor([&] { return propertiesScriptReady(); }));
        ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("#buy-rye"), QStringLiteral("a")));
        ASSERT_TRUE(waitFor([&] { return properties().sourceContext().has_value(); })) << status().toStdString();
    }

    void focusEditor()
    {
        clickTreeRow(QStringLiteral("index.html"));
        QWidget *input = editor()->webView()->focusProxy();
        ASSERT_TRUE(input);
        click(input);
        ASSERT_TRUE(waitFor([&] { return !editor()->coordinator()->isApplyingHostUpdate(); }));
        ASSERT_TRUE(waitForEditorPageText(workspaceText())) << "the editor shows the page";
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == input; }));
    }

    // The caret at the start of the line that holds `text`, typed there as a person moves it.
    void caretToLineOf(const QString &text)
    {
        QWidget *input = QApplication::focusWidget();
        const QString page = workspaceText();
        QTest::keyClick(input, Qt::Key_Home, Qt::ControlModifier);
        const int line = int(page.left(page.indexOf(text)).count(u'\n'));
        for (int n = 0; n < line; ++n)
            QTest::keyClick(input, Qt::Key_Down);
        QTest::keyClick(input, Qt::Key_Home);
    }

    void changeInTheEditor(Change change)
    {
        ASSERT_NO_FATAL_FAILURE(focusEditor());
        QWidget *input = QApplication::focusWidget();
        if (change == Change::deleteCard) {
            // The rye card's four lines selected and deleted.
            caretToLineOf(kRyeCard.left(kRyeCard.indexOf(u'\n')) + u'\n' + QStringLiteral("<h2>Rye"));
            for (int n = 0; n < 4; ++n)
                QTest::keyClick(input, Qt::Key_Down, Qt::ShiftModifier);
            QTest::keyClick(input, Qt::Key_Delete);
        } else {
            // "buy" of the id selected and typed over.
            const QString link = QStringLiteral("<a class=\"buy\" id=\"buy-rye\"");
            caretToLineOf(link);
            for (qsizetype n = 0; n < link.indexOf(QStringLiteral("buy-rye")); ++n)
                QTest::keyClick(input, Qt::Key_Right);
            for (int n = 0; n < 3; ++n)
                QTest::keyClick(input, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClicks(input, QStringLiteral("order"));
        }
    }

    void makeChange(Source source, Change change)
    {
        const QString text = changed(change);
        switch (source) {
        case Source::chatReply:
            lastReply = QStringLiteral("```file:index.html\n") + text.trimmed() + QStringLiteral("\n```\n");
            sendPrompt(change == Change::deleteCard ? QStringLiteral("The rye is sold out for the season")
                                                    : QStringLiteral("Our rye link goes by order-rye now"));
            ASSERT_TRUE(waitForReplyToEnd());
            // Written as the reply gave it, without the last line's end.
            ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == text.trimmed(); }))
                << fileOnDisk(QStringLiteral("index.html")).toStdString() << chatTexts().join(u" | ").toStdString();
            break;
        case Source::anotherProgram:
            ASSERT_NO_FATAL_FAILURE(writeProjectBytes(QStringLiteral("index.html"), text.toUtf8()));
            break;
        case Source::codeEditor:
            ASSERT_NO_FATAL_FAILURE(changeInTheEditor(change));
            break;
        }
        ASSERT_TRUE(waitFor([&] { return workspaceText().trimmed() == text.trimmed(); })) << workspaceText().toStdString();
    }
};

} // namespace

TEST_F(LetGoPick, ADeletedOrRenamedPickIsLetGoAndItsLookAlikeNeverTakesItsPlace)
{
    ASSERT_NO_FATAL_FAILURE(openProject(pageAndStyles(kPage, kStyles)));
    chooseModel(kModel);
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    QStringList statuses;
    QObject watch;
    QObject::connect(&properties().viewState(), &PropertiesViewState::statusMessageChanged, &watch, [&] {
        if (const std::optional<QString> message = properties().viewState().statusMessage())
            statuses << *message;
    });

    for (const Source source : {Source::anotherProgram, Source::chatReply, Source::codeEditor}) {
        for (const Change change : {Change::deleteCard, Change::renameID}) {
            const std::string row = std::string(sourceName(source)) + (change == Change::deleteCard ? " deletes" : " renames");
            SCOPED_TRACE(row);
            ASSERT_NO_FATAL_FAILURE(startFromThePage());
            const QString picked = selectedHandle();
            statuses.clear();

            ASSERT_NO_FATAL_FAILURE(makeChange(source, change));
            ASSERT_TRUE(waitFor([&] { return statuses.contains(letGoStatus()); })) << statuses.join(u" | ").toStdString();
            EXPECT_FALSE(properties().sourceContext().has_value());

            // Rebuilt, the page shows the change; the panel picked nothing, the look-alike least of all.
            ASSERT_TRUE(waitFor([&] { return inPage(rebuiltCheck(change)).toBool(); }));
            ASSERT_TRUE(waitFor([&] { return propertiesScriptReady(); }));
            EXPECT_EQ(selectedHandle(), picked);
            EXPECT_FALSE(properties().sourceContext().has_value());
            EXPECT_TRUE(panel()->isVisible());

            // The width typed next is written nowhere.
            const QString page = workspaceText();
            const QByteArray pageOnDisk = projectBytes(QStringLiteral("index.html"));
            const qsizetype before = statuses.count(letGoStatus());
            ASSERT_NO_FATAL_FAILURE(typeWidth(QStringLiteral("37%")));
            ASSERT_TRUE(waitFor([&] { return statuses.count(letGoStatus()) > before; })) << statuses.join(u" | ").toStdString();
            EXPECT_EQ(workspaceText(), page);
            EXPECT_EQ(projectBytes(QStringLiteral("index.html")), pageOnDisk);
            EXPECT_EQ(projectBytes(QStringLiteral("styles.css")), kStyles.toUtf8());
            EXPECT_EQ(inPage(QStringLiteral("[...document.querySelectorAll('.buy')].map(a => a.style.width).join('')")).toString(),
                      QString()) << "the preview kept no width either";
            EXPECT_EQ(selectedHandle(), picked);
            screenshots(QStringLiteral("let-go-%1-%2")
                            .arg(QString::fromLatin1(sourceName(source)),
                                 change == Change::deleteCard ? QStringLiteral("deleted") : QStringLiteral("renamed")));
        }
    }
}
