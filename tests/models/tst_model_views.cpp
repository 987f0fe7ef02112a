#include "models/ui/CloudProviderRow.h"
#include "models/CloudProviderSettings.h"
#include "models/ui/LocalModelsManagementView.h"
#include "models/ModelDiscoveryController.h"
#include "models/ui/ModelManagementView.h"
#include "models/ui/ModelPickerMenu.h"
#include "models/ui/ModelPromptSheets.h"
#include "models/OllamaClient.h"
#include "platform/ui/Theme.h"
#include "support/FixedMachine.h"
#include "support/ScopedSetting.h"
#include "support/WaitUntil.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnerAuthentication.h"
#include "platform/ui/OwnerAuthenticationDialog.h"
#include "platform/Settings.h"

#include "support/TestHttpServer.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QStringList rowTitles(const ModelPickerOptionsMenu &menu)
{
    QStringList titles;
    for (ModelOptionRow *row : menu.rows())
        titles << row->title() + (row->isSelected() ? QStringLiteral(" ✓") : QString());
    return titles;
}

QStringList labelTexts(const QWidget &root)
{
    QStringList texts;
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    return texts;
}

// Saves a picture of a view when TAMVEL_SCREENSHOT_DIR is set.
void saveShot(QWidget &widget, const QString &name)
{
    const QByteArray folder = qgetenv("TAMVEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    widget.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name + QStringLiteral(".png")));
}

LocalAIModel ollamaModel(const QString &name)
{
    return {QStringLiteral("ollama:") + name, name, LocalAIModelSource::ollama, std::nullopt,
            inferLocalModelTier(name)};
}

} // namespace

TEST(ModelPicker, ListsChoicesAndWritesTheSelection)
{
    ModelPickerInputs inputs;
    {
        ModelPickerOptionsMenu menu(inputs);
        EXPECT_EQ(rowTitles(menu), (QStringList{"Auto ✓"}));
        EXPECT_TRUE(menu.sectionHeaders().isEmpty());
        EXPECT_EQ(menu.width(), 300 + 2 * menu.frameWidth());
    }

    inputs.models = {ollamaModel(QStringLiteral("qwen2.5-coder:7b"))};
    inputs.cloudProviders = {CloudAPIProvider::anthropic};
    inputs.selectedModelID = QStringLiteral("cloud:anthropic");
    QString written;
    int dismissed = 0; // each choice ends the list
    ModelPickerOptionsMenu menu(inputs);
    QObject::connect(&menu, &ModelPickerOptionsMenu::modelChosen, [&](const QString &id) {
        written = id;
        ++dismissed;
    });
    EXPECT_EQ(menu.sectionHeaders(), (QStringList{"ON THIS COMPUTER", "CLOUD API MODELS", "ANTHROPIC"}));
    EXPECT_EQ(rowTitles(menu), (QStringList{"Auto", "qwen2.5-coder:7b", "claude-sonnet-5 ✓", "claude-sonnet-4-6",
                                            "claude-haiku-4-5-20251001", "claude-opus-4-8", "claude-fable-5"}));
    EXPECT_LE(menu.height() - 2 * menu.frameWidth(), 420);
    saveShot(menu, QStringLiteral("picker-menu"));
    ModelDiscoveryPermissionSheet sheet;
    sheet.adjustSize();
    saveShot(sheet, QStringLiteral("permission-sheet"));

    menu.rows().at(3)->click();
    EXPECT_EQ(written, QStringLiteral("cloud:anthropic:claude-sonnet-4-6"));
    EXPECT_EQ(dismissed, 1);

    // The switch writes the setting at once and leaves the list open.
    ASSERT_TRUE(menu.autoCloudSwitch());
    EXPECT_TRUE(menu.autoCloudSwitch()->isChecked());
    menu.autoCloudSwitch()->click();
    EXPECT_FALSE(readAutoUsesCloudAPIs());
    EXPECT_EQ(dismissed, 1);
    writeAutoUsesCloudAPIs(true);
}

