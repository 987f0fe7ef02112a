#include "preview/ui/PreviewUrlSchemeHandler.h"

#include "preview/PreviewScheme.h"
#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

PreviewUrlSchemeHandler::PreviewUrlSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}

void PreviewUrlSchemeHandler::registerScheme()
{
    const QByteArray name = PreviewScheme::scheme.toLatin1();
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure and same-origin for its own files; no access to file: addresses.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void PreviewUrlSchemeHandler::setProjectRoot(const QString &projectRoot)
{
    m_projectRoot = projectRoot.isEmpty() ? QString() : QDir::cleanPath(QDir(projectRoot).absolutePath());
    m_canonicalRoot = m_projectRoot.isEmpty() ? QString() : QFileInfo(m_projectRoot).canonicalFilePath();
}

void PreviewUrlSchemeHandler::setDocument(const QUrl &url, const PreviewDocument &html)
{
    m_documentURL = url.adjusted(QUrl::RemoveFragment);
    m_document = html;
}

void PreviewUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QUrl url = job->requestUrl().adjusted(QUrl::RemoveFragment);
    if (!m_documentURL.isEmpty() && url == m_documentURL) {
        // Read from the document's shared pieces, never joined into one copy.
        auto *reader = new PreviewDocumentReader(m_document, job);
        reader->open(QIODevice::ReadOnly);
        job->reply("text/html", reader);
        return;
    }
    const auto relative = PreviewScheme::relativePathForUrl(url);
    // The git data and the application's own folder are no part of the site.
    if (!relative || m_canonicalRoot.isEmpty() || ProjectPathSafety::isInPrivateFolder(*relative)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::optional<QString> confined = ProjectPathSafety::confinedExistingFile(m_projectRoot, *relative);
    const QFileInfo info(confined.value_or(QString()));
    const QString canonical = info.canonicalFilePath();
    // Inside the project once every link is resolved; "site-old" is not inside "site".
    if (!confined || canonical.isEmpty() || !canonical.startsWith(m_canonicalRoot + u'/')) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *file = new QFile(canonical, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString mime = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).name();
    job->reply(mime.toUtf8(), file);
}
