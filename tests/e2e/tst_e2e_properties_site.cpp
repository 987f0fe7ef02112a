// The properties panel on a page shaped like a real site: a utility-class
// stylesheet with long, specific selectors, a picture gallery with the same
// file names in two folders, and an element a script makes. After every step
// the files on disk are compared with what that step may have written.
#include "PropertiesFlowSupport.h"

#include "properties/PropertyValueChecks.h"
#include "properties/ui/PropertiesContentSection.h"
#include "properties/ui/PropertiesImagePicker.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyLengthControl.h"
#include "properties/ui/PropertyShadowControl.h"
#include "properties/ui/PropertyTextControl.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace e2e;

namespace {

// Later steps lean on details of this page. The link in the masthead sits in a div inside the
// header, which gives two parents to climb, and "fullsize/1.jpg" occurs once, so replacing it
// changes the picture's src and nothing else. Files on disk are compared with this text exactly,
// whitespace included.
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Studio</title>\n"
    "<link rel=\"stylesheet\" href=\"css/styles.css\">\n</head>\n<body id=\"page-top\">\n"
    "<nav class=\"navbar navbar-expand-lg fixed-top\" id=\"mainNav\">\n  <div class=\"container\">\n"
    "    <a class=\"navbar-brand\" href=\"#page-top\">Harbor Studio</a>\n    <ul class=\"navbar-nav ms-auto\">\n"
    "      <li class=\"nav-item\"><a class=\"nav-link\" href=\"#services\">Services</a></li>\n"
    "      <li class=\"nav-item\"><a class=\"nav-link\" href=\"#portfolio\">Portfolio</a></li>\n"
    "    </ul>\n  </div>\n</nav>\n"
    "<header class=\"masthead\">\n  <div class=\"container\">\n"
    "    <h1 class=\"masthead-heading text-uppercase\">Quiet websites</h1>\n"
    "    <p class=\"lead text-muted mb-4\">Built by hand in the harbour.</p>\n"
    "    <a class=\"btn btn-primary btn-xl text-uppercase\" href=\"#services\">Tell me more</a>\n"
    "  </div>\n</header>\n"
    "<section class=\"page-section\" id=\"portfolio\">\n"
    "  <img class=\"img-fluid\" src=\"assets/img/fullsize/1.jpg\" alt=\"Harbor at dawn\">\n</section>\n"
    "<script src=\"js/scripts.js\"></script>\n</body>\n</html>\n");
// The heading's 48px and its single shadow layer are what its fields are expected to load. The
// long #mainNav selector counts one id and three classes, so it outranks a rule with a lone id,
// and its color is not !important, so an !important one can still win.
const QString kStyles = QStringLiteral(
    "body {\n  margin: 0;\n  font-family: \"DejaVu Sans\", sans-serif;\n}\n"
    ".text-muted {\n  color: #6c757d !important;\n}\n.mb-4 {\n  margin-bottom: 1.5rem !important;\n}\n"
    ".text-uppercase {\n  text-transform: uppercase !important;\n}\n"
    ".btn {\n  display: inline-block;\n  padding: 6px 12px;\n}\n"
    ".btn-check:checked + .btn {\n  color: #dc3545;\n}\n.input-group .btn {\n  position: relative;\n}\n"
    ".btn-primary {\n  color: #ffffff;\n  background-color: #ffc800;\n}\n.btn-xl {\n  padding: 20px 40px;\n}\n"
    "#mainNav {\n  padding: 16px 0;\n  background-color: #212529;\n}\n"
    "#mainNav .navbar-nav .nav-item .nav-link {\n  color: #ffffff;\n  font-weight: 700;\n}\n"
    ".masthead {\n  padding: 120px 0 80px;\n  text-align: center;\n}\n"
    ".masthead-heading {\n  font-size: 48px;\n  box-shadow: 0px 2px 6px 0px rgba(0, 0, 0, 0.2);\n}\n"
    ".img-fluid {\n  max-width: 100%;\n  height: auto;\n}\n");
// The div exists only in the running page: index.html has no tag for it, so it can be picked but
// not traced back to the source. The page loads this script at the end of its body, where
// document.body already exists.
const QString kScript = QStringLiteral(
    "var made = document.createElement('div');\nmade.className = 'made-by-js';\n"
    "made.innerHTML = '<p>Made <span>by</span> JS</p>';\ndocument.body.appendChild(made);\n");

