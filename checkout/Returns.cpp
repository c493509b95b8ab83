#include "checkout/Returns.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/Outbox.h"
#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/UDm.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace returns {

namespace {

// What one unit of a line was paid at before any coupon: a coupon is taken off the regular
// prices, a member pays member prices.
Currency unitPrice(const journal::Entry& sale, const journal::Line& line)
{
    return sale.coupon.isEmpty() ? line.unitPaid(sale.isMember()) : line.shoujia;
}

const journal::Line* findLine(const journal::Entry& sale, int number)
{
    for (const journal::Line& line : sale.lines)
        if (line.line == number)
            return &line;
    return nullptr;
}

} // namespace

QString Check(const journal::Entry& sale, const QList<Item>& items)
{
    QMap<int, qint64> wanted;
    for (const Item& item : items) {
        if (item.quantity < 0)
            return QStringLiteral("退货数量不能为负数");
        wanted[item.line] += item.quantity;
    }
    qint64 total = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const journal::Line* line = findLine(sale, it.key());
        if (!line)
            return QStringLiteral("销售单 %1 没有第 %2 行").arg(sale.saleNo).arg(it.key());
        const qint64 left = line->quantity - line->returned;
        if (it.value() > left)
            return QStringLiteral("%1 最多还能退 %2 件").arg(line->mingcheng).arg(left);
        total += it.value();
    }
    if (total == 0)
        return QStringLiteral("请输入退货数量");
    return {};
}

Currency Refund(const journal::Entry& sale, const QList<Item>& items)
{
    Currency base;
    bool everything = true;
    QMap<int, qint64> wanted;
    for (const Item& item : items)
        wanted[item.line] += item.quantity;
    Currency gross;
    for (const journal::Line& line : sale.lines) {
        base += unitPrice(sale, line) * line.quantity;
        const qint64 q = wanted.value(line.line);
        gross += unitPrice(sale, line) * q;
        everything = everything && line.returned + q == line.quantity;
    }
    const Currency left = sale.payable - sale.refunded;
    if (everything || base <= Currency())
        return left > Currency() ? left : Currency();
    // The paid amount shared out in proportion, to the cent.
    const long double share = (long double)gross.raw() * sale.payable.raw() / base.raw();
    const qint64 cents = qint64(share / 100.0L + 0.5L);
    const Currency refund = Currency::fromRaw(cents * 100);
    return std::min(refund, left > Currency() ? left : Currency());
}

QString NewReturnNumber()
{
    // As a sale number: digits only, the moment to the second and eight random digits.
    return platform::clock().now().toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100'000'000), 8, 10,
                                    QLatin1Char('0'));
}

QString RequestPath(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items,
                    Currency refund, const QString& method, const QString& cashier)
{
    QString lines;
    for (const Item& item : items) {
        if (item.quantity <= 0)
            continue;
        if (const journal::Line* line = findLine(sale, item.line))
            lines += line->bianma + u'x' + QString::number(item.quantity) + u'*';
    }
    lines.chop(1);
    QString path = QStringLiteral("pcReturn?phone=") + api::Enc(cashier) +
                   QStringLiteral("&shop_id=1&order_no=") + api::Enc(sale.saleNo) +
                   QStringLiteral("&return_no=") + api::Enc(returnNo) + QStringLiteral("&lines=") +
                   api::Enc(lines) + QStringLiteral("&amount=") + api::Enc(refund.toText()) +
                   QStringLiteral("&refund=") + api::Enc(method);
    if (method == journal::WeChat)
        path += QStringLiteral("&out_trade_no=") + api::Enc(sale.orderNo);
    return path;
}

qint64 Keep(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items, Currency refund,
            const QString& method, bool standalone, const QString& cashier, const QString& credential)
{
    if (const QString problem = Check(sale, items); !problem.isEmpty())
        throw KovoraError(problem);
    const QDateTime now = platform::clock().now();
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    QList<QPair<int, qint64>> returned;
    QString lineText;
    for (const Item& item : items) {
        if (item.quantity <= 0)
            continue;
        returned.append({item.line, item.quantity});
        lineText += QStringLiteral("%1x%2*").arg(item.line).arg(item.quantity);
        if (standalone) {
            // A negative sold line: the statistics and the ranking count the return as a
            // negative sale of the goods, at the regular price the sale was written with.
            const journal::Line* line = findLine(sale, item.line);
            ExecSql(q,
                    QStringLiteral("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) "
                                   "values(?, ?, ?, ?, ?, ?)"),
                    {cart::TextValue(line->mingcheng), cart::TextValue(line->bianma),
                     cart::TextValue(sale.member), -item.quantity, line->shoujia.toDouble(),
                     DateTimeText(now)});
        }
    }
    lineText.chop(1);
    journal::AddReturned(sale.saleNo, returned, refund);
    qint64 reportId = 0;
    if (!standalone) {
        const QList<qint64> ids =
            outbox::Add(cashier, {RequestPath(sale, returnNo, items, refund, method, cashier)}, credential);
        reportId = ids.isEmpty() ? 0 : ids.constFirst();
    }
    ExecSql(q,
            QStringLiteral(
                "insert into sale_return (return_no, sale_no, returned_at, returned_ms, cashier, method,"
                " refund, lines, report_id) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {returnNo, sale.saleNo, DateTimeText(now), now.toMSecsSinceEpoch(), cart::TextValue(cashier),
             method, refund.toText(), lineText, reportId});
    transaction.commit();
    return reportId;
}

QList<Kept> Between(qint64 fromMs, qint64 toMs)
{
    QSqlQuery q = SelectRows(
        QStringLiteral("select return_no, returned_at, returned_ms, sale_no, cashier, method, refund,"
                       " (report_id = 0 or not exists (select 1 from outbox where outbox.id = report_id))"
                       " from sale_return where returned_ms >= ? and returned_ms < ? order by returned_ms"),
        {fromMs, toMs});
    QList<Kept> out;
    while (q.next()) {
        Kept k;
        k.returnNo = q.value(0).toString();
        k.returnedAt = q.value(1).toString();
        k.returnedMs = q.value(2).toLongLong();
        k.saleNo = q.value(3).toString();
        k.cashier = q.value(4).toString();
        k.method = q.value(5).toString();
        k.refund = Currency::fromText(q.value(6).toString());
        k.reported = q.value(7).toInt() != 0;
        out.append(k);
    }
    return out;
}

} // namespace returns
