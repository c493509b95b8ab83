/*
 * Handles a sale return. It first validates the request, then, in one transaction, checks several
 * things: the return number is new, the original sale exists (and, for a cashier, falls within
 * today), each quantity fits what is still unreturned for its code, and the refund fits the sale's
 * remaining total and, for WeChat, the paid order's remainder. It then records the return as a
 * negative sale, restores stock, takes back member points and logs the return in sale_returns. Any
 * reply before commit() leaves the transaction uncommitted.
 */
#include "server/Returns.h"

#include "server/Amount.h"

#include <map>

namespace kovora::server {

using nlohmann::json;

namespace {

json reply(std::string_view status, std::string_view msg)
{
    return json{{"status", status}, {"msg", msg}};
}

// A missing parameter reads as an empty view, so the callers' emptiness checks reject it like a
// blank one.
std::string_view get(const Params& params, const char* name)
{
    auto it = params.find(name);
    return it == params.end() ? std::string_view{} : std::string_view(it->second);
}

// Lines "codexq*codexq": quantities per code (a code named twice counts twice), or none when the
// text is malformed.
std::optional<std::map<std::string, int64_t>> parseLines(std::string_view text)
{
    std::map<std::string, int64_t> lines;
    size_t start = 0;
    // Using <= lets the item after the last '*' be read. An empty text or a trailing '*' yields an
    // empty item, which has no 'x' and fails.
    while (start <= text.size()) {
        size_t end = text.find('*', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        // Splitting at the last 'x' lets a code contain 'x' itself. The code must be 1 to 32
        // characters, so "abcx2*abcx3" gives abc a quantity of 5.
        const size_t x = item.rfind('x');
        if (x == std::string_view::npos || x == 0 || x > 32)
            return std::nullopt;
        const std::optional<int64_t> quantity = parseCount(item.substr(x + 1));
        if (!quantity || *quantity <= 0 || *quantity > 1000000)
            return std::nullopt;
        lines[std::string(item.substr(0, x))] += *quantity;
        // More than 1000 distinct codes rejects the whole text.
        if (lines.size() > 1000)
            return std::nullopt;
        start = end + 1;
    }
    return lines;
}

bool paidOrder(Connection& db, std::string_view tradeNo, int64_t shopId, int64_t now, Amount& amount)
{
    Query q = db.query(
        "SELECT amount, created_ms, pay_at_ms FROM pay_orders WHERE out_trade_no = ? AND shop_id = ?");
    q.bindAll(tradeNo, shopId);
    if (!q.step() || q.isNull(2))
        return false;
    amount = q.integer(0);
    // The order counts as paid only if its payment time fell before the order closed and is not
    // later than now.
    return q.integer(2) < q.integer(1) + kPayOrderClosesAfterMs && now >= q.integer(2);
}

} // namespace

json returnSale(const ExtraCall& c)
{
    const std::string_view orderNo = get(c.params, "order_no");
    const std::string_view returnNo = get(c.params, "return_no");
    const std::string_view linesText = get(c.params, "lines");
    const std::string_view refund = get(c.params, "refund");
    if (orderNo.empty() || orderNo.size() > 64)
        return reply("400", "订单号(order_no)不能为空");
    if (returnNo.empty() || returnNo.size() > 64)
        return reply("400", "退货单号(return_no)不能为空");
    if (refund != "cash" && refund != "wechat")
        return reply("400", "退款方式(refund)只能是 cash 或 wechat");
    const std::optional<std::map<std::string, int64_t>> lines = parseLines(linesText);
    if (!lines)
        return reply("400", "退货明细(lines)格式错误");
    const std::optional<Amount> amount = parseAmount(get(c.params, "amount"));
    if (!amount || *amount < 0)
        return reply("400", "退款金额(amount)不是有效的金额");
    const std::string_view tradeNo = get(c.params, "out_trade_no");
    if (refund == "wechat" && tradeNo.empty())
        return reply("400", "微信退款需要支付订单号(out_trade_no)");

    // The table is created on first use, before the transaction opens.
    c.db.exec(
        "CREATE TABLE IF NOT EXISTS sale_returns (shop_id INTEGER NOT NULL, return_no TEXT NOT NULL,"
        " sale_id INTEGER NOT NULL, return_sale_id INTEGER NOT NULL, phone TEXT NOT NULL,"
        " amount INTEGER NOT NULL, refund TEXT NOT NULL, out_trade_no TEXT, created_ms INTEGER NOT NULL,"
        " PRIMARY KEY (shop_id, return_no))");
    Transaction transaction(c.db);
    {
        Query seen = c.db.query("SELECT 1 FROM sale_returns WHERE shop_id = ? AND return_no = ?");
        seen.bindAll(c.shopId, returnNo);
        // A return number seen before is answered with success again and nothing is recorded, so a
        // repeated request is counted once.
        if (seen.step())
            return reply("200", "已处理");
    }
    Query sale = c.db.query(
        "SELECT id, member_phone, total, created_ms FROM sales WHERE shop_id = ? AND order_no = ?");
    sale.bindAll(c.shopId, orderNo);
    if (!sale.step())
        return reply("401", "销售单不存在");
    const int64_t saleId = sale.integer(0);
    const std::optional<std::string> member = sale.isNull(1) ? std::nullopt : std::optional(sale.text(1));
    const Amount total = sale.integer(2);
    const int64_t soldMs = sale.integer(3);
    // A cashier may return only a sale whose time falls inside today's span on the shop's clock;
    // an admin skips this check.
    if (!c.admin) {
        const Span today = periodContaining(c.clock, c.now, Period::Day);
        if (soldMs < today.fromMs || soldMs >= today.toMs)
            return reply("403", "权限不足:收银员只能办理当天销售的退货");
    }

    // left holds the quantity sold per code minus what earlier returns took back. For example, 3
    // sold and 1 returned leaves 2, so asking for 3 fails.
    std::map<std::string, int64_t> left;
    {
        Query sold =
            c.db.query("SELECT bar_code, SUM(quantity) FROM sale_lines WHERE sale_id = ? GROUP BY bar_code");
        sold.bindAll(saleId);
        while (sold.step())
            left[sold.text(0)] += sold.integer(1);
        Query back = c.db.query(
            "SELECT l.bar_code, SUM(l.quantity) FROM sale_returns r JOIN sale_lines l ON "
            "l.sale_id = r.return_sale_id WHERE r.shop_id = ? AND r.sale_id = ? GROUP BY l.bar_code");
        back.bindAll(c.shopId, saleId);
        while (back.step())
            left[back.text(0)] += back.integer(1); // negative quantities
    }
    for (const auto& [code, quantity] : *lines) {
        auto it = left.find(code);
        // A code the sale never had is rejected the same way as one that is over the limit.
        if (it == left.end() || quantity > it->second)
            return reply("401", "退货数量超过可退数量: " + code);
    }
    Amount refunded = 0;
    {
        Query q =
            c.db.query("SELECT IFNULL(SUM(amount), 0) FROM sale_returns WHERE shop_id = ? AND sale_id = ?");
        q.bindAll(c.shopId, saleId);
        if (q.step())
            refunded = q.integer(0);
    }
    // For example, a total of 5000 with 2000 already refunded rejects an amount of 3500.
    if (*amount > total - refunded)
        return reply("401", "退款金额超过可退金额");
    if (refund == "wechat") {
        Amount paid = 0;
        if (!paidOrder(c.db, tradeNo, c.shopId, c.now, paid))
            return reply("401", "微信支付订单不存在或未支付");
        Query q = c.db.query(
            "SELECT IFNULL(SUM(amount), 0) FROM sale_returns WHERE shop_id = ? AND out_trade_no = ?");
        q.bindAll(c.shopId, tradeNo);
        // Only WeChat returns store out_trade_no, so this sum counts earlier WeChat refunds
        // against the same payment order.
        if (q.step() && *amount > paid - q.integer(0))
            return reply("401", "退款金额超过微信支付金额");
    }

    // The return as a sale of negative quantities and total: every statistic counts it so.
    c.db.query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms) VALUES(?, ?, ?, "
               "?, NULL, ?)")
        .bindAll(c.shopId, c.phone, member, -*amount, c.now)
        .run();
    // This reads the key right after the insert, before any other insert, so it is the new
    // negative sale's id.
    const int64_t returnSaleId = c.db.lastInsertId();
    int position = 0;
    for (const auto& [code, quantity] : *lines) {
        c.db.query("INSERT INTO sale_lines(sale_id, position, bar_code, quantity) VALUES(?, ?, ?, ?)")
            .bindAll(returnSaleId, ++position, code, -quantity)
            .run();
        // Lines without a barcode have no goods row, so no stock changes for them.
        if (code != kNoBarcode)
            c.db.query("UPDATE goods SET stock = stock + ? WHERE shop_id = ? AND bar_code = ?")
                .bindAll(quantity, c.shopId, code)
                .run();
    }
    if (member) {
        // The sale credited a point per whole yuan; the refund takes as many back, never below zero.
        c.db.query("UPDATE members SET points = MAX(0, points - ?) WHERE shop_id = ? AND phone = ?")
            .bindAll(*amount / kAmountScale * kAmountScale, c.shopId, *member)
            .run();
    }
    c.db.query("INSERT INTO sale_returns(shop_id, return_no, sale_id, return_sale_id, phone, amount, refund, "
               "out_trade_no, created_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(c.shopId, returnNo, saleId, returnSaleId, c.phone, *amount, refund,
                 refund == "wechat" ? std::optional<std::string>(tradeNo) : std::nullopt, c.now)
        .run();
    // Nothing is committed until every insert and update above has succeeded.
    transaction.commit();
    json answer = reply("200", refund == "wechat" ? "退货已记录,微信退款已退回" : "退货已记录");
    answer["return_no"] = returnNo;
    answer["amount"] = formatAmount(*amount);
    return answer;
}

} // namespace kovora::server