// Encodes a plain picture in memory, so the project needs no binary fixtures. The two callers pass
// different sizes and colours, which keeps files of the same name distinct in content.
QByteArray jpeg(QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name whose suffix could tell the format, so it is named here.
    image.save(&buffer, "JPG");
    return bytes;
}

// The steps are methods of one fixture, so they share one window, one project on disk and one undo
// history. A step that left an edit behind would make the exact file comparisons of the next one
// fail.
class PropertiesSiteFlow : public PropertiesFixture
{
protected:
    void openSite()
    {
        window()->resize(1280, 800);
        // Both pictures are called 1.jpg, but the page uses only the one in fullsize. The last
        // step needs the second to prove that the picker tells them apart and marks just the one
        // in use.
        ASSERT_NO_FATAL_FAILURE(writeProject(
            {{QStringLiteral("index.html"), kPage.toUtf8()},
             {QStringLiteral("css/styles.css"), kStyles.toUtf8()},
             {QStringLiteral("js/scripts.js"), kScript.toUtf8()},
             {QStringLiteral("assets/img/fullsize/1.jpg"), jpeg({64, 48}, QColor(40, 90, 140))},
             {QStringLiteral("assets/img/thumbnails/1.jpg"), jpeg({32, 24}, QColor(140, 90, 40))}}));
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());
        ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Quiet websites")));
        ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
        // The preview's text can be there before the script has run. Without this wait the first
        // step could try to pick an element that does not exist yet.
        ASSERT_TRUE(waitFor([&] { return inPage(QStringLiteral("!!document.querySelector('.made-by-js p')")).toBool(); }));
    }

    // Nothing but what the step wrote: every file of the site compared.
    void expectFiles(const QString &page, const QString &styles)
    {
        // Compares at once, without waiting. A caller that expects a change waits for it first,
        // and one that expects none lets the write delay pass first, or a late write would go
        // unseen. The script is fixed here because no step may touch it.
        EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), page);
        EXPECT_EQ(fileOnDisk(QStringLiteral("css/styles.css")), styles);
        EXPECT_EQ(fileOnDisk(QStringLiteral("js/scripts.js")), kScript);
    }

    // Both files must match in the same poll, since one edit can change the page (the element's
    // id) and the stylesheet (its rule). The result is returned so that the caller can print what
    // the file held instead.
    bool waitForFiles(const QString &page, const QString &styles)
    {
        return waitFor([&] {
            return fileOnDisk(QStringLiteral("index.html")) == page
                && fileOnDisk(QStringLiteral("css/styles.css")) == styles;
        });
    }

    // Gives null both when the row is missing and when its control is of another type. That lets
    // it serve as a readiness check inside waitFor and as a type test in
    // refusedValuesWriteNothing. It looks the row up on each call, so after an undo or redo
    // callers ask again rather than keep an old pointer.
    template<typename Control>
    Control *control(const QString &property)
    {
        PropertyDefinitionRow *row = pointAtRow(property);
        return row ? qobject_cast<Control *>(row->control()) : nullptr;
    }

    void scriptMadeElementIsRefused();
    void marksAreNotReadAndAWriteWinsOverALongerSelector();
    void undoWithAFieldFocusedUndoes();
    void refusedValuesWriteNothing();
    void arrowsKeepThePanelAndPicturesAndTextRowsRead();

    // Clicking the tree first takes the focus out of the panel's field, so Ctrl+Z goes to the
    // application and not to a line edit. The case with the focus left in the field is
    // undoWithAFieldFocusedUndoes.
    void undoFromTheTree()
    {
        ASSERT_TRUE(waitFor([&] { return !treeRow(QStringLiteral("index.html")).isEmpty(); }));
        clickTreeRow(QStringLiteral("index.html"));
        pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    }
};

} // namespace

