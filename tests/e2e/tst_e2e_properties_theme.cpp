// The properties panel on a site built from a framework theme, as a new user
// meets it: a minified framework stylesheet with !important utilities shared
// by many elements, three pages sharing a header and a footer whose copyright
// line writes its sign as a character reference, and nothing of the project's
// own to write styles into. After every edit the whole folder is compared
// with the one before: only the picked element's own rule and attributes on
// the page shown may differ. Then the page shows the value, or the panel
// names the rule that still wins for every property that lost.
#include "PropertiesFlowSupport.h"

#include "properties/ui/PropertyBoxSidesControl.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyOptionsControl.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>

using namespace e2e;

namespace {

const QString kFramework = QStringLiteral(
    "/*!\n * Admin Kit v4.1.3 (MIT License)\n */"
    "*,::after,::before{box-sizing:border-box}body{margin:0;font-family:\"DejaVu Sans\",sans-serif;font-size:1rem;"
    "line-height:1.5;color:#858796;background-color:#f8f9fc}h1{margin-top:0;margin-bottom:.5rem}.h3,h1{font-size:1.75rem;"
    "font-weight:400;line-height:1.2}.btn{display:inline-block;font-weight:400;color:#858796;text-align:center;"
    "border:1px solid transparent;padding:.375rem .75rem;font-size:1rem;line-height:1.5;border-radius:.35rem}"
    ".btn-primary{color:#fff;background-color:#4e73df;border-color:#4e73df}.btn-sm{padding:.25rem .5rem;"
    "font-size:.875rem;border-radius:.2rem}.card{position:relative;display:flex;flex-direction:column;"
    "background-color:#fff;border:1px solid #e3e6f0;border-radius:.35rem}.card-body{padding:1.25rem}"
    ".d-none{display:none!important}.d-inline-block{display:inline-block!important}.d-flex{display:flex!important}"
    ".flex-column{flex-direction:column!important}.mb-0{margin-bottom:0!important}.mb-4{margin-bottom:1.5rem!important}"
    ".py-2{padding-top:.5rem!important;padding-bottom:.5rem!important}.px-0{padding-right:0!important;"
    "padding-left:0!important}.text-gray-800{color:#5a5c69!important}.text-primary{color:#4e73df!important}"
    ".text-white{color:#fff!important}.text-center{text-align:center!important}"
    ".shadow-sm{box-shadow:0 .125rem .25rem 0 rgba(58,59,69,.2)!important}"
    ".shadow{box-shadow:0 .15rem 1.75rem 0 rgba(58,59,69,.15)!important}.bg-white{background-color:#fff!important}"
    "@media (min-width:576px){.d-sm-none{display:none!important}.d-sm-inline-block{display:inline-block!important}"
    ".d-sm-flex{display:flex!important}}.topbar{height:4.375rem;padding:0 1rem}.topbar .nav-link{color:#d1d3e2;"
    "padding:0 .75rem}#wrapper #content .topbar .nav-link{margin:0!important}.sticky-footer{padding:2rem 0}"
    ".sticky-footer .copyright{line-height:1;font-size:.8rem}\n");
const QString kIcons = QStringLiteral(
    ".fa,.fas{display:inline-block;font-style:normal}.fa-download:before{content:\"\\2193\"}.fa-sm{font-size:.875em}"
    ".text-white-50{color:rgba(255,255,255,.5)!important}\n");

QString themePage(const QString &title, const QString &main)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"utf-8\">\n    <title>%1</title>\n"
               "    <link href=\"vendor/icons/css/icons.min.css\" rel=\"stylesheet\" type=\"text/css\">\n"
               "    <link href=\"css/theme.min.css\" rel=\"stylesheet\">\n</head>\n<body id=\"page-top\">\n"
               "    <div id=\"wrapper\">\n        <div id=\"content-wrapper\" class=\"d-flex flex-column\">\n"
               "            <div id=\"content\">\n                <nav class=\"topbar mb-4 bg-white shadow\">\n"
               "                    <a class=\"nav-link\" href=\"index.html\">Dashboard</a>\n"
               "                    <a class=\"nav-link\" href=\"charts.html\">Charts</a>\n"
               "                    <a class=\"nav-link\" href=\"tables.html\">Tables</a>\n                </nav>\n"
               "                <div class=\"container-fluid\">\n%2                </div>\n            </div>\n"
               "            <footer class=\"sticky-footer bg-white\">\n                <div class=\"container my-auto\">\n"
               "                    <div class=\"copyright text-center my-auto\">\n"
               "                        <span>Copyright &copy; Your Website 2021</span>\n"
               "                    </div>\n                </div>\n            </footer>\n        </div>\n    </div>\n"
               "</body>\n</html>\n")
        .arg(title, main);
}

