// A user's third hour with local models: "Not Now" at the first start is not
// for good. Rescan in Model Management asks again; "Not Now" there still
// looks for nothing, "Allow" finds the running server's model, and the chat's
// model picker offers it. The application keeps running after the answer.
#include "AppDriver.h"

#include "app/AppCommands.h"
#include "models/ui/LocalModelsManagementView.h"
#include "platform/ui/WindowRegistry.h"

#include <QLabel>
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

    QWidget *openModelManagement()
    {
        QToolButton *models = nullptr;
        for (QToolButton *button : screen()->toolbar()->findChildren<QToolButton *>())
            if (button->accessibleName() == u"Models" && button->isVisible())
                models = button;
        if (!models)
            return nullptr;
        click(models);
        waitFor([] { return WindowRegistry::shared().openWindow(WindowIds::modelManagement) != nullptr; });
        QWidget *window = WindowRegistry::shared().openWindow(WindowIds::modelManagement);
        if (window)
            activate(window);
        return window;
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

    QWidget *management = openModelManagement();
    ASSERT_TRUE(management) << "the Models button did nothing";
    auto *local = management->findChild<LocalModelsManagementView *>();
    ASSERT_TRUE(local);
    ASSERT_TRUE(waitFor([&] { return shows(local, QStringLiteral("No local models found yet")); }));

    // Rescan without permission brings the question back; "Not Now" keeps looking for nothing.
    answerWhenShown<ModelDiscoveryPermissionSheet>(QStringLiteral("Not Now"), 10000);
    click(visibleButton(local, QStringLiteral("Rescan")));
    ASSERT_TRUE(waitFor([] { return visibleTopLevel<ModelDiscoveryPermissionSheet>() != nullptr; }, 10000))
        << "Rescan did not ask for permission";
    ASSERT_TRUE(waitFor([] { return !visibleTopLevel<ModelDiscoveryPermissionSheet>(); }));
    QTest::qWait(300);
    EXPECT_EQ(requestsTo("/api/version") + requestsTo("/api/tags"), 0);
    EXPECT_FALSE(Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, true));

    // Asked again, "Allow": the server's model is listed here and in the chat's picker.
    answerWhenShown<ModelDiscoveryPermissionSheet>(QStringLiteral("Allow"), 10000);
    click(visibleButton(local, QStringLiteral("Rescan")));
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
    chooseModel(kModel);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed())
        << "closing some window could end the application without its close question";
}
