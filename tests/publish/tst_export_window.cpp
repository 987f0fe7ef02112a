// The Export and Publish window offscreen, with a real keyring for the
// hosting tiles' connected marks.
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/GitHubExportPanel.h"
#include "publish/ui/HostingProviderMark.h"
#include "publish/ui/KeptOutSheet.h"

#include "platform/AppNotifications.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "account/ProductSession.h"
#include "publish/hosting/HostingOAuthSession.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/hosting/HostingTokens.h"
#include "publish/ui/HostingDeployPanel.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/TestClock.h"
#include "support/Screenshots.h"
#include "workspace/ProjectContext.h"
#include "support/LastResort.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QSignalSpy>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Nobody is signed in to the product.
struct SignedOut : ProductSession
{
    QCoro::Task<std::optional<QString>> sessionToken() override { co_return std::nullopt; }
};

QString text(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QString::fromUtf8(name));
    return label ? label->text() : QStringLiteral("<none>");
}

struct WindowTest : ::testing::Test
{
    void SetUp() override
    {
        NotificationCenter::defaultCenter().observe(AppNotifications::tamvelExportZIP, &context,
                                                    [this](const QVariant &) { ++zipRequests; });
    }
    void TearDown() override
    {
        for (HostingProvider p : {HostingProvider::netlify, HostingProvider::vercel, HostingProvider::cloudflarePages})
            awaitTask(tokens.disconnectHostingProvider(p));
    }

    void open()
    {
        view = std::make_unique<ExportWindowView>(hosting);
        view->resize(580, 680);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kLastResortWaitMs));
    }

    void click(const ExportDestination &destination)
    {
        QAbstractButton *tile = view->tile(destination);
        ASSERT_NE(tile, nullptr) << destinationID(destination).toStdString();
        QTest::mouseClick(tile, Qt::LeftButton);
    }

    QAbstractButton *backButton() { return view->findChild<QAbstractButton *>(QStringLiteral("backButton")); }

    // Waits for the marks to be read again after a change in the keyring.
    bool marksRefreshed(const std::function<void()> &change)
    {
        bool refreshed = false;
        auto connection = QObject::connect(view.get(), &ExportWindowView::connectionMarksRefreshed, [&] { refreshed = true; });
        change();
        const bool ok = QTest::qWaitFor([&] { return refreshed; }, kLastResortWaitMs);
        QObject::disconnect(connection);
        return ok;
    }

    QObject context;
    int zipRequests = 0;
    ProjectContext openProject;
    HostingTokens tokens;
    HostingSiteSettings sites;
    HostingOAuthSession signIn;
    SignedOut session;
    // Work set for later waits for the test: the confirmations' ends.
    HeldWorkClock clock;
    const HostingStores hosting{tokens, sites, signIn, session, openProject, clock};
    std::unique_ptr<ExportWindowView> view;
};

} // namespace

TEST_F(WindowTest, WithoutAProjectTheZipTileIsDimmedAndTheOthersOpenTheirPanes)
{
    open();
    EXPECT_EQ(text(view.get(), "projectBadgeText"), QStringLiteral("No project open"));
    EXPECT_EQ(text(view.get(), "headerTitle"), QStringLiteral("Export & Publish"));
    EXPECT_EQ(backButton(), nullptr);

    QAbstractButton *zip = view->tile(ExportDestination::zip());
    ASSERT_NE(zip, nullptr);
    EXPECT_FALSE(zip->isEnabled());
    auto *dim = qobject_cast<QGraphicsOpacityEffect *>(zip->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.5);
    click(ExportDestination::zip());
    view->startZipExport(); // checks the folder again
    EXPECT_EQ(zipRequests, 0);
    EXPECT_FALSE(view->zipConfirmation());

    for (const ExportDestination &destination : tileDestinations()) {
        if (destination.kind == ExportDestination::Kind::zip)
            continue;
        click(destination);
        EXPECT_EQ(view->selection(), destination) << destinationID(destination).toStdString();
        EXPECT_EQ(text(view.get(), "headerTitle"), destinationTitle(destination));
        EXPECT_EQ(text(view.get(), "headerSubtitle"), destinationSubtitle(destination));
        ASSERT_NE(backButton(), nullptr);
        EXPECT_EQ(backButton()->toolTip(), QStringLiteral("Back to all export options"));
        QTest::mouseClick(backButton(), Qt::LeftButton);
        EXPECT_FALSE(view->selection());
        EXPECT_EQ(text(view.get(), "headerTitle"), QStringLiteral("Export & Publish"));
    }
}

