// A web developer's fifth hour, the small frictions as a person meets them:
// the model button shows its whole label at the window's first size; File ›
// Open… asks for a project to open, not where to build one; Escape and
// Ctrl+W close Model Management; Properties opens on the element being
// inspected; and a reply whose revert was undone offers its revert again.
#include "PropertiesFlowSupport.h"

#include "app/AppCommands.h"
#include "platform/ui/WindowRegistry.h"

#include <QLabel>
#include <QToolButton>

using namespace e2e;

namespace {

const QString kSpecialsPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Specials</title>\n</head>\n"
    "<body>\n<h1>Today's specials</h1>\n</body>\n</html>\n");

class FifthHour : public PropertiesFixture
{
protected:
    ModelPickerMenu *picker() const { return chatPanel()->findChild<ModelPickerMenu *>(); }

    // The button draws its label whole ("Auto", not "Au…").
    void expectWholeModelLabel(const char *where) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        ASSERT_TRUE(picker() && picker()->isVisible()) << where;
        EXPECT_EQ(picker()->shownLabel(), picker()->labelText())
            << where << ", at a window " << window()->width() << " wide";
    }

    QWidget *modelManagement() const { return WindowRegistry::shared().openWindow(WindowIds::modelManagement); }

    QWidget *openModelManagement()
    {
        // The toolbar is hidden while an opened folder loads; a person clicks once it shows.
        QToolButton *models = nullptr;
        waitFor([&] {
            for (QToolButton *button : screen()->toolbar()->findChildren<QToolButton *>())
                if (button->accessibleName() == u"Models" && button->isVisible())
                    models = button;
            return models != nullptr;
        });
        if (!models)
            return nullptr;
        click(models);
        waitFor([&] { return modelManagement() != nullptr; });
        if (QWidget *shown = modelManagement()) {
            activate(shown);
            return shown;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(FifthHour, SmallFrictionsOfAWorkingDay)
{
    ASSERT_NO_FATAL_FAILURE(writeProject(pageAndStyles(kBakeryPage, kBakeryStyles)));
    writeProjectBytes(QStringLiteral("specials.html"), kSpecialsPage.toUtf8());
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));

    // The model button at the window's first size and at the usual ones.
    ASSERT_TRUE(waitFor([&] { return picker() && !picker()->inputs().models.isEmpty(); }));
    expectModelDiscoveryAnswered();
    ASSERT_NO_FATAL_FAILURE(expectWholeModelLabel("at the first size"));
    for (const QSize size : {QSize(1280, 800), QSize(1366, 768)}) {
        window()->resize(size);
        ASSERT_TRUE(waitFor([&] { return window()->size() == size; }));
        ASSERT_NO_FATAL_FAILURE(expectWholeModelLabel("at a usual size"));
    }
    screenshots(QStringLiteral("fifth-hour-model-button"));

    // File › Open… (Ctrl+O) asks for the folder in the system's words, its button saying Open.
    QString chooserTitle, chooserMessage, chooserAccept;
    whenShown(
        [] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && qobject_cast<QDialog *>(widget) && widget->findChild<QFileDialog *>())
                    return widget;
            return static_cast<QWidget *>(nullptr);
        },
        [&](QWidget *chooser) {
            chooserTitle = chooser->windowTitle();
            for (const QLabel *label : chooser->findChildren<QLabel *>())
                if (label->isVisible() && label->text().startsWith(u"Choose"))
                    chooserMessage = label->text();
            if (auto *box = chooser->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
                chooserAccept = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)->text() : QString();
            if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty())
                chooser->grab().save(QDir(folder).filePath(QStringLiteral("fifth-hour-open-dialog.png")));
        },
        10000);
    chooseFolderWhenAsked(project.path());
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_O));
    ASSERT_TRUE(waitFor([&] { return !chooserTitle.isEmpty(); }));
    EXPECT_EQ(chooserTitle, QStringLiteral("Choose Project Folder"));
    EXPECT_EQ(chooserMessage, QStringLiteral("Choose the folder Tamvel should build this website in."));
    EXPECT_EQ(chooserAccept, QStringLiteral("Open"));
    // The chooser is answered and gone, as it is before a person's next click.
    ASSERT_TRUE(waitFor([] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget) && widget->findChild<QFileDialog *>())
                return false;
        return true;
    }));
    ASSERT_TRUE(waitFor([&] { return !workspace().isLoadingProject(); }));
    ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));

    // Escape and Ctrl+W close Model Management, wherever its focus is.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        QWidget *management = openModelManagement();
        ASSERT_TRUE(management) << keys.toString().toStdString();
        if (const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty() && keys == QKeySequence(Qt::Key_Escape))
            management->grab().save(QDir(folder).filePath(QStringLiteral("fifth-hour-model-management.png")));
        QWidget *focused = QApplication::focusWidget();
        QTest::keySequence(focused && management->isAncestorOf(focused) ? focused : management, keys);
        EXPECT_TRUE(waitFor([&] { return modelManagement() == nullptr; })) << keys.toString().toStdString();
        returnFromMenu();
    }

    // Inspect an element, then Properties: the panel opens on that element.
    ASSERT_TRUE(switchInspectOn());
    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return screen()->activeInspection() != nullptr; })) << "the click selected nothing";
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return properties().isEnabled(); }));
    EXPECT_FALSE(screen()->isInspecting());
    ASSERT_TRUE(waitFor([&] { return properties().selection().has_value(); })) << "the inspected element was forgotten";
    EXPECT_EQ(properties().selection()->tag, QStringLiteral("p"));
    EXPECT_EQ(properties().selection()->className, QStringLiteral("lead"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    screenshots(QStringLiteral("fifth-hour-inspect-to-properties"));
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return !properties().isEnabled(); }));

    // A reply, its revert, and the revert undone: the reply offers ↶ again.
    chooseModel(kModel);
    replies << QStringLiteral("The specials now name the loaf.\n```file:specials.html\n")
                   + QString(kSpecialsPage).replace(u"Today's specials"_qs, u"Today: rye"_qs) + QStringLiteral("```\n");
    sendPrompt(QStringLiteral("Name today's loaf on the specials page"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("specials.html")).contains(u"Today: rye"_qs); }));
    ChatBubble *reply = chatPanel()->bubbles().value(1);
    ASSERT_TRUE(reply && waitFor([&] { return reply->revertButton() && reply->revertButton()->isVisible(); }));
    click(reply->revertButton());
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("specials.html")) == kSpecialsPage; })) << "revert";
    // Its "Reverted" fades, and the button with it.
    EXPECT_TRUE(waitFor([&] { return !reply->revertButton()->isVisible(); }));
    QAction *undo = menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"));
    ASSERT_TRUE(undo);
    clickTreeRow(QStringLiteral("index.html"));
    undo->trigger();
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("specials.html")).contains(u"Today: rye"_qs); })) << "undo";
    reply = chatPanel()->bubbles().value(1);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(waitFor([&] { return reply->revertButton()->isVisible() && reply->revertButton()->isEnabled(); }))
        << "the reply lost its revert";
    EXPECT_EQ(reply->revertButton()->toolTip(), QStringLiteral("Revert this change"));
    screenshots(QStringLiteral("fifth-hour-revert-again"));
    click(reply->revertButton());
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("specials.html")) == kSpecialsPage; })) << "second revert";
}