// Picks an element that is in the page but not in the source. The panel must still open, give the
// reason and point to the parent, and a value typed all the same must end in a status message with
// all files unchanged.
void PropertiesSiteFlow::scriptMadeElementIsRefused()
{
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".made-by-js p"), QStringLiteral("p")));
    ASSERT_TRUE(waitFor([&] { return properties().resolutionFailure() == PropertiesResolutionFailure::notFoundInSource; }));
    EXPECT_TRUE(waitFor([&] { return panel()->failureLine()->isVisible(); }));
    // The hint names the control that selects the parent: the breadcrumb under the title.
    ASSERT_TRUE(panel()->breadcrumb()->isVisible());
    EXPECT_EQ(panel()->breadcrumb()->text(), QStringLiteral("in .made-by-js"));
    EXPECT_EQ(panel()->failureLine()->text(),
              failureMessage(PropertiesResolutionFailure::notFoundInSource, panel()->breadcrumb()->text()));
    // The comparison above builds its expected text with failureMessage itself, so it would pass
    // even if that function dropped the breadcrumb. This literal check makes sure the name really
    // appears in the sentence.
    EXPECT_TRUE(panel()->failureLine()->text().contains(QStringLiteral("“in .made-by-js”")));

    showTab(QStringLiteral("typography"));
    ASSERT_TRUE(waitFor([&] { return control<PropertyLengthControl>(QStringLiteral("font-size")); }));
    typeAndReturn(control<PropertyLengthControl>(QStringLiteral("font-size"))->field(), QStringLiteral("28"));
    EXPECT_TRUE(waitFor([&] { return status() == u"Tamvel couldn't find this element in your source files."; }))
        << status().toStdString();
    // That nothing is written can't be waited for as a condition, so twice the idle flush delay
    // has to pass before the files are compared.
    QTest::qWait(PropertiesStyleEdits::idleFlushDelay.count() * 2); // a late write would land here
    expectFiles(kPage, kStyles);
    screenshots(QStringLiteral("properties-site-not-in-source"));
}

void PropertiesSiteFlow::marksAreNotReadAndAWriteWinsOverALongerSelector()
{
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral("#mainNav .nav-link"), QStringLiteral("a")));
    // A source context means the link was found in index.html, unlike the element of the step
    // before. Without it the edit below would be refused.
    ASSERT_TRUE(properties().sourceContext());
    // The selection outline and the pick cursor are the inspector's, not the link's.
    EXPECT_EQ(properties().currentPropertyValue(QStringLiteral("outline-style")), QStringLiteral("none"));
    EXPECT_NE(properties().currentPropertyValue(QStringLiteral("outline-color")), QStringLiteral("rgb(175, 187, 242)"));
    // No rule in the stylesheet sets a cursor. Pointer is what the browser gives a link with an
    // href, so any other value would come from the inspector.
    EXPECT_EQ(properties().currentPropertyValue(QStringLiteral("cursor")), QStringLiteral("pointer"));

    // The site's longer selector would beat the link's own rule: it is
    // written !important, the status says why, and the page shows it.
    showTab(QStringLiteral("typography"));
    ASSERT_TRUE(waitFor([&] { return control<PropertyColorControl>(QStringLiteral("color")); }));
    typeAndReturn(control<PropertyColorControl>(QStringLiteral("color"))->field(), QStringLiteral("#ff0000"));
    // An own rule with a lone id loses to the site's selector, which has an id and three classes,
    // so a plain "color: #ff0000" would be written but never seen. With !important it wins,
    // because the site's declaration has none.
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("css/styles.css")).contains(QStringLiteral("color: #ff0000 !important")); }))
        << fileOnDisk(QStringLiteral("css/styles.css")).toStdString();
    // The new rule may only follow the existing text. An edit inside one of the site's own rules
    // would break this prefix.
    EXPECT_TRUE(fileOnDisk(QStringLiteral("css/styles.css")).startsWith(kStyles));
    EXPECT_TRUE(waitFor([&] { return status().contains(QStringLiteral("Written !important to win over “#mainNav .navbar-nav .nav-item .nav-link”.")); }))
        << status().toStdString();
    // The file is not enough: the page itself must show the colour. Computed colours are reported
    // in rgb form, so #ff0000 reads as rgb(255, 0, 0).
    EXPECT_TRUE(waitFor([&] {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('#mainNav .nav-link')).color")).toString()
            == u"rgb(255, 0, 0)";
    }));
    screenshots(QStringLiteral("properties-site-important-write"));

    undoFromTheTree();
    EXPECT_TRUE(waitForFiles(kPage, kStyles)) << fileOnDisk(QStringLiteral("css/styles.css")).toStdString();
    // Covers the script too, which waitForFiles leaves out, and reports each file that differs on
    // its own.
    expectFiles(kPage, kStyles);
}

