// Two kovora-server processes on one database serve the same tills: any request may go to either,
// the QR sign-in included; the throttles count across them; the money rules hold with both writing
// at once; and when one is killed, the tills carry on through the other without losing a sale.
#include "ServerProcess.h"
#include "ServerTestSupport.h"

#include "server/admin/Store.h"
#include "tests/support/PgCluster.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace kovora::server::testing {
namespace {

// The database both servers use, made from the store the test runs on and the test's folder.
std::string databaseAddress(const std::string& store, const TempDir& dir)
{
    if (store == "sqlite")
        return (dir.path() / "shop.db").string();
    if (store == "postgresql")
        return kovora::testing::PgCluster::shared().newDatabase();
    throw std::invalid_argument("unknown store " + store);
}

bool has(const HttpReply& reply, const char* text)
{
    return reply.text.find(text) != std::string::npos;
}

class TwoServers : public ::testing::TestWithParam<std::string>
{
protected:
    static constexpr const char* kBoss = TestShop::kBoss;
    static constexpr const char* kCashier = TestShop::kCashier;
    static constexpr const char* kMember = TestShop::kMember;
    static constexpr const char* kCola = TestShop::kCola; // 3, member price 2.5
    static constexpr const char* kRice = TestShop::kRice; // 39.9

    void SetUp() override
    {
        m_database = std::make_unique<Database>(databaseAddress(GetParam(), m_dir));
        // The servers run on the machine's clock, so the sessions made here do too.
        ShopAdmin admin(*m_database, m_clock);
        seedTestShop(admin);
        Api api(*m_database, m_clock);
        for (const char* phone : {kBoss, kCashier})
            m_sessions[phone] = api.createSession(phone);
        // Payment codes are paid at once: the tests wait for no payment.
        for (auto& server : m_servers)
            server = std::make_unique<ServerProcess>(m_database->path(),
                                                     std::vector<std::string>{"--pay-delay", "0"});
    }

    int port(int server) const { return m_servers[server % 2]->port(); }

    HttpReply call(int server, const std::string& phone, const std::string& endpoint, Fields query)
    {
        query.insert(query.begin(), {{"phone", phone}, {"shop_id", "1"}});
        return httpGet(port(server), pathOf(endpoint, query), m_sessions.at(phone));
    }
    json as(int server, const std::string& phone, const std::string& endpoint, const Fields& query = {})
    {
        const HttpReply reply = call(server, phone, endpoint, query);
        EXPECT_EQ(reply.http, 200) << endpoint << " on server " << server % 2 << ": " << reply.text;
        return reply.body;
    }
    json sell(int server, const std::string& desc, const std::string& total, const std::string& orderNo,
              const Fields& extra = {})
    {
        Fields q = {{"orderdesc", desc}, {"allprice", total}, {"order_no", orderNo}};
        q.insert(q.end(), extra.begin(), extra.end());
        return as(server, kCashier, "pcPayOutStock", q);
    }

    int64_t scalar(const std::string& sql, const std::string& value = {})
    {
        auto db = m_database->acquire();
        Query q = db->query(sql);
        if (!value.empty())
            q.bindAll(value);
        return q.step() ? q.integer(0) : -1;
    }
    int64_t stock(const std::string& code)
    {
        return scalar("SELECT stock FROM goods WHERE shop_id = 1 AND bar_code = ?", code);
    }
    int64_t points() { return scalar("SELECT points FROM members WHERE shop_id = 1 AND phone = ?", kMember); }

    // Runs request(thread) on `threads` threads at once, thread t on server t % 2; the replies in
    // thread order.
    std::vector<HttpReply> race(int threads, const std::function<HttpReply(int)>& request)
    {
        std::vector<HttpReply> replies(static_cast<size_t>(threads));
        std::mutex mutex;
        std::condition_variable go;
        int ready = 0;
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                {
                    std::unique_lock lock(mutex);
                    ++ready;
                    go.notify_all();
                    go.wait(lock, [&] { return ready == threads; });
                }
                replies[static_cast<size_t>(t)] = request(t);
            });
        }
        for (std::thread& t : running)
            t.join();
        return replies;
    }

    TempDir m_dir;
    SystemClock m_clock;
    std::unique_ptr<Database> m_database;
    std::map<std::string, std::string> m_sessions;
    std::unique_ptr<ServerProcess> m_servers[2];
};

