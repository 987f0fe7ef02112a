// The background control, icon editor and image picker in the real panel over
// a controller that records page calls and commits, and the picture loader
// on real files, data addresses and a loopback web server.
#include "PanelTestSupport.h"
#include "support/AwaitTask.h"

#include "properties/PropertiesImageLoader.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesContentSection.h"
#include "properties/ui/PropertiesIconEditor.h"
#include "properties/ui/PropertiesImagePicker.h"
#include "properties/ui/PropertiesOverlay.h"
#include "properties/ui/PropertiesPanelView.h"
#include "properties/ui/PropertyBackgroundControl.h"
#include "properties/ui/PropertyDefinitionRow.h"
#include "support/TestHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace PanelTest;

namespace {

// Encodes a picture of one colour as PNG through an in-memory buffer, so the same helper can feed
// files on disk, data addresses and web replies. The size is what the loader test measures; a
// different colour gives different bytes, which the source row test uses to tell one shown picture
// from the next.
QByteArray pngBytes(QSize size, QColor color = Qt::red)
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size alone starts with undefined pixels, so without the fill two calls
    // with the same arguments could encode to different bytes.
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns false when the file cannot be opened or fewer bytes were taken than given. Opening with
// WriteOnly empties an existing file first, so calling it twice on one path replaces the content.
// The QFile closes on return, so the bytes are flushed before the caller goes on.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile creates a missing file but not missing folders, so a path such as images/old.png in a
    // fresh temporary folder needs its parent made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Puts the overlay in a window that is shown and active, which the tests need for focus and typed
// keys. It is built on the controller it is given, so declare the controller first in a test:
// locals are destroyed in reverse order, and the window then goes before the controller.
struct PanelHost
{
    explicit PanelHost(RecordingController &rec)
    {
        window.resize(900, 700);
        overlay = new PropertiesOverlay(&rec.controller, &window);
        overlay->resize(window.size());
        window.show();
        window.activateWindow();
        // A constructor cannot use the ASSERT macros of gtest, which return from the function. A
        // window that never appears is therefore recorded as a failure here, and the test body
        // still runs.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, kLastResortWaitMs));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kLastResortWaitMs));
        settle();
    }
    PropertiesPanelView *panel() const { return overlay->panel(); }
    // Asked anew on every call instead of being stored, because the answer changes with the
    // selection and the tab. It is null without a panel, so tests check it before they use it.
    PropertiesContentSection *content() const { return panel() ? panel()->contentSection() : nullptr; }

    // Owns the overlay as its child widget; the pointer below is never deleted by hand.
    QWidget window;
    PropertiesOverlay *overlay = nullptr;
};

} // namespace

