#pragma once
// What the properties flows share: a small bakery project written to disk,
// the properties inspector switched on from the toolbar, and elements of the
// preview's page found and clicked with the pointer.
#include "AppDriver.h"

#include "preview/PreviewMessageChannels.h"

#include "properties/PropertiesController.h"
#include "properties/PropertiesPageScript.h"
#include "properties/PropertiesSectionModel.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesListView.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertiesRowDelegate.h"
#include "properties/ui/PropertiesTabRail.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "properties/ui/PropertyLengthControl.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>

#include <utility>

namespace e2e {

inline const QString kBakeryPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"hero\">Fresh bread daily</h1>\n<p class=\"lead\">Sourdough, rye and buns from the corner oven.</p>\n"
    "</main>\n</body>\n</html>\n");
inline const QString kBakeryStyles = QStringLiteral(
    "body {\n  font-family: Georgia, serif;\n  margin: 24px;\n  background: #f6efe3;\n}\n"
    ".lead {\n  width: 320px;\n  color: #5a4632;\n}\n");
// The heading every bakery page shows: the preview has loaded once it is there.
inline const QString kBakeryHeading = QStringLiteral("Fresh bread daily");

class PropertiesFixture : public AppFixture
{
protected:
    using ProjectFiles = QList<std::pair<QString, QByteArray>>;

    static ProjectFiles pageAndStyles(const QString &page, const QString &styles)
    {
        return {{QStringLiteral("index.html"), page.toUtf8()}, {QStringLiteral("styles.css"), styles.toUtf8()}};
    }