TEST_F(WindowTest, ZipTileAsksTheMainWindowAndSaysWhenTheArchiveIsWritten)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("My Site"));
    QDir().mkpath(folder);
    openProject.setProjectRootURL(QUrl::fromLocalFile(folder));
    open();
    EXPECT_EQ(text(view.get(), "projectBadgeText"), QStringLiteral("My Site"));
    EXPECT_TRUE(view->tile(ExportDestination::zip())->isEnabled());
    EXPECT_EQ(view->tile(ExportDestination::zip())->graphicsEffect(), nullptr);

    click(ExportDestination::zip());
    EXPECT_EQ(zipRequests, 1);
    EXPECT_FALSE(view->selection());
    const QString saving = QStringLiteral("Saving My Site.zip into your project folder…");
    EXPECT_EQ(view->zipConfirmation(), saving);
    EXPECT_EQ(text(view.get(), "zipConfirmation"), saving);
    saveScreenshot(view.get(), QStringLiteral("export-window-zip"));

    // The archive written: the row says so, for six seconds of its own.
    const qsizetype set = clock.delays.size();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished, outer.filePath(QStringLiteral("My Site/My Site.zip")));
    const QString saved = QStringLiteral("Saved My Site.zip into your project folder.");
    EXPECT_EQ(text(view.get(), "zipConfirmation"), saved);
    ASSERT_EQ(clock.delays.mid(set - 1), QList<std::chrono::milliseconds>(2, std::chrono::milliseconds(6000))) << "each text for six seconds";
    clock.runHeld(set - 1);
    EXPECT_EQ(view->zipConfirmation(), saved) << "the first text's end leaves the newer text";
    clock.runHeld(set);
    EXPECT_FALSE(view->zipConfirmation());
    EXPECT_FALSE(view->findChild<QWidget *>(QStringLiteral("zipConfirmationRow"))->isVisible());

    // A failed export leaves the row at once (the main window's alert tells why);
    // an end heard with no row showing changes nothing.
    click(ExportDestination::zip());
    EXPECT_EQ(zipRequests, 2);
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished);
    EXPECT_FALSE(view->zipConfirmation());
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished, outer.filePath(QStringLiteral("My Site/My Site.zip")));
    EXPECT_FALSE(view->zipConfirmation());

    // The badge follows the open project without reopening the window.
    openProject.setProjectRootURL(QUrl());
    EXPECT_EQ(text(view.get(), "projectBadgeText"), QStringLiteral("No project open"));
    EXPECT_FALSE(view->tile(ExportDestination::zip())->isEnabled());
}

// The window names what stays on this computer, each with why, and an
// example of a credential file goes out once the person ticks it.
TEST_F(WindowTest, WhatStaysIsListedWithWhyAndAnExampleIsPublishedByItsBox)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("My Site"));
    for (const char *path : {"index.html", ".env", ".env.example", "node_modules/lib/x.js", "keys/deploy.txt", ".htaccess"}) {
        const QString file = QDir(folder).filePath(QString::fromUtf8(path));
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArrayView(path) == "keys/deploy.txt" ? "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n" : "x");
    }
    const auto forget = qScopeGuard([&] { WaysOut::setExamplePublished(folder, QStringLiteral(".env.example"), false); });
    openProject.setProjectRootURL(QUrl::fromLocalFile(folder));
    open();
    const auto sheetShown = [&]() -> KeptOutSheet * {
        auto *button = view->findChild<QAbstractButton *>(QStringLiteral("keptOutButton"));
        EXPECT_TRUE(button && button->isEnabled());
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        KeptOutSheet *sheet = view->findChild<KeptOutSheet *>();
        if (!sheet)
            return nullptr;
        QSignalSpy listed(sheet, &KeptOutSheet::listed);
        if (sheet->findChildren<QWidget *>(QStringLiteral("keptOutRow")).isEmpty()) {
            EXPECT_TRUE(listed.wait(kLastResortWaitMs));
        }
        // The rows laid out, as a person sees them before clicking one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QList<QCheckBox *> boxes = sheet->findChildren<QCheckBox *>();
            return std::all_of(boxes.begin(), boxes.end(), [](QCheckBox *box) { return box->isVisible() && box->width() > 0; });
        }));
        return sheet;
    };
    KeptOutSheet *sheet = sheetShown();
    ASSERT_TRUE(sheet);
    QStringList rows;
    for (QLabel *name : sheet->findChildren<QLabel *>(QStringLiteral("keptOutName")))
        rows << name->text();
    EXPECT_EQ(rows, (QStringList{".env", ".env.example", "keys/deploy.txt", "node_modules/"}));
    EXPECT_EQ(text(sheet, "keptOutStatus"),
              QStringLiteral("Tamvel kept 3 files and 1 folder out: .env (a credential file), .env.example (an example credential "
                             "file), keys/deploy.txt (a private key), node_modules/ (tooling no site publishes)."));
    saveScreenshot(sheet, QStringLiteral("export-window-kept-out"));
    auto *publish = sheet->findChild<QCheckBox *>(QStringLiteral("publish .env.example"));
    ASSERT_TRUE(publish);
    EXPECT_EQ(sheet->findChildren<QCheckBox *>().size(), 1) << "only an example can be published";
    EXPECT_FALSE(publish->isChecked());
    QTest::mouseClick(publish, Qt::LeftButton);
    EXPECT_EQ(WaysOut::publishedExamples(folder), QSet<QString>{QStringLiteral(".env.example")});
    QTest::mouseClick(sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->findChild<KeptOutSheet *>() == nullptr; }));

    // Shown again: it goes out now, and its box says so; unticked, it stays again.
    sheet = sheetShown();
    ASSERT_TRUE(sheet);
    publish = sheet->findChild<QCheckBox *>(QStringLiteral("publish .env.example"));
    ASSERT_TRUE(publish);
    EXPECT_TRUE(publish->isChecked());
    EXPECT_FALSE(text(sheet, "keptOutStatus").contains(QStringLiteral(".env.example")));
    QTest::mouseClick(publish, Qt::LeftButton);
    EXPECT_TRUE(WaysOut::publishedExamples(folder).isEmpty());
}