// A line edit has an undo of its own and would normally take Ctrl+Z for itself. Here the written
// edit must be undone while the field has the focus, first through the menu action and then
// through the key, with a redo in between.
void PropertiesSiteFlow::undoWithAFieldFocusedUndoes()
{
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".masthead-heading"), QStringLiteral("h1")));
    showTab(QStringLiteral("typography"));
    ASSERT_TRUE(waitFor([&] { return control<PropertyLengthControl>(QStringLiteral("font-size")); }));
    QLineEdit *size = control<PropertyLengthControl>(QStringLiteral("font-size"))->field();
    // 48 comes from the stylesheet's 48px. Typing before the field has loaded could be overwritten
    // by the load.
    ASSERT_TRUE(waitFor([&] { return size->text() == u"48"; })) << size->text().toStdString();

    typeAndReturn(size, QStringLiteral("56"));
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("css/styles.css")).contains(QStringLiteral("font-size: 56px")); }))
        << fileOnDisk(QStringLiteral("css/styles.css")).toStdString();
    // Both files are kept as written, so that the redo below can be held to exactly the same text,
    // including any change to the page.
    const QString written = fileOnDisk(QStringLiteral("css/styles.css"));
    const QString writtenPage = fileOnDisk(QStringLiteral("index.html"));

    // Edit › Undo from the menu while the field keeps the focus.
    ASSERT_TRUE(size->hasFocus());
    QAction *undo = menuItem(QStringLiteral("Edit"), QStringLiteral("Undo"));
    ASSERT_TRUE(undo);
    // Triggering the action directly opens no menu, so the focus stays in the field, which is the
    // case under test.
    undo->trigger();
    EXPECT_TRUE(waitForFiles(kPage, kStyles)) << fileOnDisk(QStringLiteral("css/styles.css")).toStdString();
    QTest::qWait(PropertiesStyleEdits::idleFlushDelay.count() * 2); // a new edit would be written here
    expectFiles(kPage, kStyles);
    // The row may be rebuilt when the files change, so the control is looked up on every poll and
    // may be null for a while. The pointer from before the undo is not used again.
    EXPECT_TRUE(waitFor([&] {
        size = control<PropertyLengthControl>(QStringLiteral("font-size")) ? control<PropertyLengthControl>(QStringLiteral("font-size"))->field() : nullptr;
        return size && size->text() == u"48";
    })) << "the field shows the value the files give again";

    // Redo, then Ctrl+Z pressed in the focused field.
    menuItem(QStringLiteral("Edit"), QStringLiteral("Redo"))->trigger();
    EXPECT_TRUE(waitForFiles(writtenPage, written));
    ASSERT_TRUE(waitFor([&] { return control<PropertyLengthControl>(QStringLiteral("font-size")); }));
    size = control<PropertyLengthControl>(QStringLiteral("font-size"))->field();
    click(size);
    ASSERT_TRUE(waitFor([&] { return size->hasFocus(); }));
    // Nothing has been typed since the redo, so the key has to reach the application's history and
    // take back the written 56px.
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_TRUE(waitForFiles(kPage, kStyles)) << fileOnDisk(QStringLiteral("css/styles.css")).toStdString();
    QTest::qWait(PropertiesStyleEdits::idleFlushDelay.count() * 2);
    expectFiles(kPage, kStyles);
}

namespace {

// One value to type into one row. The strings are plain literals, turned into QString where they
// are used.
struct RefusedValue
{
    // Names the case in a failure's trace. Only "shadow" also changes what is checked: it skips
    // the comparison of the field's text afterwards.
    const char *kind;
    const char *tab;
    const char *property;
    const char *typed;
};

} // namespace

