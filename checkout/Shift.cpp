/*
 * Adds up one cashier's shift, or the whole till's when standalone, and stores its result; the
 * shift runs from the largest to_ms of shift_summary up to now. Compute walks the journal for sale
 * counts and discounts, the ledger for money, and kept returns for return counts. It reads the
 * opening float from shift_float, and Keep writes the summary row whose to_ms becomes the next
 * shift's start. So a float entered before that row belongs to the closed shift. Lines turns a
 * summary into printed text.
 */
#include "checkout/Shift.h"

#include "checkout/Journal.h"
#include "checkout/Ledger.h"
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
    // Standalone takes the latest summary of any cashier; online only this cashier's, so each
    // cashier's shift ends separately.
    QSqlQuery q(DM->con_main);
    if (standalone)
        ExecSql(q, QStringLiteral("select max(to_ms) from shift_summary"));
    else
        ExecSql(q, QStringLiteral("select max(to_ms) from shift_summary where cashier = ?"), {cashier});
    // max() over no rows gives one NULL row, so a till without summaries starts at 0 and counts
    // everything.
    return q.next() && !q.value(0).isNull() ? q.value(0).toLongLong() : 0;
}

// The float the shift's drawer was opened with: the last one its cashier (standalone: anyone)
// entered since the shift began. A float entered again replaces the earlier one.
std::optional<Currency> openingFloat(const QString& cashier, qint64 fromMs)
{
    // An empty cashier means standalone and leaves out the cashier filter; rowid breaks ties
    // between floats set in the same millisecond, so the later insert wins.
    QSqlQuery q = cashier.isEmpty()
                      ? SelectRows(QStringLiteral("select amount from shift_float where set_ms >= ? "
                                                  "order by set_ms desc, rowid desc limit 1"),
                                   {fromMs})
                      : SelectRows(QStringLiteral("select amount from shift_float where set_ms >= ? and "
                                                  "cashier = ? order by set_ms desc, rowid desc limit 1"),
                                   {fromMs, cashier});
    // No float since the shift began: NeedsOpeningFloat reads this as still needed, and Compute as
    // 0.
    if (!q.next())
        return std::nullopt;
    return Currency::fromText(q.value(0).toString());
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
    // Keep stores this end as to_ms, which shiftStart then returns as the next shift's start.
    s.toMs = nowMs + 1;
    // Empty means no cashier filter for the journal, the ledger, the returns and the float alike.
    const QString whose = standalone ? QString() : cashier;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = -1;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(s.fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(s.toMs);
    // The int maximum as limit takes every header of the span.
    for (const journal::Entry& header : journal::Between(from, to, std::numeric_limits<int>::max())) {
        if (!whose.isEmpty() && header.cashier != whose)
            continue;
        // A header whose full entry is not found counts neither as a sale nor toward the times.
        const std::optional<journal::Entry> sale = journal::Find(header.saleNo);
        if (!sale)
            continue;
        ++s.sales;
        // A coupon sale adds only its coupon amount; the member discount counts only for member
        // sales without a coupon, so one sale never adds both.
        if (!sale->coupon.isEmpty())
            s.coupons += sale->couponAmount();
        else if (sale->isMember())
            s.memberDiscounts += sale->regularTotal() - sale->memberTotal();
        // The sentinels (qint64 max and -1) let the first sale or return set both ends.
        first = std::min(first, sale->soldMs);
        last = std::max(last, sale->soldMs);
    }
    // The money comes from the ledger: payments taken and refunds made, by this shift's cashier.
    const ledger::Totals money = ledger::Sum(ledger::Between(s.fromMs, s.toMs, whose));
    s.cashSales = money.cashIn;
    s.wechatSales = money.wechatIn;
    s.cashRefunds = money.cashOut;
    s.wechatRefunds = money.wechatOut;
    s.dueBack = money.dueBack;
    for (const returns::Kept& r : returns::Between(s.fromMs, s.toMs)) {
        // Cancelled returns are left out; Done counts as a return, every other state as an open
        // one.
        if ((!whose.isEmpty() && r.cashier != whose) || r.state == returns::Cancelled)
            continue;
        if (r.state == returns::Done)
            ++s.returns;
        else
            ++s.returnsOpen;
        first = std::min(first, r.returnedMs);
        last = std::max(last, r.returnedMs);
    }
    // last stays -1 only with no counted sale or return; the times then stay empty and print as
    // "无".
    if (last >= 0) {
        s.firstAt = timeText(first);
        s.lastAt = timeText(last);
    }
    s.openingFloat = openingFloat(whose, s.fromMs).value_or(Currency());
    return s;
}

bool NeedsOpeningFloat(const QString& cashier, bool standalone)
{
    // Standalone, a float entered by any cashier since the last summary is enough.
    return !openingFloat(standalone ? QString() : cashier, shiftStart(cashier, standalone));
}

void SetOpeningFloat(const QString& cashier, Currency amount, qint64 nowMs)
{
    // A null cashier is stored as an empty string, so the column always gets a text.
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("insert into shift_float (cashier, set_ms, amount) values (?, ?, ?)"),
            {cashier.isNull() ? QStringLiteral("") : cashier, nowMs, amount.toText()});
}

std::optional<Currency> ParseOpeningFloat(const QString& text)
{
    const std::optional<Currency> amount = Currency::parse(text.trimmed());
    // Bounds are inclusive: 0 and exactly MaxFloat are kept, a negative or larger amount is not.
    if (!amount || *amount < Currency() || *amount > MaxFloat)
        return std::nullopt;
    return amount;
}

void Keep(const Summary& s, Currency counted)
{
    QSqlQuery q(DM->con_main);
    // Example: float 200, cash sales 150, cash refunds 20 give expected 330; counted 325 stores
    // difference -5.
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
    // Money the till owes back, and returns still waiting: never left out silently.
    if (s.dueBack > Currency())
        lines.insert(9, QStringLiteral("重复收款待退:") + yuan(s.dueBack));
    // Done after the insert at 9, which places dueBack after WeChat refunds; inserting here first
    // would shift it to follow cash refunds instead.
    if (s.returnsOpen > 0)
        lines.insert(5, QStringLiteral("未完成退货:%1笔(未退款)").arg(s.returnsOpen));
    // Without a count the summary ends at the expected cash.
    if (counted) {
        lines.append(QStringLiteral("实点现金:") + yuan(*counted));
        lines.append(QStringLiteral("差额:") + yuan(*counted - s.expectedCash()));
    }
    return lines;
}

} // namespace shift
