#pragma once

#include <QString>

// The comments of a project file, read by the file's own language, so that
// what the finders and writers search is only what the language means.
namespace SourceComments {

enum class Language {
    plain,  // no comments (JSON, plain text, a language not listed)
    html,   // <!-- … -->; a <script> element's text as a script, a <style> element's as CSS
    css,    // /* … */
    script, // /* … */ and // to the end of the line
};

// The text with its comments made spaces, one per UTF-16 unit so offsets stay
// put. A comment never starts inside a quoted string of a script or a
// stylesheet ("https://…" is a string); an unclosed comment runs to the end.
QString blanked(const QString &text, Language language);

} // namespace SourceComments
