// Sales, stock, points, coupons, repeats of the same sale, statistics periods and concurrency.
#include "ServerTestSupport.h"

#include <thread>

namespace kovora::server::testing {
namespace {

// Fixture for sale tests. Its sell() shadows the base one: order_no is optional and the reporting
// phone can be chosen, so sales without a number can be tested.
class Sales : public ServerTest
{
protected:
    // Without an order_no in extra, each call is a separate sale (see
    // RepeatedOrderNumberCountsOnce).
    json sell(const std::string& desc, const std::string& total, const Fields& extra = {},
              const char* who = kCashier)
    {
        Fields q = {{"orderdesc", desc}, {"allprice", total}};
        q.insert(q.end(), extra.begin(), extra.end());
        return as(who, "pcPayOutStock", q);
    }
    // The balance comes back as a string, so expectations compare it with strings such as "98".
    std::string points(const std::string& member)
    {
        return as(kCashier, "pcIntegralQuery", {{"viphone", member}})["msg"]["inttegral"];
    }
    // Reads one figure from a boss-only statistics endpoint. The EXPECT reports a missing or
    // non-string value with the whole reply; a missing key then yields "", so the comparison that
    // follows fails readably.
    std::string figure(const char* endpoint, const char* key)
    {
        const json reply = as(kBoss, endpoint);
        EXPECT_TRUE(reply[key].is_string()) << reply.dump();
        return reply.value(key, "");
    }

