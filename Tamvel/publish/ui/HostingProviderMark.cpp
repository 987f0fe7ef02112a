#include "publish/ui/HostingProviderMark.h"

#include "publish/ui/PublishTheme.h"

#include <QPainter>
#include <cmath>

HostingProviderMark::HostingProviderMark(HostingProvider provider, qreal size, const QColor &tint, QWidget *parent)
    : QWidget(parent)
    , m_provider(provider)
    , m_size(size)
    , m_tint(tint)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QString HostingProviderMark::assetResource(HostingProvider provider)
{
    switch (provider) {
    case HostingProvider::netlify: return QStringLiteral(":/publish/resources/NetlifyMark.svg");
    case HostingProvider::vercel: return QStringLiteral(":/publish/resources/VercelMark.svg");
    case HostingProvider::githubPages: return QStringLiteral(":/publish/resources/GitHubMark.svg");
    case HostingProvider::cloudflarePages: return QString();
    }
    return QString();
}

QPixmap HostingProviderMark::render(HostingProvider provider, qreal size, const QColor &tint, qreal devicePixelRatio)
{
    const int side = int(std::ceil(size));
    const QString asset = assetResource(provider);
    if (!asset.isEmpty())
        return PublishTheme::templateImage(asset, side, tint, devicePixelRatio);
    return PublishTheme::symbolImage(QStringLiteral("cloud.fill"), qRound(size * 0.85), side, tint, devicePixelRatio);
}

QSize HostingProviderMark::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void HostingProviderMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, render(m_provider, m_size, m_tint, devicePixelRatioF()));
}
