// The keyboard's way through the window, as a person who doesn't use the
// pointer meets it: at start the focus sits on the welcome card, Tab reaches
// New Project within three presses, and every press marks the newly focused
// control visibly. Every control a person can reach carries a name for
// assistive technology: on the welcome card, in the main window with a
// project open, in the properties panel, in the Export window and after a
// chat exchange; and the windows carry the application's icon. Tab goes as
// the window reads, the composer's and the toolbar's rows left to right,
// and the code editor says how to leave it by keyboard.
#include "PropertiesFlowSupport.h"

#include "chat/ui/MarkdownParagraph.h"
#include "platform/ui/FocusRing.h"

#include <QAccessible>
#include <QAction>
#include <QImage>

using namespace e2e;

namespace {

// The roles a person operates; any other widget that Tab stops at counts too.
bool isControl(QAccessibleInterface *item)
{
    switch (item->role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
        return true;
    default:
        break;
    }
    auto *widget = qobject_cast<QWidget *>(item->object());
    return widget && (widget->focusPolicy() & Qt::TabFocus);
}

QString describe(QAccessibleInterface *item)
{
    QObject *object = item->object();
    return QStringLiteral("%1 \"%2\" (role %3)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString())
        .arg(int(item->role()));
}

// The visible controls under item whose name is empty, as Qt's accessibility
// interface (the one a screen reader reads over AT-SPI) reports them.
void collectUnnamed(QAccessibleInterface *item, QStringList &unnamed, int depth = 0)
{
    if (!item || !item->isValid() || depth > 60 || item->state().invisible)
        return;
    if (auto *widget = qobject_cast<QWidget *>(item->object()); widget && !widget->isVisible())
        return;
    if (isControl(item) && item->text(QAccessible::Name).trimmed().isEmpty())
        unnamed.append(describe(item));
    for (int i = 0; i < item->childCount(); ++i)
        collectUnnamed(item->child(i), unnamed, depth + 1);
}

QStringList unnamedControls(QWidget *window)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), unnamed);
    return unnamed;
}

// How many pixels of the area differ clearly between two pictures of the window.
int changedPixels(const QImage &before, const QImage &after, const QRect &area)
{
    int changed = 0;
    const QRect inside = area & before.rect() & after.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 60)
                ++changed;
        }
    }
    return changed;
}

class KeyboardPath : public PropertiesFixture
{
protected:
    // The window as a person sees it once the mark has followed the focus to
    // control: the window has the keys, the ring marks the control, and what
    // the move of the focus set off (the ring's placing, layouts) has run.
    QImage picture(QWidget *control) const
    {
        EXPECT_TRUE(waitFor([&] {
            return QApplication::activeWindow() == window() && QApplication::focusWidget() == control
                && FocusRing::markedWidget() == control;
        })) << "the focus is on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
                   << ", the mark on " << (FocusRing::markedWidget() ? FocusRing::markedWidget()->metaObject()->className() : "nothing");
        QCoreApplication::processEvents();
        return window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The control's place in the window's picture, with the ring's room around it.
    QRect area(QWidget *control) const
    {
        const qreal ratio = window()->devicePixelRatioF();
        const QRect r(control->mapTo(window(), QPoint(0, 0)), control->size());
        const QRect grown = r.adjusted(-4, -4, 4, 4);
        return QRect((grown.topLeft() * ratio), grown.size() * ratio);
    }
    void save(const QImage &image, const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
};

} // namespace

TEST_F(KeyboardPath, TabFromStartReachesNewProjectAndEveryControlIsNamed)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    ASSERT_TRUE(welcome());
    activate(window());
    ASSERT_TRUE(waitFor([&] { return welcome()->isAncestorOf(QApplication::focusWidget()); }))
        << "the focus starts on the welcome card, not on "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(FocusRing::markedWidget(), QApplication::focusWidget());

