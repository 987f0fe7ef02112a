// A user's third hour with local models: "Not Now" at the first start is not
// for good. The chat's answer without a model and Model Management both say
// that looking for local models is off, each with an Allow button. Rescan in
// Model Management asks again and "Not Now" there still looks for nothing;
// its Allow finds the running server's model, and the chat's model picker
// offers it. The application keeps running after the answer.
#include "AppDriver.h"

#include "app/AppCommands.h"
#include "models/ui/LocalModelsManagementView.h"
#include "platform/ui/WindowRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace e2e;

namespace {

class ModelsAfterNotNow : public AppFixture
{
protected:
    ModelsAfterNotNow() { modelDiscoveryAnswer = QStringLiteral("Not Now"); }

    int requestsTo(const QByteArray &path) const
    {
        int count = 0;
        for (const TestHttpRequest &request : ollama.requests())
            count += request.path == path;
        return count;
    }

    // The toolbar's Models button, or View › Model Management… when a
    // narrow toolbar has folded the button away.
    QWidget *openModelManagement()
    {
        QToolButton *models = nullptr;
        for (QToolButton *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == u"Models" && button->isVisible())
                models = button;
        if (models) {
            click(models);
        } else if (QAction *item = menuItem(QStringLiteral("View"), QStringLiteral("Model Management…"))) {
            item->trigger();
        } else {
            return nullptr;
        }
        waitFor([] { return WindowRegistry::shared().openWindow(WindowIds::modelManagement) != nullptr; });
        QWidget *window = WindowRegistry::shared().openWindow(WindowIds::modelManagement);
        if (window)
            activate(window);
        return window;
    }

    // The chat's banner that says looking for local models is off.
    QWidget *discoveryOffBanner() const
    {
        for (QWidget *widget : chatPanel()->findChildren<QWidget *>())
            if (widget->accessibleName() == u"Local model discovery is off")
                return widget;
        return nullptr;
    }

    static bool shows(QWidget *root, const QString &text)
    {
        for (const QLabel *label : root->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(text))
                return true;
        return false;
    }
};

} // namespace

TEST_F(ModelsAfterNotNow, RescanAsksAgainAndAllowFindsTheRunningServer)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    EXPECT_FALSE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, true));
    EXPECT_EQ(requestsTo("/api/tags"), 0);

    // A request in the chat finds no model: the chat says why, with a way to allow the look.
    {
        QFile page(QDir(project.path()).filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    }
    openFolderFromWelcome(project.path());
    if (!chatPanel()->isVisible())
        click(visibleButton(screen()->toolbar(), QStringLiteral("Tamvel AI")));
    ASSERT_TRUE(waitFor([&] { return chatPanel()->isVisible(); }));
    PromptField *field = chatPanel()->promptField();
    click(field);
    QTest::keyClicks(field, QStringLiteral("Make the heading bigger"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return discoveryOffBanner() && discoveryOffBanner()->isVisible(); }))
        << "the chat gave no way to allow looking for models";
    EXPECT_TRUE(visibleButton(discoveryOffBanner(), QStringLiteral("Allow")));
    EXPECT_EQ(requestsTo("/api/tags"), 0);

    QWidget *management = openModelManagement();
    ASSERT_TRUE(management) << "the Models button did nothing";
    auto *local = management->findChild<LocalModelsManagementView *>();
    ASSERT_TRUE(local);
    ASSERT_TRUE(waitFor([&] { return shows(local, QStringLiteral("Looking for local AI models is off")); }));
    EXPECT_FALSE(shows(local, QStringLiteral("make sure Ollama is running")));
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        QTest::qWait(300);
        management->grab().save(QDir(folder).filePath(QStringLiteral("models-discovery-off.png")));
        screenshots(QStringLiteral("chat-discovery-off"));
    }

    // Rescan without permission brings the question back; "Not Now" keeps looking for nothing.
    answerWhenShown<ModelDiscoveryPermissionSheet>(QStringLiteral("Not Now"));
    click(visibleButton(local, QStringLiteral("Rescan")));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<ModelDiscoveryPermissionSheet>() != nullptr; }))
        << "Rescan did not ask for permission";
    ASSERT_TRUE(waitFor([] { return !visibleTopLevel<ModelDiscoveryPermissionSheet>(); }));
    QTest::qWait(300);
    EXPECT_EQ(requestsTo("/api/version") + requestsTo("/api/tags"), 0);
    EXPECT_FALSE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, true));

    // The card's own Allow: the server's model is listed here and in the chat's picker.
    ASSERT_TRUE(waitFor([&] { return shows(local, QStringLiteral("Looking for local AI models is off")); }));
    click(local->findChild<QPushButton *>(QStringLiteral("allowModelDiscovery")));
    ASSERT_TRUE(waitFor([&] { return requestsTo("/api/ps") > 0; })) << "no look for models followed Allow";
    EXPECT_TRUE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false));
    EXPECT_TRUE(waitFor([&] { return !local->findChildren<InstalledModelRow *>().isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return shows(local, kModel); })) << "the installed list does not name the model";
    EXPECT_FALSE(shows(local, QStringLiteral("No local models found yet")));
    if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        QTest::qWait(300);
        management->grab().save(QDir(folder).filePath(QStringLiteral("models-after-rescan.png")));
    }

    management->close();
    activate(window());
    EXPECT_TRUE(waitFor([&] { return !discoveryOffBanner()->isVisible(); })) << "the chat still says looking is off";
    chooseModel(kModel);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed())
        << "closing some window could end the application without its close question";
}