const QString kIndex = themePage(
    QStringLiteral("Dashboard"),
    QStringLiteral("                    <div class=\"d-sm-flex mb-4\">\n"
                   "                        <h1 class=\"h3 mb-0 text-gray-800\">Dashboard</h1>\n"
                   "                        <a href=\"#\" class=\"d-none d-sm-inline-block btn btn-primary btn-sm shadow-sm\">"
                   "<i class=\"fas fa-download fa-sm text-white-50\"></i> Generate Report</a>\n"
                   "                    </div>\n"
                   "                    <div class=\"card shadow mb-4\">\n"
                   "                        <div class=\"card-body py-2 px-0\">Earnings (Monthly) $40,000</div>\n"
                   "                    </div>\n"));
const QString kCharts = themePage(QStringLiteral("Charts"),
                                  QStringLiteral("                    <h1 class=\"h3 mb-4 text-gray-800\">Area Chart</h1>\n"));
const QString kTables = themePage(QStringLiteral("Tables"),
                                  QStringLiteral("                    <h1 class=\"h3 mb-4 text-gray-800\">Tables</h1>\n"));

using Folder = QMap<QString, QByteArray>;

// How a row's control is worked: a value typed into a field, or a choice from its menu.
enum class Control { colour, sideField, menu };

struct ThemeEdit
{
    const char *name;
    const char *page;       // the page the preview shows
    const char *pick;       // the element, as a selector of the page
    const char *tag;
    const char *tab;
    const char *row;        // the row's property
    Control control;
    int side;               // the field of box sides: 0 top … 3 bottom-left
    const char *typed;      // typed, or the menu's title
    const char *tagBefore;  // the element's opening tag in the page's source…
    const char *tagAfter;   // …and after the edit: only its id is new
    const char *rule;       // the element's own rule, as written into the project's stylesheet
    // The page's computed values that must follow, or, where the rule cannot
    // win, the status line naming the rule that still wins.
    QMap<QString, QString> shown;
    const char *stillWins;
    // What the panel says an edit of an element other pages hold too reaches.
    const char *sharedNote;
};

class PropertiesThemeFlow : public PropertiesFixture
{
protected:
    void openTheme()
    {
        window()->resize(1440, 900);
        ASSERT_NO_FATAL_FAILURE(writeProject({{QStringLiteral("index.html"), kIndex.toUtf8()},
                                              {QStringLiteral("charts.html"), kCharts.toUtf8()},
                                              {QStringLiteral("tables.html"), kTables.toUtf8()},
                                              {QStringLiteral("css/theme.min.css"), kFramework.toUtf8()},
                                              {QStringLiteral("vendor/icons/css/icons.min.css"), kIcons.toUtf8()}}));
        expectModelDiscoveryAnswered();
        openFolderFromWelcome(project.path());
        ASSERT_TRUE(waitForPreviewContaining(QStringLiteral("Generate Report")));
        ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    }

    // Every file of the project folder but the application's own.
    Folder folder() const
    {
        Folder files;
        QDirIterator it(project.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(project.path()).relativeFilePath(it.next());
            if (!relative.startsWith(QLatin1String(".tamvel/")))
                files.insert(relative, QFileInfo(it.filePath()).isFile() ? readAll(it.filePath()) : QByteArray());
        }
        return files;
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Followed from the page's menu with Properties off, as a person goes
    // to another page, and Properties switched on again.
    void showPage(const QString &path, const QString &text)
    {
        click(propertiesButton());
        ASSERT_TRUE(waitFor([&] { return !properties().isEnabled(); }));
        clickInPage(QStringLiteral("a[href=\"%1\"]").arg(path));
        ASSERT_TRUE(waitForPreviewContaining(text)) << path.toStdString();
        ASSERT_NO_FATAL_FAILURE(switchPropertiesOn());
    }

    // The menu runs its own event loop while it is open: the choice is
    // clicked from there, once it shows.
    void chooseFromMenu(PropertyOptionsControl *options, const QString &title)
    {
        auto chosen = std::make_shared<bool>(false);
        whenShown([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); },
                  [chosen, title](QWidget *shown) {
                      auto *menu = static_cast<QMenu *>(shown);
                      for (QAction *action : menu->actions())
                          if (action->text() == title) {
                              QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                              *chosen = true;
                              return;
                          }
                      menu->close();
                  },
                  10000);
        click(options->menuButton());
        ASSERT_TRUE(waitFor([&] { return *chosen; })) << "no " << title.toStdString() << " in the menu";
    }

