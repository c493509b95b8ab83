// Sales statistics for the owner: goods rankings, period sums, staff ranking.

#include "server/api/Context.h"

#include "server/SaleRecords.h"

namespace kovora::server::api {

// Lists five goods for the caller's shop over the current month. When best is set, it returns the
// most sold goods under "top"; otherwise it returns the least sold under "low". Weighed lines
// count their grams and other lines their quantity.
json goodsRanking(Context& c, bool best)
{
    const Span month = c.period(Period::Month);
    json rows = json::array();
    if (best) {
        // Best sellers: goods sold this month, most pieces first (weighed goods by their grams).
        Query q = c.db.query(
            "SELECT l.bar_code, IFNULL(g.name, ''), SUM(CASE WHEN l.grams <> 0 THEN l.grams ELSE l.quantity "
            "END) "
            "AS n FROM sale_lines l "
            "JOIN sales s ON s.id = l.sale_id "
            "LEFT JOIN goods g ON g.shop_id = s.shop_id AND g.bar_code = l.bar_code "
            "WHERE s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3 AND l.bar_code <> ?4 "
            "GROUP BY l.bar_code, g.name ORDER BY n DESC, l.bar_code LIMIT 5");
        // ?4 drops every line carrying kNoBarcode from the best list, so these lines never reach
        // the ranking.
        q.bindAll(c.caller.shopId, month.fromMs, month.toMs, kNoBarcode);
        while (q.step())
            rows.push_back({{"bar_code", q.text(0)}, {"name", q.text(1)}, {"num", q.integer(2)}});
    } else {
        // Worst sellers: all goods of the shop, those sold least this month (also none) first.
        Query q =
            c.db.query("SELECT g.bar_code, g.name, IFNULL(m.n, 0) AS n FROM goods g LEFT JOIN "
                       "(SELECT l.bar_code AS bar_code, "
                       "SUM(CASE WHEN l.grams <> 0 THEN l.grams ELSE l.quantity END) AS n FROM sale_lines l "
                       "JOIN sales s ON s.id = l.sale_id "
                       "WHERE s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3 "
                       "GROUP BY l.bar_code) m ON m.bar_code = g.bar_code "
                       "WHERE g.shop_id = ?1 ORDER BY n ASC, g.bar_code LIMIT 5");
        // ?1 appears twice in the statement, and the numbered parameter lets one bound shop id
        // serve both. The LEFT JOIN with IFNULL gives goods with no sales this month n = 0, so
        // they sort first; ties go by bar code.
        q.bindAll(c.caller.shopId, month.fromMs, month.toMs);
        while (q.step())
            rows.push_back({{"bar_code", q.text(0)}, {"name", q.text(1)}, {"num", q.integer(2)}});
    }
    // An empty list answers status "401" rather than "200". For example, best with no sales this
    // month gives {"status":"401","top":[]}.
    const bool empty = rows.empty();
    return json{{"status", empty ? "401" : "200"}, {best ? "top" : "low", std::move(rows)}};
}

// Sums two tables over the same span of the given period. Sales totals go under the caller's
// salesKey, and stock-in amounts go under "inprice".
json periodSums(Context& c, Period period, const char* salesKey)
{
    const Span span = c.period(period);
    auto sum = [&](const std::string& sql) -> std::string {
        Query q = c.db.query(sql);
        // The plain ? placeholders bind in order as shop, start and end. The span is half-open,
        // from fromMs inclusive to toMs exclusive.
        q.bindAll(c.caller.shopId, span.fromMs, span.toMs);
        // SUM over no rows gives NULL, so an empty period reads "no" instead of "0".
        if (!q.step() || q.isNull(0))
            return "no";
        return formatAmount(q.integer(0));
    };
    return json{
        {"status", "200"},
        {salesKey,
         sum("SELECT SUM(total) FROM sales WHERE shop_id = ? AND created_ms >= ? AND created_ms < ?")},
        {"inprice",
         sum("SELECT SUM(amount) FROM stock_ins WHERE shop_id = ? AND created_ms >= ? AND created_ms < ?")}};
}

// Ranks the staff by phone on their sales total in the span, highest first, with ties ordered by
// phone.
json staffRanking(Context& c, Period period)
{
    const Span span = c.period(period);
    Query q = c.db.query("SELECT phone, SUM(total) AS t FROM sales WHERE shop_id = ? AND created_ms >= ? "
                         "AND created_ms < ? GROUP BY phone ORDER BY t DESC, phone");
    q.bindAll(c.caller.shopId, span.fromMs, span.toMs);
    json data = json::array();
    while (q.step())
        data.push_back({{"user_id", q.text(0)}, {"allprice", formatAmount(q.integer(1))}});
    // With no sales in the span, the answer carries status "401", a message and an empty data
    // array.
    if (data.empty())
        return json{{"status", "401"}, {"msg", "无相关记录"}, {"data", std::move(data)}};
    return json{{"status", "200"}, {"data", std::move(data)}};
}

} // namespace kovora::server::api
