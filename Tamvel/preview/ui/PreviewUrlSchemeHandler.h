#pragma once

#include "preview/PreviewDocument.h"
#include "preview/PreviewScheme.h"
#include "workspace/ProjectDiskState.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

// Serves the preview page its document and the files of the project folder,
// and nothing else: a path that leaves the folder (links resolved) is not found.
class PreviewUrlSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    explicit PreviewUrlSchemeHandler(QObject *parent = nullptr);

    // Registers the scheme with the web engine; call before the first web view exists.
    static void registerScheme();

    void setProjectRoot(const QString &projectRoot);
    // The document served at exactly this address (fragment aside); a page
    // that asks for it again (its own scripts) gets `later` where there is one.
    void setDocument(const QUrl &url, const PreviewDocument &html, const std::optional<PreviewDocument> &later = {});
    // Serves the same bytes from this copy of them, so that the one it had can go.
    void adoptEqualDocument(const PreviewDocument &html);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

    // Whether a file the document's page loaded, or looked for and didn't
    // find, is no longer what it was then: the document alone doesn't show
    // what a module imports or a script fetches.
    bool pageFilesChanged() const;
    // Whether a file served since forgetServedFiles, to this page or an
    // earlier one, is no longer what was served: the engine keeps what a
    // custom scheme served and never asks for it again.
    bool servedFilesChanged() const;
    void forgetServedFiles() { m_loaded.clear(); }

signals:
    // A project path the page asked for and got nothing.
    void refused(const QString &relativePath, PreviewScheme::Refusal refusal);

private:
    void refuse(QWebEngineUrlRequestJob *job, const QString &relativePath, PreviewScheme::Refusal refusal);

    QString m_projectRoot;
    QString m_canonicalRoot;
    QUrl m_documentURL;
    // The addresses of the last few documents before it, newest last.
    QList<QUrl> m_earlierDocuments;
    static constexpr qsizetype earlierDocumentsKept = 16;
    PreviewDocument m_document;
    std::optional<PreviewDocument> m_later;
    bool m_documentServed = false;
    struct Loaded
    {
        std::optional<DiskStamp> stamp; // when it was served; none: it wasn't there
        bool byThisPage = false;        // asked for since the document was set
    };
    QHash<QString, Loaded> m_loaded; // key: the project path asked for, absolute
};
