/*
 * Answers requests on the preview scheme, either from the document held in memory or from a file
 * of the project folder. setProjectRoot and setDocument set what can be served; requestStarted
 * picks the answer and notes the project files it looked for in m_loaded, with their disk stamps.
 * pageFilesChanged and servedFilesChanged compare those notes with the disk afterwards.
 */
#include "preview/ui/PreviewUrlSchemeHandler.h"

#include "preview/PreviewFileLoading.h"
#include "preview/PreviewScheme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

PreviewUrlSchemeHandler::PreviewUrlSchemeHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent) {}

void PreviewUrlSchemeHandler::registerScheme()
{
    const QByteArray name = PreviewScheme::scheme.toLatin1();
    // An unknown name gives back a scheme with an empty name, so the names match only once it is
    // registered. That lets make() call this for every profile.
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
    // canonicalFilePath() is empty for a folder that doesn't exist, and requestStarted then serves
    // the document alone.
    m_canonicalRoot = m_projectRoot.isEmpty() ? QString() : QFileInfo(m_projectRoot).canonicalFilePath();
}

void PreviewUrlSchemeHandler::setDocument(const QUrl &url, const PreviewDocument &html,
                                          const std::optional<PreviewDocument> &later)
{
    // requestStarted drops the fragment as well, so the two addresses compare alike.
    const QUrl next = url.adjusted(QUrl::RemoveFragment);
    // Setting the same address again is a new load of the same page and adds no earlier address.
    if (!m_documentURL.isEmpty() && m_documentURL != next) {
        m_earlierDocuments.append(m_documentURL);
        if (m_earlierDocuments.size() > earlierDocumentsKept)
            m_earlierDocuments.removeFirst();
    }
    m_documentURL = next;
    m_document = html;
    m_later = later;
    m_documentServed = false;
    // The entries stay and lose only their mark: servedFilesChanged still covers what earlier
    // pages loaded, while pageFilesChanged starts afresh.
    for (Loaded &loaded : m_loaded)
        loaded.byThisPage = false;
}

void PreviewUrlSchemeHandler::adoptEqualDocument(const PreviewDocument &html)
{
    if (html == m_document)
        m_document = html;
}

bool PreviewUrlSchemeHandler::pageFilesChanged() const
{
    for (auto it = m_loaded.cbegin(); it != m_loaded.cend(); ++it) {
        // Entries without a stamp count here too, so a file that was missing and has one now is a
        // change.
        if (it->byThisPage && followedDiskStampOf(it.key()) != it->stamp)
            return true;
    }
    return false;
}

bool PreviewUrlSchemeHandler::servedFilesChanged() const
{
    for (auto it = m_loaded.cbegin(); it != m_loaded.cend(); ++it) {
        // Entries without a stamp are passed over, since nothing was served for them.
        if (it->stamp && followedDiskStampOf(it.key()) != it->stamp)
            return true;
    }
    return false;
}

void PreviewUrlSchemeHandler::refuse(QWebEngineUrlRequestJob *job, const QString &relativePath,
                                     PreviewScheme::Refusal refusal)
{
    // The job is failed before the signal goes out, so a slot finds the request already answered.
    job->fail(refusal == PreviewScheme::Refusal::sendsData ? QWebEngineUrlRequestJob::RequestDenied
                                                        : QWebEngineUrlRequestJob::UrlNotFound);
    emit refused(relativePath, refusal);
}

void PreviewUrlSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    using PreviewScheme::Refusal;
    const QUrl url = job->requestUrl().adjusted(QUrl::RemoveFragment);
    const auto relative = PreviewScheme::relativePathForUrl(url);
    // Without a project path there is nothing to report, so this fails without the signal.
    if (!relative) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // This stands before the document check, so the document's own address takes no other methods
    // either.
    if (job->requestMethod() != "GET" && job->requestMethod() != "HEAD") {
        refuse(job, *relative, Refusal::sendsData);
        return;
    }
    if (!m_documentURL.isEmpty() && url == m_documentURL) {
        // The page that asks for its own address again gets the copy for later.
        const PreviewDocument &served = m_documentServed && m_later ? *m_later : m_document;
        // Set after the choice above: the first request gets m_document, later ones m_later if
        // there is one, until setDocument clears the flag.
        m_documentServed = true;
        // Read from the document's shared pieces, never joined into one copy.
        auto *reader = new PreviewDocumentReader(served, job);
        reader->open(QIODevice::ReadOnly);
        job->reply(PreviewScheme::documentContentType, reader);
        return;
    }
    // An earlier load's own address, asked for once another page replaced it:
    // no file of the project was asked for, so nothing is said.
    if (m_earlierDocuments.contains(url)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // An untitled project has its document and no folder to serve from.
    if (m_canonicalRoot.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    PreviewScheme::ServedFile served = PreviewScheme::openServedFile(m_projectRoot, m_canonicalRoot, *relative);
    // Noted before the refusal returns, so that a missing file is remembered without a stamp.
    // Other refusals leave no entry. Asking for a path again replaces its entry.
    if (served.refusal == Refusal::missing)
        m_loaded.insert(served.askedPath, {std::nullopt, true});
    else if (served.file)
        m_loaded.insert(served.askedPath, {followedDiskStampOf(served.askedPath), true});
    if (served.refusal) {
        refuse(job, *relative, *served.refusal);
        return;
    }
    QFile *file = served.file.release();
    // The job reads the file after this method has returned; as its child, the file lives exactly
    // as long as it is needed for that.
    file->setParent(job);
    job->reply(PreviewScheme::contentTypeForPath(*relative), file);
}