    void edit(const ThemeEdit &edit)
    {
        PropertyDefinitionRow *row = pointAtRow(QString::fromUtf8(edit.row));
        ASSERT_TRUE(row);
        const QString typed = QString::fromUtf8(edit.typed);
        switch (edit.control) {
        case Control::colour: {
            auto *colour = qobject_cast<PropertyColorControl *>(row->control());
            ASSERT_TRUE(colour);
            typeAndReturn(colour->field(), typed);
            break;
        }
        case Control::sideField: {
            auto *sides = qobject_cast<PropertyBoxSidesControl *>(row->control());
            ASSERT_TRUE(sides);
            typeAndReturn(sides->field(edit.side), typed);
            break;
        }
        case Control::menu: {
            auto *options = qobject_cast<PropertyOptionsControl *>(row->control());
            ASSERT_TRUE(options);
            ASSERT_NO_FATAL_FAILURE(chooseFromMenu(options, typed));
            break;
        }
        }
    }

    QString computed(const QString &selector, const QString &property)
    {
        return inPage(QStringLiteral("getComputedStyle(document.querySelector('%1')).getPropertyValue('%2')")
                          .arg(selector, property))
            .toString();
    }

    // The page rebuilt from the files: nothing of the panel's live preview is left in it.
    bool reloadedFromTheFiles()
    {
        return properties().styleEdits().pendingValues().isEmpty()
            && inToolWorld(QStringLiteral("(function(){var l=document.getElementById('__tamvel-props-live__');"
                                          "return !l || l.textContent === '';})()"))
                   .toBool();
    }
};

} // namespace

