#pragma once

#include "tests/support/ServerHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kovora::server::testing {

using nlohmann::json;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte outside the unreserved set, as a careful client does.
std::string encode(const std::string& value);

// Decoded JSON body plus the HTTP status of one GET on its own connection.
struct HttpReply
{
    int http = 0;
    json body;
    std::string text;
};

HttpReply httpGet(int port, const std::string& pathAndQuery, const std::string& session = {},
                  const Fields& headers = {});
HttpReply httpPostForm(int port, const std::string& path, const Fields& form);

// "/endpoint?name=value&..." with every value percent-encoded.
std::string pathOf(const std::string& endpoint, const Fields& query);

// A fresh temporary folder, removed at the end.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The store of a test's server: a file in `dir`, or with KOVORA_TEST_STORE=postgresql a fresh
// database of the run's PostgreSQL cluster.
std::string testDatabase(const TempDir& dir);

// The small shop of the server tests: owner, cashier and stock clerk (passwords boss-pw, cashier-pw,
// clerk-pw, of the lowest hash cost), two category levels, goods, a member and coupons.
struct TestShop
{
    static constexpr const char* kBoss = "13800000000";
    static constexpr const char* kCashier = "13800000001";
    static constexpr const char* kClerk = "13800000002";
    static constexpr const char* kMember = "13900000001";
    static constexpr const char* kCola = "6901234567892"; // member price 2.5
    static constexpr const char* kRice = "6920000000012"; // no member price

    int64_t drinks = 0; // first-level category
    int64_t soft = 0;   // second-level under drinks
    int64_t grain = 0;  // first-level category
    int64_t rice = 0;   // second-level under grain
};
TestShop seedTestShop(ShopAdmin& admin);

// A server on a real SQLite file (or PostgreSQL database, see testDatabase) and a free loopback
// port, a fake clock, and a small shop: owner, cashier and stock clerk with sessions, two category
// levels, three goods, a member, coupons.
class ServerTest : public ::testing::Test
{
protected:
    static constexpr const char* kBoss = TestShop::kBoss;
    static constexpr const char* kCashier = TestShop::kCashier;
    static constexpr const char* kClerk = TestShop::kClerk;
    static constexpr const char* kMember = TestShop::kMember;
    static constexpr const char* kCola = TestShop::kCola;
    static constexpr const char* kRice = TestShop::kRice;

    explicit ServerTest(ApiOptions options = {});
    void SetUp() override;

    // GET endpoint?query as `phone` (whose session is sent), with phone and shop_id=1 prepended.
    json as(const std::string& phone, const std::string& endpoint, const Fields& query = {});
    // A sale reported by the cashier: its lines ("codexq*codexq"), amount and number.
    json sell(const std::string& desc, const std::string& total, const std::string& orderNo,
              const Fields& extra = {})
    {
        Fields q = {{"orderdesc", desc}, {"allprice", total}, {"order_no", orderNo}};
        q.insert(q.end(), extra.begin(), extra.end());
        return as(kCashier, "pcPayOutStock", q);
    }
    // GET endpoint?query exactly as given, with the session (if any).
    HttpReply raw(const std::string& endpoint, const Fields& query, const std::string& session = {},
                  const Fields& headers = {});

    std::string session(const std::string& phone) { return m_sessions.at(phone); }
    int64_t goodsStock(const std::string& barCode);

    TempDir m_dir;
    FakeClock m_clock;
    ApiOptions m_options;
    // Workers and connection limits of the server SetUp() starts.
    int m_maxConnections = 512;
    ConnectionLimits m_connections;
    std::unique_ptr<ServerHarness> m_server;
    int64_t m_drinks = 0; // first-level category
    int64_t m_soft = 0;   // second-level under drinks
    int64_t m_grain = 0;  // first-level category
    int64_t m_rice = 0;   // second-level under grain
    std::map<std::string, std::string> m_sessions;
};

} // namespace kovora::server::testing
