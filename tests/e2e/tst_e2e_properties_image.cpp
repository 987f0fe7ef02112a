// The image picker through the real window on a real page: a picture chosen
// from the project grid with real clicks is written to the page's source and
// shown in the preview, undone from the keyboard, then a picture uploaded
// through the file dialog is copied into the project and used; a background
// address with quotes is written and read by the page as one address.
#include "PropertiesFlowSupport.h"

#include "properties/ui/PropertiesContentSection.h"
#include "properties/ui/PropertiesImagePicker.h"
#include "properties/ui/PropertyBackgroundControl.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

using namespace e2e;

namespace {

// The address images/bread.png occurs once, so replacing it in a copy of this text gives the exact
// file expected after a new picture is chosen.
const QString kPage = QStringLiteral(
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Harbor Bakery</title>\n"
    "<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n<main class=\"page\">\n"
    "<h1 id=\"title\">Fresh bread daily</h1>\n<img id=\"loaf\" src=\"images/bread.png\" alt=\"A loaf\">\n"
    "</main>\n</body>\n</html>\n");
// There is no rule for #title and no background-image here, so finding that property later proves
// it was written by the edit.
const QString kStyles = QStringLiteral("body {\n  margin: 24px;\n  background: #f6efe3;\n}\n#loaf {\n  width: 160px;\n}\n");

// Makes a plain PNG in memory. The tests give each picture its own width (48, 64 or 30), which
// lets the preview tell them apart.
QByteArray png(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PropertiesImageFlow : public PropertiesFixture
{
protected:
    ProjectFiles projectFiles() const
    {
        return pageAndStyles(kPage, kStyles)
               << std::pair{QStringLiteral("images/bread.png"), png({48, 48}, QColor(196, 140, 70))}
               << std::pair{QStringLiteral("images/rye.png"), png({64, 32}, QColor(110, 70, 40))};
    }

    // Looked up afresh on each call and null while the panel or its content section is absent, so
    // waits can poll it without holding a pointer across an edit.
    PropertiesImagePicker *picker() const
    {
        PropertiesContentSection *content = panel() ? panel()->contentSection() : nullptr;
        return content ? content->imagePicker() : nullptr;
    }
    // The picture the preview shows for the img, as its natural width.
    int shownWidth()
    {
        // The natural width is that of the picture file, not the 160px set by the stylesheet. The
        // result is -1 while the element is missing or still loading, so a wait simply goes on.
        return inPage(QStringLiteral("(function(){var i=document.querySelector('#loaf');"
                                     "return i && i.complete ? i.naturalWidth : -1;})()"))
            .toInt();
    }
};

} // namespace

TEST_F(PropertiesImageFlow, ChooseFromTheProjectUndoAndUpload)
{
    // A failed ASSERT inside a helper leaves only that helper; this wrapper makes the failure end
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(openProject(projectFiles()));
    PropertiesController &properties = screen()->properties();

    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    ASSERT_TRUE(waitFor([&] { return shownWidth() == 48; })) << shownWidth();

    clickInPage(QStringLiteral("#loaf"));
    ASSERT_TRUE(waitFor([&] { return properties.selection() && properties.selection()->elementID == u"loaf"; }));
    ASSERT_TRUE(waitFor([&] { return picker() && picker()->isVisible(); }));
    EXPECT_EQ(picker()->captionLabel()->text(), QStringLiteral("bread.png"));
    EXPECT_TRUE(waitFor([&] { return picker()->previewBox()->isShowingImage(); }));
    // The image has no text, and its source row reads as the file writes it.
    PropertiesContentSection *content = panel()->contentSection();
    EXPECT_FALSE(content->rowTitles().contains(QStringLiteral("Text"))) << content->rowTitles().join(", ").toStdString();
    // Checked first because the next line uses the field.
    ASSERT_TRUE(content->attributeField(QStringLiteral("src")));
    EXPECT_EQ(content->attributeField(QStringLiteral("src"))->text(), QStringLiteral("images/bread.png"));

    // The project grid, opened and used with the pointer.
    click(picker()->projectButton());
    ASSERT_TRUE(waitFor([&] { return picker()->library()->isVisible(); }));
    PropertiesImageLibraryView *grid = picker()->grid();
    // One row for each of the two pictures in the project. The first must be marked as current,
    // which leaves rye.png in the second.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    EXPECT_TRUE(grid->model()->index(0, 0).data(PropertiesImageThumbnailModel::IsCurrentRole).toBool())
        << "bread.png is marked";
    QTest::qWait(300); // the cells' pictures come in
    screenshots(QStringLiteral("properties-image-library"));
    // The rectangle is in viewport coordinates, which is why the click below goes to the viewport
    // and not to the grid.
    const QRect rye = grid->visualRect(grid->model()->index(1, 0));
    ASSERT_TRUE(rye.isValid());
    // Connected before the click, so a page load caused by the choice cannot be missed. The
    // context object is declared after the counter and is destroyed first, which ends the
    // connection before the counter goes away.
    int loads = 0;
    QObject counting;
    QObject::connect(&preview()->webView(), &QWebEngineView::loadFinished, &counting, [&loads] { ++loads; });
    activate(window());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rye.center());

    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("src=\"images/rye.png\"")); }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString();
    // The whole file is compared, so a change anywhere but in the address would fail.
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")),
              QString(kPage).replace(QStringLiteral("images/bread.png"), QStringLiteral("images/rye.png")));
    EXPECT_TRUE(waitFor([&] { return shownWidth() == 64; })) << shownWidth();
    EXPECT_TRUE(waitFor([&] { return picker() && picker()->captionLabel()->text() == u"rye.png"; }))
        << "the picker follows the element";
    // Finds the field anew each time and gives an empty string when there is none, so the waits
    // keep polling while the panel is being refilled.
    const auto sourceRow = [&] {
        PropertiesContentSection *section = panel() ? panel()->contentSection() : nullptr;
        QLineEdit *field = section ? section->attributeField(QStringLiteral("src")) : nullptr;
        return field ? field->text() : QString();
    };
    EXPECT_TRUE(waitFor([&] { return sourceRow() == u"images/rye.png"; })) << sourceRow().toStdString();
    QTest::qWait(300);
    screenshots(QStringLiteral("properties-image-content"));

    // One undo step puts the old picture back, in the file and, once the
    // preview has shown the written page, in the page.
    EXPECT_TRUE(waitFor([&] { return loads > 0; }));
    pressKeys(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // Equal to the starting text in full: the undo must leave no trace of the edit.
    EXPECT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("index.html")) == kPage; }))
        << fileOnDisk(QStringLiteral("index.html")).toStdString();
    EXPECT_TRUE(waitFor([&] { return shownWidth() == 48; })) << shownWidth();
    EXPECT_TRUE(waitFor([&] { return sourceRow() == u"images/bread.png"; })) << sourceRow().toStdString();

    // Uploaded through the file dialog: copied into images/ under a safe name.
    if (!properties.selection() || properties.selection()->elementID != u"loaf")
        clickInPage(QStringLiteral("#loaf"));
    ASSERT_TRUE(waitFor([&] { return picker() && picker()->isVisible(); }));
    // The picture lies outside the project, so the page can use it by a relative address only
    // after it has been copied in.
    QTemporaryDir outside;
    const QString chosen = QDir(outside.path()).filePath(QStringLiteral("Seeded Rye!.png"));
    {
        // The inner scope closes the file, so the picture is complete before it is chosen.
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png({30, 30}, QColor(90, 60, 30)));
    }
    // Arranged before the click, so the answer is ready when the dialog opens.
    chooseFolderWhenAsked(chosen);
    click(picker()->uploadButton());
    // "Seeded Rye!.png" becomes "seeded-rye.png": lower case, a hyphen for the space, and no
    // exclamation mark.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(projectPath(QStringLiteral("images/seeded-rye.png"))); }));
    EXPECT_TRUE(waitFor([&] {
        return fileOnDisk(QStringLiteral("index.html")).contains(QStringLiteral("src=\"images/seeded-rye.png\""));
    })) << fileOnDisk(QStringLiteral("index.html")).toStdString();
    // A width of 30 belongs to neither project picture, so the preview must be showing the
    // uploaded one.
    EXPECT_TRUE(waitFor([&] { return shownWidth() == 30; })) << shownWidth();
}

