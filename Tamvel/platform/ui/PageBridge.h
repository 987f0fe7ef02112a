#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWebEnginePage>

#include <qcoro/qcorotask.h>

#include <functional>

class QWebChannel;


// Script message handlers for a web page: page scripts call
// window.webkit.messageHandlers.<name>.postMessage(body) for each handler
// name, and the bridge emits messageReceived(name, body) with body as the JSON
// value the page posted (objects as QVariantMap, arrays as QVariantList).
// The scripts are installed at document creation, so they take effect with
// the next load of the page.
class PageBridge : public QObject
{
    Q_OBJECT
public:
    PageBridge(QWebEnginePage *page, const QStringList &handlerNames, QObject *parent = nullptr);
    // The channel lives in script world channelWorld; scripts there post on
    // every name, main-world scripts only on the names not in worldOnlyNames
    // (through a document-event relay), so the page's own scripts can never
    // post on those.
    PageBridge(QWebEnginePage *page, const QStringList &handlerNames, quint32 channelWorld,
               const QStringList &worldOnlyNames, QObject *parent = nullptr);
    ~PageBridge() override;

    QWebEnginePage *page() const { return m_page; }
    QStringList handlerNames() const { return m_handlerNames; }
    // The page's channel, for pages that publish objects of their own.
    QWebChannel *channel() const { return m_channel; }

    // Runs script in the page's main world (or in world); handler (may be
    // empty) gets the script's result (an invalid QVariant when the page goes away first).
    static void runJavaScript(QWebEnginePage *page, const QString &script,
                              std::function<void(const QVariant &)> handler, quint32 world = 0);
    static QCoro::Task<QVariant> evaluateJavaScript(QWebEnginePage *page, const QString &script);

signals:
    void messageReceived(const QString &name, const QVariant &body);

private:
    friend class PageBridgeEndpoint;
    void deliver(const QString &name, const QString &bodyJson);

    QPointer<QWebEnginePage> m_page;
    QStringList m_handlerNames;
    QWebChannel *m_channel = nullptr;
    QObject *m_endpoint = nullptr;
};
