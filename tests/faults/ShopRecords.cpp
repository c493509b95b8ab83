/*
 * Counts what a shop run added after a mark by reading the store directly. mark() records the
 * highest sale id, the highest coupon-use id and the number of every existing payment order.
 * since() counts rows past those ids and orders missing from that set, and splits the new orders
 * by whether they were paid before closing and by now on the shop clock. since() also returns the
 * newest sale's total, member and lines, and refundedOf sums the returns of one sale number. Each
 * call acquires its own connection.
 */
#include "tests/faults/ShopRecords.h"

#include "server/Amount.h"
#include "server/Api.h"

#include <optional>

namespace faults {

namespace {

using kovora::server::Query;

// Runs a one-column query with at most one integer bound to the first parameter; a query that
// yields no row reads as 0.
qint64 single(kovora::server::Connection& db, const std::string& sql, std::optional<int64_t> value = {})
{
    Query q = db.query(sql);
    if (value)
        q.bind(1, *value);
    return q.step() ? q.integer(0) : 0;
}

} // namespace

ShopRecords::Mark ShopRecords::mark() const
{
    Mark m;
    auto db = m_db.acquire();
    m.saleId = single(*db, "select ifnull(max(id), 0) from sales");
    m.couponUseId = single(*db, "select ifnull(max(id), 0) from coupon_uses");
    Query q = db->query("select out_trade_no from pay_orders");
    while (q.step())
        m.orders.insert(q.text(0));
    return m;
}

ShopRecords::Delta ShopRecords::since(const Mark& mark) const
{
    Delta d;
    const qint64 now = m_clock.nowMs();
    auto db = m_db.acquire();
    d.sales = int(single(*db, "select count(*) from sales where id > ?", mark.saleId));
    d.couponUses = int(single(*db, "select count(*) from coupon_uses where id > ?", mark.couponUseId));
    {
        // Charged needs both conditions; for example, with a closing window of 600 ms, an order
        // created at 1000 and paid at 1500 is charged once now reaches 1500, while one paid at
        // 1700 never is.
        Query q = db->query("select out_trade_no, pay_at_ms is not null and pay_at_ms < created_ms + ? and "
                            "pay_at_ms <= ? from pay_orders");
        q.bindAll(kovora::server::kPayOrderClosesAfterMs, static_cast<int64_t>(now));
        while (q.step()) {
            // The SQL reads every order, and the filtering against the mark's set happens here,
            // one number at a time.
            if (mark.orders.count(q.text(0)))
                continue;
            ++d.orders;
            d.chargedOrders += q.integer(1) != 0;
        }
    }
    Query last = db->query(
        "select id, total, ifnull(member_phone, '') from sales where id > ? order by id desc limit 1");
    last.bindAll(static_cast<int64_t>(mark.saleId));
    // When no sale follows the mark, the last-sale fields stay empty.
    if (!last.step())
        return d;
    const int64_t id = last.integer(0);
    d.lastSaleTotal = QString::fromStdString(kovora::server::formatAmount(last.integer(1)));
    d.lastSaleMember = QString::fromStdString(last.text(2));
    Query lines = db->query("select bar_code, quantity from sale_lines where sale_id = ? order by position");
    lines.bindAll(id);
    // Each line becomes barcode, 'x' and quantity in position order; for example, quantity 3 gives
    // the barcode followed by "x3".
    while (lines.step())
        d.lastSaleLines.append(QString::fromStdString(lines.text(0)) + u'x' +
                               QString::number(lines.integer(1)));
    return d;
}

QString ShopRecords::refundedOf(const QString& saleNo) const
{
    auto db = m_db.acquire();
    Query q =
        db->query("select ifnull(sum(r.amount), 0) from sale_returns r join sales s on s.id = r.sale_id "
                  "where s.order_no = ?");
    q.bindAll(saleNo.toStdString());
    // An unknown sale number, or a sale with no returns, sums to 0 and is formatted like any other
    // amount.
    return QString::fromStdString(kovora::server::formatAmount(q.step() ? q.integer(0) : 0));
}

} // namespace faults
