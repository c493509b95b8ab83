// The payment sandbox: which codes are paid, when, and the closure of abandoned orders.
#include "ServerTestSupport.h"

namespace kovora::server::testing {
namespace {

// PaidAfterTheDelayAndOrderNumbersAreUnique shows an order turns paid exactly 3000 ms after
// pcGoPay, so the first ApiOptions field set here is that payment delay.
class Payment : public ServerTest
{
protected:
    Payment() : ServerTest(ApiOptions{3000, {}}) {}

    // With the default amount and sale number, calling pay with only a code repeats the same sale,
    // which is what the re-ask test relies on.
    json pay(const std::string& code, const std::string& total = "12.5", const std::string& saleNo = "S1")
    {
        return as(kCashier, "pcGoPay", {{"total_feel", total}, {"auth_code", code}, {"sale_no", saleNo}});
    }
    // Only the JSON status is returned: "200" means paid, and anything else means still waiting or
    // closed.
    std::string orderStatus(const std::string& tradeNo)
    {
        return as(kCashier, "pcQueryOrder", {{"out_trade_no", tradeNo}})["status"];
    }
};

TEST_F(Payment, CodesDecideTheOutcome)
{
    struct Code
    {
        const char* code;
        bool accepted;
    };
    // The refused entries are a 17-digit code, a 19-digit code, a code with a letter, an empty
    // code, and two 18-digit codes with other leading digits.
    const Code codes[] = {
        {"100000000000000001", true},   {"154567890123456789", true},  {"134567890123450000", true},
        {"164567890123456789", false},  {"094567890123456789", false}, {"13456789012345678", false},
        {"1345678901234567890", false}, {"13456789012345678a", false}, {"", false},
    };
    for (const Code& c : codes) {
        const json reply = pay(c.code);
        if (c.accepted) {
            EXPECT_EQ(reply["status"], "200") << c.code;
            const std::string tradeNo = reply["msg"];
            EXPECT_FALSE(tradeNo.empty()) << c.code;
            EXPECT_LE(tradeNo.size(), 32u) << c.code;
        } else {
            // A refusal is exactly status 401 with an empty msg, so no order number is handed out.
            EXPECT_EQ(reply, json({{"status", "401"}, {"msg", ""}})) << c.code;
        }
    }
}

TEST_F(Payment, PaidAfterTheDelayAndOrderNumbersAreUnique)
{
    const std::string a = pay("134567890123456789")["msg"];
    const std::string b = pay("134567890123456788")["msg"];
    EXPECT_NE(a, b);
    EXPECT_NE(orderStatus(a), "200");
    // At 2999 ms the order is still unpaid and at 3000 ms it is paid, so the delay counts from
    // pcGoPay and includes its last millisecond.
    m_clock.advanceMs(2999);
    EXPECT_NE(orderStatus(a), "200");
    m_clock.advanceMs(1);
    EXPECT_EQ(orderStatus(a), "200");
    // Once paid, it stays paid, also long after the closing time.
    m_clock.advanceMs(kPayOrderClosesAfterMs * 10);
    EXPECT_EQ(orderStatus(a), "200");
    EXPECT_EQ(orderStatus(b), "200");
}

TEST_F(Payment, ACodeAskedAgainGivesItsOrderAndIsNeverChargedTwice)
{
    const std::string first = pay("134567890123456789")["msg"];
    // The till lost the reply and asks again with the same code for the same sale: the same
    // order, one charge.
    EXPECT_EQ(pay("134567890123456789"), json({{"status", "200"}, {"msg", first}}));
    // The same code for another amount is refused.
    EXPECT_EQ(pay("134567890123456789", "99"), json({{"status", "401"}, {"msg", ""}}));
    // Once the order is paid, asking with the same code still returns the same order instead of
    // charging again.
    m_clock.advanceMs(3000);
    EXPECT_EQ(orderStatus(first), "200");
    EXPECT_EQ(pay("134567890123456789"), json({{"status", "200"}, {"msg", first}}));
}

TEST_F(Payment, CodeEndingInZerosNeverPaysAndTheOrderCloses)
{
    const std::string tradeNo = pay("124567890123450000")["msg"];
    // One millisecond before closure and at closure both give 401; only the msg tells waiting from
    // closed.
    m_clock.advanceMs(kPayOrderClosesAfterMs - 1);
    const json waiting = as(kCashier, "pcQueryOrder", {{"out_trade_no", tradeNo}});
    EXPECT_EQ(waiting["status"], "401");
    m_clock.advanceMs(1);
    const json closed = as(kCashier, "pcQueryOrder", {{"out_trade_no", tradeNo}});
    EXPECT_EQ(closed["status"], "401");
    EXPECT_NE(closed["msg"], waiting["msg"]);
}

class SlowPayment : public ServerTest
{
protected:
    // Here the payment delay equals the closing time, so the payment and the closure fall due at
    // the same moment.
    SlowPayment() : ServerTest(ApiOptions{kPayOrderClosesAfterMs, {}}) {}
};

TEST_F(SlowPayment, PaymentArrivingAtClosureNeverCounts)
{
    const std::string tradeNo =
        as(kCashier, "pcGoPay", {{"total_feel", "5"}, {"auth_code", "114567890123456789"}})["msg"];
    // The steps check just before closure, exactly at it, and long after it; the order is unpaid
    // at all three.
    for (int64_t step : {kPayOrderClosesAfterMs - 1, int64_t{1}, kPayOrderClosesAfterMs * 100}) {
        m_clock.advanceMs(step);
        EXPECT_NE(as(kCashier, "pcQueryOrder", {{"out_trade_no", tradeNo}})["status"], "200");
    }
}

// The program polls at most 36 times one second apart, the last poll about 35 s after pcGoPay:
// whatever the payment delay, the order's state at that poll is its final state.
TEST_F(Payment, EveryOrderIsFinalByTheProgramsLastPoll)
{
    const int64_t lastPollMs = 35 * 1000;
    // If closure came after the last poll, an order could still be waiting when the program stops
    // asking.
    ASSERT_LT(kPayOrderClosesAfterMs, lastPollMs);
    int customer = 10; // each order is paid with its own code
    for (int64_t delayMs : {int64_t{0}, int64_t{2000}, kPayOrderClosesAfterMs - 1, kPayOrderClosesAfterMs,
                            lastPollMs - 500, lastPollMs + 1000}) {
        // customer runs from 10 to 15, so the codes are 18 digits, for example
        // "114567890123456710", one per delay.
        const std::string code = "1145678901234567" + std::to_string(customer++);
        FakeClock clock(m_clock.nowMs());
        // A separate clock and Api on the same database let each delay be tried without touching
        // the fixture's clock or options.
        Api api(m_server->server().database(), clock, ApiOptions{delayMs, {}});
        auto status = [&](const Fields& query, const std::string& endpoint) {
            Params params = {{"phone", kCashier}, {"shop_id", "1"}};
            params.insert(query.begin(), query.end());
            return api.handle(endpoint, params, "Bearer " + session(kCashier)).body;
        };
        const std::string tradeNo = status({{"total_feel", "5"}, {"auth_code", code}}, "pcGoPay")["msg"];
        clock.advanceMs(lastPollMs);
        const json atLastPoll = status({{"out_trade_no", tradeNo}}, "pcQueryOrder");
        // The order is paid only when the delay is below closure, so a delay of
        // kPayOrderClosesAfterMs, 34500 or 36000 gives 401.
        EXPECT_EQ(atLastPoll["status"], delayMs < kPayOrderClosesAfterMs ? "200" : "401") << delayMs;
        clock.advanceMs(3600 * 1000);
        // An hour later the reply is identical, so the state at the last poll was final.
        EXPECT_EQ(status({{"out_trade_no", tradeNo}}, "pcQueryOrder"), atLastPoll) << delayMs;
    }
}

TEST_F(Payment, OrdersAreOnlyVisibleToTheirShop)
{
    const std::string tradeNo = pay("134567890123456789")["msg"];
    m_server->admin().setAccount("13700000000", "pw", {true, false, false}, 2, HashCost::Minimal);
    m_sessions["13700000000"] = m_server->sessionFor("13700000000");
    // 5000 ms is past the 3000 ms delay, so the order is already paid when the other shop asks.
    m_clock.advanceMs(5000);
    HttpReply other =
        raw("pcQueryOrder", {{"phone", "13700000000"}, {"shop_id", "2"}, {"out_trade_no", tradeNo}},
            session("13700000000"));
    EXPECT_EQ(other.body["status"], "401");
    // The own shop still sees 200, so the 401 for the other shop comes from the shop check and not
    // from the order's state.
    EXPECT_EQ(orderStatus(tradeNo), "200");
}

} // namespace
} // namespace kovora::server::testing
