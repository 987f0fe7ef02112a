#pragma once

// Drives the whole application the way a person does: the application object
// that main() builds, its real widgets, input events, the folder dialog and
// sheets answered by clicking. Modal dialogs run nested event loops, so the
// answer to one is scheduled before the step that opens it (whenShown) and
// fires from inside that loop.
//
// One application per process: the process-wide services keep their state,
// so each flow is its own test executable (tamvel_e2e_test in CMakeLists).

#include "support/DiskStandIn.h"
#include "support/QStringPrinting.h"
#include "support/StuckDialogs.h"
#include "support/LogCapture.h"
#include "support/OllamaStream.h"
#include "support/TestClock.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"

#include "account/ProductChatClient.h"
#include "app/ui/BottomToolbar.h"
#include "app/ui/Mainscreen.h"
#include "app/ui/TamvelApp.h"
#include "app/ui/WelcomeOverlayView.h"
#include "chat/ui/ChatBubble.h"
#include "chat/ui/PromptField.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "editor/ui/CodeEditorView.h"
#include "filetree/ui/DirectoryPanelView.h"
#include "filetree/ui/DirectoryTreeRows.h"
#include "models/ModelDiscoveryController.h"
#include "models/ui/ModelPickerMenu.h"
#include "models/ui/ModelPromptSheets.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "platform/ui/PageBridge.h"
#include "preview/ui/CanvasLivePreview.h"
#include "preview/ui/CanvasPreviewWebView.h"
#include "publish/ui/ExportWindowView.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QQueue>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace e2e {

// Spins the event loop until the condition holds; false after the bound.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = kLastResortWaitMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QTest::qWait(20);
    }
    return true;
}

// The visible top-level widget of type T that matches, or null.
template<typename T>
T *visibleTopLevel(const std::function<bool(T *)> &match = {})
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *typed = qobject_cast<T *>(widget); typed && typed->isVisible() && (!match || match(typed)))
            return typed;
    }
    return nullptr;
}

// A visible button under root whose text, object name or accessible name is name.
inline QAbstractButton *visibleButton(QWidget *root, const QString &name)
{
    if (!root)
        return nullptr;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (button->isVisible()
            && (button->text() == name || button->objectName() == name || button->accessibleName() == name))
            return button;
    }
    return nullptr;
}

// A click on a window makes it the active one, as a window manager does;
// the offscreen platform leaves that to the test.
inline void activate(QWidget *window)
{
    if (!window || QApplication::activeWindow() == window || QApplication::activePopupWidget())
        return;
    window->activateWindow();
    // A window manager may keep focus elsewhere; the input events still go to the window.
    (void)QTest::qWaitForWindowActive(window, 2000);
}

// A left click in the middle of the widget once pending layouts have run:
// a widget added to a shown window is sized by a posted layout request, and
// a click in an empty rectangle reaches nothing.
inline void clickLaidOut(QWidget *widget)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A control as a person knows it: its window, its kind and what it is
// called. Waits run the event loop, and a state change during one may put
// another widget in its place; the person then clicks that one.
class SeenControl
{
public:
    explicit SeenControl(QWidget *widget)
        : m_widget(widget)
        , m_window(widget ? widget->window() : nullptr)
        , m_kind(widget ? widget->metaObject()->className() : "")
    {
        if (widget) {
            m_names = {widget->objectName(), widget->accessibleName()};
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                m_names << button->text();
        }
    }

    // The widget itself while it lives; else the one visible widget of its
    // window with the same kind and names, or null.
    QWidget *find() const
    {
        if (m_widget)
            return m_widget;
        if (!m_window || std::all_of(m_names.cbegin(), m_names.cend(), [](const QString &name) { return name.isEmpty(); }))
            return nullptr;
        QWidget *found = nullptr;
        for (QWidget *candidate : m_window->findChildren<QWidget *>()) {
            if (!candidate->isVisible() || qstrcmp(candidate->metaObject()->className(), m_kind) != 0
                || SeenControl(candidate).m_names != m_names)
                continue;
            if (found)
                return nullptr; // two alike: which one the person meant is unknown
            found = candidate;
        }
        return found;
    }

    std::string describe() const
    {
        return (QString::fromLatin1(m_kind) + u' ' + m_names.join(u'/')).toStdString();
    }

private:
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;
    QByteArray m_kind;
    QStringList m_names;
};

