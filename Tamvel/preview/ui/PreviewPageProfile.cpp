/*
 * Builds the off-the-record profile that a project's pages run in, together with its scheme
 * handler and access settings, and adds the fetch script to a page's script collection.
 */
#include "preview/ui/PreviewPageProfile.h"

#include "platform/Resources.h"
#include "preview/PreviewScheme.h"
#include "preview/ui/PreviewUrlSchemeHandler.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace PreviewPageProfile {

Made make()
{
    PreviewUrlSchemeHandler::registerScheme();
    Made made;
    // A profile constructed without a storage name is off the record. It gets no parent here, so
    // it lives until the caller deletes it, and the handler goes with it.
    made.profile = new QWebEngineProfile();
    made.schemeHandler = new PreviewUrlSchemeHandler(made.profile);
    made.profile->installUrlSchemeHandler(PreviewScheme::scheme.toLatin1(), made.schemeHandler);
    QWebEngineSettings *settings = made.profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    return made;
}

void installPageWorldScripts(QWebEngineScriptCollection &scripts)
{
    QWebEngineScript fetch;
    fetch.setName(QStringLiteral("tamvel-project-fetch"));
    fetch.setSourceCode(Resources::readText(QStringLiteral(":/preview/scripts/ProjectFetch.js")));
    fetch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    fetch.setWorldId(QWebEngineScript::MainWorld);
    // Only the top document gets the script, not the frames inside it.
    fetch.setRunsOnSubFrames(false);
    scripts.insert(fetch);
}

} // namespace PreviewPageProfile