TEST(PropertyBackgroundControlView, GradientAndImageAreWrittenAtOnce)
{
    RecordingController rec;
    rec.controller.handlePropertiesSelection(RecordingController::paragraph());
    PanelHost host(rec);
    // The panel opens on the Content tab, so the row is not listed until the tab changes. The
    // queued work runs before the row is looked up.
    rec.controller.viewState().selectTab("background");
    settle();
    PropertyDefinitionRow *row = host.panel()->scrollToRow("background-image");
    settle();
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->row()) << "a stacked row, title above";
    // The cast doubles as a check that this property gets the background control; a null result
    // ends the test before the pointer is used.
    auto *control = qobject_cast<PropertyBackgroundControl *>(row->control());
    ASSERT_TRUE(control);
    // The selection reports no background image, so these are the values the control starts with.
    // The blue 10, 132, 255 is the #0a84ff that turns up in the written gradient below.
    EXPECT_EQ(control->angleSlider()->value(), 135);
    EXPECT_EQ(control->startWell()->color(), QColor(10, 132, 255));
    EXPECT_EQ(control->urlField()->placeholderText(), QStringLiteral("image path or url"));

    // The slider and the wells only change what "Gradient" writes.
    control->angleSlider()->setValue(90);
    // Emitting the signal stands for a colour chosen by the user, so no colour dialog has to open.
    // The alpha of 64 is picked to give a translucent end colour.
    emit control->endWell()->colorPicked(QColor(0, 0, 0, 64));
    settle();
    EXPECT_TRUE(rec.commits.isEmpty());
    QTest::mouseClick(control->gradientButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    // The slider's 90 becomes 90deg. The start colour is opaque and is written as hex, while the
    // end colour has an alpha and is written as rgba, with 64 / 255 = 0.251 rounded to 0.25.
    EXPECT_TRUE(rec.text("styles.css").contains(
        QStringLiteral("background-image: linear-gradient(90deg, #0a84ff, rgba(0, 0, 0, 0.25))")))
        << rec.text("styles.css").toStdString();
    EXPECT_TRUE(row->isOverridden());

    // An address with an apostrophe and a backslash stays one CSS string.
    QLineEdit *field = control->urlField();
    field->setFocus();
    // The C++ literal holds one backslash, and the blanks at both ends are typed as well. They are
    // left out of the written address but stay in the field, as the checks below show.
    QTest::keyClicks(field, QStringLiteral(" img/baker's\\loaf.png "));
    settle();
    EXPECT_EQ(rec.commits.size(), 1) << "typing writes nothing";
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(rec.commits.size(), 2);
    // In this raw string the two backslashes are real characters: the one typed is doubled,
    // because a backslash starts an escape in CSS. The apostrophe needs no escape inside double
    // quotes.
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral(R"(background-image: url("img/baker's\\loaf.png"))")))
        << rec.text("styles.css").toStdString();
    // Compares pointers, not looks: a control rebuilt after the commit could show the same values
    // and still have lost the focus and the typed text.
    EXPECT_EQ(row->control(), control) << "the control stays in place across publishes";
    EXPECT_EQ(field->text(), QStringLiteral(" img/baker's\\loaf.png ")) << "the field keeps what was typed";

    QTest::mouseClick(control->noneButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(rec.commits.size(), 3);
    EXPECT_TRUE(rec.text("styles.css").contains(QStringLiteral("background-image: none")));
}

TEST(PropertyBackgroundControlView, WellsOpenThePickerSeamAndAddressLoadsOnce)
{
    // Takes the place of the colour dialog. It notes which well asked and from which colour, and
    // hands over a colour when the test says so, which lets the answer arrive long after the
    // question, or after the well is gone.
    struct RecordingPicker : PropertyColourPicker
    {
        // A QPointer turns null by itself when the well is destroyed. That is what makes the last
        // delivery, after the control has left its scope, end at the check in deliver instead of
        // reaching a dead widget.
        QPointer<PropertyColorWell> openedFor;
        QColor startedFrom;
        void pickColour(PropertyColorWell *well, const QColor &initial) override
        {
            openedFor = well;
            startedFrom = initial;
        }
        void deliver(const QColor &color)
        {
            if (openedFor)
                openedFor->takeColor(color);
        }
    } picker;
    QList<QMap<QString, QString>> reports;
    {
        // Built alone, without panel or controller, so its callback is the sole way out: each
        // report is stored as it comes, and the flag that goes with it is ignored. The inner
        // braces destroy the control while the picker lives on.
        PropertyBackgroundControl control(
            "background-image", [&](const QMap<QString, QString> &values, bool) { reports.append(values); }, &picker);
        // The first value fills the address field with what lies inside the url and its quotes.
        // The second one, none, must not empty it again, since the field may by then hold
        // something the user is typing.
        control.setCSSValue(QStringLiteral(R"(url("img/hero.jpg"))"));
        control.setCSSValue(QStringLiteral("none"));
        EXPECT_EQ(control.urlField()->text(), QStringLiteral("img/hero.jpg")) << "later values leave the field";

        control.startWell()->click();
        EXPECT_EQ(picker.openedFor, control.startWell());
        EXPECT_EQ(picker.startedFrom, QColor(10, 132, 255));
        picker.deliver(QColor(255, 0, 0));
        EXPECT_EQ(control.startWell()->color(), QColor(255, 0, 0));
        EXPECT_TRUE(reports.isEmpty());
        control.gradientButton()->click();
        ASSERT_EQ(reports.size(), 1);
        // A picked colour changes the well and reports nothing; the button then reports once. 255,
        // 0, 0 becomes #ff0000, while the angle of 135 and the end colour #bf5af2 are still the
        // starting ones.
        EXPECT_EQ(reports[0].value("background-image"), QStringLiteral("linear-gradient(135deg, #ff0000, #bf5af2)"));
    }
    picker.deliver(QColor(0, 255, 0)); // the control is gone: nothing happens
}

// The page here is a recorder and never answers a write, so after a change the test reports the
// element again with its new icon, as the live page would. The commit counts run from 1 to 4
// through the whole test, so its steps depend on their order.
TEST(PropertiesIconEditorView, IconAddedMovedAndRemovedInTheContentTab)
{
    RecordingController rec;
    rec.controller.handlePropertiesSelection(RecordingController::paragraph());
    PanelHost host(rec);
    PropertiesContentSection *content = host.content();
    ASSERT_TRUE(content);
    PropertiesIconEditor *editor = content->iconEditor();
    ASSERT_TRUE(editor) << "editable text carries an icon editor";
    EXPECT_FALSE(content->imagePicker());
    EXPECT_TRUE(editor->kindChip(PropertiesIconKind::none)->isSelected());
    EXPECT_FALSE(editor->iconRow()->isOverridden());
    // The checks use isHidden instead of isVisible: it tells whether this widget itself was
    // hidden, whatever its parents or the scroll position do.
    EXPECT_TRUE(editor->sideRow()->isHidden());
    EXPECT_TRUE(editor->glyphPanel()->isHidden());
    EXPECT_EQ(editor->sideChip(PropertiesIconPosition::leading)->toolTip(),
              QStringLiteral("Place the icon before the label"));

    // Symbol, After, then a glyph: written after the text.
    QTest::mouseClick(editor->kindChip(PropertiesIconKind::glyph), Qt::LeftButton);
    // Choosing a kind just opens its panel, and choosing a side without an icon is merely
    // remembered. Neither has anything to write yet, so the commit list is still empty until a
    // glyph is picked.
    EXPECT_FALSE(editor->glyphPanel()->isHidden());
    EXPECT_FALSE(editor->sideRow()->isHidden());
    QTest::mouseClick(editor->sideChip(PropertiesIconPosition::trailing), Qt::LeftButton);
    EXPECT_TRUE(rec.commits.isEmpty());
    QTest::mouseClick(editor->glyphCell(QStringLiteral("\u2192")), Qt::LeftButton);
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_EQ(rec.commits[0].summary, QStringLiteral("Updated icon on #intro"));
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(">Intro \u2192</p>"))) << rec.text("index.html").toStdString();

    // The page reports the element with its icon: marked, in place.
    PropertiesElementSelection withIcon = RecordingController::paragraph();
    // The reported text stays Intro without the arrow; the icon travels in its own field, so the
    // editor can mark the glyph and the side separately.
    withIcon.icon = {PropertiesIconKind::glyph, QStringLiteral("\u2192"), PropertiesIconPosition::trailing};
    rec.controller.handlePropertiesSelection(withIcon);
    settle();
    ASSERT_EQ(host.content()->iconEditor(), editor) << "a publish keeps the editor";
    EXPECT_TRUE(editor->iconRow()->isOverridden());
    EXPECT_TRUE(editor->glyphCell(QStringLiteral("\u2192"))->isSelected());
    EXPECT_FALSE(editor->glyphCell(QStringLiteral("\u2190"))->isSelected());

    // Moved to the other side.
    QTest::mouseClick(editor->sideChip(PropertiesIconPosition::leading), Qt::LeftButton);
    // With an icon in place the side chip writes at once, unlike the earlier click on a side,
    // which came before there was an icon. The arrow moves across the text and is not added a
    // second time.
    ASSERT_EQ(rec.commits.size(), 2);
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(">\u2192 Intro</p>"))) << rec.text("index.html").toStdString();
    withIcon.icon.position = PropertiesIconPosition::leading;
    rec.controller.handlePropertiesSelection(withIcon);
    settle();

    // A class typed but not applied survives another publish, focus included.
    QTest::mouseClick(editor->kindChip(PropertiesIconKind::iconClass), Qt::LeftButton);
    QLineEdit *classField = editor->classField();
    ASSERT_FALSE(editor->classPanel()->isHidden());
    classField->setFocus();
    QTest::keyClicks(classField, QStringLiteral("fa-solid fa-star"));
    // This report still carries the glyph, while the editor stands on the class kind with text not
    // yet applied. The draft has to win, or any publish in between would wipe what the user is
    // typing.
    rec.controller.handlePropertiesSelection(withIcon);
    settle();
    EXPECT_EQ(host.content()->iconEditor(), editor);
    EXPECT_TRUE(classField->hasFocus());
    EXPECT_EQ(classField->text(), QStringLiteral("fa-solid fa-star"));
    EXPECT_EQ(editor->logic().kind(), PropertiesIconKind::iconClass);

    // The menu writes its class at once.
    QAction *item = nullptr;
    // The entry is found by its text and triggered directly, so no popup menu opens and blocks the
    // test. If no entry matches, the pointer stays null and the check after the loop stops the
    // test.
    for (QAction *action : editor->commonClasses()->menu()->actions())
        if (action->text() == u"bi bi-check-lg")
            item = action;
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_EQ(rec.commits.size(), 3);
    EXPECT_EQ(classField->text(), QStringLiteral("bi bi-check-lg"));
    // The menu's class replaces the typed one in the field and the glyph in the source. The side
    // chosen earlier is kept, so the new element stands before the text.
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(<i class="bi bi-check-lg" aria-hidden="true"></i> Intro)")))
        << rec.text("index.html").toStdString();
    withIcon.icon = {PropertiesIconKind::iconClass, QStringLiteral("bi bi-check-lg"), PropertiesIconPosition::leading};
    rec.controller.handlePropertiesSelection(withIcon);
    settle();

    // Removed through the row's clear button.
    ASSERT_FALSE(editor->iconRow()->clearButton()->isHidden());
    QTest::mouseClick(editor->iconRow()->clearButton(), Qt::LeftButton);
    ASSERT_EQ(rec.commits.size(), 4);
    EXPECT_EQ(rec.commits.last().summary, QStringLiteral("Removed icon on #intro"));
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(<p class="lead" id="intro">Intro</p>)")))
        << rec.text("index.html").toStdString();
    // Checked before the page has reported the element again, so the editor must follow the
    // removal without waiting for a new selection.
    EXPECT_TRUE(editor->sideRow()->isHidden());
}