// A left click in the middle of the widget, as a pointer would make it. The
// widget is found again after every wait: the driver doesn't own it.
inline void click(QWidget *widget)
{
    ASSERT_TRUE(widget);
    ASSERT_TRUE(widget->isVisible()) << widget->metaObject()->className();
    const SeenControl control(widget);
    activate(widget->window());
    // A person clicks what they see: on a busy machine a widget can be
    // visible before its layout has given it a size.
    (void)waitFor(
        [&control] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QWidget *shown = control.find();
            return shown && !shown->rect().isEmpty();
        },
        5000);
    QWidget *shown = control.find();
    ASSERT_TRUE(shown) << "went away before it could be clicked: " << control.describe();
    ASSERT_TRUE(shown->isVisible()) << "hidden before it could be clicked: " << control.describe();
    clickLaidOut(shown);
}

// Runs act once find gives a visible widget: polls from whatever event loop
// runs, nested modal loops included. Gives up after timeoutMs.
inline void whenShown(std::function<QWidget *()> find, std::function<void(QWidget *)> act, int timeoutMs = kLastResortWaitMs)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(30);
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, find = std::move(find), act = std::move(act), deadline] {
        QWidget *widget = find();
        if ((widget && widget->isVisible()) || deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
            if (widget && widget->isVisible())
                act(widget);
        }
    });
    timer->start();
}

// Clicks the named button of the first visible top-level T once it shows.
template<typename T>
void answerWhenShown(const QString &button, int timeoutMs = kLastResortWaitMs)
{
    whenShown([] { return static_cast<QWidget *>(visibleTopLevel<T>()); },
              [button](QWidget *sheet) {
                  // The sheet lays itself out on its first frame; click after it.
                  QTimer::singleShot(50, sheet, [sheet, button] {
                      if (QAbstractButton *target = visibleButton(sheet, button))
                          clickLaidOut(target);
                  });
              },
              timeoutMs);
}

// Clicks the named button of every T that shows while context lives.
template<typename T>
void answerEveryTime(const QString &button, QObject *context)
{
    auto *timer = new QTimer(context);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [button] {
        if (T *sheet = visibleTopLevel<T>())
            if (QAbstractButton *target = visibleButton(sheet, button))
                clickLaidOut(target);
    });
    timer->start();
}

// Clicks the named button of the message box with that object name once it
// shows; with TAMVEL_SCREENSHOT_DIR set, a picture of it is kept first.
inline void answerMessageBoxWhenShown(const QString &objectName, const QString &button, int timeoutMs = kLastResortWaitMs)
{
    whenShown(
        [objectName] {
            return static_cast<QWidget *>(
                visibleTopLevel<QMessageBox>([&](QMessageBox *box) { return box->objectName() == objectName; }));
        },
        [button](QWidget *box) {
            QTimer::singleShot(50, box, [box, button] {
                if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
                    box->grab().save(QDir(folder).filePath(box->objectName() + QStringLiteral(".png")));
                if (QAbstractButton *target = visibleButton(box, button))
                    clickLaidOut(target);
            });
        },
        timeoutMs);
}

// What a question offered the keyboard when it came up.
struct OfferedKeys
{
    QString text;          // a message box's text
    QString defaultButton; // what Return presses
    QString firstFocus;    // the button that had the focus
    bool shown = false;
};

// Once find gives a visible question: reads what it offers the keyboard,
// keeps a picture of it named picture (with TAMVEL_SCREENSHOT_DIR) and
// presses Escape on its first focus, as a person would.
inline void escapeWhenShown(std::function<QWidget *()> find, OfferedKeys *offered, const QString &picture,
                            int timeoutMs = kLastResortWaitMs)
{
    whenShown(std::move(find),
              [offered, picture](QWidget *question) {
                  QTimer::singleShot(100, question, [question, offered, picture] {
                      const auto textOf = [](QWidget *widget) {
                          auto *button = qobject_cast<QAbstractButton *>(widget);
                          return button ? button->text() : QString();
                      };
                      offered->shown = true;
                      offered->firstFocus = textOf(question->focusWidget());
                      for (QPushButton *button : question->findChildren<QPushButton *>())
                          if (button->isDefault())
                              offered->defaultButton = button->text();
                      if (auto *box = qobject_cast<QMessageBox *>(question))
                          offered->text = box->text();
                      if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
                          QDir().mkpath(folder);
                          question->grab().save(QDir(folder).filePath(picture + QStringLiteral(".png")));
                      }
                      QTest::keyClick(question->focusWidget() ? question->focusWidget() : question, Qt::Key_Escape);
                  });
              },
              timeoutMs);
}

