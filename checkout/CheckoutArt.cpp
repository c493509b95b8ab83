/*
 * Draws the checkout's toolbar icons and payment banner with QPainter instead of loading image
 * files. Icon draws each glyph's strokes on a 32-unit grid, scaled to twice the requested size,
 * and marks the pixmap with device pixel ratio 2 so that it shows at the requested size with
 * double detail. Banner fills the given size with a diagonal accent gradient, two glow circles,
 * and a title and subtitle.
 */
#include "checkout/CheckoutArt.h"

#include "platform/Skin.h"

#include <QLinearGradient>
#include <QPainter>

namespace checkoutart {

QIcon Icon(Glyph glyph, int size)
{
    // The pixmap has twice the icon size and must be cleared to transparent, because a new
    // QPixmap's contents are undefined.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto the pixmap: for size 32 the pixmap is 64 pixels, so the scale is
    // 2.
    p.scale(size * 2 / 32.0, size * 2 / 32.0);
    p.setPen(QPen(platform::skin::AccentDeep, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Cashier:
        p.drawEllipse(QPointF(16, 10), 5.5, 5.5);
        // Arc angles count sixteenths of a degree; 0 to 180*16 is the upper half of the
        // rectangle's ellipse, giving the shoulders.
        p.drawArc(QRectF(6, 17, 20, 18), 0, 180 * 16);
        p.drawLine(QPointF(6, 26), QPointF(26, 26));
        break;
    case Glyph::Member:
        p.drawRoundedRect(QRectF(3, 7, 26, 18), 3, 3);
        p.drawEllipse(QPointF(11, 14), 3, 3);
        p.drawArc(QRectF(6.5, 17.5, 9, 7), 0, 180 * 16);
        p.drawLine(QPointF(18, 13), QPointF(25, 13));
        p.drawLine(QPointF(18, 18), QPointF(23, 18));
        break;
    case Glyph::Printer:
        p.drawRect(QRectF(9, 4, 14, 8));
        p.drawRoundedRect(QRectF(4, 12, 24, 11), 2, 2);
        p.drawRect(QRectF(9, 19, 14, 9));
        p.drawLine(QPointF(12, 23), QPointF(20, 23));
        p.drawLine(QPointF(12, 26), QPointF(18, 26));
        break;
    case Glyph::Upload: // a cloud with an arrow going up
        p.drawArc(QRectF(4, 10, 12, 12), 90 * 16, 180 * 16);
        p.drawArc(QRectF(9, 5, 14, 14), 20 * 16, 160 * 16);
        p.drawArc(QRectF(16, 10, 12, 12), -90 * 16, 180 * 16);
        p.drawLine(QPointF(10, 22), QPointF(22, 22));
        p.drawLine(QPointF(16, 28), QPointF(16, 14));
        p.drawLine(QPointF(12, 18), QPointF(16, 14));
        p.drawLine(QPointF(20, 18), QPointF(16, 14));
        break;
    }
    p.end();
    // Ratio 2 makes the 2*size pixmap count as size logical pixels.
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

QPixmap Banner(QSize size)
{
    // No fill is needed here, because the gradient covers every pixel.
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, platform::skin::Accent);
    gradient.setColorAt(1, platform::skin::BannerEnd);
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(platform::skin::Glow);
    // The circles reach past the edges, so only parts of them show as a soft glow.
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.2), size.height() * 0.9,
                  size.height() * 0.9);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 1.1), size.height() * 0.7, size.height() * 0.7);
    QFont font = p.font();
    font.setPointSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Title and subtitle share one rectangle with 20-pixel margins, both vertically centred: the
    // title on the left and the subtitle on the right.
    p.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("收银结算"));
    font.setPointSize(9);
    font.setBold(false);
    p.setFont(font);
    p.setPen(platform::skin::BannerSubtitle);
    p.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("现金 · 微信支付"));
    p.end();
    return pixmap;
}

} // namespace checkoutart
