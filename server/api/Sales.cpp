// The sandbox payment gateway and recorded sales.

#include "server/api/Context.h"

#include "server/Passwords.h"
#include "server/SaleRecords.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kovora::server::api {

namespace {

// Sale numbers are compared without regard to case.
bool sameSaleNumber(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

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
    // The sale the payment is for; old tills send none.
    const std::optional<std::string> saleNo = c.given("sale_no", "销售单号");
    const std::string codeHash = credentialHash(code);
    // Payments run beside each other; two of one payment code take turns on it.
    Transaction transaction(c.db, Concurrency::Beside);
    c.db.lockKey("pay:" + std::to_string(c.caller.shopId) + ":" + codeHash);
    // A payment code is good for one basket. A code already charged answers with its order only
    // when the same sale asks again (a till that lost the first reply must not charge the customer
    // twice), within the code's short life; another sale's basket never settles on it.
    Query seen = c.db.query("SELECT out_trade_no, amount, sale_no, created_ms, pay_at_ms FROM pay_orders "
                            "WHERE shop_id = ? AND code_hash = ? ORDER BY created_ms DESC LIMIT 1");
    seen.bindAll(c.caller.shopId, codeHash);
    if (seen.step()) {
        const bool sameSale = saleNo && !seen.isNull(2) && sameSaleNumber(seen.text(2), *saleNo);
        if (!sameSale)
            return reply("401", kCodeOfAnotherSale);
        if (seen.integer(1) != total)
            return reply("401", "");
        const int64_t created = seen.integer(3);
        // Past its life the code is refused, unless its order was paid: the same sale then learns
        // its own payment (refusing would tell its till that nothing was charged).
        const bool paid =
            !seen.isNull(4) && seen.integer(4) < created + kPayOrderClosesAfterMs && c.now >= seen.integer(4);
        if (c.now >= created + kPaymentCodeLifetimeMs && !paid)
            return reply("401", kCodeExpired);
        return reply("200", seen.text(0));
    }
    // "K" + local time to the second + 16 random hex digits: 31 characters.
    const std::string tradeNo = "K" + localStampDigits(c.clock, c.now) + randomHex(8);
    const bool willPay = code.substr(14) != "0000";
    c.db.query(
            "INSERT INTO pay_orders(out_trade_no, shop_id, phone, amount, code_tail, created_ms, pay_at_ms, "
            "code_hash, sale_no) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(tradeNo, c.caller.shopId, c.caller.phone, total, code.substr(14), c.now,
                 willPay ? std::optional<int64_t>(c.now + c.options.payDelayMs) : std::nullopt, codeHash,
                 saleNo)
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

// A weighed line as the till reports it beside the order description: grams, the amount and the
// member amount ("532:6.81:5.27"); "0" for a counted line.
struct LineWeight
{
    int64_t grams = 0;
    Amount amount = 0;
    Amount memberAmount = 0;
};

std::vector<LineWeight> parseWeights(std::string_view text, size_t lineCount)
{
    std::vector<LineWeight> weights(lineCount);
    if (text.empty())
        return weights;
    size_t start = 0;
    size_t index = 0;
    while (start <= text.size()) {
        size_t end = text.find('*', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = text.substr(start, end - start);
        if (index >= lineCount)
            refuse("400", "称重明细(weights)与订单明细行数不符");
        if (item != "0") {
            const size_t first = item.find(':');
            const size_t second = first == std::string_view::npos ? first : item.find(':', first + 1);
            const std::optional<int64_t> grams = parseCount(item.substr(0, first));
            const std::optional<Amount> amount =
                second == std::string_view::npos ? std::nullopt
                                                 : parseAmount(item.substr(first + 1, second - first - 1));
            const std::optional<Amount> member =
                second == std::string_view::npos ? std::nullopt : parseAmount(item.substr(second + 1));
            if (!grams || *grams <= 0 || *grams > 99999 || !amount || !member)
                refuse("400", "称重明细(weights)格式错误: " + std::string(item));
            weights[index] = {*grams, *amount, *member};
        }
        ++index;
        start = end + 1;
    }
    if (index != lineCount)
        refuse("400", "称重明细(weights)与订单明细行数不符");
    return weights;
}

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

namespace {

// Why the payment order named by a sale report cannot be the sale's payment, or nothing.
std::optional<std::string> orderProblem(Context& c, const std::string& tradeNo, Amount total,
                                        const std::optional<std::string>& saleNo)
{
    Query q = c.db.query("SELECT amount, created_ms, pay_at_ms, sale_no FROM pay_orders "
                         "WHERE out_trade_no = ? AND shop_id = ?");
    q.bindAll(tradeNo, c.caller.shopId);
    if (!q.step())
        return "支付订单不存在: " + tradeNo;
    const int64_t created = q.integer(1);
    if (q.isNull(2) || q.integer(2) >= created + kPayOrderClosesAfterMs || c.now < q.integer(2))
        return "支付订单未支付: " + tradeNo;
    if (q.integer(0) != total)
        return "销售金额(allprice)与支付订单金额 " + formatAmount(q.integer(0)) + " 元不符";
    if (saleNo && !q.isNull(3) && !sameSaleNumber(q.text(3), *saleNo))
        return "该支付订单属于其他销售";
    Query claimed = c.db.query("SELECT 1 FROM sales WHERE shop_id = ? AND out_trade_no = ?");
    claimed.bindAll(c.caller.shopId, tradeNo);
    if (claimed.step())
        return std::string("该支付订单已用于其他销售");
    return std::nullopt;
}

// The moment a sale was made: a till that kept its report through an outage says how long ago it
// was made ("age_ms", by the till's own clock, so a till whose clock is wrong still puts the sale
// in its period), and the sale is recorded then, so statistics count it in its own period. An age
// longer than a report may wait is not believed: the sale is recorded when it arrives.
int64_t saleMoment(const Context& c)
{
    const std::string_view text = c.get("age_ms");
    int64_t age = 0;
    if (text.empty() || text.size() > 15 ||
        std::from_chars(text.data(), text.data() + text.size(), age).ptr != text.data() + text.size())
        return c.now;
    return age >= 0 && age <= kPriceGraceMs ? c.now - age : c.now;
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
    // The WeChat payment order the sale was paid with, and the coupon it used (newer tills).
    const std::optional<std::string> tradeNo = c.given("out_trade_no", "支付订单号");
    const std::string coupon = c.given("couponcode", "优惠券号").value_or(std::string());
    std::vector<LineWeight> weights = parseWeights(c.get("weights"), lines.size());

    const int64_t soldAt = saleMoment(c);

    // Sales run beside each other: two reports of one sale number, and two sales naming one payment
    // order, take turns on their keys; stock and points change by atomic updates.
    Transaction transaction(c.db, Concurrency::Beside);
    if (orderNo)
        c.db.lockKey(saleKey(c.caller.shopId, *orderNo));
    if (c.orderSeen("sales", orderNo))
        return reply("200", "已处理");
    std::vector<std::string> codes;
    for (const SaleLine& line : lines)
        codes.push_back(line.code);
    const std::vector<GoodsPrices> goods = loadPrices(c.db, c.caller.shopId, codes, c.now);
    // The amount must be one the lines can cost: points are credited and refunds computed from it.
    std::vector<ReportedLine> reported;
    reported.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // A weight counts only for one bag of goods this server sells by weight.
        if (weights[i].grams > 0 && (lines[i].quantity != 1 || !goods[i].weighed))
            weights[i] = {};
        reported.push_back(
            {lines[i].code, lines[i].quantity, weights[i].grams, weights[i].amount, weights[i].memberAmount});
    }
    const PayableRange range = payableRange(c.db, c.caller.shopId, reported, goods, member, coupon);
    if (total < range.low || total > range.high)
        return reply("401", "销售金额(allprice) " + formatAmount(total) + " 元与商品价格不符,应在 " +
                                formatAmount(range.low) + " 至 " + formatAmount(range.high) + " 元之间");
    if (tradeNo) {
        c.db.lockKey("trade:" + std::to_string(c.caller.shopId) + ":" + *tradeNo);
        if (const std::optional<std::string> problem = orderProblem(c, *tradeNo, total, orderNo))
            return reply("401", *problem);
    }
    Query inserted =
        c.db.query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms, "
                   "priced, out_trade_no, coupon_code) VALUES(?, ?, ?, ?, ?, ?, 1, ?, ?) RETURNING id");
    inserted.bindAll(c.caller.shopId, c.caller.phone, member, total, orderNo, soldAt, tradeNo,
                     coupon.empty() ? std::nullopt : std::optional<std::string>(coupon));
    if (!inserted.step())
        throw DatabaseError("a recorded sale has no id");
    const int64_t saleId = inserted.integer(0);
    inserted.run();
    // A sale recorded in its own earlier moment may change a day that is over: the console's sums
    // of past days are taken again.
    if (soldAt != c.now)
        c.db.query("INSERT INTO server_values(name, value) VALUES('sales_backdated', '1') ON CONFLICT(name) "
                   "DO UPDATE SET value = CAST(CAST(server_values.value AS INTEGER) + 1 AS TEXT)")
            .run();
    // The unit prices kept with the lines: refunds are computed from them.
    const std::vector<KeptPrices> prices =
        pricesToKeep(c.db, c.caller.shopId, reported, goods, member, coupon, total);
    std::vector<StockChange> stock;
    int position = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SaleLine& line = lines[i];
        c.db.query("INSERT INTO sale_lines(sale_id, position, bar_code, quantity, name, price, vip_price, "
                   "grams) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
            .bindAll(saleId, ++position, line.code, line.quantity, prices[i].name, prices[i].price,
                     prices[i].vipPrice, weights[i].grams)
            .runLater();
        // Stock may go below zero: the customer has paid and left, so the sale is recorded even
        // when the counted stock was wrong. Weighed goods are stocked in grams.
        stock.push_back({line.code, -(weights[i].grams > 0 ? weights[i].grams : line.quantity)});
    }
    if (member) {
        // One point per whole yuan of the total.
        c.db.query("UPDATE members SET points = points + ? WHERE shop_id = ? AND phone = ?")
            .bindAll(total / kAmountScale * kAmountScale, c.caller.shopId, *member)
            .runLater();
    }
    changeStock(c.db, c.caller.shopId, std::move(stock));
    transaction.commit();
    return reply("200", "销售已记录");
}

json saleQuery(Context& c)
{
    const std::string_view saleNo = c.required("order_no", "销售单号");
    const std::optional<RecordedSale> sale = findSale(c.db, c.caller.shopId, saleNo);
    if (!sale)
        return reply("401", "销售单不存在");
    json lines = json::array();
    for (const RecordedLine& line : sale->lines) {
        lines.push_back({{"line", line.position},
                         {"bar_code", line.code},
                         {"name", line.name},
                         {"price", formatAmount(line.price)},
                         {"vip_price", formatAmount(line.vipPrice)},
                         {"quantity", line.quantity},
                         {"returned", line.returned}});
        if (line.grams > 0)
            lines.back()["weight"] = line.grams;
    }
    return json{
        {"status", "200"},
        {"data",
         {{"order_no", sale->orderNo},
          {"time", localDateText(c.clock, sale->createdMs) + " " + localTimeText(c.clock, sale->createdMs)},
          {"phone", sale->cashier},
          {"viphone", sale->member.value_or(std::string())},
          {"coupon", sale->coupon},
          {"payable", formatAmount(sale->paid)},
          {"method", sale->tradeNo.empty() ? "cash" : "wechat"},
          {"out_trade_no", sale->tradeNo},
          {"refunded", formatAmount(sale->refunded)},
          {"lines", std::move(lines)}}}};
}

} // namespace kovora::server::api