// The visible message box with this object name, or null.
inline QMessageBox *messageBoxNamed(const QString &objectName)
{
    return visibleTopLevel<QMessageBox>([&](QMessageBox *box) { return box->objectName() == objectName; });
}

// Picks a folder in the folder dialog once it shows: types its path into the
// name field and presses the dialog's accept button.
inline void chooseFolderWhenAsked(const QString &folder, int timeoutMs = kLastResortWaitMs)
{
    // The folder view is either a window of its own or sits under the
    // chooser's message in a dialog of ours.
    const auto folderView = []() -> QFileDialog * {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *files = qobject_cast<QFileDialog *>(widget))
                return files;
            if (auto *files = widget->findChild<QFileDialog *>(); files && files->isVisible())
                return files;
        }
        return nullptr;
    };
    whenShown([folderView] { return static_cast<QWidget *>(folderView()); },
              [folder](QWidget *widget) {
                  auto *dialog = static_cast<QFileDialog *>(widget);
                  QTimer::singleShot(50, dialog, [dialog, folder] {
                      auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                      auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                      if (!name || !box)
                          return dialog->reject();
                      name->clear();
                      QTest::keyClicks(name, folder);
                      // The name completion's list would take the click on the button.
                      if (name->completer() && name->completer()->popup())
                          name->completer()->popup()->hide();
                      QAbstractButton *accept = box->button(QDialogButtonBox::Open);
                      if (!accept)
                          accept = box->buttons().value(0);
                      QTest::mouseClick(accept, Qt::LeftButton, {}, accept->rect().center());
                  });
              },
              timeoutMs);
}

// Runs a script in a web page (its own world unless told another) and waits for its result.
inline QVariant evaluate(QWebEnginePage *page, const QString &script, int timeoutMs = kLastResortWaitMs, quint32 world = 0)
{
    // The answer may come after the wait gave up: it lands in what it shares.
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    PageBridge::runJavaScript(
        page, script,
        [answer](const QVariant &value) {
            answer->value = value;
            answer->done = true;
        },
        world);
    waitFor([&] { return answer->done; }, timeoutMs);
    return answer->value;
}

// The reply as an Ollama chat stream in pieces.
inline TestHttpReply ollamaStream(const QString &reply, int pieceSize = 24, int delayMs = 15)
{
    return ::ollamaStream(replyPieces(reply, pieceSize), delayMs);
}

// The application with its peers on loopback: a local Ollama-protocol server
// with one model, and the service backend (answers nothing it is not told to).
class AppFixture : public ::testing::Test
{
protected:
    static inline const QString kModel = QStringLiteral("qwen2.5-coder:7b");