TEST_F(WindowTest, NotificationSelectsOnlyADestination)
{
    open();
    auto &center = NotificationCenter::defaultCenter();
    center.post(AppNotifications::tamvelOpenExportDestination,
                QVariant::fromValue(ExportDestination::hosting(HostingProvider::githubPages)));
    EXPECT_EQ(text(view.get(), "headerTitle"), QStringLiteral("GitHub Pages"));
    EXPECT_EQ(text(view.get(), "headerSubtitle"), QStringLiteral("Push to a repo and serve it on GitHub Pages"));

    center.post(AppNotifications::tamvelOpenExportDestination, QVariant::fromValue(ExportDestination::zip()));
    EXPECT_EQ(text(view.get(), "headerTitle"), QStringLiteral("ZIP Archive"));
    EXPECT_NE(backButton(), nullptr);
    EXPECT_NE(view->findChild<QWidget *>(QStringLiteral("zipPane")), nullptr);
    EXPECT_EQ(zipRequests, 0);

    for (const QVariant &other : {QVariant(QStringLiteral("github")), QVariant()}) {
        center.post(AppNotifications::tamvelOpenExportDestination, other);
        EXPECT_EQ(view->selection(), ExportDestination::zip());
    }
}

TEST_F(WindowTest, PanesStartAfreshEachTime)
{
    open();
    click(ExportDestination::gitHub());
    auto *panel = view->findChild<GitHubExportPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mode(), GitHubExportPanel::Mode::repository);
    QTest::mouseClick(panel->findChild<QAbstractButton *>(QStringLiteral("segment-pages")), Qt::LeftButton);
    EXPECT_EQ(panel->mode(), GitHubExportPanel::Mode::pages);
    EXPECT_EQ(text(panel, "modeDescription"), QStringLiteral("Publish this project as a live site served by GitHub Pages."));
    saveScreenshot(view.get(), QStringLiteral("export-window-github"));
    QTest::mouseClick(backButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    click(ExportDestination::gitHub());
    panel = view->findChild<GitHubExportPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mode(), GitHubExportPanel::Mode::repository);

    EXPECT_EQ(GitHubExportPanel::modeFromRawValue(QStringLiteral("pages")), GitHubExportPanel::Mode::pages);
    EXPECT_EQ(GitHubExportPanel::modeFromRawValue(QStringLiteral("Pages")), std::nullopt);
}