// The till polls one server, the phone opens the page and signs in through the other, the till
// collects its session from the first and uses it on the second; the code is then spent on both.
TEST_P(TwoServers, QrSignInAcrossServers)
{
    const std::string token = "twoServersToken1";
    const Fields secret = {{kTillSecretHeader, "till-secret-0123456789"}};
    auto poll = [&](int server, const Fields& headers) {
        return httpGet(port(server), "/pcIsLogin?token=" + token, {}, headers);
    };
    EXPECT_EQ(poll(0, secret).body["msg"], "等待扫码登录");
    EXPECT_EQ(httpGet(port(1), "/pcLogin?token=" + token).http, 200);
    EXPECT_TRUE(
        has(httpPostForm(port(1), "/pcLogin", {{"token", token}, {"phone", kCashier}, {"password", "x"}}),
            "密码不正确"));
    EXPECT_EQ(poll(1, secret).body["msg"], "等待扫码登录");
    EXPECT_TRUE(has(httpPostForm(port(1), "/pcLogin",
                                 {{"token", token}, {"phone", kCashier}, {"password", "cashier-pw"}}),
                    "登录成功"));

    // Another device polling with a secret of its own learns nothing and gets nothing.
    EXPECT_EQ(poll(1, {}).body["msg"], "等待扫码登录");
    const json collected = poll(0, secret).body;
    ASSERT_EQ(collected["status"], "200") << collected.dump();
    EXPECT_EQ(collected["data"]["phone"], kCashier);
    const std::string session = collected["data"]["session"];
    EXPECT_EQ(httpGet(port(1), "/pcGetAccess?phone=" + std::string(kCashier), session).body["data"]["sell"],
              1);
    for (int server : {0, 1})
        EXPECT_EQ(poll(server, secret).body["msg"], "二维码已使用") << server;

    // A second code shown on the till, polled through the other server with another secret: void.
    const std::string other = "twoServersToken2";
    EXPECT_EQ(httpGet(port(0), "/pcIsLogin?token=" + other, {}, secret).body["msg"], "等待扫码登录");
    EXPECT_EQ(httpGet(port(1), "/pcIsLogin?token=" + other, {}, {{kTillSecretHeader, "someone-elses-secret"}})
                  .body["msg"],
              "二维码已失效");
    EXPECT_EQ(httpGet(port(1), "/pcLogin?token=" + other).http, 410);
}