TEST(ModelPicker, ButtonFollowsTheControllerAndClosesAfterAChoice)
{
    ModelDiscoveryController controller;
    ModelPickerMenu picker;
    picker.bindToController(&controller);
    EXPECT_EQ(picker.labelText(), QStringLiteral("Auto"));
    controller.setSelectedModelID(QStringLiteral("tamvel-ai"));
    EXPECT_EQ(picker.labelText(), QStringLiteral("Tamvel AI"));
    EXPECT_EQ(picker.toolTip(), QStringLiteral("Tamvel AI"));

    picker.click();
    ASSERT_TRUE(picker.showMenu());
    ASSERT_TRUE(picker.optionsMenu());
    picker.optionsMenu()->rows().first()->click(); // Auto
    EXPECT_EQ(controller.selectedModelID(), QStringLiteral("auto"));
    EXPECT_FALSE(picker.showMenu());
}

TEST(ModelPicker, LabelKeepsTheModelNameReadable)
{
    ModelPickerMenu picker;
    ModelPickerInputs inputs;
    inputs.models = {ollamaModel(QStringLiteral("qwen2.5-coder:7b"))};
    inputs.lastUsedLocalModelID = inputs.models.first().id;
    picker.setInputs(inputs);
    ASSERT_EQ(picker.labelText(), QStringLiteral("Auto (qwen2.5-coder:7b)"));
    // The text's room, 90 points, is measured in the scale of its 12-point font.
    const QFontMetrics metrics(Theme::font(12, QFont::DemiBold));
    const int textRoom = picker.sizeHint().width() - (10 + 13 + 5 + 10);
    EXPECT_GE(textRoom, metrics.horizontalAdvance(QStringLiteral("Auto (qwen2")));
    EXPECT_LE(textRoom, metrics.horizontalAdvance(picker.labelText()));
    picker.resize(picker.sizeHint());
    saveShot(picker, QStringLiteral("picker-label"));
}

TEST(ModelPicker, ListStaysOnScreenAtTheScreensBottom)
{
    ModelPickerMenu picker;
    ModelPickerInputs inputs;
    for (const char *name : {"qwen2.5-coder:7b", "llama3.2:3b", "mistral:7b", "gemma2:9b", "phi3:mini"})
        inputs.models << ollamaModel(QString::fromLatin1(name));
    picker.setInputs(inputs);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    picker.resize(picker.sizeHint());
    picker.move(screen.left() + 40, screen.bottom() - picker.height() - 6);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker, kLastResortWaitMs));
    picker.click();
    ASSERT_TRUE(picker.optionsMenu());
    const QRect list = picker.optionsMenu()->frameGeometry();
    EXPECT_TRUE(screen.contains(list)) << list.y() << "+" << list.height() << " on a screen of height " << screen.height();
    EXPECT_LT(list.bottom(), picker.frameGeometry().top()) << "the list opens above the button";
    picker.setShowMenu(false);
}