TEST(PropertiesIconEditorView, ImageElementShowsTheEditorOnlyWithAnIcon)
{
    RecordingController rec;
    // Turns the paragraph into a picture: its own handle makes it another element, and without
    // editable text the icon editor loses its usual reason to show.
    PropertiesElementSelection image = RecordingController::paragraph();
    image.handle = "sp-9-a";
    image.tag = "img";
    image.isEditableText = false;
    image.text.clear();
    rec.controller.handlePropertiesSelection(image);
    PanelHost host(rec);
    ASSERT_TRUE(host.content());
    EXPECT_TRUE(host.content()->imagePicker());
    EXPECT_FALSE(host.content()->iconEditor());

    image.icon = {PropertiesIconKind::image, QStringLiteral("i.png"), PropertiesIconPosition::trailing};
    rec.controller.handlePropertiesSelection(image);
    settle();
    PropertiesIconEditor *editor = host.content()->iconEditor();
    ASSERT_TRUE(editor);
    // An icon that is itself a picture can be moved or removed but not chosen through a chip, so
    // no chip may look selected. The side row still shows, while the three panels for choosing an
    // icon stay closed.
    for (const PropertiesIconKind kind : PropertiesIconEditorLogic::chipKinds())
        EXPECT_FALSE(editor->kindChip(kind)->isSelected()) << "an image icon has no chip";
    EXPECT_FALSE(editor->sideRow()->isHidden());
    EXPECT_TRUE(editor->glyphPanel()->isHidden() && editor->classPanel()->isHidden() && editor->svgPanel()->isHidden());
    auto *layout = host.content()->imagePicker()->parentWidget()->layout();
    // The editor appears later than the picker, on a second report, so its place in the layout is
    // checked too: picker at 0, editor at 1.
    EXPECT_EQ(layout->indexOf(host.content()->imagePicker()), 0);
    EXPECT_EQ(layout->indexOf(editor), 1);

    // An icon reset to its default values must take the editor away again; keeping widgets across
    // publishes may not leave a stale one behind.
    image.icon = {};
    rec.controller.handlePropertiesSelection(image);
    settle();
    EXPECT_FALSE(host.content()->iconEditor());
}

