// The background control, icon editor and image picker rules without a
// screen: what each gesture writes, and what each keeps or re-reads.
#include "properties/IconMarkup.h"
#include "properties/PropertiesController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "properties/PropertiesIconEditorLogic.h"
#include "properties/PropertiesImagePickerLogic.h"
#include "properties/PropertyBackgroundControlLogic.h"
#include "support/TestReferenceDate.h"

#include <gtest/gtest.h>

namespace {

// One call of the control's callback, kept whole so that a test can check the CSS written as well
// as the request to commit it.
struct Report
{
    QMap<QString, QString> values;
    bool commitNow;
};

struct BackgroundFixture
{
    // Declared before logic, whose callback appends to it: members are built in declaration order
    // and destroyed in reverse, so the list is there for as long as the control can report.
    QList<Report> reports;
    PropertyBackgroundControlLogic logic{"background-image", [this](const QMap<QString, QString> &values, bool now) {
                                             reports.append({values, now});
                                         }};
    // Empty both when nothing was reported and when the last report lacks background-image. A test
    // that has to tell these apart checks the number of reports too.
    QString last() const { return reports.isEmpty() ? QString() : reports.last().values.value("background-image"); }
};

struct IconWrite
{
    PropertiesIconKind kind;
    QString value;
    PropertiesIconPosition position;
    // Compares kind, value and side together, so a single EXPECT_EQ covers a whole write or a list
    // of them.
    bool operator==(const IconWrite &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, as it stands in the namespace of IconWrite.
// Without it a failed comparison would print the bytes of the struct instead of a readable write.
std::ostream &operator<<(std::ostream &out, const IconWrite &write)
{
    return out << IconMarkup::rawValue(write.kind).toStdString() << " '" << write.value.toStdString() << "' "
               << IconMarkup::rawValue(write.position).toStdString();
}

struct IconFixture
{
    QList<IconWrite> writes;
    PropertiesIconEditorLogic logic{[this](PropertiesIconKind kind, const QString &value, PropertiesIconPosition position) {
        writes.append({kind, value, position});
    }};

    // The tag is fixed, so two selections differ in handle and icon only, the two things the
    // resync test varies. Without a second argument the element has no icon.
    static PropertiesElementSelection element(const QString &handle, PropertiesIconState icon = {})
    {
        PropertiesElementSelection selection;
        selection.handle = handle;
        selection.tag = "button";
        selection.icon = icon;
        return selection;
    }
};

using Kind = PropertiesIconKind;
using Side = PropertiesIconPosition;

} // namespace

TEST(PropertyBackgroundControl, AddressFieldReadsTheFirstURLOnce)
{
    struct Case
    {
        const char *name;
        QString cssValue;
        QString urlText;
    };
    // In the last row the blank after \e9 ends the hex escape and is not part of the address, so
    // "caf\e9 .png" reads as café.png. In the row with the quote, each backslash pair stands for
    // one character: a\\b\".png becomes a\b".png.
    const QList<Case> cases{
        {"double quotes", R"(url("img/hero.jpg"))", "img/hero.jpg"},
        {"after a gradient", "linear-gradient(red, blue), url(x.webp)", "x.webp"},
        {"spaces and single quotes", "url( 'b.jpg' )", "b.jpg"},
        {"none", "none", ""},
        {"plain gradient", "linear-gradient(135deg, #0a84ff, #bf5af2)", ""},
        {"escaped quote and backslash", R"(url("a\\b\".png"))", R"(a\b".png)"},
        {"escaped parenthesis unquoted", R"(url(a\).png))", "a).png"},
        {"code point escape", R"(url("caf\e9 .png"))", "caf\u00e9.png"},
    };
    for (const Case &c : cases) {
        // A fresh control for each row, so an address left from the row before can't pass for one
        // read from this value, and the reports start at none.
        BackgroundFixture f;
        f.logic.show(c.cssValue);
        EXPECT_EQ(f.logic.urlText(), c.urlText) << c.name;
        EXPECT_TRUE(f.reports.isEmpty()) << c.name << ": showing writes nothing";
    }
}

TEST(PropertyBackgroundControl, GradientUsesTheWellsAndAngleOnlyWhenPressed)
{
    BackgroundFixture f;
    f.logic.show("linear-gradient(90deg, red, blue)");
    // An existing gradient is not read back: the defaults stand.
    f.logic.applyGradient();
    // Stops the test on a wrong count, because reports.last() further down needs a list that isn't
    // empty.
    ASSERT_EQ(f.reports.size(), 1);
    EXPECT_EQ(f.last(), "linear-gradient(135deg, #0a84ff, #bf5af2)");
    EXPECT_TRUE(f.reports.last().commitNow);

    f.logic.setAngle(0);
    // Channels run from 0 to 1. An alpha below 1 is written as rgba(0, 0, 0, 0.25), while the
    // opaque {1, 0, 0, 1} becomes #ff0000.
    f.logic.setStartColor({0, 0, 0, 0.25});
    f.logic.setEndColor({1, 0, 0, 1});
    EXPECT_EQ(f.reports.size(), 1) << "moving the slider or picking colours writes nothing";
    f.logic.applyGradient();
    EXPECT_EQ(f.last(), "linear-gradient(0deg, rgba(0, 0, 0, 0.25), #ff0000)");
    // 360 is written as it stands and not folded to 0, though both point the same way.
    f.logic.setAngle(360);
    f.logic.applyGradient();
    EXPECT_TRUE(f.last().startsWith("linear-gradient(360deg, ")) << f.last().toStdString();
}

TEST(PropertyBackgroundControl, SetWritesAQuotedAddressOrNone)
{
    struct Case
    {
        const char *name;
        QString typed;
        QString written;
    };
    // A raw line break can't stand in a quoted CSS string, so it becomes \a with a space behind
    // it. The space ends the escape: b is a hex digit, so without it "\ab" would read as one other
    // code point.
    const QList<Case> cases{
        {"trimmed", "  images/bg.png \n", R"(url("images/bg.png"))"},
        {"empty", "", "none"},
        {"blanks only", "   ", "none"},
        {"apostrophe needs no escape in double quotes", "img/it's.png", R"(url("img/it's.png"))"},
        {"backslash and double quote escaped", R"(a\b"c.png)", R"(url("a\\b\"c.png"))"},
        {"parenthesis stays inside the string", "x).png", R"(url("x).png"))"},
        {"line break as a code point", "a\nb.png", R"(url("a\a b.png"))"},
    };
    for (const Case &c : cases) {
        BackgroundFixture f;
        f.logic.setUrlText(c.typed);
        f.logic.applyImage();
        ASSERT_EQ(f.reports.size(), 1) << c.name;
        EXPECT_EQ(f.last(), c.written) << c.name;
        EXPECT_TRUE(f.reports.last().commitNow) << c.name;
        EXPECT_EQ(f.logic.urlText(), c.typed) << c.name << ": the field keeps what was typed";
    }

    // Clearing writes none but leaves the field alone, so the address is still there to be applied
    // again.
    BackgroundFixture f;
    f.logic.setUrlText("keep.png");
    f.logic.clear();
    EXPECT_EQ(f.last(), "none");
    EXPECT_EQ(f.logic.urlText(), "keep.png");
}

TEST(PropertyBackgroundControl, WrittenAddressesReadBackUnchanged)
{
    // Awkward addresses for the round trip through imageValue and urlAddress. One has a backslash
    // right before a quote, and the last is a lone backslash, which unescaped would take the
    // closing quote with it.
    for (const QString &address : {QStringLiteral("img/it's.png"), QStringLiteral(R"(C:\pics\"q".png)"),
                                  QStringLiteral("x).png"), QStringLiteral("a\tb.png"), QStringLiteral("\\")}) {
        const QString value = PropertyBackgroundControlLogic::imageValue(address);
        EXPECT_EQ(PropertyBackgroundControlLogic::urlAddress(value), address) << value.toStdString();
    }
}

TEST(PropertiesIconEditor, ElementWithoutIconChoosesKindAndSideBeforeWriting)
{
    IconFixture f;
    f.logic.setSelection(IconFixture::element("sp-1"));
    EXPECT_EQ(f.logic.kind(), Kind::none);
    EXPECT_FALSE(f.logic.isRowOverridden());
    EXPECT_FALSE(f.logic.showsSideRow());

    // Picking a kind opens its panel and the side row but writes nothing; the write comes with
    // applyIcon, which sends the side remembered by then.
    f.logic.selectIconKind(Kind::glyph);
    EXPECT_TRUE(f.logic.showsSideRow());
    f.logic.selectIconPosition(Side::trailing);
    EXPECT_TRUE(f.writes.isEmpty()) << "without an icon a side is only remembered";
    f.logic.applyIcon(Kind::glyph, "\u2192");
    ASSERT_EQ(f.writes.size(), 1);
    EXPECT_EQ(f.writes[0], (IconWrite{Kind::glyph, "\u2192", Side::trailing}));

    // A second control, so the side remembered above can't affect this run. Comparing the whole
    // list of writes also proves that the two picks before applyIcon added none.
    IconFixture g;
    g.logic.setSelection(IconFixture::element("sp-1"));
    g.logic.selectIconKind(Kind::glyph);
    g.logic.selectIconPosition(Side::leading);
    g.logic.applyIcon(Kind::glyph, "\u2605");
    EXPECT_EQ(g.writes, (QList<IconWrite>{{Kind::glyph, "\u2605", Side::leading}}));

    // "None" removes, with or without an icon, on the current side.
    g.logic.selectIconKind(Kind::none);
    EXPECT_EQ(g.writes.last(), (IconWrite{Kind::none, "", Side::leading}));
}

TEST(PropertiesIconEditor, ClassAndSVGPanelsWriteTrimmedValues)
{
    IconFixture f;
    f.logic.setSelection(IconFixture::element("sp-1"));
    f.logic.selectIconKind(Kind::iconClass);
    f.logic.setClassDraft("  fa-solid fa-star  ");
    f.logic.applyClassDraft();
    // No side was picked, so this also fixes the starting side of an element without an icon:
    // trailing. Only the written value is trimmed, while the draft keeps its blanks.
    EXPECT_EQ(f.writes.last(), (IconWrite{Kind::iconClass, "fa-solid fa-star", Side::trailing}));
    EXPECT_EQ(f.logic.classDraft(), "  fa-solid fa-star  ");

    f.logic.setClassDraft("   ");
    f.logic.applyClassDraft();
    EXPECT_EQ(f.writes.last(), (IconWrite{Kind::none, "", Side::trailing})) << "blanks remove the icon";
    EXPECT_EQ(f.logic.kind(), Kind::none) << "and hide the class panel";
    EXPECT_EQ(f.logic.classDraft(), "   ");

    // Works although the kind has just gone back to none: a ready-made class fills the draft and
    // is written in one step, without applyClassDraft.
    f.logic.chooseCommonClass("bi bi-check-lg");
    EXPECT_EQ(f.logic.classDraft(), "bi bi-check-lg");
    EXPECT_EQ(f.writes.last(), (IconWrite{Kind::iconClass, "bi bi-check-lg", Side::trailing}));

    f.logic.choosePreset("check");
    // Only the drawing of the check preset is spelled out. The element around it comes from
    // svgIconMarkup, so a change to that wrapper alters both sides of the comparison alike.
    const QString markup = IconMarkup::svgIconMarkup(R"(<polyline points="20 6 9 17 4 12"/>)");
    EXPECT_EQ(f.logic.svgDraft(), markup) << "the whole element, not only the path";
    EXPECT_EQ(f.writes.last(), (IconWrite{Kind::svg, markup, Side::trailing}));
}

TEST(PropertiesIconEditor, SideChipRewritesTheElementsOwnIcon)
{
    struct Case
    {
        const char *name;
        PropertiesIconState icon;
        Side chosen;
        IconWrite written;
    };
    const QList<Case> cases{
        {"glyph moved after", {Kind::glyph, "\u2192", Side::leading}, Side::trailing, {Kind::glyph, "\u2192", Side::trailing}},
        {"image moved before", {Kind::image, "img/i.png", Side::trailing}, Side::leading, {Kind::image, "img/i.png", Side::leading}},
    };
    for (const Case &c : cases) {
        IconFixture f;
        f.logic.setSelection(IconFixture::element("sp-1", c.icon));
        // A draft that must not leak into the write: changing the side sends the value of the
        // element's own icon, such as the arrow, and not the text waiting in the class field.
        f.logic.setClassDraft("typed but not applied");
        EXPECT_TRUE(f.logic.isRowOverridden()) << c.name;
        EXPECT_TRUE(f.logic.showsSideRow()) << c.name;
        f.logic.selectIconPosition(c.chosen);
        ASSERT_EQ(f.writes.size(), 1) << c.name;
        EXPECT_EQ(f.writes[0], c.written) << c.name;
        // Removal carries the side chosen last and not the one the icon came with: the first row
        // starts on leading, moves to trailing and is cleared on trailing.
        f.logic.clearIcon();
        EXPECT_EQ(f.writes.last(), (IconWrite{Kind::none, "", c.chosen})) << c.name;
    }

    IconFixture f;
    // The icon's value holds two glyphs, and each one found in it counts as selected, so both
    // answer yes.
    f.logic.setSelection(IconFixture::element("sp-1", {Kind::glyph, "\u2192\u2605", Side::leading}));
    EXPECT_TRUE(f.logic.isGlyphSelected("\u2192"));
    EXPECT_TRUE(f.logic.isGlyphSelected("\u2605"));
    EXPECT_FALSE(f.logic.isGlyphSelected("\u2190"));
    EXPECT_FALSE(PropertiesIconEditorLogic::chipKinds().contains(Kind::image)) << "an image icon has no chip";
}

// A report is compared with the one before it and not with the kind on show. After iconClass is
// picked, the same svg on the leading side changes nothing, yet the same svg on the trailing side
// sets the kind back to svg.
TEST(PropertiesIconEditor, ResyncsOnAnotherElementOrANewIconOnly)
{
    IconFixture f;
    f.logic.setSelection(IconFixture::element("sp-1", {Kind::svg, "<svg/>", Side::leading}));
    EXPECT_EQ(f.logic.svgDraft(), "<svg/>");
    EXPECT_EQ(f.logic.position(), Side::leading);

    // A kind picked without a write survives the same element reported again.
    f.logic.selectIconKind(Kind::iconClass);
    f.logic.setClassDraft("fa-solid fa-plus");
    f.logic.setSelection(IconFixture::element("sp-1", {Kind::svg, "<svg/>", Side::leading}));
    EXPECT_EQ(f.logic.kind(), Kind::iconClass);

    // Its icon changed: realigned.
    f.logic.setSelection(IconFixture::element("sp-1", {Kind::svg, "<svg/>", Side::trailing}));
    EXPECT_EQ(f.logic.kind(), Kind::svg);
    EXPECT_EQ(f.logic.position(), Side::trailing);

    // Another element: its icon, and a class typed before stays when it has none.
    f.logic.selectIconKind(Kind::iconClass);
    f.logic.setSelection(IconFixture::element("sp-2", {Kind::glyph, "\u2192", Side::leading}));
    EXPECT_EQ(f.logic.kind(), Kind::glyph);
    EXPECT_EQ(f.logic.position(), Side::leading);
    EXPECT_EQ(f.logic.classDraft(), "fa-solid fa-plus");
    // An icon of kind iconClass does bring a value for the class field, so here the typed draft
    // gives way.
    f.logic.setSelection(IconFixture::element("sp-3", {Kind::iconClass, "bi bi-star", Side::trailing}));
    EXPECT_EQ(f.logic.classDraft(), "bi bi-star");
    EXPECT_TRUE(f.writes.isEmpty()) << "syncing never writes";
}

TEST(PropertiesImagePicker, CaptionAndCurrentMark)
{
    struct Case
    {
        const char *name;
        QString src;
        QString caption;
    };
    // The caption is what follows the last slash, for project paths and web addresses alike, or
    // the whole source when it has no slash.
    const QList<Case> cases{
        {"no source", "", "No image set"},
        {"project path", "images/hero.jpg", "hero.jpg"},
        {"web address", "https://cdn.example.com/a/banner.png", "banner.png"},
        {"bare name", "logo.svg", "logo.svg"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PropertiesImagePickerLogic::caption(c.src), c.caption) << c.name;

    // Two assets share a file name, so a single source marks both of them as current.
    const ProjectImageAsset a{"assets/logo.png", "logo.png"};
    const ProjectImageAsset b{"img/brand/logo.png", "logo.png"};
    const ProjectImageAsset other{"img/hero.png", "hero.png"};
    EXPECT_TRUE(PropertiesImagePickerLogic::isCurrentImage("img/Logo.PNG", a)) << "letter case aside, any folder";
    EXPECT_TRUE(PropertiesImagePickerLogic::isCurrentImage("img/Logo.PNG", b));
    EXPECT_FALSE(PropertiesImagePickerLogic::isCurrentImage("img/Logo.PNG", other));
    EXPECT_FALSE(PropertiesImagePickerLogic::isCurrentImage("", a));

    // Four images still fit the first row of 66, and the fifth starts a second one: 2 times 66 is
    // 132.
    EXPECT_EQ(PropertiesImagePickerLogic::libraryHeight(4), 66);
    EXPECT_EQ(PropertiesImagePickerLogic::libraryHeight(5), 132);
}

// The asset list is kept between draws; every change of the files shows.
TEST(PropertiesImagePicker, ThumbnailsFollowTheProjectFiles)
{
    // Each call makes a new id, so two files built from the same path are different files to the
    // workspace.
    const auto file = [](const QString &path) {
        TarnProjectFile f;
        f.id = QUuid::createUuid();
        f.path = path;
        f.name = path.section(u'/', -1);
        return f;
    };
    const auto names = [](const QList<PropertiesImageThumbnail> &cells) {
        QStringList list;
        for (const PropertiesImageThumbnail &cell : cells)
            list << cell.asset.path;
        return list;
    };
    // The objects are built in order of need: the change sets point to the workspace, the
    // controller to both, and the picker to the controller. Being locals, they are destroyed the
    // other way round.
    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    SystemClock clock;
    PropertiesController controller{&workspace, &changeSets, clock};
    PropertiesImagePickerLogic logic(&controller);
    QList<TarnProjectFile> files{file("index.html"), file("img/a.png")};
    workspace.setProjectFiles(files);
    EXPECT_EQ(names(logic.thumbnails()), QStringList{"img/a.png"});
    EXPECT_EQ(names(logic.thumbnails()), QStringList{"img/a.png"}) << "drawn again";
    files.append(file("img/b.jpg"));
    workspace.setProjectFiles(files);
    EXPECT_EQ(names(logic.thumbnails()), (QStringList{"img/a.png", "img/b.jpg"})) << "a file added";
    // Path and name change while the id and the number of files stay the same. A list kept on the
    // strength of ids or count alone would go on showing img/a.png.
    files[1].path = "img/c.png";
    files[1].name = "c.png";
    workspace.setProjectFiles(files);
    // The files now run index.html, img/c.png, img/b.jpg, so b before c shows that the cells are
    // sorted and don't follow the file list.
    EXPECT_EQ(names(logic.thumbnails()), (QStringList{"img/b.jpg", "img/c.png"})) << "a file renamed";
    workspace.setProjectFiles({file("index.html")});
    EXPECT_TRUE(logic.thumbnails().isEmpty()) << "a new list without images";
}