TEST(ModelSheets, EveryAnswerClosesTheSheetOnceAndEscapeOrCloseMeanTheFirstAnswer)
{
    enum class Kind { permission, location, largeModel };
    struct Case
    {
        const char *name;
        Kind kind;
        QString answer; // a button's title, "Escape" or "close"
        QString expected;
    };
    const QList<Case> cases{
        {"allow", Kind::permission, u"Allow"_qs, u"allow"_qs},
        {"not now", Kind::permission, u"Not Now"_qs, u"deny"_qs},
        {"escape on the permission sheet", Kind::permission, u"Escape"_qs, u"deny"_qs},
        {"close button of the permission sheet", Kind::permission, u"close"_qs, u"deny"_qs},
        {"choose folder", Kind::location, u"Choose Folder…"_qs, u"choose"_qs},
        {"dismiss the location sheet", Kind::location, u"Not Now"_qs, u"dismiss"_qs},
        {"escape on the location sheet", Kind::location, u"Escape"_qs, u"dismiss"_qs},
        {"close button of the location sheet", Kind::location, u"close"_qs, u"dismiss"_qs},
        {"cancel a large model", Kind::largeModel, u"Cancel"_qs, u"cancel"_qs},
        {"use auto instead", Kind::largeModel, u"Use Auto Instead"_qs, u"auto"_qs},
        {"continue anyway", Kind::largeModel, u"Continue Anyway"_qs, u"continue"_qs},
        {"escape on the large-model sheet", Kind::largeModel, u"Escape"_qs, u"cancel"_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList calls;
        const auto record = [&calls](const char *what) { return [&calls, what] { calls << QString::fromLatin1(what); }; };
        std::unique_ptr<ModelPromptSheet> sheet;
        switch (c.kind) {
        case Kind::permission: {
            auto permission = std::make_unique<ModelDiscoveryPermissionSheet>();
            QObject::connect(permission.get(), &ModelDiscoveryPermissionSheet::allowed, record("allow"));
            QObject::connect(permission.get(), &ModelDiscoveryPermissionSheet::denied, record("deny"));
            sheet = std::move(permission);
            EXPECT_EQ(sheet->width(), 460);
            EXPECT_TRUE(labelTexts(*sheet).contains(u"Look for local AI models?"_qs));
            break;
        }
        case Kind::location: {
            auto location = std::make_unique<ModelLocationPromptSheet>();
            QObject::connect(location.get(), &ModelLocationPromptSheet::chooseFolderChosen, record("choose"));
            QObject::connect(location.get(), &ModelLocationPromptSheet::dismissed, record("dismiss"));
            sheet = std::move(location);
            break;
        }
        case Kind::largeModel: {
            auto large = std::make_unique<LargeModelWarningSheet>(u"big"_qs);
            QObject::connect(large.get(), &LargeModelWarningSheet::useAutoChosen, record("auto"));
            QObject::connect(large.get(), &LargeModelWarningSheet::continueAnywayChosen, record("continue"));
            QObject::connect(large.get(), &LargeModelWarningSheet::cancelled, record("cancel"));
            sheet = std::move(large);
            EXPECT_EQ(sheet->width(), 480);
            break;
        }
        }
        int finished = 0;
        QObject::connect(sheet.get(), &QDialog::finished, [&finished] { ++finished; });
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get(), kLastResortWaitMs));
        if (c.answer == u"Escape")
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else if (c.answer == u"close")
            sheet->close();
        else
            QTest::mouseClick(sheet->button(c.answer), Qt::LeftButton);
        EXPECT_EQ(calls, QStringList{c.expected});
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(finished, 1) << "a modal run of the sheet ends";
        // A late click on a closed sheet answers nothing more.
        for (QPushButton *button : sheet->findChildren<QPushButton *>())
            button->click();
        EXPECT_EQ(calls.size(), 1);
    }
}

// Confirms the owner, or not, as the test says.
struct OwnerAnswer final : OwnerAuthentication
{
    bool confirmed = true;
    QCoro::Task<bool> authenticate(QString) override { co_return confirmed; }
};

// Stands in for PAM: "right" is the password.
struct RightPassword final : PasswordCheck
{
    QStringList checked;
    QCoro::Task<bool> checkPassword(QString, QString password) override
    {
        checked << password;
        co_return password == u"right";
    }
};

