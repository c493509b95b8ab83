// Returns against recorded sales: quantities never beyond what is left, counted once by their
// return number, stock, points, statistics, WeChat refunds through the sandbox, and rights.
#include "ServerTestSupport.h"

namespace kovora::server::testing {
namespace {

class Returns : public ServerTest
{
protected:
    json giveBack(const char* who, const std::string& orderNo, const std::string& returnNo,
                  const std::string& lines, const std::string& amount,
                  const Fields& extra = {{"refund", "cash"}})
    {
        Fields q = {{"order_no", orderNo}, {"return_no", returnNo}, {"lines", lines}, {"amount", amount}};
        q.insert(q.end(), extra.begin(), extra.end());
        return as(who, "pcReturn", q);
    }
    std::string points(const std::string& member)
    {
        return as(kCashier, "pcIntegralQuery", {{"viphone", member}})["msg"]["inttegral"];
    }
};

TEST_F(Returns, ASaleReturnedInTwoPartsCountsOnceAndNeverBeyondWhatWasSold)
{
    ASSERT_EQ(sell(std::string(kCola) + "x3*" + kRice + "x1", "47.4", "S1", {{"viphone", kMember}})["status"],
              "200");
    EXPECT_EQ(goodsStock(kCola), 97);
    EXPECT_EQ(points(kMember), "97");

    // The same return number sent three times (a lost reply) is one return.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(giveBack(kCashier, "S1", "R1", std::string(kCola) + "x2", "5")["status"], "200");
    EXPECT_EQ(goodsStock(kCola), 99);
    EXPECT_EQ(points(kMember), "92");
    EXPECT_EQ(as(kBoss, "pcDsale")["dsale"], "42.4");

    // Two more colas are more than is left; nothing changes.
    const json refused = giveBack(kCashier, "S1", "R2", std::string(kCola) + "x2", "5");
    EXPECT_EQ(refused["status"], "401");
    EXPECT_EQ(goodsStock(kCola), 99);
    // Nor may a refund be more than the returned goods were paid.
    EXPECT_EQ(giveBack(kCashier, "S1", "R2", std::string(kCola) + "x1", "42.4")["status"], "401");

    // The return that completes the sale refunds what is left.
    EXPECT_EQ(giveBack(kCashier, "S1", "R2", std::string(kCola) + "x1*" + kRice + "x1", "42.4")["status"],
              "200");
    EXPECT_EQ(goodsStock(kCola), 100);
    EXPECT_EQ(goodsStock(kRice), 10);
    EXPECT_EQ(points(kMember), "50");
    // Returns are negative sales in every figure.
    EXPECT_EQ(as(kBoss, "pcDsale")["dsale"], "0");
    const json staff = as(kBoss, "pcGetDorder");
    EXPECT_EQ(staff["data"], json::parse(R"([{"user_id":"13800000001","allprice":"0"}])"));
    EXPECT_EQ(giveBack(kCashier, "S1", "R3", std::string(kRice) + "x1", "0")["status"], "401");
    EXPECT_EQ(giveBack(kCashier, "NOPE", "R4", std::string(kRice) + "x1", "1")["status"], "401");
}

TEST_F(Returns, AWeChatSaleIsRefundedThroughTheSandbox)
{
    const std::string tradeNo =
        as(kCashier, "pcGoPay",
           {{"total_feel", "9"}, {"auth_code", "134567890123456789"}, {"sale_no", "S2"}})["msg"];
    ASSERT_FALSE(tradeNo.empty());
    // A sale names its payment once the payment is made.
    EXPECT_EQ(sell(std::string(kCola) + "x3", "9", "S2", {{"out_trade_no", tradeNo}})["status"], "401");
    m_clock.advanceMs(5000);
    ASSERT_EQ(sell(std::string(kCola) + "x3", "9", "S2", {{"out_trade_no", tradeNo}})["status"], "200");
    const Fields wechat = {{"refund", "wechat"}, {"out_trade_no", tradeNo}};
    const json done = giveBack(kCashier, "S2", "R1", std::string(kCola) + "x1", "3", wechat);
    EXPECT_EQ(done["status"], "200");
    EXPECT_EQ(done["msg"], "退货已记录,微信退款已退回");
    EXPECT_EQ(giveBack(kCashier, "S2", "R2", std::string(kCola) + "x1", "3",
                       {{"refund", "wechat"}, {"out_trade_no", "WX-UNKNOWN"}})["status"],
              "401");
    EXPECT_EQ(giveBack(kCashier, "S2", "R3", std::string(kCola) + "x2", "6", wechat)["status"], "200");
}

TEST_F(Returns, ACashierReturnsSalesOfTheSameDayOnlyAndTheClerkNone)
{
    sell(std::string(kCola) + "x2", "6", "S3");
    EXPECT_EQ(giveBack(kClerk, "S3", "R1", std::string(kCola) + "x1", "3")["status"], "403");
    m_clock.advanceMs(24LL * 3600 * 1000);
    for (const char* phone : {kBoss, kCashier})
        m_sessions[phone] = m_server->sessionFor(phone);
    EXPECT_EQ(giveBack(kCashier, "S3", "R1", std::string(kCola) + "x1", "3")["status"], "403");
    EXPECT_EQ(giveBack(kBoss, "S3", "R1", std::string(kCola) + "x1", "3")["status"], "200");
    // Malformed requests are refused before anything is read.
    EXPECT_EQ(giveBack(kBoss, "S3", "R2", "x1", "3")["status"], "400");
    EXPECT_EQ(giveBack(kBoss, "S3", "R2", std::string(kCola) + "x1", "3", {{"refund", "card"}})["status"],
              "400");
    EXPECT_EQ(as(kBoss, "pcReturn")["status"], "400");
}

} // namespace
} // namespace kovora::server::testing