    // Local time (UTC+8) on the fake clock.
    void setLocal(int year, int month, int day, int hour, int minute, int second)
    {
        // Local time is UTC+8, so the UTC instant is the local one minus 8 h: 2026-12-01 00:00
        // local is 2026-11-30 16:00 UTC.
        m_clock.setMs(
            (daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - 8 * 3600) * 1000);
    }
};

TEST_F(Sales, SaleTakesStockAndCreditsWholeYuanAsPoints)
{
    // Lines are "codexqty" joined by '*'. Codes that are not shop goods ride along in the same
    // order; only cola (100→98) and rice (10→9) are checked. The 48.9 total earns 48 points, with
    // the fraction dropped.
    ASSERT_EQ(sell(std::string(kCola) + "x2*0000000000000x1*" + kRice + "x1*6900000000000x4", "48.9",
                   {{"viphone", kMember}})["status"],
              "200");
    EXPECT_EQ(goodsStock(kCola), 98);
    EXPECT_EQ(goodsStock(kRice), 9);
    EXPECT_EQ(points(kMember), "98"); // 50 + 48

    // Selling more than the counted stock is recorded; the count goes below zero.
    sell(std::string(kRice) + "x12", "478.8");
    // 9 − 12 = −3, so stock is only a count, not a limit. With no viphone the sale earns no
    // points.
    EXPECT_EQ(goodsStock(kRice), -3);
    EXPECT_EQ(points(kMember), "98");
}

TEST_F(Sales, RepeatedOrderNumberCountsOnce)
{
    const Fields once = {{"viphone", kMember}, {"order_no", "T1-000042"}};
    // Three identical requests with order_no T1-000042 count once: cola 100→97, points 50 + 9 =
    // 59, day's sales 9.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sell(std::string(kCola) + "x3", "9", once)["status"], "200");
    EXPECT_EQ(goodsStock(kCola), 97);
    EXPECT_EQ(points(kMember), "59");
    EXPECT_EQ(figure("pcDsale", "dsale"), "9");

    // Without order_no every request counts; another order_no is another sale.
    sell(std::string(kCola) + "x1", "3");
    sell(std::string(kCola) + "x1", "3");
    sell(std::string(kCola) + "x1", "3", {{"order_no", "T1-000043"}});
    // The two sales without a number both count and T1-000043 is new: 97 − 3 = 94, and 9 + 3 × 3 =
    // 18.
    EXPECT_EQ(goodsStock(kCola), 94);
    EXPECT_EQ(figure("pcDsale", "dsale"), "18");
}

TEST_F(Sales, CouponUseOnceAndRepeatsHarmless)
{
    const Fields use = {{"couponcode", "ONCE"}, {"viphone", kMember}, {"order_no", "T1-7"}};
    // ONCE allows one use. The same use sent twice with the same order_no succeeds both times
    // while spending one use; afterwards the coupon reads as used (401), and a use without an
    // order_no is refused.
    EXPECT_EQ(as(kCashier, "UseCoupon", use)["status"], "200");
    EXPECT_EQ(as(kCashier, "UseCoupon", use)["status"], "200");
    EXPECT_EQ(as(kCashier, "CouponInfo", {{"couponcode", "ONCE"}, {"viphone", kMember}})["status"], "401");
    EXPECT_EQ(as(kCashier, "UseCoupon", {{"couponcode", "ONCE"}, {"viphone", kMember}})["status"], "401");

    // A campaign coupon without a limit serves everyone.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(as(kCashier, "UseCoupon", {{"couponcode", "MJ100J10"}, {"viphone", kMember}})["status"],
                  "200");
    // The three uses of MJ100J10 above show that limit 0 means unlimited, and the coupon still
    // reads as valid.
    EXPECT_EQ(as(kCashier, "CouponInfo", {{"couponcode", "MJ100J10"}, {"viphone", kMember}})["status"],
              "200");
}

TEST_F(Sales, FiguresFollowTheLocalCalendar)
{
    // 2026-11-30 23:59:59 in the shop: a stock-in and a sale at the end of November.
    setLocal(2026, 11, 30, 23, 59, 59);
    // The clerk stocks 10 cans at 2.5 each, so the day's purchase figure ("inprice") becomes 10 ×
    // 2.5 = 25.
    as(kClerk, "pcAddGoods",
       {{"name", "雪碧"},
        {"TypeId", std::to_string(m_soft)},
        {"in_price", "2.5"},
        {"price", "3.5"},
        {"unit", "罐"},
        {"stock", "10"},
        {"bar_code", "6954767412345"}});
    sell(std::string(kCola) + "x1", "3");

    EXPECT_EQ(figure("pcDsale", "dsale"), "3");
    EXPECT_EQ(figure("pcDsale", "inprice"), "25");

    // One second later it is December: a new day and month, the same quarter.
    m_clock.advanceMs(1000);
    // At 2026-12-01 00:00:00 local, the day and the month have nothing yet, which the API answers
    // with "no". The quarter that holds November and December still has the November sale and
    // stock-in.
    EXPECT_EQ(figure("pcDsale", "dsale"), "no");
    EXPECT_EQ(figure("pcMsale", "msale"), "no");
    EXPECT_EQ(figure("pcMsale", "inprice"), "no");
    EXPECT_EQ(figure("pcqsale", "qsale"), "3");
    EXPECT_EQ(figure("pcqsale", "inprice"), "25");
    // The new sale of 6 is December's only sale; the quarter adds it to the 3, giving 9.
    sell(std::string(kCola) + "x2", "6");
    EXPECT_EQ(figure("pcMsale", "msale"), "6");
    EXPECT_EQ(figure("pcqsale", "qsale"), "9");

    // 2027-01-01 00:00: a new quarter.
    setLocal(2027, 1, 1, 0, 0, 0);
    // After the jump the boss gets a new session, so only the quarter decides the answer.
    m_sessions[kBoss] = m_server->sessionFor(kBoss);
    EXPECT_EQ(figure("pcqsale", "qsale"), "no");
}

TEST_F(Sales, RankingsOfGoodsAndStaff)
{
    // Five more goods, each costing 1 and selling at 2 (in kAmountScale units), 100 of each in
    // stock. A second cashier, 13800000003, gets a session.
    ShopAdmin admin = m_server->admin();
    const char* codes[] = {"6900000000017", "6900000000024", "6900000000031", "6900000000048",
                           "6900000000055"};
    for (const char* code : codes)
        admin.putGoods(code, std::string("商品") + code, m_soft, 10000, 20000, std::nullopt, "个", 100);
    admin.setAccount("13800000003", "pw", {false, false, true}, 1, HashCost::Minimal);
    m_sessions["13800000003"] = m_server->sessionFor("13800000003");

    // Quantities this month: codes[i] sells i+1 pieces, cola 7 in two sales, rice none.
    for (int i = 0; i < 5; ++i)
        sell(std::string(codes[i]) + "x" + std::to_string(i + 1), std::to_string(2 * (i + 1)));
    // The 50 pieces of the non-shop code do not enter the goods ranking; cola totals 3 + 4 = 7.
    sell(std::string(kCola) + "x3*0000000000000x50", "10", {}, "13800000003");
    sell(std::string(kCola) + "x4", "12", {}, "13800000003");

    // Top five by quantity: cola 7, then codes[4] down to codes[1] with 5, 4, 3 and 2. codes[0],
    // with 1, falls off.
    const json top = as(kBoss, "pcTopsale")["top"];
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0], json({{"bar_code", kCola}, {"name", "可口可乐330ml"}, {"num", 7}}));
    EXPECT_EQ(top[1]["bar_code"], codes[4]);
    EXPECT_EQ(top[4]["bar_code"], codes[1]);

    // Lowest five, ascending: unsold rice with 0 comes first, then codes[0] with 1.
    const json low = as(kBoss, "pcLowsale")["low"];
    ASSERT_EQ(low.size(), 5u);
    EXPECT_EQ(low[0], json({{"bar_code", kRice}, {"name", "东北大米5kg"}, {"num", 0}}));
    EXPECT_EQ(low[1]["bar_code"], codes[0]);

    const json staff = as(kBoss, "pcGetDorder");
    EXPECT_EQ(staff["status"], "200");
    // Staff totals: first cashier 2 + 4 + 6 + 8 + 10 = 30, second cashier 10 + 12 = 22. All sales
    // fall in the same day, month and quarter, so the three periods agree.
    EXPECT_EQ(staff["data"], json::parse(R"([{"user_id":"13800000001","allprice":"30"},
                                             {"user_id":"13800000003","allprice":"22"}])"));
    EXPECT_EQ(as(kBoss, "pcGetMorder")["data"], staff["data"]);
    EXPECT_EQ(as(kBoss, "pcGetQorder")["data"], staff["data"]);

    // Next month the goods ranking starts over.
    m_clock.advanceMs(31LL * 86400 * 1000);
    // After 31 days nothing has been sold this month, so both month rankings answer 401.
    m_sessions[kBoss] = m_server->sessionFor(kBoss);
    EXPECT_EQ(as(kBoss, "pcTopsale")["status"], "401");
    EXPECT_EQ(as(kBoss, "pcGetMorder")["status"], "401");
}

