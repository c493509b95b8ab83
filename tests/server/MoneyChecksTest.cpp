// Money checked against what the server knows: returns refund what the recorded sale says and only
// to its own payment, a payment code settles one basket, a sale's amount must fit its goods'
// prices, and a recorded sale can be read back at any till of the shop.
#include "ServerTestSupport.h"

#include "server/Database.h"
#include "server/SaleRecords.h"
#include "server/Schema.h"

namespace kovora::server::testing {
namespace {

constexpr const char* kNoCode = "0000000000000";

class MoneyChecks : public ServerTest
{
protected:
    json goPay(const std::string& code, const std::string& total, const std::string& saleNo)
    {
        Fields q = {{"total_feel", total}, {"auth_code", code}};
        if (!saleNo.empty())
            q.emplace_back("sale_no", saleNo);
        return as(kCashier, "pcGoPay", q);
    }
    // A WeChat sale: paid with its own code, then reported with its order. Returns the order.
    std::string sellByWeChat(const std::string& desc, const std::string& total, const std::string& saleNo,
                             const std::string& code, const Fields& extra = {})
    {
        const std::string tradeNo = goPay(code, total, saleNo)["msg"];
        m_clock.advanceMs(2000);
        Fields withOrder = extra;
        withOrder.emplace_back("out_trade_no", tradeNo);
        EXPECT_EQ(sell(desc, total, saleNo, withOrder)["status"], "200") << saleNo;
        return tradeNo;
    }
    json giveBack(const std::string& orderNo, const std::string& returnNo, const std::string& lines,
                  const std::string& amount, const Fields& extra = {{"refund", "cash"}},
                  const char* who = kCashier)
    {
        Fields q = {{"order_no", orderNo}, {"return_no", returnNo}, {"lines", lines}, {"amount", amount}};
        q.insert(q.end(), extra.begin(), extra.end());
        return as(who, "pcReturn", q);
    }
    json query(const std::string& saleNo, const char* who = kCashier)
    {
        return as(who, "pcSaleQuery", {{"order_no", saleNo}});
    }
    std::string points()
    {
        return as(kCashier, "pcIntegralQuery", {{"viphone", kMember}})["msg"]["inttegral"];
    }
    std::string daySales() { return as(kBoss, "pcDsale")["dsale"]; }
    static Fields wechat(const std::string& tradeNo)
    {
        return {{"refund", "wechat"}, {"out_trade_no", tradeNo}};
    }
    static std::string lines(const std::string& code, int quantity)
    {
        return code + "x" + std::to_string(quantity);
    }
};

// Each attack on pcReturn is refused and changes nothing; the honest returns that follow are taken.
TEST_F(MoneyChecks, ReturnsRefundOnlyWhatTheRecordedSaleGivesToItsOwnPayment)
{
    ASSERT_EQ(sell(lines(kCola, 3), "9", "S-CASH")["status"], "200");
    const std::string paidOrder =
        sellByWeChat(lines(kCola, 2) + "*" + lines(kRice, 1), "45.9", "S-WX", "134567890123456789");
    const std::string otherOrder = sellByWeChat(lines(kCola, 1), "3", "S-WX2", "134567890123456788");
    const std::string salesBefore = daySales();
    const int64_t colaBefore = goodsStock(kCola);

    struct Attack
    {
        const char* name;
        std::string orderNo, lines, amount;
        Fields refund;
        const char* msgPart;
    };
    const Attack attacks[] = {
        {"more money than one piece is worth",
         "S-CASH",
         lines(kCola, 1),
         "6.5",
         {{"refund", "cash"}},
         "应退 3 元"},
        {"a little less than due", "S-CASH", lines(kCola, 1), "2.99", {{"refund", "cash"}}, "应退 3 元"},
        {"WeChat refund of a cash sale", "S-CASH", lines(kCola, 1), "3", wechat(paidOrder), "不是微信支付"},
        {"another sale's paid order", "S-WX2", lines(kCola, 1), "3", wechat(paidOrder),
         "不是该销售单的支付订单"},
        {"a made-up order", "S-WX", lines(kCola, 1), "3", wechat("K20261212120000ffffffffffffffff"),
         "不是该销售单的支付订单"},
        {"more pieces than were sold", "S-CASH", lines(kCola, 4), "12", {{"refund", "cash"}}, "超过可退数量"},
        {"goods the sale never had", "S-CASH", lines(kRice, 1), "39.9", {{"refund", "cash"}}, "超过可退数量"},
        {"the whole sale for more than was paid", "S-WX", lines(kCola, 2) + "*" + lines(kRice, 1), "46",
         wechat(paidOrder), "应退 45.9 元"},
    };
    int n = 0;
    for (const Attack& a : attacks) {
        const json reply =
            giveBack(a.orderNo, "R-ATTACK-" + std::to_string(++n), a.lines, a.amount, a.refund);
        EXPECT_EQ(reply["status"], "401") << a.name << ": " << reply.dump();
        EXPECT_NE(reply.value("msg", "").find(a.msgPart), std::string::npos)
            << a.name << ": " << reply.dump();
    }
    EXPECT_EQ(daySales(), salesBefore);
    EXPECT_EQ(goodsStock(kCola), colaBefore);
    // The refused return numbers were not used up.
    EXPECT_EQ(giveBack("S-CASH", "R-ATTACK-1", lines(kCola, 1), "3")["status"], "200");

    // Honest returns: the sale number in any case, WeChat to the sale's own order, cash for a
    // WeChat sale too, and the last return refunds what is left, never more.
    EXPECT_EQ(giveBack("s-wx", "R-2", lines(kCola, 1), "3", wechat(paidOrder))["status"], "200");
    EXPECT_EQ(giveBack("S-WX", "R-3", lines(kRice, 1), "39.9", {{"refund", "cash"}})["status"], "200");
    EXPECT_EQ(giveBack("S-WX", "R-4", lines(kCola, 1), "3.01", wechat(paidOrder))["status"], "401");
    EXPECT_EQ(giveBack("S-WX", "R-4", lines(kCola, 1), "3", wechat(paidOrder))["status"], "200");
    EXPECT_EQ(giveBack("S-WX", "R-5", lines(kCola, 1), "0", wechat(paidOrder))["status"], "401");
    EXPECT_EQ(giveBack("S-WX2", "R-6", lines(kCola, 1), "3", wechat(otherOrder))["status"], "200");
}

// The refund of each return, as the till computes it: the amount paid shared out over the lines
// at the prices paid before a coupon (member prices for a member without coupon), to the cent;
// the return that completes the sale refunds what is left.
TEST_F(MoneyChecks, RefundsFollowTheTillsFormula)
{
    struct Step
    {
        std::string lines;
        const char* due;
    };
    struct Sale
    {
        const char* name;
        std::string desc;
        const char* total;
        Fields extra;
        std::vector<Step> returns;
    };
    const std::string rice3Cola2 = lines(kRice, 3) + "*" + lines(kCola, 2);
    const Sale sales[] = {
        {"regular",
         lines(kCola, 3) + "*" + lines(kRice, 1),
         "48.9",
         {},
         {{lines(kRice, 1), "39.9"}, {lines(kCola, 3), "9"}}},
        {"member",
         lines(kCola, 3) + "*" + lines(kRice, 1),
         "47.4",
         {{"viphone", kMember}},
         {{lines(kCola, 1), "2.5"}, {lines(kCola, 2) + "*" + lines(kRice, 1), "44.9"}}},
        {"member with coupon named",
         rice3Cola2,
         "115.7",
         {{"viphone", kMember}, {"couponcode", "MJ100J10"}},
         {{lines(kCola, 1), "2.76"},
          {lines(kRice, 1), "36.73"},
          {lines(kRice, 2) + "*" + lines(kCola, 1), "76.21"}}},
        {"member with coupon used by an older till",
         rice3Cola2,
         "115.7",
         {{"viphone", kMember}},
         {{lines(kCola, 1), "2.76"},
          {lines(kRice, 2), "73.45"},
          {lines(kRice, 1) + "*" + lines(kCola, 1), "39.49"}}},
        {"no-barcode line priced by the cashier",
         lines(kCola, 2) + "*" + lines(kNoCode, 2),
         "16",
         {},
         {{lines(kNoCode, 1), "5"}, {lines(kCola, 2), "6"}, {lines(kNoCode, 1), "5"}}},
    };
    int n = 0;
    for (const Sale& sale : sales) {
        const std::string saleNo = "T-" + std::to_string(++n);
        ASSERT_EQ(sell(sale.desc, sale.total, saleNo, sale.extra)["status"], "200") << sale.name;
        if (std::string(sale.name).find("older till") != std::string::npos) {
            ASSERT_EQ(as(kCashier, "UseCoupon",
                         {{"couponcode", "MJ100J10"}, {"viphone", kMember}, {"order_no", saleNo}})["status"],
                      "200");
        }
        int r = 0;
        for (const Step& step : sale.returns) {
            const std::string returnNo = saleNo + "-R" + std::to_string(++r);
            // A wrong amount is told the amount due; the amount due is taken.
            const json refused = giveBack(saleNo, returnNo, step.lines, "0.01");
            EXPECT_EQ(refused["status"], "401") << sale.name << " " << r;
            EXPECT_EQ(refused.value("amount", ""), step.due) << sale.name << " " << r << refused.dump();
            EXPECT_EQ(giveBack(saleNo, returnNo, step.lines, step.due)["status"], "200")
                << sale.name << " " << r;
        }
        EXPECT_EQ(query(saleNo)["data"]["refunded"], sale.total) << sale.name;
    }
    EXPECT_EQ(daySales(), "0");
}

// Goods at 1,000 yuan a piece in quantity: the proportional share is computed without losing a cent
// (the products of ten-thousandths are beyond what a double holds exactly).
TEST_F(MoneyChecks, LargeAmountsKeepTheirCents)
{
    m_server->admin().putGoods("6900000000001", "金条", m_soft, 9000000, 9999990, 9876540, "件", 100);
    ASSERT_EQ(sell("6900000000001x99*" + lines(kCola, 7), "99010.901", "BIG",
                   {{"viphone", kMember}, {"couponcode", "MJ100J10"}})["status"],
              "200");
    const json refused = giveBack("BIG", "BIG-1", "6900000000001x33*" + lines(kCola, 5), "1");
    EXPECT_EQ(refused.value("amount", ""), "33011.63") << refused.dump();
}

TEST_F(MoneyChecks, APaymentCodeSettlesOneBasket)
{
    const std::string code = "134567890123456789";
    const std::string order = goPay(code, "9", "S-A")["msg"];
    ASSERT_FALSE(order.empty());
    struct Repeat
    {
        const char* name;
        int64_t afterMs;
        std::string total, saleNo;
        json expected;
    };
    const json otherSale = {{"status", "401"}, {"msg", "该付款码已用于其他销售"}};
    const Repeat repeats[] = {
        {"same sale, reply lost", 1000, "9", "S-A", {{"status", "200"}, {"msg", order}}},
        {"same sale, its number in another case", 0, "9", "s-a", {{"status", "200"}, {"msg", order}}},
        {"another basket", 0, "9", "S-B", otherSale},
        {"another basket of another amount", 0, "3", "S-B", otherSale},
        {"an old till without sale number", 0, "9", "", otherSale},
        {"same sale, another amount", 0, "3", "S-A", {{"status", "401"}, {"msg", ""}}},
        // Past the code's life the paid order is still the same sale's own payment.
        {"same sale, long after, paid",
         kPaymentCodeLifetimeMs,
         "9",
         "S-A",
         {{"status", "200"}, {"msg", order}}},
        {"another basket, long after", 0, "9", "S-B", otherSale},
    };
    for (const Repeat& r : repeats) {
        m_clock.advanceMs(r.afterMs);
        EXPECT_EQ(goPay(code, r.total, r.saleNo), r.expected) << r.name;
    }
    // A code whose order was never paid is too old for the same sale after its life.
    const std::string unpaid = "124567890123450000";
    const std::string closed = goPay(unpaid, "9", "S-C")["msg"];
    m_clock.advanceMs(kPaymentCodeLifetimeMs - 1);
    EXPECT_EQ(goPay(unpaid, "9", "S-C"), json({{"status", "200"}, {"msg", closed}}));
    m_clock.advanceMs(1);
    EXPECT_EQ(goPay(unpaid, "9", "S-C"), json({{"status", "401"}, {"msg", "付款码已过期,请顾客刷新付款码"}}));
    // Old tills still pay with fresh codes.
    EXPECT_EQ(goPay("134567890123456700", "9", "")["status"], "200");

    // The other basket cannot claim the first sale's payment in its report either.
    EXPECT_NE(sell(lines(kCola, 3), "9", "S-B", {{"out_trade_no", order}})["status"], "200");
    EXPECT_EQ(sell(lines(kCola, 3), "9", "S-A", {{"out_trade_no", order}})["status"], "200");
    EXPECT_NE(sell(lines(kCola, 3), "9", "S-A2", {{"out_trade_no", order}})["status"], "200");
}

TEST_F(MoneyChecks, ASaleReportMustNameAPaidOrderOfItsAmount)
{
    const std::string unpaid = goPay("134567890123456789", "9", "W-1")["msg"];
    struct Case
    {
        const char* name;
        std::string total, tradeNo;
        const char* msgPart;
    };
    const Case cases[] = {
        {"not paid yet", "9", unpaid, "未支付"},
        {"unknown order", "9", "K20261212120000ffffffffffffffff", "不存在"},
    };
    for (const Case& c : cases) {
        const json reply = sell(lines(kCola, 3), c.total, "W-1", {{"out_trade_no", c.tradeNo}});
        EXPECT_EQ(reply["status"], "401") << c.name;
        EXPECT_NE(reply.value("msg", "").find(c.msgPart), std::string::npos) << c.name << reply.dump();
    }
    m_clock.advanceMs(2000);
    const json otherAmount = sell(lines(kCola, 2), "6", "W-1", {{"out_trade_no", unpaid}});
    EXPECT_NE(otherAmount.value("msg", "").find("支付订单金额"), std::string::npos) << otherAmount.dump();
    EXPECT_EQ(sell(lines(kCola, 3), "9", "w-1", {{"out_trade_no", unpaid}})["status"], "200");
}

// The amount a sale reports must be one its lines can cost: points are credited and refunds
// computed from it. Lines the server has no price for may cost what the cashier typed.
TEST_F(MoneyChecks, ASaleAmountMustFitItsGoods)
{
    struct Case
    {
        const char* name;
        std::string desc, total;
        Fields extra;
        bool accepted;
    };
    const Fields member = {{"viphone", kMember}};
    const std::string rice3 = lines(kRice, 3);
    const Case cases[] = {
        {"a 3-yuan can claimed at 99999 for points", lines(kCola, 1), "99999", member, false},
        {"below the regular price without a member", lines(kCola, 1), "2.5", {}, false},
        {"the regular price", lines(kCola, 1), "3", {}, true},
        {"the member price", lines(kCola, 1), "2.5", member, true},
        {"below the member price", lines(kCola, 2), "4.99", member, false},
        {"the coupon named in the report",
         rice3,
         "109.7",
         {{"viphone", kMember}, {"couponcode", "MJ100J10"}},
         true},
        {"more off than the named coupon",
         rice3,
         "109.6",
         {{"viphone", kMember}, {"couponcode", "MJ100J10"}},
         false},
        {"a coupon whose threshold is not reached",
         lines(kRice, 2),
         "69.8",
         {{"viphone", kMember}, {"couponcode", "MJ100J10"}},
         false},
        {"another member's coupon",
         lines(kRice, 1),
         "38.9",
         {{"viphone", kMember}, {"couponcode", "HERS"}},
         false},
        {"an older till's coupon, not named", rice3, "109.7", member, true},
        {"no coupon for a customer who is no member", rice3, "109.7", {}, false},
        {"a no-barcode line at a typed price", lines(kNoCode, 2), "1500", {}, true},
        {"goods the server does not know", "6900000000000x1*" + lines(kCola, 1), "12.5", {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string before = points();
        const json reply = sell(c.desc, c.total, "A-" + std::to_string(++n), c.extra);
        EXPECT_EQ(reply["status"], c.accepted ? "200" : "401") << c.name << ": " << reply.dump();
        if (!c.accepted) {
            EXPECT_NE(reply.value("msg", "").find("与商品价格不符"), std::string::npos) << c.name;
            EXPECT_EQ(points(), before) << c.name;
        }
    }
}

// A price raised after the goods were scanned: the sale still on its way at the old price is
// taken (a till's outbox would otherwise send it forever), until the old price is too old.
TEST_F(MoneyChecks, ASaleScannedBeforeAPriceChangeIsStillTaken)
{
    ShopAdmin admin = m_server->admin();
    m_clock.advanceMs(1000);
    admin.putGoods(kCola, "可口可乐330ml", m_soft, 20000, 40000, 35000, "罐", 100);
    EXPECT_EQ(sell(lines(kCola, 2), "6", "P-1")["status"], "200");
    EXPECT_EQ(sell(lines(kCola, 2), "8", "P-2")["status"], "200");
    EXPECT_EQ(sell(lines(kCola, 2), "5", "P-3")["status"], "401");
    // Its lines keep the prices it was scanned at, so its refunds are the till's.
    ASSERT_EQ(sell(lines(kCola, 2) + "*" + lines(kRice, 1), "45.9", "P-6")["status"], "200");
    EXPECT_EQ(query("P-6")["data"]["lines"][0]["price"], "3");
    EXPECT_EQ(giveBack("P-6", "P-6-R1", lines(kRice, 1), "39.9")["status"], "200");
    ASSERT_EQ(sell(lines(kCola, 2) + "*" + lines(kRice, 1), "47.9", "P-7")["status"], "200");
    EXPECT_EQ(query("P-7")["data"]["lines"][0]["price"], "4");
    m_clock.advanceMs(kPriceGraceMs + 1);
    m_sessions[kCashier] = m_server->sessionFor(kCashier);
    EXPECT_EQ(sell(lines(kCola, 2), "6", "P-4")["status"], "401");
    EXPECT_EQ(sell(lines(kCola, 2), "8", "P-5")["status"], "200");
}

TEST_F(MoneyChecks, ARecordedSaleIsReadBackByItsNumberInAnyCase)
{
    const std::string order =
        sellByWeChat(lines(kCola, 3) + "*" + lines(kRice, 1) + "*" + lines(kNoCode, 1), "52.4",
                     "S20261212ABc", "134567890123456789", {{"viphone", kMember}});
    ASSERT_EQ(giveBack("S20261212ABc", "R-1", lines(kCola, 1), "2.5", wechat(order))["status"], "200");
    const json expected = json::parse(R"({"status":"200","data":{
        "order_no":"S20261212ABc","time":"2026/12/12 12:00:02","phone":"13800000001","viphone":"13900000001",
        "coupon":"","payable":"52.4","method":"wechat","refunded":"2.5","lines":[
        {"line":1,"bar_code":"6901234567892","name":"可口可乐330ml","price":"3","vip_price":"2.5","quantity":3,"returned":1},
        {"line":2,"bar_code":"6920000000012","name":"东北大米5kg","price":"39.9","vip_price":"39.9","quantity":1,"returned":0},
        {"line":3,"bar_code":"0000000000000","name":"无码商品","price":"5","vip_price":"5","quantity":1,"returned":0}]}})");
    json expectedWithOrder = expected;
    expectedWithOrder["data"]["out_trade_no"] = order;
    EXPECT_EQ(query("s20261212abc"), expectedWithOrder);
    // Prices recorded with the sale stay when the goods' prices change.
    m_server->admin().putGoods(kCola, "可口可乐330ml", m_soft, 20000, 40000, 35000, "罐", 100);
    EXPECT_EQ(query("S20261212ABC"), expectedWithOrder);

    EXPECT_EQ(query("S-NONE"), json({{"status", "401"}, {"msg", "销售单不存在"}}));
    EXPECT_EQ(query("S20261212ABc", kClerk)["status"], "403");
    m_server->admin().setAccount("13700000000", "pw", {true, false, false}, 2, HashCost::Minimal);
    m_sessions["13700000000"] = m_server->sessionFor("13700000000");
    HttpReply other =
        raw("pcSaleQuery", {{"phone", "13700000000"}, {"shop_id", "2"}, {"order_no", "S20261212ABc"}},
            session("13700000000"));
    EXPECT_EQ(other.body["status"], "401");
}

// A file of the previous schema keeps its sales: they are read back at today's prices, returned in
// cash up to what is left of them, and WeChat refunds, which need the sale's own payment order,
// are refused for them.
TEST(MoneyChecksUpgrade, SalesOfAnOlderFileStayReturnable)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    FakeClock clock;
    {
        Connection old(path);
        migrate(old, 3);
        old.exec(
            "INSERT INTO shops(id, name) VALUES(1, '本店');"
            "INSERT INTO categories(id, shop_id, parent_id, name) VALUES(1, 1, NULL, '饮料'), (2, 1, 1, "
            "'汽水');"
            "INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, "
            "stock, "
            "updated_ms) VALUES(1, '6901234567892', '可口可乐330ml', 2, 20000, 30000, 25000, '罐', 97, 0);"
            "INSERT INTO sales(id, shop_id, phone, member_phone, total, order_no, created_ms) "
            "VALUES(1, 1, '13800000000', NULL, 90000, 'OLD-1', 1797048000000);"
            "INSERT INTO sale_lines(sale_id, position, bar_code, quantity) VALUES(1, 1, '6901234567892', "
            "3);");
    }
    ServerHarness server(path, clock);
    server.admin().setAccount("13800000000", "pw", {true, false, false}, 1, HashCost::Minimal);
    const std::string boss = server.sessionFor("13800000000");
    auto get = [&](const std::string& pathAndQuery) {
        return httpGet(server.port(), "/" + pathAndQuery + "&phone=13800000000&shop_id=1", boss).body;
    };
    const json sale = get("pcSaleQuery?order_no=old-1");
    ASSERT_EQ(sale["status"], "200") << sale.dump();
    EXPECT_EQ(sale["data"]["lines"][0]["price"], "3");
    EXPECT_EQ(sale["data"]["method"], "cash");
    EXPECT_EQ(get("pcReturn?order_no=OLD-1&return_no=R1&lines=6901234567892x1&amount=3.5&refund=wechat"
                  "&out_trade_no=K1")["status"],
              "401");
    EXPECT_EQ(
        get("pcReturn?order_no=OLD-1&return_no=R1&lines=6901234567892x1&amount=9.5&refund=cash")["status"],
        "401");
    EXPECT_EQ(
        get("pcReturn?order_no=OLD-1&return_no=R1&lines=6901234567892x1&amount=3.5&refund=cash")["status"],
        "200");
    EXPECT_EQ(
        get("pcReturn?order_no=OLD-1&return_no=R2&lines=6901234567892x2&amount=5&refund=cash")["status"],
        "401");
    EXPECT_EQ(
        get("pcReturn?order_no=OLD-1&return_no=R2&lines=6901234567892x2&amount=5.5&refund=cash")["status"],
        "200");
}

} // namespace
} // namespace kovora::server::testing
