#pragma once

#include "publish/ExportDestination.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

// A hosting provider's logo as a square one-colour glyph.
class HostingProviderMark : public QWidget
{
public:
    HostingProviderMark(HostingProvider provider, qreal size, const QColor &tint, QWidget *parent = nullptr);

    // The mark as an image size by size points; the symbol drawn for
    // Cloudflare Pages is 85 % of size.
    static QPixmap render(HostingProvider provider, qreal size, const QColor &tint, qreal devicePixelRatio = 1.0);
    // The resource of a provider's logo, or "" where a symbol is drawn.
    static QString assetResource(HostingProvider provider);
    // A one-colour image: only the shape of the resource counts, filled with
    // tint, scaled to fit (proportions kept) and centred in a side by side square.
    static QPixmap templateImage(const QString &resource, int side, const QColor &tint, qreal devicePixelRatio = 1.0);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    HostingProvider m_provider;
    qreal m_size;
    QColor m_tint;
};
