#include "chat/ui/PageScreenshotCapture.h"

#include "platform/JsonUtil.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace PageScreenshotCapture {

namespace {

// One capture: an offscreen view, its timers and the completion.
class Capturer : public QObject
{
public:
    Capturer(const QUrl &url, std::function<void(std::optional<QUrl>)> completion, int deadlineMs)
        : m_completion(std::move(completion))
    {
        m_view = new QWebEngineView;
        m_view->setAttribute(Qt::WA_ShowWithoutActivating);
        m_view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        m_view->resize(1440, 1024);
        m_view->move(-20000, -20000);
        connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (!ok) {
                finish(std::nullopt);
                return;
            }
            // Late layout, fonts and images get a moment before the picture.
            QTimer::singleShot(1200, this, [this] { snapshot(); });
        });
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { finish(std::nullopt); });
        m_deadline.start(deadlineMs);
        m_view->show();
        m_view->load(url);
    }

    ~Capturer() override { delete m_view; }

private:
    void snapshot()
    {
        if (m_done)
            return;
        const QPixmap picture = m_view->grab();
        if (picture.isNull()) {
            finish(std::nullopt);
            return;
        }
        const QString path = QDir::temp().filePath(QStringLiteral("tamvel-dovovi-zevovido-%1.png")
                                                       .arg(JsonUtil::uuidText(QUuid::createUuid())));
        finish(picture.save(path, "PNG") ? std::optional(QUrl::fromLocalFile(path)) : std::nullopt);
    }

    void finish(std::optional<QUrl> result)
    {
        if (m_done)
            return;
        m_done = true;
        m_deadline.stop();
        m_view->stop();
        auto completion = std::move(m_completion);
        deleteLater();
        if (completion)
            completion(std::move(result));
    }

    QWebEngineView *m_view = nullptr;
    QTimer m_deadline;
    std::function<void(std::optional<QUrl>)> m_completion;
    bool m_done = false;
};

} // namespace

std::optional<QUrl> captureURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    const QString full = lower.startsWith(QStringLiteral("http://")) || lower.startsWith(QStringLiteral("https://"))
                             ? trimmed
                             : QStringLiteral("https://") + trimmed;
    const QUrl url(full, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
        return std::nullopt;
    return url;
}

void startURLCapture(const QString &text, std::function<void(std::optional<QUrl>)> completion, int deadlineMs)
{
    const std::optional<QUrl> url = captureURL(text);
    if (!url) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    new Capturer(*url, std::move(completion), deadlineMs);
}

} // namespace PageScreenshotCapture
