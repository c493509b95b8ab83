// The sandbox payment gateway and recorded sales.

#include "server/api/Context.h"

#include "server/Passwords.h"

namespace kovora::server::api {

namespace {

// Sandbox rule: 18 digits starting with 10 to 15 look like a WeChat payment code and will be paid,
// unless they end in 0000 (a customer who never confirms).
bool isSandboxPaymentCode(std::string_view code)
{
    if (code.size() != 18)
        return false;
    for (char ch : code) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return code[0] == '1' && code[1] >= '0' && code[1] <= '5';
}

} // namespace

json goPay(Context& c)
{
    const Amount total = c.amount("total_feel", "支付金额");
    if (total == 0)
        refuse("400", "支付金额(total_feel)必须大于0");
    std::string_view code = c.get("auth_code");
    if (!isSandboxPaymentCode(code))
        return reply("401", "");
    const std::string codeHash = credentialHash(code);
    Transaction transaction(c.db);
    // A code already charged answers with its order: a till that lost the first reply asks again
    // with the same code and must not charge the customer twice. Another amount is refused.
    Query seen =
        c.db.query("SELECT out_trade_no, amount FROM pay_orders WHERE shop_id = ? AND code_hash = ?");
    seen.bindAll(c.caller.shopId, codeHash);
    if (seen.step()) {
        if (seen.integer(1) != total)
            return reply("401", "");
        return reply("200", seen.text(0));
    }
    // "K" + local time to the second + 16 random hex digits: 31 characters.
    const std::string tradeNo = "K" + localStampDigits(c.clock, c.now) + randomHex(8);
    const bool willPay = code.substr(14) != "0000";
    c.db.query(
            "INSERT INTO pay_orders(out_trade_no, shop_id, phone, amount, code_tail, created_ms, pay_at_ms, "
            "code_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(tradeNo, c.caller.shopId, c.caller.phone, total, code.substr(14), c.now,
                 willPay ? std::optional<int64_t>(c.now + c.options.payDelayMs) : std::nullopt, codeHash)
        .run();
    transaction.commit();
    return reply("200", tradeNo);
}

json queryOrder(Context& c)
{
    std::string_view tradeNo = c.required("out_trade_no", "订单号");
    Query q =
        c.db.query("SELECT created_ms, pay_at_ms FROM pay_orders WHERE out_trade_no = ? AND shop_id = ?");
    q.bindAll(tradeNo, c.caller.shopId);
    if (!q.step())
        return reply("401", "订单不存在");
    const int64_t created = q.integer(0);
    const int64_t closesAt = created + kPayOrderClosesAfterMs;
    // An order is paid once its payment time has come, provided that was before the order closed;
    // a closed order can never become paid.
    if (!q.isNull(1) && q.integer(1) < closesAt && c.now >= q.integer(1))
        return reply("200", "支付成功");
    if (c.now >= closesAt)
        return reply("401", "订单已关闭");
    return reply("401", "等待用户支付");
}

namespace {

struct SaleLine
{
    std::string code;
    int64_t quantity;
};

std::vector<SaleLine> parseOrderDescription(std::string_view text)
{
    std::vector<SaleLine> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('*', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        const size_t x = item.rfind('x');
        std::optional<int64_t> quantity;
        if (x != std::string_view::npos && x > 0)
            quantity = parseCount(item.substr(x + 1));
        if (!quantity || *quantity == 0 || !isAcceptableBarcode(item.substr(0, x)))
            refuse("400", "订单明细(orderdesc)格式错误: " + std::string(item));
        lines.push_back({std::string(item.substr(0, x)), *quantity});
        if (lines.size() > 1000)
            refuse("400", "订单明细(orderdesc)行数太多");
        start = end + 1;
    }
    return lines;
}

} // namespace

json payOutStock(Context& c)
{
    const std::vector<SaleLine> lines = parseOrderDescription(c.required("orderdesc", "订单明细"));
    const Amount total = c.amount("allprice", "总金额");
    std::optional<std::string> member;
    if (!c.get("viphone").empty())
        member = std::string(c.get("viphone"));
    const std::optional<std::string> orderNo = c.given("order_no", "订单号");

    Transaction transaction(c.db);
    if (c.orderSeen("sales", orderNo))
        return reply("200", "已处理");
    c.db.query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms) VALUES(?, ?, ?, "
               "?, ?, ?)")
        .bindAll(c.caller.shopId, c.caller.phone, member, total, orderNo, c.now)
        .run();
    const int64_t saleId = c.db.lastInsertId();
    int position = 0;
    for (const SaleLine& line : lines) {
        c.db.query("INSERT INTO sale_lines(sale_id, position, bar_code, quantity) VALUES(?, ?, ?, ?)")
            .bindAll(saleId, ++position, line.code, line.quantity)
            .run();
        // Stock may go below zero: the customer has paid and left, so the sale is recorded even
        // when the counted stock was wrong.
        if (line.code != kNoBarcode) {
            c.db.query("UPDATE goods SET stock = stock - ? WHERE shop_id = ? AND bar_code = ?")
                .bindAll(line.quantity, c.caller.shopId, line.code)
                .run();
        }
    }
    if (member) {
        // One point per whole yuan of the total.
        c.db.query("UPDATE members SET points = points + ? WHERE shop_id = ? AND phone = ?")
            .bindAll(total / kAmountScale * kAmountScale, c.caller.shopId, *member)
            .run();
    }
    transaction.commit();
    return reply("200", "销售已记录");
}

} // namespace kovora::server::api
