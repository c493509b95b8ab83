/*
 * Paints the login slides, the toolbar logo and the line icons with QPainter at whatever size the
 * caller asks, so no image file is read. Each function makes its own pixmap, paints it and returns
 * it, taking colours from the skin's constants. Coordinates are fractions of the requested size,
 * so each drawing scales with it. loginSlides passes three fixed Slide records through drawSlide,
 * while logo and icon paint on a transparent pixmap.
 */
#include "app/Artwork.h"

#include "platform/Skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace artwork {

namespace {

// One slide's gradient ends and its two texts; a "\n" in the subtitle starts a new line when
// drawText lays it out in its box.
struct Slide
{
    QColor top, bottom;
    QString title, subtitle;
};

QPixmap drawSlide(const Slide& slide, QSize size)
{
    // The pixmap is not filled first: the gradient's fillRect below covers every pixel, so the
    // slide is opaque.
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
    // Radii come from the width alone, so the circles stay round; at 313×490 the first is centred
    // near (266, 98) with radius about 141 and spills past the top and right edges, where the
    // pixmap clips it.
    p.drawEllipse(QPointF(size.width() * 0.85, size.height() * 0.2), size.width() * 0.45,
                  size.width() * 0.45);
    p.drawEllipse(QPointF(size.width() * 0.1, size.height() * 0.9), size.width() * 0.35, size.width() * 0.35);
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Noto Sans CJK SC"));
    // Text sizes follow the width: 313 px gives a 31 px title and, below, a 313/19 = 16 px
    // subtitle (integer division).
    title.setPixelSize(size.width() / 10);
    title.setBold(true);
    p.setFont(title);
    // The title band starts at 38% of the height, keeps 24 px side margins and is width/7 tall (44
    // px at 313); the subtitle box starts 12 px under its bottom.
    const QRect titleRect(24, size.height() * 0.38, size.width() - 48, size.width() / 7);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, slide.title);
    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(size.width() / 19);
    p.setFont(sub);
    p.setPen(platform::skin::SlideSubtitle);
    p.drawText(QRect(24, titleRect.bottom() + 12, size.width() - 48, size.height() / 4),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, slide.subtitle);
    return pixmap;
}

} // namespace

QList<QPixmap> loginSlides(QSize size)
{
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
    // Transparent, so only the mark and the name show over the toolbar behind them.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = size.height();
    // A square 64% of the height, with 18% above and below so it is centred vertically, 8 px from
    // the left; at height 50 it is 32 px square starting at y 9.
    const QRectF mark(8, h * 0.18, h * 0.64, h * 0.64);
    p.setPen(Qt::NoPen);
    p.setBrush(platform::skin::LogoMark);
    p.drawRoundedRect(mark, 8, 8);
    p.setPen(QPen(Qt::white, 3));
    QFont k(QStringLiteral("DejaVu Sans"));
    k.setPixelSize(int(mark.height() * 0.7));
    k.setBold(true);
    p.setFont(k);
    p.drawText(mark, Qt::AlignCenter, QStringLiteral("K"));
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(int(h * 0.36));
    name.setBold(true);
    p.setFont(name);
    p.setPen(Qt::white);
    // The name takes the rest of the width, 10 px right of the mark, and the whole height, so
    // AlignVCenter lines it up with the mark's centre.
    p.drawText(QRectF(mark.right() + 10, 0, size.width() - mark.right() - 10, h),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kovora"));
    return pixmap;
}

QIcon icon(Glyph glyph, const QColor& color, int size)
{
    // Every glyph is stroked, never filled, on a transparent square; the pen is size/14 wide
    // (about 2.3 px at the default 32) with round caps and joins.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, size / 14.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const qreal s = size;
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
        // Arc angles are in sixteenths of a degree: 0 to 180*16 draws the upper half of the
        // ellipse, the shoulders; its lower half would fall below the pixmap.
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
    }
    return QIcon(pixmap);
}

} // namespace artwork