TEST(CloudProviderRowView, SaveRevealAndClear)
{
    OwnerAnswer owner;
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic));
    int posts = 0;
    QObject context;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelCloudAPIKeysChanged, &context,
                                                [&](const QVariant &) { ++posts; });

    auto row = std::make_unique<CloudProviderRow>(CloudAPIProvider::anthropic, owner);
    row->loadStoredProviderState();
    EXPECT_FALSE(row->isConfigured());
    EXPECT_FALSE(row->revealButton()->isEnabled());
    EXPECT_FALSE(row->saveButton()->isEnabled());
    EXPECT_EQ(row->modelIDField(), QStringLiteral("claude-sonnet-5"));

    row->setAPIKeyField(QStringLiteral("  \n"));
    EXPECT_FALSE(row->saveButton()->isEnabled());
    EXPECT_TRUE(row->revealButton()->isEnabled());

    row->setAPIKeyField(QStringLiteral(" sk-ant-secret "));
    row->selectSuggestedModelID(QStringLiteral("claude-opus-4-8"));
    row->saveButton()->click();
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(row->isConfigured());
    EXPECT_EQ(readKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic)), QStringLiteral("sk-ant-secret"));
    EXPECT_EQ(storedCloudModelID(CloudAPIProvider::anthropic), QStringLiteral("claude-opus-4-8"));
    EXPECT_EQ(row->keyEdit()->echoMode(), QLineEdit::Password);

    // A fresh card starts masked and empty; a confirmed owner loads the stored key.
    row = std::make_unique<CloudProviderRow>(CloudAPIProvider::anthropic, owner);
    row->loadStoredProviderState();
    EXPECT_TRUE(row->isConfigured());
    EXPECT_TRUE(row->apiKeyField().isEmpty());
    row->toggleKeyReveal();
    ASSERT_TRUE(waitUntil([&] { return row->isKeyRevealed(); }));
    EXPECT_EQ(row->apiKeyField(), QStringLiteral("sk-ant-secret"));
    EXPECT_EQ(row->keyEdit()->echoMode(), QLineEdit::Normal);
    row->setAPIKeyField(row->apiKeyField() + u'x'); // typing masks it again
    EXPECT_FALSE(row->isKeyRevealed());

    // A failed owner check keeps the key hidden and says so until the next attempt.
    owner.confirmed = false;
    row = std::make_unique<CloudProviderRow>(CloudAPIProvider::anthropic, owner);
    row->loadStoredProviderState();
    bool finished = false;
    QObject::connect(row.get(), &CloudProviderRow::revealFinished, [&] { finished = true; });
    row->toggleKeyReveal();
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(row->isKeyRevealed());
    EXPECT_TRUE(row->apiKeyField().isEmpty());
    EXPECT_TRUE(row->biometricErrorMessage());

    row->clearButton()->click();
    EXPECT_EQ(posts, 2);
    EXPECT_FALSE(row->isConfigured());
    EXPECT_FALSE(readKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::anthropic)));
    EXPECT_EQ(row->modelIDField(), QStringLiteral("claude-opus-4-8"));
    EXPECT_TRUE(row->biometricErrorMessage());
}

// Each answer is typed into the password dialog that the reveal opens and
// confirmed with OK, or the dialog is cancelled (an empty password).
struct DialogRevealCase
{
    const char *name;
    QStringList answers;
    bool revealed;
    QStringList errorTexts; // the dialog's error line at each showing
};

TEST(CloudProviderRowView, RevealAnswersThroughThePasswordDialog)
{
    const QList<DialogRevealCase> cases{
        {"right password", {QStringLiteral("right")}, true, {QString()}},
        {"cancelled", {QString()}, false, {QString()}},
        {"wrong then right", {QStringLiteral("wrong"), QStringLiteral("right")}, true,
         {QString(), QStringLiteral("Incorrect password. Try again.")}},
    };
    OwnerAuthenticationDialogPrompt prompt;
    RightPassword pam;
    LoginPasswordAuthentication owner(prompt, pam);
    QStringList &checked = pam.checked;
    saveCloudAPIKey(QStringLiteral("sk-dialog-key"), CloudAPIProvider::openAI);

    for (const DialogRevealCase &c : cases) {
        SCOPED_TRACE(c.name);
        checked.clear();
        QWidget window;
        auto *row = new CloudProviderRow(CloudAPIProvider::openAI, owner, &window);
        row->loadStoredProviderState();
        window.show();

        QStringList answers = c.answers;
        QStringList errorTexts;
        QEventLoop loop;
        QObject::connect(row, &CloudProviderRow::revealFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // Answered from inside the running loop, as a click on the desktop is.
        QTimer answering;
        QObject::connect(&answering, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<OwnerAuthenticationDialog *>(widget);
                if (!dialog || !dialog->isVisible() || answers.isEmpty() || dialog->property("answered").toBool())
                    continue;
                dialog->setProperty("answered", true);
                auto *error = dialog->findChild<QLabel *>(QStringLiteral("error"));
                errorTexts << (error->isHidden() ? QString() : error->text());
                const QString answer = answers.takeFirst();
                auto *buttons = dialog->findChild<QDialogButtonBox *>();
                if (answer.isEmpty()) {
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
                } else {
                    QTest::keyClicks(dialog->findChild<QLineEdit *>(), answer);
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                }
            }
        });
        answering.start(20);
        row->toggleKeyReveal();
        loop.exec();

        EXPECT_EQ(errorTexts, c.errorTexts);
        EXPECT_EQ(checked, QStringList(c.answers).filter(QRegularExpression(QStringLiteral("."))));
        EXPECT_EQ(row->isKeyRevealed(), c.revealed);
        EXPECT_EQ(row->apiKeyField(), c.revealed ? QStringLiteral("sk-dialog-key") : QString());
        EXPECT_EQ(row->biometricErrorMessage().has_value(), !c.revealed);
        if (!c.revealed) {
            EXPECT_TRUE(labelTexts(window).contains(*row->biometricErrorMessage()));
        }
    }
    deleteKeychainSecret(cloudAPIKeyAccount(CloudAPIProvider::openAI));
}