namespace {

// The img's id, its src and the order of its attributes must match hero() below and the tags the
// tests search for after an edit.
const QString kImagePage = QStringLiteral(
    "<!doctype html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
    "<main>\n<img id=\"hero\" src=\"images/old.png\" alt=\"Loaf\">\n</main>\n</body>\n</html>\n");

// A project folder on disk with a page holding one img and four images, one
// of which no decoder on this system reads.
struct ImageProject
{
    ImageProject()
    {
        root = dir.path();
        writeFile(root + "/index.html", kImagePage.toUtf8());
        writeFile(root + "/styles.css", kStyles.toUtf8());
        writeFile(root + "/images/old.png", pngBytes({80, 40}));
        writeFile(root + "/images/b.png", pngBytes({20, 20}, Qt::blue));
        writeFile(root + "/assets/logo.png", pngBytes({30, 30}, Qt::green));
        writeFile(root + "/photos/x.heic", QByteArray("not a picture"));
        // The files have to be on disk before the folder is read. This replaces the two in-memory
        // files that the recording controller starts with.
        rec.project.workspace.applyLoadedProject(openProjectDirectory(root));
        // Loading the folder brings in new file entries, so the id set by the recording
        // controller's constructor no longer names the page. It is looked up again after the load,
        // not before.
        rec.controller.project().setShownPageFileID(rec.project.file("index.html")->id);
    }