    void writeProject(const ProjectFiles &files)
    {
        for (const auto &[path, bytes] : files) {
            const QString target = projectPath(path);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath())) << path.toStdString();
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write(bytes);
        }
    }

    // The files written, the folder opened from the welcome screen and its
    // page shown in the preview.
    void openProject(const ProjectFiles &files)
    {
        window()->resize(1280, 800);
        ASSERT_NO_FATAL_FAILURE(writeProject(files));
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());
        ASSERT_TRUE(waitForPreviewContaining(kBakeryHeading));
    }

    QAbstractButton *propertiesButton() const
    {
        return visibleButton(screen()->toolbar(), QStringLiteral("Properties"));
    }

    // Switched on from the toolbar, and on in the page as well.
    void switchPropertiesOn()
    {
        ASSERT_TRUE(waitFor([&] { return propertiesButton() && propertiesButton()->isEnabled(); }))
            << "the preview never reported its page";
        click(propertiesButton());
        ASSERT_TRUE(waitFor([&] { return screen()->properties().isEnabled() && propertiesScriptReady(); }));
    }

    QVariant inPage(const QString &script) { return evaluate(preview()->webView().page(), script); }
    // In the script world of the application's own page tools, which the page cannot see.
    QVariant inToolWorld(const QString &script)
    {
        return evaluate(preview()->webView().page(), script, 15000, PreviewChannels::propertiesWorldId);
    }

    // Run in the world the properties script lives in, not the page's own.
    QVariant inPropertiesWorld(const QString &script)
    {
        return evaluate(preview()->webView().page(), script, 10000, PropertiesPageScript::scriptWorldId);
    }

    bool propertiesScriptReady()
    {
        return inPropertiesWorld(QStringLiteral("window.__tamvelPropsEnabled === true")).toBool();
    }

    // The element's middle, in the preview's input widget.
    QPoint previewPoint(const QString &selector)
    {
        const QVariantMap box = inPage(QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                                                      "return {x:r.left+r.width/2,y:r.top+r.height/2};})()")
                                           .arg(selector))
                                    .toMap();
        return QPoint(int(box.value("x").toDouble()), int(box.value("y").toDouble()));
    }

    void clickInPage(const QString &selector)
    {
        const QPoint at = previewPoint(selector);
        activate(window());
        QWidget *input = preview()->webView().focusProxy();
        ASSERT_TRUE(input);
        QTest::mouseMove(input, at);
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
    }

    // Where the property's row stands in the list's viewport.
    QRect rowArea(const QString &property) const
    {
        const QModelIndex index = panel()->sectionModel()->indexOfProperty(property);
        return PropertiesRowDelegate::rowArea(panel()->listView()->visualRect(index), index);
    }

    // The property's live row, reached as a person does: the list turned with the wheel until
    // the row's top is in view, then the pointer moved onto its title, or the title clicked
    // when a row being edited keeps the live row.
    PropertyDefinitionRow *pointAtRow(const QString &property)
    {
        if (!panel() || !panel()->sectionModel()->indexOfProperty(property).isValid())
            return nullptr;
        QWidget *viewport = panel()->listView()->viewport();
        for (int turn = 0; turn < 200; ++turn) {
            const QRect row = rowArea(property);
            if (row.top() >= 0 && row.top() + std::min(row.height(), 22) <= viewport->height())
                break;
            const QPoint at = viewport->rect().center();
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, row.top() < 0 ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            QApplication::processEvents();
        }
        const QPoint title = rowArea(property).topLeft() + QPoint(20, 8);
        QTest::mouseMove(viewport, title);
        if (!waitFor([&] { return panel()->definitionRow(property); }, 500)) {
            QTest::mouseClick(viewport, Qt::LeftButton, {}, title);
            waitFor([&] { return panel()->definitionRow(property); });
        }
        QTest::qWait(50); // the row has taken its values, as it has before a hand gets to it
        return panel()->definitionRow(property);
    }

    PropertiesOverlay *overlay() const { return preview()->findChild<PropertiesOverlay *>(); }
    PropertiesPanelView *panel() const { return overlay() ? overlay()->panel() : nullptr; }

    PropertiesController &properties() { return screen()->properties(); }
    QString status() const { return screen()->properties().viewState().statusMessage().value_or(QString()); }

    // Scrolled to and clicked; found in the sources or not, the panel shows.
    void pick(const QString &selector, const QString &tag)
    {
        inPage(QStringLiteral("document.querySelector('%1').scrollIntoView({block: 'center'}); true").arg(selector));
        clickInPage(selector);
        ASSERT_TRUE(waitFor([&] {
            return properties().selection() && properties().selection()->tag == tag
                && (properties().sourceContext() || properties().resolutionFailure());
        })) << selector.toStdString();
        ASSERT_TRUE(waitFor([&] { return panel() && panel()->isVisible(); }));
    }

    void showTab(const QString &id)
    {
        if (properties().viewState().activeTabID() == id)
            return;
        click(panel()->tabRail()->button(id));
        ASSERT_TRUE(waitFor([&] { return properties().viewState().activeTabID() == id; }));
    }

    // The width row's field, reached as a person reaches it.
    PropertyTypedFieldView *widthField()
    {
        PropertyDefinitionRow *row = pointAtRow(QStringLiteral("width"));
        return row ? qobject_cast<PropertyTypedFieldView *>(row->control()) : nullptr;
    }

    // A width typed on the Size tab and confirmed with Return.
    void typeWidth(const QString &width)
    {
        showTab(QStringLiteral("size"));
        ASSERT_TRUE(waitFor([&] { return widthField() && widthField()->field()->isEnabled(); }));
        typeAndReturn(widthField()->field(), width);
    }

    // Typed into the field and confirmed with Return, as a person does.
    void typeAndReturn(QLineEdit *shown, const QString &text)
    {
        // The row may be built again while the clicks wait.
        const QPointer<QLineEdit> field(shown);
        ASSERT_NO_FATAL_FAILURE(click(field));
        ASSERT_TRUE(waitFor([&] { return field && field->hasFocus(); }));
        QTest::qWait(100); // the row's loads have settled, as they have before anyone types
        ASSERT_TRUE(field) << "the field went away before it was typed into";
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace e2e
