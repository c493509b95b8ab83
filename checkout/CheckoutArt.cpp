#include "checkout/CheckoutArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace checkoutart {

namespace {

const QColor kInk(0x24, 0x59, 0xad);

} // namespace

QIcon Icon(Glyph glyph, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size * 2 / 32.0, size * 2 / 32.0);
    p.setPen(QPen(kInk, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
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
    pixmap.setDevicePixelRatio(2.0);
    return QIcon(pixmap);
}

QPixmap Banner(QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x2f, 0x6f, 0xcf));
    gradient.setColorAt(1, QColor(0x1c, 0x9a, 0x8a));
    p.fillRect(pixmap.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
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
    p.setPen(QColor(255, 255, 255, 210));
    p.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("现金 · 微信支付"));
    p.end();
    return pixmap;
}

QString CartStyleSheet()
{
    return QStringLiteral(R"(
QToolBar#payToolBar { background: #f0f4fa; border: none; border-bottom: 1px solid #d0d7e2; padding: 2px 8px; spacing: 6px; }
QToolBar#payToolBar QToolButton { color: #1f2933; border: none; border-radius: 6px; padding: 4px; }
QToolBar#payToolBar QToolButton:hover { background: #dde7f5; }
QWidget#pnl1 { background: white; }
QTreeWidget#lv_old_date { font-size: 11pt; gridline-color: #e3e8ef; }
QTreeWidget#lv_old_date::item { height: 28px; border-right: 1px solid #e3e8ef; border-bottom: 1px solid #e3e8ef; }
QTreeWidget#lv_old_date::item:selected { background: #cfe0fa; color: #1f2933; }
QLabel#total { font-size: 12pt; color: #3e4c59; }
QLabel#lbl_zje { font-size: 14pt; color: #d3222a; font-weight: bold; }
QPushButton#danger { background: #e4572e; }
QPushButton#danger:hover { background: #ef6a43; }
QWidget#inputPanel { background: #f5f7fa; border-top: 1px solid #d0d7e2; }
QLabel#fieldCaption { font-size: 13pt; font-weight: bold; }
QLineEdit#edt_tiaoma, QLineEdit#edt_wuma { font-size: 14pt; min-height: 30px; }
QLabel#hint { color: #8a96a3; }
QPushButton#btn1 { background: #1c9a5a; font-size: 16pt; font-weight: bold; border-radius: 6px; }
QPushButton#btn1:hover { background: #22ad66; }
)");
}

QString DialogStyleSheet()
{
    return QStringLiteral(R"(
QLabel#redHint { color: #d3222a; }
QLabel#greyHint { color: #6b7785; font-weight: bold; }
QLabel#hint { color: #8a96a3; }
QLabel#caption { font-size: 11pt; font-weight: bold; }
QLineEdit { font-size: 12pt; min-height: 26px; }
QLineEdit:disabled { background: #eef1f5; color: #3e4c59; }
QLabel#pollStatus { color: #2459ad; font-weight: bold; }
QPushButton { min-height: 30px; font-size: 11pt; }
QPushButton#scGPButton_fukuan { background: #1c9a5a; }
QPushButton#scGPButton_fukuan:hover { background: #22ad66; }
)");
}

} // namespace checkoutart