// Each kind of control refuses what the engine would not take, or what would
// break out of the declaration; nothing reaches the files, the field shows
// the element's value again, and the page is still there.
void PropertiesSiteFlow::refusedValuesWriteNothing()
{
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".masthead-heading"), QStringLiteral("h1")));
    const RefusedValue cases[] = {
        {"shadow", "effects", "box-shadow", "-5"},
        {"length", "size", "width", "abc"},
        {"length", "size", "width", "-5"},
        {"length", "typography", "font-size", "12px; } body { display: none"},
        {"number", "typography", "column-count", "abc"},
        {"number", "typography", "column-count", "2 /* x"},
        {"colour", "typography", "color", "#zzz"},
        {"colour", "typography", "color", "red; } body { display:none"},
        {"free text", "size", "aspect-ratio", "red; } body { display:none"},
        {"free text", "size", "aspect-ratio", "abc"},
        {"free text", "size", "aspect-ratio", "(16 / 9"},
    };
    for (const RefusedValue &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.property + " " + c.typed);
        const QString property = QString::fromUtf8(c.property);
        if (properties().viewState().activeTabID() != QString::fromUtf8(c.tab))
            showTab(QString::fromUtf8(c.tab));
        // The result is kept so that a screenshot can be taken before the assertion leaves the
        // step.
        const bool found = pointAtRow(property) != nullptr;
        if (!found)
            screenshots(QStringLiteral("properties-site-missing-row"));
        ASSERT_TRUE(found);
        // The control's type, not the case's kind, decides where the field is. A row whose control
        // is none of these four leaves the pointer null and stops the step at the assertion below.
        QLineEdit *field = nullptr;
        if (auto *typed = control<PropertyTypedFieldView>(property))
            field = typed->field();
        else if (auto *colour = control<PropertyColorControl>(property))
            field = colour->field();
        else if (auto *text = control<PropertyTextControl>(property))
            field = text->field();
        else if (auto *shadow = control<PropertyShadowControl>(property)) {
            // The heading has one shadow layer, so one card is due. Its index may be used only
            // once the card is there.
            ASSERT_TRUE(waitFor([&] { return shadow->cards().size() == 1; }));
            field = shadow->cards()[0]->numberField(PropertyShadowControlLogic::Field::blur);
        }
        ASSERT_TRUE(field);
        const QString before = field->text();
        typeAndReturn(field, QString::fromUtf8(c.typed));
        // Only the start is compared, because the rest of the message may differ from case to
        // case.
        EXPECT_TRUE(waitFor([&] { return status().startsWith(QStringLiteral("Nothing was written")); }))
            << status().toStdString();
        QTest::qWait(PropertiesStyleEdits::idleFlushDelay.count() * 2);
        expectFiles(kPage, kStyles);
        if (QString::fromUtf8(c.kind) != u"shadow") {
            EXPECT_TRUE(waitFor([&] { return field->text() == before; })) << field->text().toStdString();
        }
        // Block is the body's default. An injected "display: none" would show up here, and an
        // answer at all proves that the page still runs.
        EXPECT_EQ(inPage(QStringLiteral("getComputedStyle(document.body).display")).toString(), QStringLiteral("block"));
        // The next case starts from a quiet status line.
        properties().viewState().showStatus(QString());
    }
    screenshots(QStringLiteral("properties-site-refused"));

    // An emptied field says what it does, and does nothing.
    showTab(QStringLiteral("size"));
    ASSERT_TRUE(waitFor([&] { return control<PropertyTypedFieldView>(QStringLiteral("width")); }));
    // An empty text clears the field before Return. This must give its own notice rather than the
    // "Nothing was written" refusal of the cases above.
    typeAndReturn(control<PropertyTypedFieldView>(QStringLiteral("width"))->field(), QString());
    EXPECT_TRUE(waitFor([&] { return status() == PropertyValueChecks::emptiedFieldNotice(); })) << status().toStdString();
    expectFiles(kPage, kStyles);
}