    // The argument is the src the live page reports, which may be a data address. The snippet
    // keeps the path from the source, so the two can differ, as they do when the preview shows a
    // project file.
    static PropertiesElementSelection hero(const QString &src = QStringLiteral("images/old.png"))
    {
        PropertiesElementSelection s;
        s.handle = "sp-4-a";
        s.tag = "img";
        s.elementID = "hero";
        s.snippet = "<img id=\"hero\" src=\"images/old.png\" alt=\"Loaf\">";
        s.rect = {40, 60, 80, 40};
        s.ancestors = {{"sp-0-a", "main", "", ""}};
        s.attributes = {{"id", "hero"}, {"src", src}, {"alt", "Loaf"}};
        return s;
    }

    // Declared before the controller and so destroyed after it: the folder is not removed while
    // the controller and its project still exist.
    QTemporaryDir dir;
    QString root;
    RecordingController rec;
};

} // namespace

TEST(PropertiesImagePickerView, PictureChosenFromTheGridOrUploaded)
{
    ImageProject project;
    RecordingController &rec = project.rec;
    // The preview shows the picture under a data address; the source names the file.
    const QString shown = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes({80, 40}).toBase64());
    rec.controller.handlePropertiesSelection(ImageProject::hero(shown));
    ASSERT_FALSE(rec.controller.resolutionFailure());
    PanelHost host(rec);
    PropertiesContentSection *content = host.content();
    ASSERT_TRUE(content);
    PropertiesImagePicker *picker = content->imagePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(content->rowTitles(), (QStringList{"ID", "Classes", "Source", "Alt Text", "Title", "ARIA Label"}));
    EXPECT_EQ(picker->captionLabel()->text(), QStringLiteral("old.png"));
    // The picture is loaded in the background, so the box is polled until it shows one. The
    // caption needs no such wait, as it is just the file name.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->previewBox()->isShowingImage(); }, kLastResortWaitMs));
    EXPECT_TRUE(picker->library()->isHidden());

    // The project's images, the current one marked.
    QTest::mouseClick(picker->projectButton(), Qt::LeftButton);
    ASSERT_FALSE(picker->library()->isHidden());
    PropertiesImageLibraryView *grid = picker->grid();
    // Reads the model on each call, so the same lambda serves again after the choice has changed.
    // A star in front marks the current picture.
    const auto paths = [grid] {
        QStringList found;
        for (const PropertiesImageThumbnail &cell : grid->thumbnailModel()->thumbnails())
            found << (cell.isCurrent ? u'*' + cell.asset.path : cell.asset.path);
        return found;
    };
    // In order of path. The .heic file holds plain text that cannot be decoded and is listed all
    // the same, so the list does not depend on decoding.
    EXPECT_EQ(paths(), (QStringList{"assets/logo.png", "images/b.png", "*images/old.png", "photos/x.heic"}));
    EXPECT_EQ(grid->parentWidget()->height(), 66);
    EXPECT_TRUE(picker->noImagesLabel()->isHidden());
    EXPECT_GE(grid->columnCount(), 3);

    // Chosen from the grid: written relative to the page, the live page shown a data address.
    settle();
    // Row 1 is images/b.png in the order just checked. The rectangle of an item is in viewport
    // coordinates, which is why the click goes to the viewport and not to the grid.
    const QModelIndex b = grid->model()->index(1, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(b).center());
    // The write ends off the window's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.commits.size() == 1; }, kLastResortWaitMs));
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(<img id="hero" src="images/b.png" alt="Loaf">)")))
        << rec.text("index.html").toStdString();
    // One choice gives two forms of the same picture: the source gets the relative path, while the
    // call to the live page carries the picture's bytes as a data address.
    EXPECT_TRUE(rec.pageCalls.join('\n').contains(QStringLiteral("data:image/png;base64,")));
    EXPECT_TRUE(picker->library()->isHidden()) << "choosing closes the grid";

    // This report still has the old data address and the old snippet. The caption reads b.png
    // nonetheless, so the name comes from the edited source and not from what the page shows.
    rec.controller.handlePropertiesSelection(ImageProject::hero(shown));
    settle();
    ASSERT_EQ(host.content()->imagePicker(), picker) << "a publish keeps the picker";
    EXPECT_EQ(picker->captionLabel()->text(), QStringLiteral("b.png"));
    QTest::mouseClick(picker->projectButton(), Qt::LeftButton);
    EXPECT_EQ(paths(), (QStringList{"assets/logo.png", "*images/b.png", "images/old.png", "photos/x.heic"}));
    QTest::mouseClick(picker->projectButton(), Qt::LeftButton);
    EXPECT_TRUE(picker->library()->isHidden());

    // Uploaded from outside the project: copied in under a safe name.
    QTemporaryDir outside;
    const QString chosen = outside.path() + "/Holiday Photo.PNG";
    ASSERT_TRUE(writeFile(chosen, pngBytes({10, 10})));
    // The chooser answers with this path in place of a file dialog. The name has capitals and a
    // blank, so Holiday Photo.PNG should arrive as holiday-photo.png.
    rec.chooser.chosen = chosen;
    QTest::mouseClick(picker->uploadButton(), Qt::LeftButton);
    // Waits for the status message instead of the commit count, so that the commit and the copied
    // file can be checked together afterwards. An empty optional is tested first because there may
    // be no message yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.controller.viewState().statusMessage() != std::nullopt
                                           && rec.controller.viewState().statusMessage()->startsWith("Added"); }, kLastResortWaitMs));
    ASSERT_EQ(rec.commits.size(), 2);
    EXPECT_TRUE(QFile::exists(project.root + "/images/holiday-photo.png"));
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(src="images/holiday-photo.png")")))
        << rec.text("index.html").toStdString();
    EXPECT_EQ(rec.controller.viewState().statusMessage(), std::optional<QString>("Added images/holiday-photo.png"));
    // Reading the project again is a further step that may end after the message, so it gets a
    // wait of its own.
    EXPECT_TRUE(PropertiesTest::Project::settleUntil([&] { return rec.project.file("images/holiday-photo.png").has_value(); }))
        << "the project is read again";
}