TEST_F(PropertiesImageFlow, BackgroundAddressWithQuotesStaysOneURL)
{
    ASSERT_NO_FATAL_FAILURE(openProject(projectFiles()));
    PropertiesController &properties = screen()->properties();
    ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    clickInPage(QStringLiteral("#title"));
    ASSERT_TRUE(waitFor([&] { return panel() && properties.selection() && properties.selection()->elementID == u"title"; }));

    click(panel()->tabRail()->button(QStringLiteral("background")));
    ASSERT_TRUE(waitFor([&] { return properties.viewState().activeTabID() == u"background"; }));
    PropertyDefinitionRow *row = pointAtRow(QStringLiteral("background-image"));
    ASSERT_TRUE(row);
    // Null if the row holds another kind of control, which the next check turns into a failure.
    auto *control = qobject_cast<PropertyBackgroundControl *>(row->control());
    ASSERT_TRUE(control);
    click(control->urlField());
    // The typed address holds an apostrophe, a space and a pair of double quotes, the characters
    // that could end or split a CSS url.
    QTest::keyClicks(control->urlField(), QStringLiteral("images/baker's \"best\".png"));
    QTest::keyClick(control->urlField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return fileOnDisk(QStringLiteral("styles.css")).contains(QStringLiteral("background-image")); }));
    // The raw string shows the line as it stands in the file: the address is wrapped in double
    // quotes, so the inner double quotes need backslashes and the apostrophe does not.
    EXPECT_TRUE(fileOnDisk(QStringLiteral("styles.css"))
                    .contains(QStringLiteral(R"(background-image: url("images/baker's \"best\".png");)")))
        << fileOnDisk(QStringLiteral("styles.css")).toStdString();
    // The page reads one address, quotes and all.
    const auto shown = [this] {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('#title')).backgroundImage")).toString();
    };
    // The computed value is an absolute address, so only its end is compared. The space reads as
    // %20 and each double quote as %22, and the closing quote and bracket come straight after
    // .png, so the address was not cut short.
    EXPECT_TRUE(waitFor([&] { return shown().contains(QStringLiteral("/images/baker's%20%22best%22.png\")")); }))
        << shown().toStdString();
}
