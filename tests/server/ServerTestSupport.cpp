/*
 * Helpers for the server tests: plain HTTP calls to the loopback server, a scratch folder and a
 * database for each test, the seeded shop, and the ServerTest fixture. SetUp starts a
 * ServerHarness on the fake clock, seeds one shop through ShopAdmin and gives its three staff
 * sessions. Tests then call as() or raw(), which build the query with pathOf() and send it with
 * httpGet().
 */
#include "ServerTestSupport.h"

#include "tests/support/PgCluster.h"

#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <random>

namespace kovora::server::testing {

// Unreserved characters pass through. Every other byte becomes %XX in upper-case hex, so '*'
// becomes %2A, and each UTF-8 byte of a Chinese name is encoded separately.
std::string encode(const std::string& value)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

namespace {

// A failed connection leaves http at 0 and body null. A body that is not JSON parses, without
// throwing, to a discarded value.
HttpReply toReply(const httplib::Result& result)
{
    HttpReply reply;
    if (!result)
        return reply;
    reply.http = result->status;
    reply.text = result->body;
    reply.body = json::parse(result->body, nullptr, false);
    return reply;
}

} // namespace

// Each call makes a new client, so each request uses its own connection. The session goes as a
// Bearer token beside any extra headers.
HttpReply httpGet(int port, const std::string& pathAndQuery, const std::string& session, const Fields& extra)
{
    httplib::Client client("127.0.0.1", port);
    httplib::Headers headers(extra.begin(), extra.end());
    if (!session.empty())
        headers.emplace("Authorization", "Bearer " + session);
    return toReply(client.Get(pathAndQuery.c_str(), headers));
}

HttpReply httpPostForm(int port, const std::string& path, const Fields& form)
{
    httplib::Client client("127.0.0.1", port);
    std::string body;
    // Only values are encoded; names are sent as given.
    for (const auto& [name, value] : form)
        body += (body.empty() ? "" : "&") + name + "=" + encode(value);
    return toReply(client.Post(path.c_str(), body, "application/x-www-form-urlencoded"));
}

TempDir::TempDir()
{
    std::random_device random;
    const char* base = std::getenv("TMPDIR");
    // create_directory returns false when the name already exists, so a colliding random name is
    // retried.
    for (;;) {
        m_path = std::filesystem::path(base ? base : "/tmp") /
                 ("kovora-server-test-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(m_path))
            break;
    }
}

TempDir::~TempDir()
{
    // Removal errors are ignored, so the destructor does not throw.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string testDatabase(const TempDir& dir)
{
    if (kovora::testing::PgCluster::wanted())
        return kovora::testing::PgCluster::shared().newDatabase();
    return (dir.path() / "shop.db").string();
}

ServerTest::ServerTest(ApiOptions options) : m_options(options) {}

// m_options, m_maxConnections and m_connections are read here, so a derived test must set them in
// its constructor for them to take effect.
void ServerTest::SetUp()
{
    ServerOptions options;
    options.dbPath = testDatabase(m_dir);
    options.api = m_options;
    options.threads = 4;
    options.maxConnections = m_maxConnections;
    options.connections = m_connections;
    m_server = std::make_unique<ServerHarness>(std::move(options), m_clock);
    ShopAdmin admin = m_server->admin();
    const TestShop shop = seedTestShop(admin);
    m_drinks = shop.drinks;
    m_soft = shop.soft;
    m_grain = shop.grain;
    m_rice = shop.rice;
    for (const char* phone : {kBoss, kCashier, kClerk})
        m_sessions[phone] = m_server->sessionFor(phone);
}

TestShop seedTestShop(ShopAdmin& admin)
{
    // All three staff belong to shop 1. The flag triples give the owner, the clerk and the cashier
    // each one right.
    admin.setAccount(TestShop::kBoss, "boss-pw", {true, false, false}, 1, HashCost::Minimal);
    admin.setAccount(TestShop::kCashier, "cashier-pw", {false, false, true}, 1, HashCost::Minimal);
    admin.setAccount(TestShop::kClerk, "clerk-pw", {false, true, false}, 1, HashCost::Minimal);
    TestShop shop;
    shop.drinks = admin.addCategory("饮料");
    shop.soft = admin.addCategory("碳酸饮料", shop.drinks);
    shop.grain = admin.addCategory("粮油");
    shop.rice = admin.addCategory("大米", shop.grain);
    // Amounts are in kAmountScale units. Cola costs 2, sells at 3 and costs members 2.5; rice
    // costs 30, sells at 39.9 and has no member price.
    admin.putGoods(TestShop::kCola, "可口可乐330ml", shop.soft, 20000, 30000, 25000, "罐", 100);
    admin.putGoods(TestShop::kRice, "东北大米5kg", shop.rice, 300000, 399000, std::nullopt, "袋", 10);
    admin.addMember(TestShop::kMember, 50 * kAmountScale);
    // A limit of 0 lets MJ100J10 be used any number of times; ONCE and HERS allow one use, and
    // HERS is tied to one member.
    admin.addCoupon("MJ100J10", 100 * kAmountScale, 10 * kAmountScale, 0);
    admin.addCoupon("ONCE", 50 * kAmountScale, 5 * kAmountScale, 1);
    admin.addCoupon("HERS", 10 * kAmountScale, 1 * kAmountScale, 1, "13900000002");
    return shop;
}

std::string pathOf(const std::string& endpoint, const Fields& query)
{
    std::string path = "/" + endpoint;
    char separator = '?';
    for (const auto& [name, value] : query) {
        // The first pair follows '?' and each later one '&', so {a,1},{b,x y} gives
        // /ep?a=1&b=x%20y.
        path += separator + name + "=" + encode(value);
        separator = '&';
    }
    return path;
}

HttpReply ServerTest::raw(const std::string& endpoint, const Fields& query, const std::string& session,
                          const Fields& headers)
{
    return httpGet(m_server->port(), pathOf(endpoint, query), session, headers);
}

json ServerTest::as(const std::string& phone, const std::string& endpoint, const Fields& query)
{
    Fields full = {{"phone", phone}, {"shop_id", "1"}};
    full.insert(full.end(), query.begin(), query.end());
    auto it = m_sessions.find(phone);
    HttpReply reply = raw(endpoint, full, it == m_sessions.end() ? std::string() : it->second);
    // API refusals come back in the body's status with HTTP 200, so this only flags transport
    // failures. The body is returned either way.
    EXPECT_EQ(reply.http, 200) << endpoint << ": " << reply.text;
    return reply.body;
}

int64_t ServerTest::goodsStock(const std::string& barCode)
{
    json reply = as(kBoss, "pcBarSearch", {{"bar_code", barCode}});
    // get<int64_t> throws if the reply has no numeric stock, as for an unknown code.
    return reply["data"]["stock"].get<int64_t>();
}

} // namespace kovora::server::testing