TEST(PropertiesImagePickerView, SourceRowShowsAndWritesTheAddressOfTheSource)
{
    ImageProject project;
    RecordingController &rec = project.rec;
    // A new colour gives a new data address, which is how the page's report changes when another
    // picture is shown.
    const auto shownAs = [](QColor color) {
        return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes({8, 8}, color).toBase64());
    };
    // The live page shows the picture under a data address; the row shows the source's path.
    rec.controller.handlePropertiesSelection(ImageProject::hero(shownAs(Qt::red)));
    PanelHost host(rec);
    ASSERT_TRUE(host.content());
    QLineEdit *source = host.content()->attributeField("src");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->text(), QStringLiteral("images/old.png"));

    // Applied unchanged: nothing reaches the page or the files.
    const qsizetype calls = rec.pageCalls.size();
    host.content()->applyAttribute("src");
    EXPECT_TRUE(rec.commits.isEmpty());
    EXPECT_EQ(rec.pageCalls.size(), calls);

    // After the picker chose another picture the page reports another data
    // address; the untouched row follows with the new path, so applying it
    // neither puts the old picture back nor writes a data address.
    awaitTask(rec.controller.contentEdits().setImageSource(QStringLiteral("images/b.png")));
    rec.controller.handlePropertiesSelection(ImageProject::hero(shownAs(Qt::blue)));
    settle();
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_EQ(source->text(), QStringLiteral("images/b.png"));
    host.content()->applyAttribute("src");
    // Still one commit: the row holds the path the source already has, so applying it is no
    // change.
    ASSERT_EQ(rec.commits.size(), 1);
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(<img id="hero" src="images/b.png" alt="Loaf">)")))
        << rec.text("index.html").toStdString();
    EXPECT_FALSE(rec.text("index.html").contains(QStringLiteral("data:")));

    // A typed path is written as typed.
    source->setFocus();
    source->selectAll();
    QTest::keyClicks(source, QStringLiteral("assets/logo.png"));
    QTest::keyClick(source, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.commits.size() == 2; }, kLastResortWaitMs));
    EXPECT_TRUE(rec.text("index.html").contains(QStringLiteral(R"(src="assets/logo.png")")))
        << rec.text("index.html").toStdString();

    // Another picture selected: its row shows its own source, which is found
    // only after the page reported the element.
    rec.project.resetText(
        QStringLiteral("index.html"),
        rec.text("index.html").replace(QStringLiteral("</main>"), QStringLiteral("<img id=\"side\" src=\"images/b.png\">\n</main>")));
    // Starts from the hero and replaces whatever identifies it. The green data address names no
    // file, so the path expected in the row can only come from the second img in the source.
    PropertiesElementSelection side = ImageProject::hero(shownAs(Qt::green));
    side.handle = "sp-6-a";
    side.elementID = "side";
    side.snippet = "<img id=\"side\" src=\"images/b.png\">";
    side.attributes = {{"id", "side"}, {"src", shownAs(Qt::green)}};
    rec.controller.handlePropertiesSelection(side);
    settle();
    ASSERT_TRUE(host.content()->attributeField("src"));
    EXPECT_EQ(host.content()->attributeField("src")->text(), QStringLiteral("images/b.png"));
    EXPECT_EQ(host.content()->attributeField("id")->text(), QStringLiteral("side"));
}