TEST(ModelManagementWindow, SectionsLocalModelsAndLiveInstall)
{
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    TestHttpServer server;
    const ScopedSetting ollamaAddress(OllamaClient::baseURLKey, server.url().toString());
    server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "1"}}));
    const auto tag = [](const char *name, const char *size) {
        return QJsonObject{{"name", name}, {"details", QJsonObject{{"parameter_size", size}}}};
    };
    server.setReply("GET", "/api/tags",
                    TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{tag("qwen2.5-coder:7b", "7.6B"),
                                                                              tag("gemma3:4b", "4.3B")}}}));
    server.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{}}}));
    TestHttpReply pull = TestHttpReply::streamed({R"({"status":"pulling 2049f5674b1e","completed":1288490189,"total":4683073184})"
                                                  "\n"});
    pull.stallAfterPieces = true;
    server.setReply("POST", "/api/pull", pull);

    FixedMachine machine{16.0, 9.0};
    ModelDiscoveryController controller;
    controller.setMachine(&machine);
    controller.setHomeFolder(QDir::tempPath() + QStringLiteral("/tamvel-no-home"));
    QCoro::waitFor(controller.performLocalModelScan());
    ASSERT_EQ(controller.discoveredModels().size(), 2);

    OwnerAnswer owner;
    ModelManagementView view(&controller, owner);
    view.resize(720, 580);
    view.show();
    EXPECT_EQ(view.selectedSection(), ManagementSection::local);
    EXPECT_EQ(view.descriptionText(),
              QStringLiteral("Run AI models entirely on your computer, private and free of Tamvel AI credits."));
    EXPECT_EQ(view.minimumSize(), QSize(680, 560));

    auto *local = qobject_cast<LocalModelsManagementView *>(view.currentSectionView());
    ASSERT_TRUE(local);
    const QStringList texts = labelTexts(*local);
    EXPECT_TRUE(texts.contains(QStringLiteral("qwen2.5-coder:7b")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Ollama")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Qwen 2.5 Coder 14B")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Qwen 3 Coder 30B"))); // needs 32 GB
    EXPECT_EQ(texts.filter(QStringLiteral("Installed")).size(), 2);

    // Install: the row's button turns into a spinner, a bar and Ollama's status show.
    for (QPushButton *button : local->findChildren<QPushButton *>()) {
        if (button->accessibleName() == QStringLiteral("Install Qwen 2.5 Coder 14B"))
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return labelTexts(*view.currentSectionView()).contains(QStringLiteral("pulling 2049f5674b1e")); }));
    EXPECT_NEAR(controller.activeInstallFraction().value_or(0), 1288490189.0 / 4683073184.0, 1e-9);
    for (QPushButton *button : view.currentSectionView()->findChildren<QPushButton *>()) {
        if (button->accessibleName() == QStringLiteral("Install Qwen 2.5 Coder 14B")) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    QApplication::processEvents();
    saveShot(view, QStringLiteral("model-management-local"));
    if (QWidget *content = local->findChild<QWidget *>(QStringLiteral("localModelsContent")))
        saveShot(*content, QStringLiteral("local-content"));

    // Cloud section: five cards; leaving it drops typed text.
    view.tab(ManagementSection::cloud)->click();
    EXPECT_EQ(view.descriptionText(), QStringLiteral("Bring your own API key from a provider to use their models directly."));
    auto *cloud = qobject_cast<CloudAPIManagementView *>(view.currentSectionView());
    ASSERT_TRUE(cloud);
    ASSERT_EQ(cloud->rows().size(), 5);
    QApplication::processEvents();
    saveShot(view, QStringLiteral("model-management-cloud"));
    saveShot(*cloud->rows().first()->parentWidget(), QStringLiteral("cloud-content"));
    cloud->rows().first()->setAPIKeyField(QStringLiteral("typed"));
    view.tab(ManagementSection::local)->click();
    view.tab(ManagementSection::cloud)->click();
    cloud = qobject_cast<CloudAPIManagementView *>(view.currentSectionView());
    EXPECT_TRUE(cloud->rows().first()->apiKeyField().isEmpty());
}

