/*
 * Paints the program's pictures with QPainter into pixmaps sized by the caller: the login slides,
 * the logo, the line icons and the payment banner. Slides and banner follow one recipe, a gradient
 * fill, two circles in the skin's Glow brush and white text over them. Icons are drawn on a
 * 32-unit grid into a pixmap twice the requested size, then marked as double density. Colours come
 * from platform::skin, and nothing is cached, so each call paints anew.
 */
#include "platform/Artwork.h"

#include "platform/Skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {

namespace {

// One slide's gradient ends and texts; drawSlide lays them out in proportion to the size.
struct Slide
{
    QColor top, bottom;
    QString title, subtitle;
};

QPixmap drawSlide(const Slide& slide, QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, slide.top);
    gradient.setColorAt(1, slide.bottom);
    p.fillRect(pixmap.rect(), gradient);
    // Soft circles for depth.
    p.setPen(Qt::NoPen);
    p.setBrush(platform::skin::Glow);
    // Radii follow the width: at 400 wide the upper-right circle has radius 180 centred at x 340,
    // the lower-left one radius 140 at x 40; both run past the edges and are clipped.
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.2), size.width() * 0.45,
                  size.width() * 0.45);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 0.9), size.width() * 0.35, size.width() * 0.35);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    // Font sizes follow the width: 400 wide gives a 40-pixel title and a 21-pixel subtitle,
    // integer division dropping the rest.
    title.setPixelSize(size.width() / 10);
    title.setBold(true);
    p.setFont(title);
    // Title box starts at 38% of the height with 24-pixel side margins and is a seventh of the
    // width high; the subtitle box starts 12 pixels past its bottom edge.
    const QRect titleRect(24, size.height() * 0.38, size.width() - 48, size.width() / 7);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, slide.title);
    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(size.width() / 19);
    p.setFont(sub);
    p.setPen(platform::skin::SlideSubtitle);
    // Word wrap together with the line breaks inside the subtitles keeps them within a quarter of
    // the height.
    p.drawText(QRect(24, titleRect.bottom() + 12, size.width() - 48, size.height() / 4),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, slide.subtitle);
    return pixmap;
}

} // namespace

QList<QPixmap> loginSlides(QSize size)
{
    // The order here is the order of the returned list.
    const Slide slides[] = {
        {platform::skin::SlideCheckoutTop, platform::skin::SlideCheckoutBottom, QStringLiteral("扫码收银"),
         QStringLiteral("扫一下,商品即入购物车\n现金、微信付款码一步结算")},
        {platform::skin::SlideMembersTop, platform::skin::SlideMembersBottom, QStringLiteral("会员积分"),
         QStringLiteral("会员价、优惠券、积分兑换\n回头客越来越多")},
        {platform::skin::SlideLabelsTop, platform::skin::SlideLabelsBottom, QStringLiteral("进货贴标"),
         QStringLiteral("入库、生成条码、打印价签\n每件商品都清清楚楚")},
    };
    QList<QPixmap> out;
    for (const Slide& slide : slides)
        out.append(drawSlide(slide, size));
    return out;
}

QPixmap logo(QSize size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = size.height();
    // Square mark 8 pixels from the left, its side 64% of the height and centred vertically: 50
    // high gives a 32-pixel square from y 9.
    const QRectF mark(8, h * 0.18, h * 0.64, h * 0.64);
    p.setPen(Qt::NoPen);
    p.setBrush(platform::skin::LogoMark);
    p.drawRoundedRect(mark, 8, 8);
    p.setPen(QPen(Qt::white, 3));
    QFont k(QStringLiteral("DejaVu Sans"));
    // The K is 70% of the mark's height; the name is 36% of the full height, in a box from 10
    // pixels past the mark to the right edge.
    k.setPixelSize(int(mark.height() * 0.7));
    k.setBold(true);
    p.setFont(k);
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("K"));
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(int(h * 0.36));
    name.setBold(true);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(mark.right() + 10, 0, size.width() - mark.right() - 10, h),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kovora"));
    return pixmap;
}

