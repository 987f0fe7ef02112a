#include "platform/ui/PageBridge.h"

#include "platform/AppLog.h"
#include "platform/Resources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <coroutine>

// The object the page's scripts see on the channel. Only a string crosses the
// channel, so the body's JSON shape is decoded here, in one place.
class PageBridgeEndpoint : public QObject
{
    Q_OBJECT
public:
    explicit PageBridgeEndpoint(PageBridge *bridge) : QObject(bridge), m_bridge(bridge) {}

public slots:
    void post(const QString &name, const QString &bodyJson) { m_bridge->deliver(name, bodyJson); }

private:
    PageBridge *m_bridge;
};

namespace {

const QString channelObjectName = QStringLiteral("tamvelPageBridge");
const QString channelScriptName = QStringLiteral("tamvel-webchannel");
const QString shimScriptName = QStringLiteral("tamvel-page-bridge");

const QString relaySendScriptName = QStringLiteral("tamvel-page-bridge-relay");
const QString relayReceiveScriptName = QStringLiteral("tamvel-page-bridge-relay-receiver");

QWebEngineScript documentScript(const QString &name, const QString &source, quint32 world = QWebEngineScript::MainWorld)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    // The channel's transport lives in the main frame only.
    script.setRunsOnSubFrames(false);
    return script;
}

void replaceScript(QWebEngineScriptCollection &scripts, const QWebEngineScript &script)
{
    for (const QWebEngineScript &old : scripts.find(script.name()))
        scripts.remove(old);
    scripts.insert(script);
}

// Awaits one runJavaScript call; a coroutine destroyed while waiting is
// never resumed.
class JavaScriptAwaiter
{
public:
    JavaScriptAwaiter(QWebEnginePage *page, QString script) : m_page(page), m_script(std::move(script)) {}
    JavaScriptAwaiter(JavaScriptAwaiter &&) = default;
    ~JavaScriptAwaiter()
    {
        if (m_alive)
            *m_alive = false;
    }

    bool await_ready() const noexcept { return m_page.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        PageBridge::runJavaScript(m_page, m_script, [this, handle, alive = m_alive](const QVariant &result) {
            if (!*alive)
                return;
            m_result = result;
            handle.resume();
        });
    }
    QVariant await_resume() const { return m_result; }

private:
    QPointer<QWebEnginePage> m_page;
    QString m_script;
    QVariant m_result;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

namespace {

QString jsonNames(const QStringList &names)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
}

QString scriptWithArgument(const QString &resource, const QStringList &names)
{
    return Resources::readText(resource) + u'(' + jsonNames(names) + QStringLiteral(");\n");
}

} // namespace

PageBridge::PageBridge(QWebEnginePage *page, const QStringList &handlerNames, QObject *parent)
    : PageBridge(page, handlerNames, QWebEngineScript::MainWorld, {}, parent)
{
}

PageBridge::PageBridge(QWebEnginePage *page, const QStringList &handlerNames, quint32 channelWorld,
                       const QStringList &worldOnlyNames, QObject *parent)
    : QObject(parent), m_page(page), m_handlerNames(handlerNames)
{
    m_endpoint = new PageBridgeEndpoint(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(channelObjectName, m_endpoint);
    page->setWebChannel(m_channel, channelWorld);

    QWebEngineScriptCollection &scripts = page->scripts();
    replaceScript(scripts, documentScript(channelScriptName, Resources::readText(QStringLiteral(":/qtwebchannel/qwebchannel.js")),
                                          channelWorld));
    replaceScript(scripts, documentScript(shimScriptName, scriptWithArgument(QStringLiteral(":/platform/PageBridgeShim.js"), handlerNames),
                                          channelWorld));
    if (channelWorld == QWebEngineScript::MainWorld)
        return;
    QStringList relayed;
    for (const QString &name : handlerNames)
        if (!worldOnlyNames.contains(name))
            relayed.append(name);
    replaceScript(scripts, documentScript(relayReceiveScriptName,
                                          scriptWithArgument(QStringLiteral(":/platform/PageBridgeRelayReceive.js"), relayed),
                                          channelWorld));
    replaceScript(scripts, documentScript(relaySendScriptName,
                                          scriptWithArgument(QStringLiteral(":/platform/PageBridgeRelaySend.js"), relayed)));
}

PageBridge::~PageBridge()
{
    if (m_page && m_page->webChannel() == m_channel)
        m_page->setWebChannel(nullptr);
}

void PageBridge::deliver(const QString &name, const QString &bodyJson)
{
    if (!m_handlerNames.contains(name))
        return;
    // Wrapping in an array lets bare strings, numbers and null parse too.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + bodyJson.toUtf8() + QByteArray("]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        qCWarning(logPreview) << "Unreadable message for handler" << name;
        return;
    }
    emit messageReceived(name, document.array().first().toVariant());
}

void PageBridge::runJavaScript(QWebEnginePage *page, const QString &script,
                               std::function<void(const QVariant &)> handler, quint32 world)
{
    if (!handler)
        handler = [](const QVariant &) {}; // a script run for its effect only
    if (!page) {
        handler({});
        return;
    }
    // The page may die before answering; the handler still runs exactly once.
    auto done = std::make_shared<bool>(false);
    auto finish = [done, handler](const QVariant &result) {
        if (*done)
            return;
        *done = true;
        handler(result);
    };
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(page, &QObject::destroyed, [finish] { finish({}); });
    page->runJavaScript(script, world, [finish, connection](const QVariant &result) {
        QObject::disconnect(*connection);
        finish(result);
    });
}

QCoro::Task<QVariant> PageBridge::evaluateJavaScript(QWebEnginePage *page, const QString &script)
{
    co_return co_await JavaScriptAwaiter(page, script);
}

#include "PageBridge.moc"