TEST(PropertiesImagePickerView, NoSourceNoProjectImages)
{
    ImageProject project;
    RecordingController &rec = project.rec;
    // The picture files remain in the folder; they are left out of the project's file list, and
    // that is enough for the picker to say there are none.
    rec.project.workspace.setProjectFiles({*rec.project.file("index.html"), *rec.project.file("styles.css")});
    rec.project.resetText(QStringLiteral("index.html"), QString(kImagePage).remove(QStringLiteral(" src=\"images/old.png\"")));
    PropertiesElementSelection bare = ImageProject::hero();
    // The attribute is missing from the source, the report and the snippet alike, so none of them
    // can supply an address.
    bare.attributes.remove("src");
    bare.snippet = "<img id=\"hero\" alt=\"Loaf\">";
    rec.controller.handlePropertiesSelection(bare);
    PanelHost host(rec);
    PropertiesImagePicker *picker = host.content()->imagePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->captionLabel()->text(), QStringLiteral("No image set"));
    EXPECT_FALSE(picker->previewBox()->url());
    QTest::mouseClick(picker->projectButton(), Qt::LeftButton);
    EXPECT_FALSE(picker->noImagesLabel()->isHidden());
    EXPECT_EQ(picker->noImagesLabel()->text(),
              QStringLiteral("This project has no images yet. Upload one to get started."));
    EXPECT_TRUE(picker->grid()->parentWidget()->isHidden());
}