QIcon icon(Glyph glyph, const QColor& color, int size)
{
    // Drawn on a grid of 32 units at twice the size.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling maps the 32-unit grid onto the doubled pixmap: size 24 gives 48 pixels, 1.5 per
    // unit, so the 2.2-unit pen draws 3.3 pixels wide.
    p.scale(size * 2 / 32.0, size * 2 / 32.0);
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // s is the grid's side, so the glyphs up to Notice are given as fractions of it; from Cashier
    // on, coordinates are plain grid units.
    const qreal s = 32;
    switch (glyph) {
    case Glyph::Alliance: // two linked rings
        p.drawEllipse(QRectF(s * 0.12, s * 0.3, s * 0.45, s * 0.45));
        p.drawEllipse(QRectF(s * 0.43, s * 0.3, s * 0.45, s * 0.45));
        break;
    case Glyph::Shift: // clock
        p.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.5, s * 0.27));
        p.drawLine(QPointF(s * 0.5, s * 0.5), QPointF(s * 0.68, s * 0.6));
        break;
    case Glyph::Workbench: // desk with screen
        p.drawRoundedRect(QRectF(s * 0.14, s * 0.16, s * 0.72, s * 0.5), 3, 3);
        p.drawLine(QPointF(s * 0.5, s * 0.66), QPointF(s * 0.5, s * 0.82));
        p.drawLine(QPointF(s * 0.3, s * 0.84), QPointF(s * 0.7, s * 0.84));
        break;
    case Glyph::Version: // tag
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.18, s * 0.64, s * 0.64), 4, 4);
        p.drawLine(QPointF(s * 0.34, s * 0.42), QPointF(s * 0.66, s * 0.42));
        p.drawLine(QPointF(s * 0.34, s * 0.6), QPointF(s * 0.56, s * 0.6));
        break;
    case Glyph::User: // head and shoulders
        p.drawEllipse(QRectF(s * 0.34, s * 0.14, s * 0.32, s * 0.32));
        // Qt angles are in sixteenths of a degree; starting at 0 and spanning 180*16 draws the
        // upper half of the ellipse.
        p.drawArc(QRectF(s * 0.18, s * 0.52, s * 0.64, s * 0.6), 0, 180 * 16);
        break;
    case Glyph::Site: // globe
        p.drawEllipse(QRectF(s * 0.14, s * 0.14, s * 0.72, s * 0.72));
        p.drawEllipse(QRectF(s * 0.34, s * 0.14, s * 0.32, s * 0.72));
        p.drawLine(QPointF(s * 0.14, s * 0.5), QPointF(s * 0.86, s * 0.5));
        break;
    case Glyph::Notice: // bell
    {
        QPainterPath bell;
        bell.moveTo(s * 0.22, s * 0.7);
        bell.cubicTo(s * 0.3, s * 0.6, s * 0.28, s * 0.18, s * 0.5, s * 0.18);
        bell.cubicTo(s * 0.72, s * 0.18, s * 0.7, s * 0.6, s * 0.78, s * 0.7);
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(s * 0.44, s * 0.8), QPointF(s * 0.56, s * 0.8));
        break;
    }
    case Glyph::Cashier:
        p.drawEllipse(QPointF(16, 10), 5.5, 5.5);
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
        // Three arcs make the cloud: the left half of one circle, the top of a larger one and the
        // right half of another; the arrow then rises from y 28 to 14.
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
    // A ratio of 2 makes the doubled pixmap lay out at size logical pixels while keeping its full
    // resolution on double-density screens.
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

QPixmap paymentBanner(QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Diagonal gradient, from Accent at the top-left corner to BannerEnd at the bottom-right.
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, platform::skin::Accent);
    gradient.setColorAt(1, platform::skin::BannerEnd);
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(platform::skin::Glow);
    // Circles here are sized by the height, not the width, so they stay the same on wider banners;
    // the second one's centre lies below the bottom edge.
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.2), size.height() * 0.9,
                  size.height() * 0.9);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 1.1), size.height() * 0.7, size.height() * 0.7);
    QFont font = p.font();
    font.setPointSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("收银结算"));
    font.setPointSize(9);
    font.setBold(false);
    p.setFont(font);
    p.setPen(platform::skin::BannerSubtitle);
    // Both texts share one box; the alignment puts the title at the left and the payment methods
    // at the right, each 20 pixels in from its edge.
    p.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("现金 · 微信支付"));
    p.end();
    return pixmap;
}

} // namespace artwork
