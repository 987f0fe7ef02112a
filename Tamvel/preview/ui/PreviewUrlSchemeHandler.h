#pragma once

#include "preview/PreviewDocument.h"
#include "preview/PreviewScheme.h"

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
    // The document served at exactly this address (fragment aside).
    void setDocument(const QUrl &url, const PreviewDocument &html);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

signals:
    // A project path the page asked for and got nothing.
    void refused(const QString &relativePath, PreviewScheme::Refusal refusal);

private:
    void refuse(QWebEngineUrlRequestJob *job, const QString &relativePath, PreviewScheme::Refusal refusal);

    QString m_projectRoot;
    QString m_canonicalRoot;
    QUrl m_documentURL;
    PreviewDocument m_document;
};