TEST_F(PropertiesThemeFlow, EditsChangeOnlyThePickedElementOnItsPageAndShowOrSayWhatWins)
{
    ASSERT_NO_FATAL_FAILURE(openTheme());
    // The framework's rule for wider screens shows the button: the preview is one.
    ASSERT_NE(computed(QStringLiteral(".btn"), QStringLiteral("display")), QStringLiteral("none"));

    const QString link = QStringLiteral("    <link href=\"css/theme.min.css\" rel=\"stylesheet\">\n");
    const QString linked = link + QStringLiteral("  <link rel=\"stylesheet\" href=\"styles.css\">\n");
    const char *thisPageOnly = "Also on 2 other pages. Edits here change it on this page only.";
    const QList<ThemeEdit> edits{
        {"a heading's colour over an !important utility", "index.html", "h1", "h1", "typography", "color",
         Control::colour, 0, "#e74a3b", "<h1 class=\"h3 mb-0 text-gray-800\">",
         "<h1 id=\"tamvel-h3-1\" class=\"h3 mb-0 text-gray-800\">", "#tamvel-h3-1 {\n  color: #e74a3b !important;\n}",
         {{"color", "rgb(231, 74, 59)"}}, nullptr, nullptr},
        {"the report button hidden, every class kept", "index.html", ".btn", "a", "layout", "display", Control::menu, 0,
         "None", "<a href=\"#\" class=\"d-none d-sm-inline-block btn btn-primary btn-sm shadow-sm\">",
         "<a id=\"tamvel-d-none-1\" href=\"#\" class=\"d-none d-sm-inline-block btn btn-primary btn-sm shadow-sm\">",
         "#tamvel-d-none-1 {\n  display: none !important;\n}", {{"display", "none"}}, nullptr, nullptr},
        {"one side of sides that differ", "index.html", ".card-body", "div", "spacing", "padding", Control::sideField, 0,
         "24", "<div class=\"card-body py-2 px-0\">", "<div id=\"tamvel-card-body-1\" class=\"card-body py-2 px-0\">",
         "#tamvel-card-body-1 {\n  padding-top: 24px !important;\n}",
         {{"padding-top", "24px"}, {"padding-bottom", "8px"}}, nullptr, nullptr},
        {"the shared copyright line, on the page shown", "charts.html", ".copyright span", "span", "typography",
         "color", Control::colour, 0, "#1cc88a", "<span>", "<span id=\"tamvel-span-1\">",
         "#tamvel-span-1 {\n  color: #1cc88a;\n}", {{"color", "rgb(28, 200, 138)"}}, nullptr, thisPageOnly},
        {"sides a longer !important selector keeps", "charts.html", "a[href=\"tables.html\"]", "a", "spacing", "margin",
         Control::sideField, 0, "6", "<a class=\"nav-link\" href=\"tables.html\">",
         "<a id=\"tamvel-nav-link-1\" class=\"nav-link\" href=\"tables.html\">",
         "#tamvel-nav-link-1 {\n  margin-bottom: 6px !important;\n  margin-left: 6px !important;\n"
         "  margin-right: 6px !important;\n  margin-top: 6px !important;\n}",
         {}, "Written, but it doesn't show: “#wrapper #content .topbar .nav-link” (!important) still wins for "
             "margin-bottom, margin-left, margin-right, margin-top.", thisPageOnly},
    };

    QString styles;
    QSet<QString> pagesLinked;
    for (const ThemeEdit &edit : edits) {
        SCOPED_TRACE(edit.name);
        const QString page = QString::fromUtf8(edit.page);
        if (page == u"charts.html" && (!properties().sourceContext() || properties().sourceContext()->filePath != page)) {
            ASSERT_NO_FATAL_FAILURE(showPage(page, QStringLiteral("Area Chart")));
        }
        ASSERT_NO_FATAL_FAILURE(pick(QString::fromUtf8(edit.pick), QString::fromUtf8(edit.tag)));
        ASSERT_TRUE(properties().sourceContext()) << "found in " << edit.page;
        EXPECT_EQ(properties().sourceContext()->filePath, page);
        if (edit.sharedNote) {
            EXPECT_TRUE(waitFor([&] { return panel()->sharedElementLine()->isVisible(); }));
            EXPECT_EQ(panel()->sharedElementLine()->text(), QString::fromUtf8(edit.sharedNote));
            screenshots(QStringLiteral("properties-theme-shared"));
        } else {
            EXPECT_FALSE(panel()->sharedElementLine()->isVisible());
        }
        ASSERT_NO_FATAL_FAILURE(showTab(QString::fromUtf8(edit.tab)));
        const Folder before = folder();
        // Where the panel came to rest beside the picked element.
        QPoint placed;
        ASSERT_TRUE(waitFor([&] {
            placed = panel()->pos();
            QTest::qWait(300);
            return panel()->pos() == placed;
        }));

        ASSERT_NO_FATAL_FAILURE(this->edit(edit));
        ASSERT_TRUE(waitFor([&] { return folder() != before; })) << "nothing was written";
        QTest::qWait(PropertiesStyleEdits::idleFlushDelay.count() * 2); // a second write would land here

        // The folder differs in the page shown and the project's stylesheet, and in them
        // only by the element's id, the stylesheet's link and the element's rule.
        const Folder after = folder();
        QString expectedPage = QString::fromUtf8(before.value(page));
        ASSERT_EQ(expectedPage.count(QString::fromUtf8(edit.tagBefore)), 1);
        expectedPage.replace(QString::fromUtf8(edit.tagBefore), QString::fromUtf8(edit.tagAfter));
        if (!pagesLinked.contains(page)) {
            expectedPage.replace(link, linked);
            pagesLinked.insert(page);
        }
        while (styles.endsWith(u'\n'))
            styles.chop(1);
        styles += QStringLiteral("\n\n") + QString::fromUtf8(edit.rule) + u'\n';
        Folder expected = before;
        expected.insert(page, expectedPage.toUtf8());
        expected.insert(QStringLiteral("styles.css"), styles.toUtf8());
        EXPECT_EQ(after.keys(), expected.keys());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(QString::fromUtf8(after.value(it.key())), QString::fromUtf8(it.value())) << it.key().toStdString();

        // The page shows it, or the panel says for every property that lost what wins.
        if (edit.stillWins) {
            EXPECT_TRUE(waitFor([&] { return status() == QString::fromUtf8(edit.stillWins); }))
                << status().toStdString();
            EXPECT_TRUE(panel()->statusLine()->isVisible());
        } else {
            ASSERT_TRUE(waitFor([&] { return reloadedFromTheFiles(); }));
            const QString selector = QStringLiteral("#") + properties().selection()->elementID;
            for (auto it = edit.shown.cbegin(); it != edit.shown.cend(); ++it)
                EXPECT_TRUE(waitFor([&] { return computed(selector, it.key()) == it.value(); }))
                    << it.key().toStdString() << " is " << computed(selector, it.key()).toStdString();
        }
        // The panel stood where the pointer left it, for the next click.
        EXPECT_EQ(panel()->pos(), placed);
        screenshots(QStringLiteral("properties-theme-") + QString::number(&edit - edits.data()));
    }
}

