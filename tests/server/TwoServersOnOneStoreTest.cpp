// Two kovora-server processes on one PostgreSQL database, the same requests sent from many threads
// to both at once: every money rule holds across processes (a sale recorded once, stock and points
// exact, a payment code charged once, a one-use coupon used once, returns never beyond the sale).
// Runs in the PostgreSQL pass of the server's tests (KOVORA_TEST_STORE=postgresql).
#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "server/ShopAdmin.h"
#include "tests/support/PgCluster.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

namespace kovora::server::testing {
namespace {

class TwoServersOnOneStore : public ServerTest
{
protected:
    static constexpr int kThreads = 8;
    // Payment codes are paid at once; the servers log nothing.
    inline static const std::vector<std::string> kOptions = {"--pay-delay", "0", "--quiet"};

    TwoServersOnOneStore()
    {
        // The child processes run on the real clock; the shop's sessions must be valid for them.
        m_clock.setMs(SystemClock().nowMs());
    }

    void SetUp() override
    {
        if (!kovora::testing::PgCluster::wanted())
            GTEST_SKIP() << "needs KOVORA_TEST_STORE=postgresql";
        ServerTest::SetUp();
        const std::string database = m_server->server().database().path();
        m_a = std::make_unique<ServerProcess>(database, kOptions);
        m_b = std::make_unique<ServerProcess>(database, kOptions);
    }

    // The cashier's request to one of the two processes (even: the first).
    json at(int which, const std::string& endpoint, const Fields& query)
    {
        return atPort((which % 2 ? m_b : m_a)->port(), endpoint, query);
    }

    json atPort(int port, const std::string& endpoint, Fields query)
    {
        query.insert(query.begin(), {{"phone", kCashier}, {"shop_id", "1"}});
        return httpGet(port, pathOf(endpoint, query), session(kCashier)).body;
    }

    // Runs `request(thread, round)` from kThreads threads at once, `rounds` times each.
    template <typename Request> void together(int rounds, Request request)
    {
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load())
                    std::this_thread::yield();
                for (int r = 0; r < rounds; ++r)
                    request(t, r);
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();
    }

    int64_t rows(const std::string& sql)
    {
        auto db = m_server->server().database().acquire();
        Query q = db->query(sql);
        return q.step() ? q.integer(0) : -1;
    }