    // Each Tab moves the mark: the newly focused control's surroundings change in the picture.
    QImage before = picture(QApplication::focusWidget());
    save(before, QStringLiteral("keyboard-path-0"));
    QWidget *newProject = visibleButton(welcome(), QStringLiteral("newProjectButton"));
    ASSERT_TRUE(newProject);
    int presses = 0;
    while (QApplication::focusWidget() != newProject && presses < 3) {
        QWidget *from = QApplication::focusWidget();
        ASSERT_TRUE(from) << "press " << presses + 1 << ": no control has the keys";
        QTest::keyClick(from, Qt::Key_Tab);
        ++presses;
        QWidget *to = QApplication::focusWidget();
        ASSERT_TRUE(to && to != from) << "press " << presses;
        EXPECT_TRUE(welcome()->isAncestorOf(to)) << "press " << presses << " left the card";
        const QImage after = picture(to);
        save(after, QStringLiteral("keyboard-path-%1").arg(presses));
        const QRect target = area(to);
        EXPECT_GT(changedPixels(before, after, target), target.width() + target.height())
            << "press " << presses << ": " << to->metaObject()->className() << " " << to->objectName().toStdString()
            << " is not marked";
        EXPECT_GT(changedPixels(before, after, area(from)), 0) << "press " << presses << ": the old mark stays";
        before = after;
    }
    EXPECT_EQ(QApplication::focusWidget(), newProject) << "New Project is not within three presses";
    // Shift+Tab goes back the same way.
    QWidget *forward = QApplication::focusWidget();
    QTest::keyClick(forward, Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), forward);

    EXPECT_EQ(unnamedControls(window()), QStringList()) << "on the welcome card";

    // The main window with a project open, and the properties panel over its preview.
    ASSERT_NO_FATAL_FAILURE(writeProject(pageAndStyles(kBakeryPage, kBakeryStyles)));
    openFolderFromWelcome(project.path());
    ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "in the main window";

    // With a project open, Tab goes through the panes as they read: from the
    // files to the page (made after the chat, when it was first shown), and
    // Shift+Tab from the files up to their header's buttons, then round to
    // the chat and the toolbar.
    click(tree());
    ASSERT_EQ(QApplication::focusWidget(), tree());
    QTest::keyClick(tree(), Qt::Key_Tab);
    QWidget *afterFiles = QApplication::focusWidget();
    EXPECT_TRUE(afterFiles && screen()->preview()->isAncestorOf(afterFiles))
        << (afterFiles ? afterFiles->metaObject()->className() : "nothing");
    click(tree());
    QTest::keyClick(tree(), Qt::Key_Backtab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("selectProjectFolderButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("openProjectInFinderButton"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QWidget *beforeFiles = QApplication::focusWidget();
    EXPECT_TRUE(beforeFiles && (chatPanel()->isAncestorOf(beforeFiles) || screen()->toolbar()->isAncestorOf(beforeFiles)))
        << (beforeFiles ? beforeFiles->metaObject()->className() : "nothing");

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickInPage(QStringLiteral(".lead"));
    ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    click(panel()->tabRail()->button(QStringLiteral("size")));
    ASSERT_TRUE(pointAtRow(QStringLiteral("width")));
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "in the properties panel";

    // The Export window, from the menu.
    QAction *exportItem = menuItem(QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    exportItem->trigger();
    QWidget *exportWindow = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->windowTitle() == u"Export & Publish"_qs)
                exportWindow = widget;
        return exportWindow != nullptr;
    }));
    // Its panes are laid out on its first frames.
    EXPECT_TRUE(waitFor([&] { return unnamedControls(exportWindow).isEmpty(); }))
        << "in the Export window: " << unnamedControls(exportWindow).join(u", ").toStdString();

    // Both windows carry the application's icon, not the toolkit's.
    ASSERT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_FALSE(QGuiApplication::windowIcon().pixmap(QSize(64, 64)).isNull());
    for (QWidget *shown : {static_cast<QWidget *>(window()), exportWindow})
        EXPECT_EQ(shown->windowIcon().cacheKey(), QGuiApplication::windowIcon().cacheKey()) << shown->windowTitle().toStdString();
    QTimer::singleShot(0, exportWindow, [exportWindow] { exportWindow->close(); });
    ASSERT_TRUE(waitFor([&] { return visibleTopLevel<QWidget>([](QWidget *w) { return w->windowTitle() == u"Export & Publish"_qs; }) == nullptr; }));
    activate(window());
    click(propertiesButton());
    ASSERT_TRUE(waitFor([&] { return !screen()->properties().isEnabled(); }));

    // After a chat exchange: the bubbles' Copy, Edit and Revert and their
    // texts are named too, the texts by what they say.
    chooseModel(kModel);
    replies << QStringLiteral("The home page now names the rye first.\n```file:index.html\n")
                   + QString(kBakeryPage).replace(u"Sourdough, rye"_qs, u"Rye, sourdough"_qs) + QStringLiteral("```\n");
    sendPrompt(QStringLiteral("The home page should name rye first"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 2 && chatPanel()->bubbles().last()->revertButton()->isVisible(); }))
        << chatTexts().join(u'\n').toStdString();
    EXPECT_EQ(unnamedControls(window()), QStringList()) << "after a chat exchange";
    QStringList readTexts;
    for (ChatBubble *bubble : chatPanel()->bubbles())
        for (MarkdownParagraph *paragraph : bubble->findChildren<MarkdownParagraph *>()) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(paragraph);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->role(), QAccessible::StaticText);
            EXPECT_EQ(read->text(QAccessible::Name), paragraph->text());
            readTexts << read->text(QAccessible::Name);
        }
    ASSERT_GE(readTexts.size(), 2);
    EXPECT_EQ(readTexts.first(), QStringLiteral("The home page should name rye first"));
    EXPECT_EQ(readTexts.at(1), QStringLiteral("The home page now names the rye first.")) << readTexts.join(u'|').toStdString();

    // Tab follows the screen: with a prompt typed, Prompt, Attach, Model,
    // Send, then the toolbar left to right, each control once, then the files.
    PromptField *prompt = chatPanel()->promptField();
    click(prompt);
    QTest::keyClicks(prompt, QStringLiteral("More rye"));
    QWidgetList path;
    for (int press = 0; press < 40 && !tree()->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != tree(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        path << QApplication::focusWidget();
    }
    ASSERT_GE(path.size(), 4);
    const auto nameOf = [](QWidget *widget) {
        return widget ? QString::fromLatin1(widget->metaObject()->className()) + u' ' + widget->accessibleName() : QString();
    };
    EXPECT_TRUE(nameOf(path.value(0)).startsWith(u"ChatHeaderIconButton Attach or Add Files"_qs)) << nameOf(path.value(0)).toStdString();
    EXPECT_EQ(qobject_cast<ModelPickerMenu *>(path.value(1)), chatPanel()->findChild<ModelPickerMenu *>());
    auto *send = qobject_cast<QPushButton *>(path.value(2));
    EXPECT_TRUE(send && send->text() == u"Send") << nameOf(path.value(2)).toStdString();
    QWidgetList inToolbar;
    for (QWidget *widget : path.mid(3))
        if (screen()->toolbar()->isAncestorOf(widget))
            inToolbar << widget;
    EXPECT_EQ(inToolbar, path.mid(3, inToolbar.size())) << "the toolbar's controls come one after another";
    int reachable = 0;
    for (QWidget *widget : screen()->toolbar()->findChildren<QWidget *>())
        reachable += widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
    EXPECT_EQ(inToolbar.size(), reachable) << "each of the toolbar's controls once";
    for (qsizetype i = 1; i < inToolbar.size(); ++i)
        EXPECT_GT(inToolbar[i]->mapTo(window(), QPoint(0, 0)).x(), inToolbar[i - 1]->mapTo(window(), QPoint(0, 0)).x())
            << nameOf(inToolbar[i - 1]).toStdString() << " then " << nameOf(inToolbar[i]).toStdString();
    QStringList walked;
    for (QWidget *widget : path)
        walked << nameOf(widget);
    EXPECT_TRUE(QApplication::focusWidget() == tree() || tree()->isAncestorOf(QApplication::focusWidget()))
        << "after the toolbar, walked: " << walked.join(u", ").toStdString();

    // In the code editor Tab indents; its corner says how to leave it, and
    // Ctrl+M, then Tab, does.
    ASSERT_TRUE(waitFor([&] { return editor()->coordinator()->isReady(); }));
    QWidget *editorInput = editor()->webView()->focusProxy();
    ASSERT_TRUE(editorInput);
    click(editorInput);
    const auto hint = [&] {
        return evaluate(editor()->webView()->page(),
                        QStringLiteral("(function(){var h=document.getElementById('tamvel-tab-hint');"
                                       "return h && getComputedStyle(h).visibility === 'visible' ? h.textContent : '';})()"))
            .toString();
    };
    EXPECT_TRUE(waitFor([&] { return hint() == u"Tab indents \u00b7 Ctrl+M: Tab moves the focus"_qs; })) << hint().toStdString();
    screenshots(QStringLiteral("keyboard-path-editor-hint"));
    const QString text = editorPageText();
    QTest::keyClick(editorInput, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return hint() == u"Tab moves the focus \u00b7 Ctrl+M: Tab indents"_qs; })) << hint().toStdString();
    QTest::keyClick(editorInput, Qt::Key_Tab);
    EXPECT_TRUE(waitFor([&] { return chatPanel()->isAncestorOf(QApplication::focusWidget()); }))
        << "Tab did not go on from the editor to the chat: " << nameOf(QApplication::focusWidget()).toStdString();
    EXPECT_EQ(editorPageText(), text) << "Tab went into the text";
    EXPECT_TRUE(waitFor([&] { return hint().isEmpty(); })) << "the hint stays after the editor lost the keys";
}