// One till's day, every request to the other server than the one before: look-up, a member's
// WeChat sale, points, a return, the sale asked for again.
TEST_P(TwoServers, TillRequestsAlternateBetweenServers)
{
    int next = 0;
    EXPECT_EQ(as(next++, kCashier, "pcBarSearch", {{"bar_code", kCola}})["status"], "200");
    EXPECT_EQ(as(next++, kCashier, "pcIntegralQuery", {{"viphone", kMember}})["status"], "200");
    const int64_t pointsBefore = points();
    const json order = as(next++, kCashier, "pcGoPay",
                          {{"total_feel", "5"}, {"auth_code", "134567890123456789"}, {"sale_no", "ALT-1"}});
    ASSERT_EQ(order["status"], "200") << order.dump();
    const std::string tradeNo = order["msg"];
    EXPECT_EQ(as(next++, kCashier, "pcQueryOrder", {{"out_trade_no", tradeNo}})["msg"], "支付成功");
    EXPECT_EQ(sell(next++, std::string(kCola) + "x2", "5", "ALT-1",
                   {{"viphone", kMember}, {"out_trade_no", tradeNo}})["status"],
              "200");
    EXPECT_GT(points(), pointsBefore);
    // The same report again, through the other server: recorded once.
    EXPECT_EQ(sell(next++, std::string(kCola) + "x2", "5", "ALT-1",
                   {{"viphone", kMember}, {"out_trade_no", tradeNo}})["status"],
              "200");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales WHERE order_no = ?", "ALT-1"), 1);
    EXPECT_EQ(stock(kCola), 98);

    const Fields giveBack = {
        {"order_no", "ALT-1"}, {"return_no", "ALT-1-R1"}, {"lines", std::string(kCola) + "x1"},
        {"amount", "2.5"},     {"refund", "wechat"},      {"out_trade_no", tradeNo}};
    EXPECT_EQ(as(next++, kCashier, "pcReturn", giveBack)["status"], "200");
    EXPECT_EQ(as(next++, kCashier, "pcReturn", giveBack)["status"], "200"); // the same return, again
    EXPECT_EQ(stock(kCola), 99);
    const json sale = as(next++, kCashier, "pcSaleQuery", {{"order_no", "ALT-1"}});
    EXPECT_EQ(sale["status"], "200") << sale.dump();
    EXPECT_EQ(as(next++, kCashier, "UseCoupon",
                 {{"couponcode", "ONCE"}, {"viphone", kMember}, {"order_no", "ALT-2"}})["status"],
              "200");
    EXPECT_EQ(as(next++, kCashier, "UseCoupon",
                 {{"couponcode", "ONCE"}, {"viphone", kMember}, {"order_no", "ALT-3"}})["status"],
              "401");
}

// Wrong passwords from one address through both servers reach the one limit; then the right
// password is refused on both.
TEST_P(TwoServers, WrongPasswordsCountAcrossServers)
{
    for (int i = 0; i < kSignInFailuresPerAddress; ++i) {
        const std::string token = "guess" + std::to_string(i / kSignInAttemptsPerToken);
        EXPECT_TRUE(has(
            httpPostForm(port(i), "/pcLogin", {{"token", token}, {"phone", kBoss}, {"password", "guess"}}),
            "密码不正确"))
            << i;
    }
    for (int server : {0, 1}) {
        EXPECT_TRUE(has(httpPostForm(port(server), "/pcLogin",
                                     {{"token", "late"}, {"phone", kBoss}, {"password", "boss-pw"}}),
                        "次数过多"))
            << server;
    }
}