TEST_F(Sales, AddGoodsUpdatesDataAndAddsArrivedQuantity)
{
    // Same bar code as the seeded cola. The goods data is overwritten and the stock is added to
    // (100 + 24 = 124). The member price reads "no" because is_vip is not sent.
    const Fields goods = {{"name", "可口可乐330ml新包装"},
                          {"TypeId", std::to_string(m_soft)},
                          {"in_price", "2.1"},
                          {"price", "3.2"},
                          {"unit", "听"},
                          {"stock", "24"},
                          {"bar_code", kCola}};
    ASSERT_EQ(as(kClerk, "pcAddGoods", goods)["status"], "200");
    const json data = as(kClerk, "pcBarSearch", {{"bar_code", kCola}})["data"];
    EXPECT_EQ(data, json({{"name", "可口可乐330ml新包装"},
                          {"price", "3.2"},
                          {"vip_price", "no"},
                          {"in_price", "2.1"},
                          {"stock", 124},
                          {"unit", "听"}}));
    // The arrival counts in the day's purchases: 24 × 2.1 = 50.4.
    EXPECT_EQ(figure("pcDsale", "inprice"), "50.4");

    Fields withMemberPrice = goods;
    withMemberPrice.push_back({"is_vip", "1"});
    withMemberPrice.push_back({"vip_price", "2.9"});
    // A second arrival of 24 with is_vip=1 sets the member price to 2.9, takes stock to 148 and
    // purchases to 2 × 50.4 = 100.8.
    as(kClerk, "pcAddGoods", withMemberPrice);
    EXPECT_EQ(as(kClerk, "pcBarSearch", {{"bar_code", kCola}})["data"]["vip_price"], "2.9");
    EXPECT_EQ(goodsStock(kCola), 148);
    EXPECT_EQ(figure("pcDsale", "inprice"), "100.8");
}

TEST_F(Sales, ConcurrentTerminalsLoseNothing)
{
    constexpr int kTerminals = 4;
    constexpr int kSalesEach = 20;
    std::vector<std::thread> terminals;
    std::atomic<int> failures{0};
    // Each thread sends its sales through raw() with its own order_no "t-i", so none is taken for
    // a repeat. Non-200 replies are counted in an atomic and checked after every thread has
    // joined.
    for (int t = 0; t < kTerminals; ++t) {
        terminals.emplace_back([&, t] {
            for (int i = 0; i < kSalesEach; ++i) {
                HttpReply reply = raw("pcPayOutStock",
                                      {{"phone", kCashier},
                                       {"shop_id", "1"},
                                       {"orderdesc", std::string(kCola) + "x1"},
                                       {"allprice", "3"},
                                       {"viphone", kMember},
                                       {"order_no", std::to_string(t) + "-" + std::to_string(i)}},
                                      session(kCashier));
                if (reply.body.value("status", "") != "200")
                    ++failures;
            }
        });
    }
    for (auto& terminal : terminals)
        terminal.join();
    EXPECT_EQ(failures, 0);
    // Stock 100 − 80 = 20, points 50 + 3 × 80 = 290, day's sales 3 × 80 = 240.
    EXPECT_EQ(goodsStock(kCola), 100 - kTerminals * kSalesEach);
    EXPECT_EQ(points(kMember), std::to_string(50 + 3 * kTerminals * kSalesEach));
    EXPECT_EQ(figure("pcDsale", "dsale"), std::to_string(3 * kTerminals * kSalesEach));
}

} // namespace
} // namespace kovora::server::testing