TEST(ModelManagementWindow, InstallOnALowerRowKeepsItInView)
{
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    TestHttpServer server;
    const ScopedSetting ollamaAddress(OllamaClient::baseURLKey, server.url().toString());
    server.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "1"}}));
    server.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{}}}));
    server.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{}}}));
    QList<QByteArray> reports;
    for (int step = 1; step <= 6; ++step)
        reports << QStringLiteral(R"({"status":"pulling layer","completed":%1,"total":6})").arg(step).toUtf8() + '\n';
    TestHttpReply pull = TestHttpReply::streamed(reports, 60);
    pull.stallAfterPieces = true;
    server.setReply("POST", "/api/pull", pull);

    FixedMachine machine{64.0, 40.0};
    ModelDiscoveryController controller;
    controller.setMachine(&machine);
    controller.setHomeFolder(QDir::tempPath() + QStringLiteral("/tamvel-no-home"));
    QCoro::waitFor(controller.performLocalModelScan());

    LocalModelsManagementView local(&controller);
    local.resize(720, 420);
    local.show();
    QApplication::processEvents();
    const QStringList texts = labelTexts(local);
    EXPECT_TRUE(texts.filter(QStringLiteral(" GB+ memory")).size() > 3);
    EXPECT_TRUE(texts.filter(QStringLiteral("unified")).isEmpty());

    auto *scroll = local.findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    QList<CatalogModelRow *> rows = local.findChildren<CatalogModelRow *>();
    ASSERT_GT(rows.size(), 4);
    CatalogModelRow *lowest = rows.last();
    for (CatalogModelRow *row : rows)
        if (row->mapTo(scroll->widget(), QPoint()).y() > lowest->mapTo(scroll->widget(), QPoint()).y())
            lowest = row;
    scroll->ensureWidgetVisible(lowest);
    QApplication::processEvents();
    const int scrolledTo = scroll->verticalScrollBar()->value();
    ASSERT_GT(scrolledTo, 0);
    const QString name = lowest->installButton()->accessibleName();
    lowest->installButton()->click();

    // Every progress report leaves the list where it was and the row in view.
    int reportsSeen = 0;
    QString lastStatus;
    ASSERT_TRUE(waitUntil([&] {
        const auto fraction = controller.activeInstallFraction();
        if (fraction && QString::number(*fraction) != lastStatus) {
            lastStatus = QString::number(*fraction);
            ++reportsSeen;
            QApplication::processEvents();
            EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolledTo) << "report " << reportsSeen;
        }
        return fraction && *fraction >= 1.0;
    }));
    QApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolledTo);
    CatalogModelRow *pulling = nullptr;
    for (CatalogModelRow *row : local.findChildren<CatalogModelRow *>())
        if (row->installButton() && row->installButton()->accessibleName() == name)
            pulling = row;
    ASSERT_TRUE(pulling);
    const QRect inView(pulling->mapTo(scroll->viewport(), QPoint()), pulling->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(inView));
    EXPECT_FALSE(pulling->installButton()->isEnabled());

    // The other rows can't start another install meanwhile, and say why.
    const QString installing = name.mid(QStringLiteral("Install ").size());
    int waiting = 0;
    for (CatalogModelRow *row : local.findChildren<CatalogModelRow *>()) {
        if (row == pulling || !row->installButton())
            continue;
        ++waiting;
        EXPECT_FALSE(row->installButton()->isEnabled());
        const QString why
            = QStringLiteral("Waiting for %1 to finish installing: one model installs at a time.").arg(installing);
        EXPECT_EQ(row->installButton()->toolTip(), why);
        EXPECT_EQ(row->installButton()->accessibleDescription(), why);
    }
    EXPECT_GT(waiting, 0);

    // The installing row's Stop ends the pull: nothing installed, nothing
    // told as an error, and every row can install again.
    ASSERT_TRUE(pulling->stopButton());
    EXPECT_EQ(pulling->stopButton()->accessibleName(), QStringLiteral("Stop installing ") + installing);
    const int scans = server.requests().size();
    pulling->stopButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !controller.activeInstallModelID(); }));
    EXPECT_TRUE(server.waitForAbandonedReplies(1));
    EXPECT_FALSE(controller.modelActionErrorMessage());
    QApplication::processEvents();
    for (CatalogModelRow *row : local.findChildren<CatalogModelRow *>()) {
        if (row->installButton()) {
            EXPECT_TRUE(row->installButton()->isEnabled()) << row->installButton()->accessibleName().toStdString();
            EXPECT_TRUE(row->installButton()->toolTip().isEmpty());
        }
        EXPECT_FALSE(row->stopButton());
    }
    EXPECT_EQ(server.requests().size(), scans) << "a stopped install is not followed by a scan";
}