// The money rules with both servers writing at once from many threads. Every reply is an answer
// of the rules (200, or 401 with the reason), never an error of the store.
TEST_P(TwoServers, MoneyRulesHoldWithBothServersWriting)
{
    constexpr int kThreads = 12;
    auto answered = [](const std::vector<HttpReply>& replies, const char* what) {
        for (const HttpReply& r : replies) {
            EXPECT_EQ(r.http, 200) << what << ": " << r.text;
            const std::string status = r.body.value("status", "");
            EXPECT_TRUE(status == "200" || status == "401") << what << ": " << r.text;
        }
    };
    auto succeeded = [](const std::vector<HttpReply>& replies) {
        return std::count_if(replies.begin(), replies.end(),
                             [](const HttpReply& r) { return r.body.value("status", "") == "200"; });
    };
    const std::string cola = std::string(kCola) + "x1";

    // One sale reported by every thread (a till retrying through both servers).
    const int64_t colaBefore = stock(kCola);
    auto replies = race(kThreads, [&](int t) {
        return call(t, kCashier, "pcPayOutStock",
                    {{"orderdesc", std::string(kCola) + "x2"}, {"allprice", "6"}, {"order_no", "SAME-1"}});
    });
    answered(replies, "one sale");
    EXPECT_EQ(succeeded(replies), kThreads);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales WHERE order_no = ?", "SAME-1"), 1);
    EXPECT_EQ(stock(kCola), colaBefore - 2);

    // Many sales of one goods to a member: stock and points exact.
    ASSERT_EQ(sell(0, std::string(kRice) + "x1", "39.9", "RICE-0", {{"viphone", kMember}})["status"], "200");
    const int64_t riceBefore = stock(kRice);
    const int64_t pointsBefore = points();
    const int64_t perSale = pointsBefore - 50 * kAmountScale;
    ASSERT_GT(perSale, 0);
    replies = race(kThreads, [&](int t) {
        return call(t, kCashier, "pcPayOutStock",
                    {{"orderdesc", std::string(kRice) + "x1"},
                     {"allprice", "39.9"},
                     {"order_no", "RICE-" + std::to_string(t + 1)},
                     {"viphone", kMember}});
    });
    answered(replies, "many sales");
    EXPECT_EQ(succeeded(replies), kThreads);
    EXPECT_EQ(stock(kRice), riceBefore - kThreads);
    EXPECT_EQ(points(), pointsBefore + kThreads * perSale);

    // One payment code for two baskets at once: one order, for one of them.
    replies = race(kThreads, [&](int t) {
        return call(t, kCashier, "pcGoPay",
                    {{"total_feel", "3"},
                     {"auth_code", "124567890123456789"},
                     {"sale_no", t % 4 < 2 ? "PAY-1" : "PAY-2"}});
    });
    answered(replies, "payment code");
    std::set<std::string> orders;
    std::set<int> paidBaskets;
    for (int t = 0; t < kThreads; ++t) {
        const json& body = replies[static_cast<size_t>(t)].body;
        if (body.value("status", "") == "200") {
            orders.insert(body.value("msg", ""));
            paidBaskets.insert(t % 4 < 2);
        } else {
            EXPECT_EQ(body.value("msg", ""), kCodeOfAnotherSale);
        }
    }
    EXPECT_EQ(orders.size(), 1u);
    EXPECT_EQ(paidBaskets.size(), 1u);
    EXPECT_EQ(succeeded(replies), kThreads / 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM pay_orders WHERE sale_no IN ('PAY-1', 'PAY-2')"), 1);

    // Returns of one line of three, each under a number of its own: three are taken.
    ASSERT_EQ(sell(1, std::string(kCola) + "x3", "9", "RET-1")["status"], "200");
    replies = race(kThreads, [&](int t) {
        return call(t, kCashier, "pcReturn",
                    {{"order_no", "RET-1"},
                     {"return_no", "RET-1-R" + std::to_string(t)},
                     {"lines", cola},
                     {"amount", "3"},
                     {"refund", "cash"}});
    });
    answered(replies, "returns");
    EXPECT_EQ(succeeded(replies), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sale_returns WHERE return_no LIKE 'RET-1-R%'"), 3);

    // A coupon of one use, for a different sale on every thread.
    replies = race(kThreads, [&](int t) {
        return call(t, kCashier, "UseCoupon",
                    {{"couponcode", "ONCE"}, {"viphone", kMember}, {"order_no", "CPN-" + std::to_string(t)}});
    });
    answered(replies, "coupon");
    EXPECT_EQ(succeeded(replies), 1);
}

// Tills sell through both servers; one server is killed (SIGKILL) in the middle. A till whose
// request got no answer sends the same sale to the other server, as its outbox does. Every sale a
// till was told is recorded is there exactly once, and every till made all its sales.
TEST_P(TwoServers, KilledServerLosesNothingAcknowledged)
{
    constexpr int kTills = 6;
    constexpr int kSalesEach = 25;
    const int64_t colaBefore = stock(kCola);
    std::atomic<int> acknowledged{0};
    std::atomic<int> unanswered{0};
    std::atomic<bool> killed{false};
    std::mutex mutex;
    std::condition_variable progress;
    std::vector<std::set<std::string>> recorded(kTills);
    std::vector<std::string> refusals;
    std::vector<std::thread> tills;
    for (int till = 0; till < kTills; ++till) {
        tills.emplace_back([&, till] {
            for (int n = 0; n < kSalesEach; ++n) {
                const std::string orderNo = "KILL-" + std::to_string(till) + "-" + std::to_string(n);
                const Fields sale = {
                    {"orderdesc", std::string(kCola) + "x1"}, {"allprice", "3"}, {"order_no", orderNo}};
                // Once the first server is gone, only the second answers.
                int server = killed ? 1 : till + n;
                for (int attempt = 0; attempt < 20; ++attempt, ++server) {
                    const HttpReply reply = call(server, kCashier, "pcPayOutStock", sale);
                    if (reply.http == 0) {
                        ++unanswered;
                        continue;
                    }
                    const std::lock_guard lock(mutex);
                    if (reply.body.value("status", "") == "200")
                        recorded[static_cast<size_t>(till)].insert(orderNo);
                    else
                        refusals.push_back(reply.text);
                    break;
                }
                const std::lock_guard lock(mutex);
                ++acknowledged;
                progress.notify_all();
            }
        });
    }
    {
        std::unique_lock lock(mutex);
        progress.wait(lock, [&] { return acknowledged >= kTills * kSalesEach / 3; });
    }
    m_servers[0]->kill();
    killed = true;
    for (std::thread& t : tills)
        t.join();

    EXPECT_TRUE(refusals.empty()) << refusals.front();
    int64_t made = 0;
    for (int till = 0; till < kTills; ++till) {
        EXPECT_EQ(recorded[static_cast<size_t>(till)].size(), static_cast<size_t>(kSalesEach)) << till;
        made += static_cast<int64_t>(recorded[static_cast<size_t>(till)].size());
        for (const std::string& orderNo : recorded[static_cast<size_t>(till)])
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales WHERE order_no = ?", orderNo), 1) << orderNo;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales WHERE order_no LIKE 'KILL-%'"), made);
    EXPECT_EQ(stock(kCola), colaBefore - made);
    std::printf("TWO-SERVERS kill -9: %lld sales recorded by %d tills, %d requests unanswered by the killed "
                "server and sent again to the other\n",
                static_cast<long long>(made), kTills, unanswered.load());
}

// The owner's console signs in on one server and works on the other. Each server keeps the sums
// of past days it has shown; a sale reported late, into one of those days, through the other server
// makes both show the new sum.
TEST_P(TwoServers, ConsoleSumsOfPastDaysFollowLateSalesOfTheOtherServer)
{
    httplib::Client login("127.0.0.1", port(0));
    const auto signedIn = login.Post("/admin/login", "phone=" + std::string(kBoss) + "&password=boss-pw",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(signedIn);
    std::smatch cookie;
    const std::string setCookie = signedIn->get_header_value("Set-Cookie");
    ASSERT_TRUE(std::regex_search(setCookie, cookie, std::regex("kovora_console=[0-9a-f]+")));
    constexpr int64_t kLate = int64_t{3} * 24 * 3600 * 1000;
    const std::string day = console::localStamp(m_clock, m_clock.nowMs() - kLate).substr(0, 10);
    auto dayTotal = [&](int server) {
        httplib::Client client("127.0.0.1", port(server));
        const auto page =
            client.Get(("/admin/sales?from=" + day + "&to=" + day).c_str(), {{"Cookie", cookie.str()}});
        std::smatch total;
        const std::string body = page ? page->body : std::string();
        return std::regex_search(body, total, std::regex("id=\"sales-total\">([^<]*)<")) ? total[1].str()
                                                                                         : "no page";
    };
    const std::string before = dayTotal(1);
    ASSERT_NE(before, "no page");
    ASSERT_EQ(
        sell(0, std::string(kCola) + "x1", "3", "LATE-1", {{"age_ms", std::to_string(kLate)}})["status"],
        "200");
    const std::string after = dayTotal(1);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, dayTotal(0));
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoServers, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace kovora::server::testing
