#pragma once

// A real properties controller over a two-file project that records what the
// views ask of it: page calls, commits (what the change sets wrote) and every
// value handed to the style edits (seen as the live page preview calls).
#include "properties/PropertiesController.h"
#include "properties/PropertiesTestClock.h"

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace PanelTest {

using PropertiesTest::Commit;
using PropertiesTest::ManualClock;

inline const QString kPage = QStringLiteral(
    "<!doctype html>\n<html>\n<head>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n<body>\n"
    "<div class=\"wrap\">\n<p class=\"lead\" id=\"intro\">Intro</p>\n<a id=\"go\" href=\"/buy\">Buy</a>\n</div>\n"
    "</body>\n</html>\n");
inline const QString kStyles = QStringLiteral(".lead {\n  width: 50%;\n}\n");

struct RecordingController
{
    RecordingController()
    {
        controller.project().setShownPageFileID(files[0].id);
        controller.setPropertiesPage(&page);
        controller.setPropertiesInspectorEnabled(true);
    }

    static PropertiesElementSelection paragraph()
    {
        PropertiesElementSelection s;
        s.handle = "sp-1-a";
        s.tag = "p";
        s.elementID = "intro";
        s.className = "lead";
        s.text = "Intro";
        s.snippet = "<p class=\"lead\" id=\"intro\">";
        s.rect = {40, 60, 300, 30};
        s.isEditableText = true;
        s.hasNextSibling = true;
        s.ancestors = {{"sp-0-a", "div", "", "wrap"}};
        s.computedStyles = {{"width", "300px"}, {"height", "30px"}, {"display", "block"}, {"opacity", "1"}};
        s.origins = {{"width", {PropertyValueOrigin::classRule, ".lead"}},
                     {"height", {PropertyValueOrigin::initialValue, ""}}};
        s.attributes = {{"id", "intro"}, {"class", "lead"}};
        return s;
    }

    QString text(const QString &path) const { return project.text(path); }

    // The live page previews the style edits sent, oldest first.
    QStringList previews() const
    {
        QStringList found;
        for (const QString &call : pageCalls)
            if (call.startsWith(QStringLiteral("window.__tamvelPropsPreview &&")))
                found << call;
        return found;
    }

    QList<TarnProjectFile> files{
        TarnProjectFile{QUuid::createUuid(), "index.html", "index.html", TarnProjectLanguage::html, kPage},
        TarnProjectFile{QUuid::createUuid(), "styles.css", "styles.css", TarnProjectLanguage::css, kStyles}};
    PropertiesTest::Project project{files};
    QList<Commit> &commits = project.commits;
    ManualClock clock;
    PropertiesTest::ChosenImage chooser;
    PropertiesTest::RecordingPage page;
    PropertiesController controller{&project.workspace, &project.changeSets, clock, &chooser};
    QStringList &pageCalls = page.calls;
};

// Lets queued work (the controls' loading gate) run.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace PanelTest
