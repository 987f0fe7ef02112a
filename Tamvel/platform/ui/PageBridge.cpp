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

QWebEngineScript documentScript(const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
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

PageBridge::PageBridge(QWebEnginePage *page, const QStringList &handlerNames, QObject *parent)
    : QObject(parent), m_page(page), m_handlerNames(handlerNames)
{
    m_endpoint = new PageBridgeEndpoint(this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(channelObjectName, m_endpoint);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    const QString names = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(handlerNames))
                                                .toJson(QJsonDocument::Compact));
    QWebEngineScriptCollection &scripts = page->scripts();
    replaceScript(scripts, documentScript(channelScriptName, Resources::readText(QStringLiteral(":/qtwebchannel/qwebchannel.js"))));
    replaceScript(scripts, documentScript(shimScriptName,
                                          Resources::readText(QStringLiteral(":/platform/PageBridgeShim.js")) + u'(' + names + QStringLiteral(");\n")));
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
                               std::function<void(const QVariant &)> handler)
{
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
    page->runJavaScript(script, QWebEngineScript::MainWorld, [finish, connection](const QVariant &result) {
        QObject::disconnect(*connection);
        finish(result);
    });
}

QCoro::Task<QVariant> PageBridge::evaluateJavaScript(QWebEnginePage *page, const QString &script)
{
    co_return co_await JavaScriptAwaiter(page, script);
}

#include "PageBridge.moc"