TEST(LocalModelsView, CatalogueRowStates)
{
    const LocalModelCatalogEntry coder7 = LocalModelCatalogEntry::catalog().at(3); // qwen2.5-coder:7b
    const auto state = [&](const QList<LocalAIModel> &runnable, std::optional<QString> active) {
        return LocalModelsManagementView::catalogRowState(coder7, runnable, active, 0.5, QStringLiteral("pulling"));
    };
    EXPECT_TRUE(state({ollamaModel(QStringLiteral("qwen2.5-coder:7b"))}, std::nullopt).isInstalled);
    EXPECT_TRUE(state({ollamaModel(QStringLiteral("qwen2.5-coder:7b-instruct"))}, std::nullopt).isInstalled);
    EXPECT_FALSE(state({ollamaModel(QStringLiteral("QWEN2.5-CODER:7b"))}, std::nullopt).isInstalled);
    EXPECT_FALSE(state({}, QStringLiteral("qwen3:14b")).isPulling);
    const auto pulling = state({}, coder7.id);
    EXPECT_TRUE(pulling.isPulling);
    EXPECT_EQ(pulling.progressFraction, 0.5);
    EXPECT_EQ(pulling.statusText, QStringLiteral("pulling"));
}

TEST(LocalModelsView, ErrorLineAndDeleteOnlyForOllamaModels)
{
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
    TestHttpServer server;
    const ScopedSetting ollamaAddress(OllamaClient::baseURLKey, server.url().toString());
    server.setReply("POST", "/api/pull", TestHttpReply::text(500, "boom"));
    QTemporaryDir folder;
    {
        QFile file(folder.filePath(QStringLiteral("mine-3b.gguf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    FixedMachine machine{16.0, 9.0};
    ModelDiscoveryController controller;
    controller.setMachine(&machine);
    QCoro::waitFor(controller.scanCustomModelFolder(folder.path()));
    LocalModelsManagementView view(&controller);
    QStringList texts = labelTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("On disk")));
    EXPECT_TRUE(view.findChildren<InstalledModelRow *>().value(0));
    EXPECT_FALSE(view.findChildren<InstalledModelRow *>().value(0)->deleteButton());

    controller.beginOllamaModelInstall(LocalModelCatalogEntry::catalog().first());
    ASSERT_TRUE(waitUntil([&] { return controller.modelActionErrorMessage().has_value(); }));
    QLabel *error = view.findChild<QLabel *>(QStringLiteral("modelActionError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("Couldn't install Qwen 2.5 Coder 3B. Make sure Ollama is running. (")));
}