    std::unique_ptr<ServerProcess> m_a;
    std::unique_ptr<ServerProcess> m_b;
};

TEST_F(TwoServersOnOneStore, SalesAreRecordedOnceWithExactStockAndPoints)
{
    constexpr int kRounds = 10;
    std::atomic<int> failures{0};
    together(kRounds, [&](int t, int r) {
        // Every thread reports the same sale T-SAME to both processes, and sales of its own.
        const json same = at(t + r, "pcPayOutStock",
                             {{"orderdesc", std::string(kCola) + "x2"},
                              {"allprice", "5"},
                              {"order_no", "T-SAME"},
                              {"viphone", kMember}});
        const json own = at(t + r + 1, "pcPayOutStock",
                            {{"orderdesc", std::string(kCola) + "x1*" + kRice + "x1"},
                             {"allprice", "42.9"},
                             {"order_no", "T" + std::to_string(t) + "-" + std::to_string(r)},
                             {"viphone", kMember}});
        if (same["status"] != "200" || own["status"] != "200")
            ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    const int own = kThreads * kRounds;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sales WHERE order_no = 'T-SAME'"), 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sales"), own + 1);
    EXPECT_EQ(goodsStock(kCola), 100 - 2 - own);
    EXPECT_EQ(goodsStock(kRice), 10 - own);
    // 50 points to start with, one per whole yuan: 5 for T-SAME, 42 for each of the others.
    EXPECT_EQ(rows("SELECT points FROM members WHERE phone = '" + std::string(kMember) + "'"),
              (50 + 5 + 42 * own) * kAmountScale);
}

TEST_F(TwoServersOnOneStore, APaymentCodeChargesOnceAndAOneUseCouponIsUsedOnce)
{
    std::mutex mutex;
    std::set<std::string> tradeNos;
    std::atomic<int> couponsUsed{0};
    together(3, [&](int t, int r) {
        const json pay = at(t + r, "pcGoPay",
                            {{"total_feel", "6"}, {"auth_code", "134567890123456789"}, {"sale_no", "P-1"}});
        if (pay["status"] == "200") {
            std::lock_guard lock(mutex);
            tradeNos.insert(pay["msg"].get<std::string>());
        }
        // Each thread uses ONCE for an order of its own: one of them gets it.
        const json use = at(t + r + 1, "UseCoupon",
                            {{"couponcode", "ONCE"},
                             {"viphone", kMember},
                             {"order_no", "C" + std::to_string(t) + "-" + std::to_string(r)}});
        if (use["status"] == "200")
            ++couponsUsed;
    });
    EXPECT_EQ(tradeNos.size(), 1u);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM pay_orders"), 1);
    EXPECT_EQ(couponsUsed.load(), 1);
    EXPECT_EQ(rows("SELECT uses FROM coupons WHERE code = 'ONCE'"), 1);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM coupon_uses WHERE code = 'ONCE'"), 1);
}

TEST_F(TwoServersOnOneStore, ReturnsNeverRefundMoreThanIsLeft)
{
    ASSERT_EQ(sell(std::string(kCola) + "x5", "15", "R-SALE")["status"], "200");
    std::atomic<int> accepted{0};
    together(2, [&](int t, int r) {
        // Sixteen returns of one cola each, with numbers of their own, for a sale of five.
        const json back = at(t + r, "pcReturn",
                             {{"order_no", "R-SALE"},
                              {"return_no", "R" + std::to_string(t) + "-" + std::to_string(r)},
                              {"lines", std::string(kCola) + "x1"},
                              {"amount", "3"},
                              {"refund", "cash"}});
        if (back["status"] == "200")
            ++accepted;
    });
    EXPECT_EQ(accepted.load(), 5);
    EXPECT_EQ(rows("SELECT SUM(amount) FROM sale_returns"), 15 * kAmountScale);
    EXPECT_EQ(goodsStock(kCola), 100);
}

TEST_F(TwoServersOnOneStore, SalesAndReturnsOfTheSameGoodsInEitherOrderAllGoThrough)
{
    // Sales and returns that change the same goods, their lines in either order, meet on the goods'
    // rows and the shop's goods version: none may fail for it (waiting in a circle), none be lost.
    constexpr int kRounds = 6;
    constexpr int kEach = kThreads * kRounds;
    const std::string both = std::to_string(kEach);
    ASSERT_EQ(sell(std::string(kRice) + "x" + both + "*" + kCola + "x" + both, "2059.2", "BIG")["status"],
              "200");
    std::atomic<int> failures{0};
    together(kRounds, [&](int t, int r) {
        const std::string colaFirst = std::string(kCola) + "x1*" + kRice + "x1";
        const std::string riceFirst = std::string(kRice) + "x1*" + kCola + "x1";
        const std::string id = std::to_string(t) + "-" + std::to_string(r);
        const json sale =
            at(t + r, "pcPayOutStock",
               {{"orderdesc", t % 2 ? colaFirst : riceFirst}, {"allprice", "42.9"}, {"order_no", "E" + id}});
        const json back = at(t + r + 1, "pcReturn",
                             {{"order_no", "BIG"},
                              {"return_no", "ER" + id},
                              {"lines", t % 2 ? riceFirst : colaFirst},
                              {"amount", "42.9"},
                              {"refund", "cash"}});
        if (sale["status"] != "200" || back["status"] != "200")
            ++failures;
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sale_returns"), kEach);
    EXPECT_EQ(rows("SELECT SUM(amount) FROM sale_returns"), kEach * 429 * kAmountScale / 10);
    // Each sold one of each and each return took one of each back from the big sale.
    EXPECT_EQ(goodsStock(kCola), 100 - kEach);
    EXPECT_EQ(goodsStock(kRice), 10 - kEach);
}

TEST_F(TwoServersOnOneStore, AServerKilledUnderLoadLosesNothingAcknowledgedAndTheOtherCarriesOn)
{
    constexpr int kRounds = 12;
    const int first = m_a->port();
    const int second = m_b->port();
    std::atomic<int> acknowledged{0};
    std::mutex mutex;
    std::vector<std::string> numbers;
    together(kRounds, [&](int t, int r) {
        const std::string orderNo = "K" + std::to_string(t) + "-" + std::to_string(r);
        const Fields sale = {
            {"orderdesc", std::string(kRice) + "x1"}, {"allprice", "39.9"}, {"order_no", orderNo}};
        // Half of the tills start on the first server; one kills it once a quarter of the sales are in.
        if (t == 0 && acknowledged.load() >= kThreads * kRounds / 4)
            m_a->kill();
        const auto status = [](const json& body) { return body.is_object() ? body.value("status", "") : ""; };
        json reply = atPort((t + r) % 2 ? second : first, "pcPayOutStock", sale);
        // A till whose request failed (no reply) sends the same sale again, through the proxy, to
        // the server that is left.
        if (status(reply) != "200")
            reply = atPort(second, "pcPayOutStock", sale);
        if (status(reply) == "200") {
            ++acknowledged;
            std::lock_guard lock(mutex);
            numbers.push_back(orderNo);
        }
    });
    EXPECT_EQ(acknowledged.load(), kThreads * kRounds);
    for (const std::string& orderNo : numbers)
        EXPECT_EQ(rows("SELECT COUNT(*) FROM sales WHERE order_no = '" + orderNo + "'"), 1) << orderNo;
    EXPECT_EQ(rows("SELECT COUNT(*) FROM sales"), kThreads * kRounds);
    EXPECT_EQ(goodsStock(kRice), 10 - kThreads * kRounds);
}

} // namespace
} // namespace kovora::server::testing