    void SetUp() override
    {
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, service.url().toString());
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")}}));
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{QJsonObject{
            {QStringLiteral("name"), kModel},
            {QStringLiteral("details"), QJsonObject{{QStringLiteral("parameter_size"), QStringLiteral("7.6B")}}}}}}}));
        ollama.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{}}}));
        ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{QStringLiteral("done"), true}}));
        ollama.setHandler("POST", "/api/chat", [this](const TestHttpRequest &) {
            ++chatRequests;
            const QString reply = replies.isEmpty() ? lastReply : replies.dequeue();
            lastReply = reply;
            return ollamaStream(reply, replyPieceSize, replyDelayMs);
        });

        // A flow's dialogs are answered as they come; one left open fails the flow.
        failOnStuckDialogs(&dialogWatch, kLastResortWaitMs);
        // Only a missed look for models brings this one; the flow looks again.
        answerEveryTime<ModelLocationPromptSheet>(QStringLiteral("Not Now"), &dialogWatch);
        // The question comes up as soon as the window is on screen, inside
        // the start-up's own waiting, so its answer is scheduled first.
        if (!modelDiscoveryAnswer.isEmpty())
            answerWhenShown<ModelDiscoveryPermissionSheet>(modelDiscoveryAnswer);
        app = std::make_unique<TamvelApp>(&clock, &disk);
        app->start();
        ASSERT_TRUE(window());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), kLastResortWaitMs));
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), kLastResortWaitMs));
    }

    void TearDown() override
    {
        // A failed flow shows the application's last log lines.
        if (HasFailure()) {
            const QStringList lines = appLog.lines();
            for (qsizetype i = std::max<qsizetype>(0, lines.size() - 150); i < lines.size(); ++i)
                std::fprintf(stderr, "%s\n", qPrintable(lines.at(i)));
        }
        app.reset();
        Settings::remove(OllamaClient::baseURLKey);
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
    }

    // ---- The application's parts, found as a person would see them ----
    MainWindow *window() const { return app ? app->mainWindow() : nullptr; }
    Mainscreen *screen() const { return qobject_cast<Mainscreen *>(window()->centralWidget()); }
    ProjectWorkspace &workspace() const { return *app->workspace(); }
    const AppServices &services() const { return app->services(); }
    TamvelChatPanel *chatPanel() const { return window()->findChild<TamvelChatPanel *>(); }
    CodeEditorView *editor() const { return window()->findChild<CodeEditorView *>(); }
    CanvasLivePreview *preview() const { return screen()->preview(); }
    DirectoryPanelView *tree() const { return window()->findChild<DirectoryPanelView *>(); }
    WelcomeOverlayView *welcome() const { return screen()->welcomeOverlay(); }

    // ---- Steps ----
    // The first-start question about local models was answered by its click,
    // and the look for models it allowed is over. A look that misses its
    // server (1.5 s, which a starved process can miss) asks where the models
    // are; that question, answered by the fixture, would otherwise come up
    // in the middle of the flow and take the keys with it.
    void expectModelDiscoveryAnswered()
    {
        ASSERT_TRUE(waitFor([] { return Settings::boolValue(ModelDiscoveryController::permissionAskedKey, false); }))
            << "the permission sheet was not answered";
        ASSERT_TRUE(waitFor([] { return !visibleTopLevel<ModelDiscoveryPermissionSheet>(); }));
        const ModelDiscoveryController &models = services().models;
        ASSERT_TRUE(waitFor([&] {
            return !models.isScanning() && !models.showManualLocationPrompt() && !QApplication::activeModalWidget();
        })) << "the first look for models did not end";
        // Offscreen, no window manager gives the window its activation back once a question closes.
        activate(window());
    }

    // "Open Other Project…" on the welcome card, then the folder dialog.
    void openFolderFromWelcome(const QString &folder)
    {
        ASSERT_TRUE(welcome());
        chooseFolderWhenAsked(folder);
        click(visibleButton(welcome(), QStringLiteral("openOtherProjectButton")));
        ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(folder); }))
            << workspace().projectRootPath().toStdString();
        ASSERT_TRUE(waitFor([&] { return !welcome(); }));
    }

    // Picks a model in the composer's model picker by its title.
    void chooseModel(const QString &title)
    {
        auto *picker = chatPanel()->findChild<ModelPickerMenu *>();
        ASSERT_TRUE(picker);
        // The first look for models gives the server 1.5 s; a busy computer can
        // miss that. A person then hides and shows the chat, which looks again.
        for (int attempt = 0; attempt < 3 && !waitFor([&] { return !picker->inputs().models.isEmpty(); }, 8000); ++attempt) {
            waitFor([] { return !visibleTopLevel<ModelLocationPromptSheet>(); }, 6000);
            for (int i = 0; i < 2; ++i) {
                click(visibleButton(screen()->toolbar(), QStringLiteral("Tamvel AI")));
                QTest::qWait(200);
            }
        }
        ASSERT_TRUE(waitFor([&] { return !picker->inputs().models.isEmpty(); })) << "no local model was found";
        click(picker);
        ASSERT_TRUE(waitFor([&] { return picker->optionsMenu() && picker->optionsMenu()->isVisible(); }));
        ModelOptionRow *row = nullptr;
        for (ModelOptionRow *candidate : picker->optionsMenu()->rows())
            if (candidate->title() == title)
                row = candidate;
        ASSERT_TRUE(row) << title.toStdString();
        click(row);
        ASSERT_TRUE(waitFor([&] { return !picker->showMenu(); }));
    }

    // Types the prompt into the composer and presses Return. A warning about
    // the model's size, where this computer gives one, is answered "Continue Anyway".
    void sendPrompt(const QString &prompt)
    {
        ASSERT_NO_FATAL_FAILURE(click(chatPanel()->promptField()));
        QTest::keyClicks(chatPanel()->promptField(), prompt);
        answerWhenShown<LargeModelWarningSheet>(QStringLiteral("Continue Anyway"));
        QTest::keyClick(chatPanel()->promptField(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return chatPanel()->controller().isSending(); }));
    }

    // The item of the main window's menus with this text, or null.
    QAction *menuItem(const QString &text) const
    {
        for (QAction *top : window()->menuBar()->actions())
            for (QAction *action : top->menu() ? top->menu()->actions() : QList<QAction *>())
                if (action->text() == text)
                    return action;
        return nullptr;
    }

    // A window manager gives the activation back to the window when its menu
    // closes; the offscreen platform may leave it, a moment later, with the
    // hidden menu, where activateWindow() no longer reaches it.
    void returnFromMenu()
    {
        if (QApplication::activeWindow() != window())
            QApplication::setActiveWindow(window());
        waitFor([&] { return QApplication::focusWidget() && QApplication::focusWidget() == window()->focusWidget(); }, 2000);
    }

    // Picks an item of the tree's context menu on the row of path.
    void treeContextMenu(const QRect &row, const QString &item)
    {
        ASSERT_FALSE(row.isEmpty());
        whenShown([] { return QApplication::activePopupWidget(); },
                  [item](QWidget *popup) {
                      auto *menu = qobject_cast<QMenu *>(popup);
                      QTimer::singleShot(50, popup, [menu, item] {
                          for (QAction *action : menu->actions())
                              if (action->text() == item)
                                  return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                          menu->close();
                      });
                  },
                  10000);
        returnFromMenu();
        // The context menu event a right click brings (QTest's click brings none offscreen).
        QWidget *viewport = tree()->viewport();
        QTest::mouseClick(viewport, Qt::RightButton, {}, row.center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), viewport->mapToGlobal(row.center()));
        QApplication::sendEvent(viewport, &event);
    }

    // A key sequence as the window's focused widget receives it.
    void pressKeys(const QKeySequence &keys)
    {
        activate(window());
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keySequence(target, keys);
    }

    // Inspect switched on with its keys, and on in the page as well.
    bool switchInspectOn()
    {
        pressKeys(QKeySequence(Qt::CTRL | Qt::Key_I));
        return waitFor([&] { return screen()->isInspecting(); }) && waitFor([&] {
                   return evaluate(preview()->webView().page(), QStringLiteral("!!window.__tamvelInspectEnabled"),
                                   15000, PreviewChannels::propertiesWorldId)
                       .toBool();
               });
    }

    // With Inspect on, a click in the middle of the page's element (a CSS
    // selector), then the wait until the page shows it selected.
    bool inspectElement(const QString &selector)
    {
        QWebEnginePage *page = preview()->webView().page();
        const QVariantList middle = evaluate(page,
                                             QStringLiteral("(function(){ const r = document.querySelector('%1')"
                                                            ".getBoundingClientRect(); return [r.left + r.width / 2,"
                                                            " r.top + r.height / 2]; })()")
                                                 .arg(selector))
                                        .toList();
        QWidget *surface = preview()->webView().focusProxy();
        if (middle.size() != 2 || !surface)
            return false;
        QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(int(middle[0].toDouble()), int(middle[1].toDouble())));
        return waitFor([&] {
            return evaluate(page, QStringLiteral("document.querySelector('%1').className").arg(selector))
                .toString()
                .contains(QStringLiteral("selected"));
        });
    }

    bool waitForReplyToEnd(int timeoutMs = kLastResortWaitMs)
    {
        return waitFor([&] { return !chatPanel()->controller().isSending(); }, timeoutMs);
    }

    // The files whose rows show in the tree's open sections.
    QStringList treeFileNames() const
    {
        QStringList names = tree()->isVisible() ? tree()->visibleFilePaths() : QStringList();
        names.sort();
        return names;
    }

    // Where the file's row is drawn in the tree's viewport; empty when it is not shown.
    QRect treeRow(const QString &path) const { return tree()->isVisible() ? tree()->fileRowRect(path) : QRect(); }

    // A left click on the file's row, as a pointer would make it.
    void clickTreeRow(const QString &path)
    {
        activate(window());
        const QRect row = treeRow(path);
        ASSERT_FALSE(row.isEmpty()) << path.toStdString();
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, row.center());
    }

    // The text the editor page shows, read from the page itself.
    QString editorPageText() const
    {
        return evaluate(editor()->webView()->page(), QStringLiteral("window.TamvelEditor ? window.TamvelEditor.getValue() : null"))
            .toString();
    }

    bool waitForEditorPageText(const QString &text, int timeoutMs = kLastResortWaitMs) const
    {
        return waitFor([&] { return editor()->coordinator()->isReady() && editorPageText() == text; }, timeoutMs);
    }

    // The texts of the chat's messages, oldest first.
    QStringList chatTexts() const
    {
        QStringList texts;
        for (const TarnChatMessage &message : screen()->chat().chatMessages())
            texts << message.text;
        return texts;
    }

    // The preview's live document.
    QString previewDocument() const
    {
        return evaluate(preview()->webView().page(), QStringLiteral("document.documentElement.outerHTML")).toString();
    }

    bool waitForPreviewContaining(const QString &text, int timeoutMs = kLastResortWaitMs) const
    {
        return waitFor([&] { return previewDocument().contains(text); }, timeoutMs);
    }

    QString projectPath(const QString &relative) const { return QDir(project.path()).filePath(relative); }

    // Writes a file of the project as another program would, folders and all.
    void writeProjectBytes(const QString &relative, const QByteArray &bytes) const
    {
        const QString path = projectPath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
        file.write(bytes);
    }

    // Another program: a shell command run in the project folder.
    void shell(const QString &command) const
    {
        QProcess process;
        process.setWorkingDirectory(project.path());
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(process.waitForFinished(kLastResortWaitMs));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    }

    QByteArray projectBytes(const QString &relative) const
    {
        QFile file(projectPath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString fileOnDisk(const QString &relative) const
    {
        QFile file(projectPath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An item of the main window's menu bar, by the words a person reads.
    QAction *menuItem(const QString &menu, const QString &item) const
    {
        for (QAction *top : window()->menuBar()->actions())
            if (top->text().remove(u'&') == menu && top->menu())
                for (QAction *action : top->menu()->actions())
                    if (action->text() == item)
                        return action;
        return nullptr;
    }

    QWidget *exportWindow() const
    {
        return visibleTopLevel<QWidget>([](QWidget *w) { return w->windowTitle() == QStringLiteral("Export & Publish"); });
    }

    // File › Export… as a person chooses it: the Export and Publish window's
    // view, its window shown at the given size; none when it didn't open.
    ExportWindowView *openExportWindow(QSize size = QSize(620, 900))
    {
        QAction *item = menuItem(QStringLiteral("File"), QStringLiteral("Export…"));
        if (!item)
            return nullptr;
        item->trigger();
        if (!waitFor([&] { return exportWindow() != nullptr; }) || !QTest::qWaitForWindowExposed(exportWindow(), kLastResortWaitMs))
            return nullptr;
        exportWindow()->resize(size);
        return exportWindow()->findChild<ExportWindowView *>();
    }

    // The Export and Publish window, its pane scrolled to the named part first.
    void exportScreenshot(const QString &name, const QString &part = QString()) const
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty() || !exportWindow())
            return;
        if (QWidget *target = part.isEmpty() ? nullptr : exportWindow()->findChild<QWidget *>(part))
            for (QWidget *up = target->parentWidget(); up; up = up->parentWidget())
                if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                    scroll->ensureWidgetVisible(target, 0, 0);
                    break;
                }
        QDir().mkpath(folder);
        QTest::qWait(300);
        exportWindow()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    // Saves pictures of the window at 1280×800 and 1600×1000 when
    // TAMVEL_SCREENSHOT_DIR is set. On a real X server the picture is taken
    // from the screen, so whatever paints over the window shows in it.
    void screenshots(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QSize before = window()->size();
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            window()->resize(size);
            waitFor([&] { return window()->size() == size; }, 3000);
            QTest::qWait(1500);
            QPixmap picture;
            if (QGuiApplication::platformName() == u"xcb") {
                const QRect frame = window()->frameGeometry();
                picture = window()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            } else {
                picture = window()->grab();
            }
            picture.save(QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
        }
        window()->resize(before);
        waitFor([&] { return window()->size() == before; }, 3000);
    }

    LogCapture appLog; // every log line of the run, from before the start
    QObject dialogWatch;
    // The button clicked on the first-start question about local models ("" leaves it to the flow).
    QString modelDiscoveryAnswer = QStringLiteral("Allow");
    TestHttpServer ollama;
    TestHttpServer service;
    QQueue<QString> replies; // the Ollama peer's next replies, in order; the last one repeats
    QString lastReply = QStringLiteral("Done.");
    int replyPieceSize = 24;
    int replyDelayMs = 15;
    int chatRequests = 0;
    QTemporaryDir project;
    // The clock the chat's typing indicator counts on; outlives the app.
    AheadClock clock;
    // The disk the application saves to: a flow may slow or fail its steps.
    DiskStandIn disk;
    std::unique_ptr<TamvelApp> app;
};

} // namespace e2e
