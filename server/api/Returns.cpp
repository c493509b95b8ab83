#include "server/api/Context.h"

#include "server/Amount.h"
#include "server/SaleRecords.h"

#include <map>

namespace kovora::server::api {

namespace {

// Lines "codexq*codexq": quantities per code (a code named twice counts twice), or none when the
// text is malformed.
std::optional<std::map<std::string, int64_t>> parseLines(std::string_view text)
{
    std::map<std::string, int64_t> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('*', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        const size_t x = item.rfind('x');
        if (x == std::string_view::npos || x == 0 || x > 32)
            return std::nullopt;
        const std::optional<int64_t> quantity = parseCount(item.substr(x + 1));
        if (!quantity || *quantity <= 0 || *quantity > 1000000)
            return std::nullopt;
        lines[std::string(item.substr(0, x))] += *quantity;
        if (lines.size() > 1000)
            return std::nullopt;
        start = end + 1;
    }
    return lines;
}

// Line positions "3x1*5x1" (tills that sell weighed goods name the lines they return), or none
// when the text is malformed.
std::optional<std::map<int, int64_t>> parsePositions(std::string_view text)
{
    std::map<int, int64_t> positions;
    const std::optional<std::map<std::string, int64_t>> items = parseLines(text);
    if (!items)
        return std::nullopt;
    for (const auto& [position, quantity] : *items) {
        const std::optional<int64_t> number = parseCount(position);
        if (!number || *number < 1 || *number > 1000)
            return std::nullopt;
        positions[static_cast<int>(*number)] += quantity;
    }
    return positions;
}

bool paidOrder(Connection& db, std::string_view tradeNo, int64_t shopId, int64_t now, Amount& amount)
{
    Query q = db.query(
        "SELECT amount, created_ms, pay_at_ms FROM pay_orders WHERE out_trade_no = ? AND shop_id = ?");
    q.bindAll(tradeNo, shopId);
    if (!q.step() || q.isNull(2))
        return false;
    amount = q.integer(0);
    return q.integer(2) < q.integer(1) + kPayOrderClosesAfterMs && now >= q.integer(2);
}

} // namespace

json returnSale(Context& c)
{
    const std::string_view orderNo = c.get("order_no");
    const std::string_view returnNo = c.get("return_no");
    const std::string_view linesText = c.get("lines");
    const std::string_view refund = c.get("refund");
    if (orderNo.empty() || orderNo.size() > 64)
        return reply("400", "订单号(order_no)不能为空");
    if (returnNo.empty() || returnNo.size() > 64)
        return reply("400", "退货单号(return_no)不能为空");
    if (refund != "cash" && refund != "wechat")
        return reply("400", "退款方式(refund)只能是 cash 或 wechat");
    const std::optional<std::map<std::string, int64_t>> lines = parseLines(linesText);
    if (!lines)
        return reply("400", "退货明细(lines)格式错误");
    std::optional<std::map<int, int64_t>> positions;
    if (const std::string_view text = c.get("line_nos"); !text.empty()) {
        positions = parsePositions(text);
        if (!positions)
            return reply("400", "退货行号(line_nos)格式错误");
    }
    const std::optional<Amount> amount = parseAmount(c.get("amount"));
    if (!amount || *amount < 0)
        return reply("400", "退款金额(amount)不是有效的金额");
    const std::string_view tradeNo = c.get("out_trade_no");
    if (refund == "wechat" && tradeNo.empty())
        return reply("400", "微信退款需要支付订单号(out_trade_no)");

    // Returns run beside sales and each other: one return number, and the returns of one sale, take
    // turns, so what is left to return and refund is read after the return before it committed.
    Transaction transaction(c.db, Concurrency::Beside);
    c.db.lockKey("return:" + std::to_string(c.caller.shopId) + ":" + std::string(returnNo));
    c.db.lockKey(saleKey(c.caller.shopId, orderNo));
    {
        Query seen = c.db.query("SELECT 1 FROM sale_returns WHERE shop_id = ? AND return_no = ?");
        seen.bindAll(c.caller.shopId, returnNo);
        if (seen.step())
            return reply("200", "已处理");
    }
    const std::optional<RecordedSale> sale = findSale(c.db, c.caller.shopId, orderNo);
    if (!sale)
        return reply("401", "销售单不存在");
    if (!c.caller.isAdmin()) {
        const Span today = periodContaining(c.clock, c.now, Period::Day);
        if (sale->createdMs < today.fromMs || sale->createdMs >= today.toMs)
            return reply("403", "权限不足:收银员只能办理当天销售的退货");
    }

    // Never more of a line than was sold less what earlier returns took back.
    const std::optional<std::vector<int64_t>> perLine =
        positions ? returnedByPosition(*sale, *positions) : returnedPerLine(*sale, *lines);
    if (!perLine) {
        for (const auto& [code, quantity] : *lines) {
            int64_t left = 0;
            for (const RecordedLine& line : sale->lines)
                left += line.code == code ? line.quantity - line.returned : 0;
            if (quantity > left)
                return reply("401", "退货数量超过可退数量: " + code);
        }
        return reply("401", "退货数量超过可退数量");
    }
    // The refund is the server's own computation from the prices recorded with the sale; the
    // till's amount must agree with it.
    const RefundDue due = refundDue(*sale, *perLine);
    if (due.exact && *amount != due.amount) {
        json refused = reply("401", "退款金额与销售记录不符:应退 " + formatAmount(due.amount) +
                                        " 元,请求为 " + formatAmount(*amount) + " 元");
        refused["amount"] = formatAmount(due.amount);
        return refused;
    }
    if (!due.exact && *amount > due.amount) {
        json refused = reply("401", "退款金额超过可退金额:最多可退 " + formatAmount(due.amount) + " 元");
        refused["amount"] = formatAmount(due.amount);
        return refused;
    }
    if (refund == "wechat") {
        // Only to the payment the sale itself was paid with, and never more than is left of it.
        if (sale->tradeNo.empty())
            return reply("401", "该销售单不是微信支付,不能退回微信,请退现金");
        if (tradeNo != sale->tradeNo)
            return reply("401", "支付订单号不是该销售单的支付订单");
        Amount paid = 0;
        if (!paidOrder(c.db, tradeNo, c.caller.shopId, c.now, paid))
            return reply("401", "微信支付订单不存在或未支付");
        Query q = c.db.query(
            "SELECT IFNULL(SUM(amount), 0) FROM sale_returns WHERE shop_id = ? AND out_trade_no = ?");
        q.bindAll(c.caller.shopId, tradeNo);
        if (q.step() && *amount > paid - q.integer(0))
            return reply("401", "退款金额超过微信支付金额");
    }
    const std::optional<std::string>& member = sale->member;
    const int64_t saleId = sale->id;

    // The return as a sale of negative quantities and total: every statistic counts it so.
    Query inserted =
        c.db.query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms) "
                   "VALUES(?, ?, ?, ?, NULL, ?) RETURNING id");
    inserted.bindAll(c.caller.shopId, c.caller.phone, member, -*amount, c.now);
    if (!inserted.step())
        throw DatabaseError("a recorded return has no id");
    const int64_t returnSaleId = inserted.integer(0);
    inserted.run();
    // One line per returned line of the sale; a weighed one keeps its weight and its grams go back
    // to stock.
    std::vector<StockChange> stock;
    int position = 0;
    for (size_t i = 0; i < sale->lines.size(); ++i) {
        const RecordedLine& line = sale->lines[i];
        const int64_t quantity = (*perLine)[i];
        if (quantity <= 0)
            continue;
        c.db.query(
                "INSERT INTO sale_lines(sale_id, position, bar_code, quantity, grams) VALUES(?, ?, ?, ?, ?)")
            .bindAll(returnSaleId, ++position, line.code, -quantity, -line.grams)
            .runLater();
        stock.push_back({line.code, line.grams > 0 ? line.grams : quantity});
    }
    if (member) {
        // The sale credited a point per whole yuan; the refund takes as many back, never below zero.
        c.db.query("UPDATE members SET points = CASE WHEN points > ?1 THEN points - ?1 ELSE 0 END WHERE "
                   "shop_id = ?2 AND phone = ?3")
            .bindAll(*amount / kAmountScale * kAmountScale, c.caller.shopId, *member)
            .runLater();
    }
    c.db.query("INSERT INTO sale_returns(shop_id, return_no, sale_id, return_sale_id, phone, amount, refund, "
               "out_trade_no, created_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(c.caller.shopId, returnNo, saleId, returnSaleId, c.caller.phone, *amount, refund,
                 refund == "wechat" ? std::optional<std::string>(tradeNo) : std::nullopt, c.now)
        .run();
    changeStock(c.db, c.caller.shopId, std::move(stock));
    transaction.commit();
    json answer = reply("200", refund == "wechat" ? "退货已记录,微信退款已退回" : "退货已记录");
    answer["return_no"] = returnNo;
    answer["amount"] = formatAmount(*amount);
    return answer;
}

} // namespace kovora::server::api