TEST(PropertiesImageLoader, FilesDataAndWebPicturesLoadScaledAndCached)
{
    QTemporaryDir dir;
    const QString big = dir.path() + "/big.png";
    ASSERT_TRUE(writeFile(big, pngBytes({200, 100})));
    ASSERT_TRUE(writeFile(dir.path() + "/broken.png", "not a picture"));
    TestHttpServer server;
    server.setReply("GET", "/banner.png", TestHttpReply::text(200, pngBytes({60, 30}), "image/png"));

    PropertiesImageLoader loader;
    QSignalSpy finished(&loader, &PropertiesImageLoader::finished);
    // Pictures are fitted into this box with their proportions kept. 200 x 100 is scaled by the
    // smaller of 52 / 200 = 0.26 and 38 / 100 = 0.38, which gives 52 x 26; 60 x 30 ends at the
    // same size.
    const QSize box(52, 38);
    // The first request may answer that the picture is still loading, so it is repeated until the
    // state changes. If the time runs out, the loading state is returned, and the comparison in
    // the caller fails with the name of the case.
    const auto settled = [&](const QUrl &url) {
        PropertiesImageLoader::Result result = loader.image(url, box);
        (void)QTest::qWaitFor([&] {
            result = loader.image(url, box);
            return result.state != PropertiesImageLoader::State::loading;
        }, 5000);
        return result;
    };

    struct Case
    {
        const char *name;
        QUrl url;
        PropertiesImageLoader::State state;
        QSize size;
    };
    const QList<Case> cases{
        {"file scaled down", QUrl::fromLocalFile(big), PropertiesImageLoader::State::loaded, {52, 26}},
        {"missing file", QUrl::fromLocalFile(dir.path() + "/gone.png"), PropertiesImageLoader::State::failed, {}},
        {"undecodable bytes", QUrl::fromLocalFile(dir.path() + "/broken.png"), PropertiesImageLoader::State::failed, {}},
        {"data address, never enlarged",
         QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(pngBytes({8, 8}).toBase64())),
         PropertiesImageLoader::State::loaded, {8, 8}},
        {"web picture", server.url("/banner.png"), PropertiesImageLoader::State::loaded, {52, 26}},
        {"web 404", server.url("/missing.png"), PropertiesImageLoader::State::failed, {}},
    };
    for (const Case &c : cases) {
        const PropertiesImageLoader::Result result = settled(c.url);
        EXPECT_EQ(result.state, c.state) << c.name;
        // A null QImage reports a size of 0 x 0, whereas the empty braces in the table make an
        // invalid QSize of -1 x -1. The conversion makes a failed load compare equal to its table
        // entry.
        EXPECT_EQ(result.image.isNull() ? QSize() : result.image.size(), c.size) << c.name;
    }

    // Cached: asked again, answered at once without a new load.
    const qsizetype loads = finished.size();
    EXPECT_EQ(loader.image(QUrl::fromLocalFile(big), box).state, PropertiesImageLoader::State::loaded);
    EXPECT_EQ(loader.image(server.url("/banner.png"), box).state, PropertiesImageLoader::State::loaded);
    // Two requests in all: one for the banner and one for the missing picture. Asking for the
    // banner again has not added a third.
    EXPECT_EQ(server.requests().size(), 2);
    settle();
    EXPECT_EQ(finished.size(), loads);

    // A file rewritten on disk is read again.
    QTest::qWait(20);
    ASSERT_TRUE(writeFile(big, pngBytes({40, 40})));
    // The new 40 x 40 picture is limited by the height: 38 / 40 = 0.95 gives 38 x 38. A stale
    // cache entry would still answer 52 x 26.
    EXPECT_EQ(settled(QUrl::fromLocalFile(big)).image.size(), QSize(38, 38));
}
