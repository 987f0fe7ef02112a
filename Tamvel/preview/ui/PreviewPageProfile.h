#pragma once

class PreviewUrlSchemeHandler;
class QWebEngineProfile;
class QWebEngineScriptCollection;

// What every view of a project's pages shares, so that a page runs alike
// wherever the application shows it (the live preview, the rendered-pages
// PDF): the profile and its scheme, and the scripts of the page's own world.
namespace PreviewPageProfile {

struct Made
{
    QWebEngineProfile *profile = nullptr; // the caller's, deleted after its pages
    PreviewUrlSchemeHandler *schemeHandler = nullptr; // the profile's child
};
// A private profile (nothing is kept on disk) whose preview scheme serves the
// document and the project folder, with no access to file: addresses.
// Registers the scheme first, so call it before the first web view exists.
Made make();

// What the page's own scripts rely on from a web server of their folder
// (fetch() of the project's files), in the page's world, run at document
// creation: put first, before any script that reports on it.
void installPageWorldScripts(QWebEngineScriptCollection &scripts);

} // namespace PreviewPageProfile