TEST_F(WindowTest, HostingTilesShowTheConnectedMarkWhileACredentialIsStored)
{
    open();
    HostingTokens &store = tokens;
    const auto netlify = ExportDestination::hosting(HostingProvider::netlify);
    const auto vercel = ExportDestination::hosting(HostingProvider::vercel);
    ASSERT_TRUE(marksRefreshed([&] { store.savePastedToken(QStringLiteral("  nfp_token\n"), HostingProvider::netlify); }));
    EXPECT_TRUE(awaitTask(store.readConnection(HostingProvider::netlify)).hasPastedToken);
    EXPECT_TRUE(view->isConnectedMarkShown(netlify));
    EXPECT_FALSE(view->isConnectedMarkShown(vercel));

    ASSERT_TRUE(marksRefreshed([&] {
        store.saveOAuthTokenSet({QStringLiteral("access"), QStringLiteral("refresh"), std::nullopt, QStringLiteral("me")},
                                HostingProvider::vercel);
    }));
    EXPECT_TRUE(view->isConnectedMarkShown(vercel));
    saveScreenshot(view.get(), QStringLiteral("export-window-overview"));

    ASSERT_TRUE(marksRefreshed([&] { store.disconnectHostingProvider(HostingProvider::netlify); }));
    EXPECT_FALSE(view->isConnectedMarkShown(netlify));
    EXPECT_TRUE(view->isConnectedMarkShown(vercel));
    ASSERT_TRUE(marksRefreshed([&] { store.savePastedToken(QStringLiteral(" \n"), HostingProvider::vercel); }));
    EXPECT_TRUE(view->isConnectedMarkShown(vercel)) << "the sign-in alone still connects it";

    for (const ExportDestination &never : {ExportDestination::zip(), ExportDestination::serverTransfer(), ExportDestination::gitHub()})
        EXPECT_FALSE(view->isConnectedMarkShown(never));
}

TEST(HostingProviderMark, MarksAreOneColourSquaresScaledToFit)
{
    const QColor tint(255, 0, 0);
    for (HostingProvider provider : {HostingProvider::netlify, HostingProvider::vercel, HostingProvider::githubPages,
                                     HostingProvider::cloudflarePages}) {
        for (qreal size : {13.0, 26.0}) {
            const QImage image = HostingProviderMark::render(provider, size, tint).toImage();
            EXPECT_EQ(image.size(), QSize(int(size), int(size)));
            int painted = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.alpha() > 0) {
                        ++painted;
                        EXPECT_EQ(c.rgb() & 0xffffff, tint.rgb() & 0xffffff);
                    }
                }
            EXPECT_GT(painted, 0) << hostingProviderRawValue(provider).toStdString();
        }
    }
    // The triangle is wider than tall: kept in proportion, centred, so its top and bottom rows stay empty.
    const QImage vercel = HostingProviderMark::render(HostingProvider::vercel, 26, tint).toImage();
    const auto rowPainted = [&](int y) {
        for (int x = 0; x < vercel.width(); ++x)
            if (vercel.pixelColor(x, y).alpha() > 128)
                return true;
        return false;
    };
    EXPECT_FALSE(rowPainted(0));
    EXPECT_FALSE(rowPainted(25));
    EXPECT_TRUE(rowPainted(13));
}

TEST(HostingDeployPanel, RefreshesLeaveNoWidgetBehind)
{
    QTemporaryDir dir;
    const QUrl project = QUrl::fromLocalFile(dir.path());
    ProjectContext openProject;
    openProject.setProjectRootURL(project);
    auto restore = qScopeGuard(
        [&] { Settings::remove(HostingSiteSettings::lastDeployURLKey(HostingProvider::netlify, project)); });
    HostingTokens tokens;
    HostingSiteSettings sites;
    HostingOAuthSession signIn;
    // The last-published card draws its symbol on every refresh.
    sites.saveLastDeployURL(QUrl(QStringLiteral("https://first.netlify.app")), HostingProvider::netlify, project);
    SignedOut session;
    SystemClock clock;
    HostingDeployPanel panel(HostingProvider::netlify, {tokens, sites, signIn, session, openProject, clock});
    panel.resize(520, 760);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, kLastResortWaitMs));
    auto *last = panel.findChild<QWidget *>(QStringLiteral("lastPublished"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return last->isVisible(); }, kLastResortWaitMs));
    QTest::qWait(50);
    const qsizetype before = QApplication::allWidgets().size();

    auto *field = panel.findChild<QLineEdit *>(QStringLiteral("tokenField"));
    for (int i = 0; i < 20; ++i) {
        field->setText(QString::number(i));
        sites.saveLastDeployURL(QUrl(QStringLiteral("https://site-%1.netlify.app").arg(i)), HostingProvider::netlify, project);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(text(&panel, "lastPublishedAddress"), QStringLiteral("https://site-19.netlify.app")) << "the refreshes ran";
    EXPECT_EQ(QApplication::allWidgets().size(), before);
}
