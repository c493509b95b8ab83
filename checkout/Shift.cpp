#include "checkout/Shift.h"

#include "checkout/Journal.h"
#include "checkout/Returns.h"
#include "services/UDm.h"

#include <QDateTime>
#include <QSqlQuery>
#include <limits>

namespace shift {

namespace {

// The moment the current shift began: the end of the last summary (of this cashier online).
qint64 shiftStart(const QString& cashier, bool standalone)
{
    QSqlQuery q(DM->con_main);
    if (standalone)
        ExecSql(q, QStringLiteral("select max(to_ms) from shift_summary"));
    else
        ExecSql(q, QStringLiteral("select max(to_ms) from shift_summary where cashier = ?"), {cashier});
    return q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0;
}

QString timeText(qint64 ms)
{
    return DateTimeText(QDateTime::fromMSecsSinceEpoch(ms));
}

} // namespace

Summary Compute(const QString& cashier, bool standalone, qint64 nowMs)
{
    Summary s;
    s.cashier = cashier;
    s.fromMs = shiftStart(cashier, standalone);
    s.toMs = nowMs + 1;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = -1;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(s.fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(s.toMs);
    for (const journal::Entry& header : journal::Between(from, to, std::numeric_limits<int>::max())) {
        if (!standalone && header.cashier != cashier)
            continue;
        const std::optional<journal::Entry> sale = journal::Find(header.saleNo);
        if (!sale)
            continue;
        ++s.sales;
        (sale->method == journal::WeChat ? s.wechatSales : s.cashSales) += sale->payable;
        if (!sale->coupon.isEmpty())
            s.coupons += sale->couponAmount();
        else if (sale->isMember())
            s.memberDiscounts += sale->regularTotal() - sale->memberTotal();
        first = std::min(first, sale->soldMs);
        last = std::max(last, sale->soldMs);
    }
    for (const returns::Kept& r : returns::Between(s.fromMs, s.toMs)) {
        if (!standalone && r.cashier != cashier)
            continue;
        ++s.returns;
        (r.method == journal::WeChat ? s.wechatRefunds : s.cashRefunds) += r.refund;
        first = std::min(first, r.returnedMs);
        last = std::max(last, r.returnedMs);
    }
    if (last >= 0) {
        s.firstAt = timeText(first);
        s.lastAt = timeText(last);
    }
    QSqlQuery q(DM->con_main);
    // The float is the drawer's: whoever entered it since the shift began.
    ExecSql(q, QStringLiteral("select amount from shift_float where set_ms >= ? order by rowid"), {s.fromMs});
    while (q.next())
        s.openingFloat += Currency::fromText(q.value(0).toString());
    return s;
}

bool NeedsOpeningFloat(const QString& cashier, bool standalone)
{
    const qint64 start = shiftStart(cashier, standalone);
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("select count(*) from shift_float where set_ms >= ?"), {start});
    return !(q.next() && q.value(0).toInt() > 0);
}

void SetOpeningFloat(const QString& cashier, Currency amount, qint64 nowMs)
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("insert into shift_float (cashier, set_ms, amount) values (?, ?, ?)"),
            {cashier.isNull() ? QStringLiteral("") : cashier, nowMs, amount.toText()});
}

std::optional<Currency> ParseOpeningFloat(const QString& text)
{
    const std::optional<Currency> amount = Currency::parse(text.trimmed());
    if (!amount || *amount < Currency() || *amount > MaxFloat)
        return std::nullopt;
    return amount;
}

void Keep(const Summary& s, Currency counted)
{
    QSqlQuery q(DM->con_main);
    ExecSql(
        q,
        QStringLiteral(
            "insert into shift_summary (cashier, from_ms, to_ms, sales, returns, cash_sales, wechat_sales,"
            " cash_refunds, wechat_refunds, member_discounts, coupons, opening_float, expected_cash,"
            " counted_cash, difference) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {s.cashier, s.fromMs, s.toMs, s.sales, s.returns, s.cashSales.toText(), s.wechatSales.toText(),
         s.cashRefunds.toText(), s.wechatRefunds.toText(), s.memberDiscounts.toText(), s.coupons.toText(),
         s.openingFloat.toText(), s.expectedCash().toText(), counted.toText(),
         (counted - s.expectedCash()).toText()});
}

QStringList Lines(const Summary& s, const std::optional<Currency>& counted)
{
    const auto yuan = [](Currency c) { return c.toText() + QStringLiteral("元"); };
    QStringList lines{
        QStringLiteral("收银员:") + s.cashier,
        QStringLiteral("开始:") + (s.firstAt.isEmpty() ? QStringLiteral("无") : s.firstAt),
        QStringLiteral("结束:") + (s.lastAt.isEmpty() ? QStringLiteral("无") : s.lastAt),
        QStringLiteral("销售笔数:%1").arg(s.sales),
        QStringLiteral("退货笔数:%1").arg(s.returns),
        QStringLiteral("现金收款:") + yuan(s.cashSales),
        QStringLiteral("微信收款:") + yuan(s.wechatSales),
        QStringLiteral("现金退款:") + yuan(s.cashRefunds),
        QStringLiteral("微信退款:") + yuan(s.wechatRefunds),
        QStringLiteral("会员优惠:") + yuan(s.memberDiscounts),
        QStringLiteral("优惠券:") + yuan(s.coupons),
        QStringLiteral("备用金:") + yuan(s.openingFloat),
        QStringLiteral("应有现金:") + yuan(s.expectedCash()),
    };
    if (counted) {
        lines.append(QStringLiteral("实点现金:") + yuan(*counted));
        lines.append(QStringLiteral("差额:") + yuan(*counted - s.expectedCash()));
    }
    return lines;
}

} // namespace shift
