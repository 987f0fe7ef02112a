/*
 * Holds a small fixed project in memory and turns a reported element into a picked one. Each Site
 * builds its own file list from the constant texts, so a test can edit, append or remove files
 * without changing the constants. inspect passes a report, that list and the contents to
 * ElementLocator, together with the id of the first file. Tests compare their results with the
 * same constants, so a changed word or file order here shifts the counts, paths and messages they
 * expect.
 */
#pragma once

// A small bakery site with one inspected button (class "btn cta", no id), a
// commented-out copy of it above, a second page and a script that names it.
#include "agent/AgentTestSupport.h"

#include "preview/InspectionContext.h"
#include "workspace/ElementLocator.h"

#include <QHash>

namespace QuickEditFixture {

inline const QString kIndex = QStringLiteral(
    "<!DOCTYPE html>\n"                                   // 0
    "<html lang=\"en\">\n"                                // 1
    "<head>\n"                                            // 2
    "  <link rel=\"stylesheet\" href=\"styles.css\">\n"   // 3
    "</head>\n"                                           // 4
    "<body>\n"                                            // 5
    "  <!-- <button class=\"btn cta\">Sign up</button> -->\n" // 6
    "  <header class=\"site-header\">\n"                  // 7
    "    <h1 class=\"title\">Welcome</h1>\n"              // 8
    "  </header>\n"                                       // 9
    "  <main>\n"                                          // 10
    "    <p class=\"lead\">Welcome to the bakery.</p>\n"  // 11
    "    <button class=\"btn cta\">Sign up</button>\n"    // 12
    "    <button class=\"btn\">Log in</button>\n"         // 13
    "  </main>\n"                                         // 14
    "  <script src=\"app.js\"></script>\n"                // 15
    "</body>\n"                                           // 16
    "</html>\n");                                         // 17, then an empty 18

inline const QString kAbout = QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n  <a class=\"btn\" href=\"index.html\">Home</a>\n"
                                             "  <p>Welcome to our story.</p>\n</body>\n</html>\n");

inline const QString kStyles = QStringLiteral(
    "body { margin: 0; }\n"          // 0
    ".btn {\n"                       // 1
    "  color: #222;\n"               // 2
    "  padding: 4px;\n"              // 3
    "}\n"                            // 4
    ".cta { background: blue; }\n"   // 5
    "@media (max-width: 640px) {\n"  // 6
    "  .btn { padding: 2px; }\n"     // 7
    "}\n"                            // 8
    ".card { color: red; }\n");      // 9

inline const QString kScript = QStringLiteral(
    "const button = document.querySelector('.cta');\n" // 0
    "button.addEventListener('click', () => {\n"       // 1
    "  button.classList.add('active');\n"              // 2
    "});\n"                                            // 3
    "// .btnx is not ours\n");                         // 4

struct Site
{
    // The accessors below and inspect pick files by position, so new files belong at the end.
    QList<TarnProjectFile> files{projectFile("index.html", kIndex), projectFile("about.html", kAbout),
                                 projectFile("css/styles.css", kStyles), projectFile("js/app.js", kScript)};
    QHash<QUuid, QString> contents;

    const TarnProjectFile &index() const { return files[0]; }
    const TarnProjectFile &stylesheet() const { return files[2]; }
    const TarnProjectFile &script() const { return files[3]; }

    ReportedElement button() const
    {
        ReportedElement selection;
        selection.snippet = QStringLiteral("<button class=\"btn cta\">");
        selection.tag = QStringLiteral("button");
        selection.className = QStringLiteral("btn cta");
        selection.text = QStringLiteral("Sign up");
        return selection;
    }

    // As the preview resolves it.
    PickedElement inspect(const ReportedElement &selection) const
    {
        // An element that can't be resolved comes back as a default PickedElement, not as an
        // error.
        return ElementLocator::resolve(selection, files, contents, files[0].id).value_or(PickedElement{});
    }
};

} // namespace QuickEditFixture