void PropertiesSiteFlow::arrowsKeepThePanelAndPicturesAndTextRowsRead()
{
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".btn-primary"), QStringLiteral("a")));
    // The place of the panel for the first pick. Moving to a parent must not shift it, or the
    // arrow would slide away from under the pointer between two clicks.
    const QPoint placed = panel()->pos();
    // From the link the first click reaches div.container and the second header.masthead.
    for (const QString &tag : {QStringLiteral("div"), QStringLiteral("header")}) {
        auto *parent = panel()->findChild<QAbstractButton *>(QStringLiteral("propertiesNavigate:parent"));
        ASSERT_TRUE(parent);
        click(parent);
        ASSERT_TRUE(waitFor([&] { return properties().selection() && properties().selection()->tag == tag; }));
        QTest::qWait(100); // the rectangle of the new element has come in
        EXPECT_EQ(panel()->pos(), placed) << tag.toStdString();
    }
    // A container's text row is whole.
    showTab(QStringLiteral("content"));
    ASSERT_TRUE(waitFor([&] { return panel()->findChild<QAbstractButton *>(QStringLiteral("selectTextDescendant")); }));
    auto *jump = panel()->findChild<QAbstractButton *>(QStringLiteral("selectTextDescendant"));
    QTest::qWait(100); // laid out
    // A label that wraps is cut off when it is lower than its text needs at its width, and a
    // single-line label when it is narrower than its size hint. Each is checked for the way it can
    // fail.
    for (QLabel *label : jump->findChildren<QLabel *>()) {
        if (label->wordWrap())
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        else
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    }
    screenshots(QStringLiteral("properties-site-container"));
    expectFiles(kPage, kStyles);

    // Pictures of the same name in two folders are told apart; a choice
    // shows in the source row at once.
    ASSERT_NO_FATAL_FAILURE(pick(QStringLiteral(".img-fluid"), QStringLiteral("img")));
    // The picker can be missing until the content section has been filled for the image, so it is
    // tested for null on every poll.
    ASSERT_TRUE(waitFor([&] {
        PropertiesImagePicker *shown = panel()->contentSection()->imagePicker();
        return shown && shown->projectButton()->isVisible();
    }));
    PropertiesImagePicker *picker = panel()->contentSection()->imagePicker();
    click(picker->projectButton());
    ASSERT_TRUE(waitFor([&] { return picker->library()->isVisible(); }));
    PropertiesImageLibraryView *grid = picker->grid();
    ASSERT_EQ(grid->model()->rowCount(), 2);
    QStringList titles;
    for (int row = 0; row < 2; ++row)
        titles << grid->model()->index(row, 0).data(Qt::DisplayRole).toString();
    // The current picture is found by its role and the titles are sorted before comparing, so the
    // order in which the library lists the files doesn't matter.
    QStringList current;
    for (int row = 0; row < 2; ++row)
        if (grid->model()->index(row, 0).data(PropertiesImageThumbnailModel::IsCurrentRole).toBool())
            current << grid->model()->index(row, 0).data(Qt::DisplayRole).toString();
    EXPECT_EQ(current, QStringList{QStringLiteral("fullsize/1.jpg")}) << "only the picture the page shows is marked";
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("fullsize/1.jpg"), QStringLiteral("thumbnails/1.jpg")}));
    QTest::qWait(300);
    screenshots(QStringLiteral("properties-site-pictures"));
    // With exactly two rows, if the first is not the thumbnail the second must be.
    int thumbnail = grid->model()->index(0, 0).data(Qt::DisplayRole).toString().startsWith(u"thumb") ? 0 : 1;
    activate(window());
    // visualRect is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(thumbnail, 0)).center());
    // Replaced in a copy, since kPage stays the reference. "assets/img/fullsize/1.jpg" becomes
    // "assets/img/thumbnails/1.jpg", and the img tag gains no id, as a picture needs no rule of
    // its own.
    const QString chosenPage = QString(kPage).replace(QStringLiteral("fullsize/1.jpg"), QStringLiteral("thumbnails/1.jpg"));
    EXPECT_TRUE(waitForFiles(chosenPage, kStyles)) << fileOnDisk(QStringLiteral("index.html")).toStdString();
    // The panel, its section and the field may each be missing while the page is refreshed, so
    // every poll starts again from the panel.
    EXPECT_TRUE(waitFor([&] {
        PropertiesContentSection *section = panel() ? panel()->contentSection() : nullptr;
        QLineEdit *field = section ? section->attributeField(QStringLiteral("src")) : nullptr;
        return field && field->text() == u"assets/img/thumbnails/1.jpg";
    }));
    expectFiles(chosenPage, kStyles);
}

// One site, one application: each step starts from the files as they were
// and leaves them so, but for the picture chosen last.
TEST_F(PropertiesSiteFlow, EditsWriteOnlyWhatWasMeantAndSaySoWhenTheyDoNotTake)
{
    // A failed ASSERT inside a step only returns from that step. The wrapper ends the whole test
    // there, so later steps don't run on files left half changed.
    ASSERT_NO_FATAL_FAILURE(openSite());
    ASSERT_NO_FATAL_FAILURE(scriptMadeElementIsRefused());
    ASSERT_NO_FATAL_FAILURE(marksAreNotReadAndAWriteWinsOverALongerSelector());
    ASSERT_NO_FATAL_FAILURE(undoWithAFieldFocusedUndoes());
    ASSERT_NO_FATAL_FAILURE(refusedValuesWriteNothing());
    ASSERT_NO_FATAL_FAILURE(arrowsKeepThePanelAndPicturesAndTextRowsRead());
}
