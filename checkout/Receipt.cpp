#include "checkout/Receipt.h"

namespace receipt {

namespace {

const QString kStars = QString(32, u'*');
const QString kDashes = QString(32, u'-');
const QChar kEllipsis(0x2026);

} // namespace

std::optional<QString> OperatorLine(const QString& user, bool standalone)
{
    if (standalone)
        return QStringLiteral("操作员:****");
    if (user.size() == 11)
        return QStringLiteral("操作员:") + user.left(3) + QStringLiteral("****") + user.right(4);
    return std::nullopt;
}

QString FitColumn(Writer& writer, const QString& value, const QString& reference)
{
    const int column = writer.textWidth(reference);
    const int width = writer.textWidth(value);
    if (width < column) {
        const int blank = writer.textWidth(QStringLiteral(" "));
        const int n = blank > 0 ? (column - width) / blank : 0;
        return value + QString(n, u' ');
    }
    // Shortest first: drop characters from the end until the rest and the ellipsis fit.
    QString cut = value;
    while (!cut.isEmpty()) {
        cut.chop(1);
        if (cut.size() > 0 && cut.back().isLowSurrogate())
            cut.chop(1);
        if (writer.textWidth(cut + kEllipsis) <= column)
            break;
    }
    return cut + kEllipsis;
}

void Write(Writer& w, const Content& c)
{
    if (c.picture) {
        w.writeLine(QString(15, u' '));
        for (int i = 0; i < 3; ++i)
            w.writeLine(QString(16, u' '));
    }
    w.setFontSize(8);
    if (c.picture) {
        w.writeLine(QString(15, u' ') + QStringLiteral("扫我关注不迷路") + QString(3, u' '));
        w.writeLine(kDashes);
    }
    w.setFontSize(8);
    w.writeLine(QString(10, u' ') + QStringLiteral("欢迎") + QString(5, u' ') + QStringLiteral("光临"));
    w.writeLine(kStars);
    w.setFontSize(12);
    w.writeLine(QString(6, u' ') + (c.title.isEmpty() ? QStringLiteral("超市购物小票") : c.title));
    w.setFontSize(8);
    w.writeLine(kDashes);
    w.writeLine(QStringLiteral("日期:") + c.dateText);
    if (c.operatorLine)
        w.writeLine(*c.operatorLine);
    w.writeLine(kDashes);
    w.writeLine(QStringLiteral("商品") + QString(6, u' ') + QStringLiteral("数量") + QString(3, u' ') +
                QStringLiteral("单价") + QString(4, u' ') + QStringLiteral("金额") + QString(3, u' '));
    const QString nameColumn = QStringLiteral("商品") + QString(7, u' ');
    const QString quantityColumn = QStringLiteral("数量") + QString(3, u' ');
    const QString priceColumn = QStringLiteral("单价") + QString(5, u' ');
    const QString amountColumn = QStringLiteral("金额") + QString(3, u' ');
    for (const Line& line : c.lines)
        w.writeLine(FitColumn(w, line.name, nameColumn) + FitColumn(w, line.quantity, quantityColumn) +
                    FitColumn(w, line.price, priceColumn) + FitColumn(w, line.amount, amountColumn));
    w.writeLine(kDashes);
    if (c.couponApplies) {
        w.writeLine(QStringLiteral("优惠劵:(是)"));
        w.writeLine(QStringLiteral("优惠劵金额:") + c.couponAmount + QStringLiteral("元"));
        w.writeLine(QStringLiteral("原价总金额:") + c.regularTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("折算后总金额:") + c.discounted + QStringLiteral("元"));
        w.writeLine(QStringLiteral("应付款:") + c.discounted + QStringLiteral("元"));
        w.writeLine(QStringLiteral("实收款:") + c.discounted + QStringLiteral("元"));
    } else {
        w.writeLine(c.member ? QStringLiteral("会员:(是)") : QStringLiteral("会员:(否)"));
        w.writeLine(QStringLiteral("原价总金额:") + c.regularTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("会员价总金额:") + c.memberTotal + QStringLiteral("元"));
        w.writeLine(QStringLiteral("应付款:") + c.payable + QStringLiteral("元"));
        w.writeLine(QStringLiteral("实收款:") + c.payable + QStringLiteral("元"));
    }
    w.writeLine(QStringLiteral("总数量:") + c.totalQuantity + QStringLiteral("件"));
    w.writeLine(kStars);
    w.setFontSize(7);
    w.writeLine(c.tip);
    if (c.picture)
        w.drawPicture();
}

} // namespace receipt
