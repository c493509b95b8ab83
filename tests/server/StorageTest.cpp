// The database file: schema versioning, reopening, and the demo shop.
#include "ServerTestSupport.h"

#include "server/Ean13.h"
#include "server/Schema.h"

#include <mutex>
#include <set>

namespace kovora::server::testing {
namespace {

TEST(Storage, SchemaIsVersionedAndKeptAcrossRestarts)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    FakeClock clock;
    {
        Database db(path);
        ShopAdmin(db, clock).addMember("13900000001", 7 * kAmountScale);
    }
    Database again(path);
    auto connection = again.acquire();
    Query version = connection->query("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), kSchemaVersion);
    Query journal = connection->query("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step());
    EXPECT_EQ(journal.text(0), "wal");
    Query member = connection->query("SELECT points FROM members WHERE phone = '13900000001'");
    ASSERT_TRUE(member.step());
    EXPECT_EQ(member.integer(0), 7 * kAmountScale);
}

TEST(Storage, FileOfANewerServerIsRefused)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    {
        Database db(path);
        db.acquire()->exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
    }
    EXPECT_THROW(Database{path}, DatabaseError);
}

TEST(Storage, DemoShopIsCompleteAndSeedingTwiceChangesNothing)
{
    TempDir dir;
    FakeClock clock;
    Database db((dir.path() / "shop.db").string());
    ShopAdmin admin(db, clock);
    const auto accounts = admin.seedDemo(200, HashCost::Minimal);
    ASSERT_EQ(accounts.size(), 3u);
    admin.seedDemo(200, HashCost::Minimal);

    auto c = db.acquire();
    auto count = [&](const std::string& sql) {
        Query q = c->query(sql);
        q.step();
        return q.integer(0);
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM goods"), 200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 20);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notices"), 1);
    EXPECT_GE(count("SELECT COUNT(*) FROM coupons WHERE threshold = 1000000 AND amount = 100000"), 1);
    EXPECT_GE(count("SELECT COUNT(*) FROM categories WHERE parent_id IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM goods g JOIN categories c ON c.id = g.category_id "
                    "WHERE c.parent_id IS NULL"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts WHERE (phone = '13800000000' AND admin = 1) OR "
                    "(phone = '13800000001' AND sell = 1) OR (phone = '13800000002' AND purchase = 1)"),
              3);

    std::set<std::string> codes;
    Query goods = c->query("SELECT bar_code, name FROM goods");
    while (goods.step()) {
        EXPECT_TRUE(isValidEan13(goods.text(0))) << goods.text(0);
        codes.insert(goods.text(0));
        EXPECT_FALSE(goods.text(1).empty());
    }
    EXPECT_EQ(codes.size(), 200u);
}

TEST(Storage, DemoPasswordsSignIn)
{
    TempDir dir;
    FakeClock clock;
    ServerHarness server((dir.path() / "shop.db").string(), clock);
    const auto accounts = server.admin().seedDemo(200, HashCost::Minimal);
    for (const auto& account : accounts) {
        const std::string token = "demo" + account.phone.substr(7);
        EXPECT_EQ(server.server().api().signIn(token, account.phone, account.password),
                  SignInOutcome::SignedIn)
            << account.phone;
    }
}

TEST(RequestLog, OneLinePerRequestWithoutQueryValues)
{
    TempDir dir;
    FakeClock clock;
    std::mutex mutex;
    std::vector<std::string> lines;
    {
        ServerHarness server((dir.path() / "shop.db").string(), clock, {}, 4, [&](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
        httpGet(server.port(), "/pcIsLogin?token=SecretToken1");
        httpGet(server.port(), "/pcBarSearch?phone=13912345678&shop_id=1&bar_code=1");
        httpGet(server.port(), "/nowhere?x=1");
        httpGet(server.port(), "/pcLogin?token=SecretToken2");
        httpPostForm(server.port(), "/pcLogin",
                     {{"token", "SecretToken2"}, {"phone", "1"}, {"password", "pw"}});
    }
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"GET /pcIsLogin 200 status=401", "GET /pcBarSearch 200 status=403",
                              "GET /nowhere 404 status=404", "GET /pcLogin 200", "POST /pcLogin 200"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
        for (const char* secret : {"Secret", "13912345678", "pw", "?"})
            EXPECT_EQ(lines[i].find(secret), std::string::npos) << lines[i];
    }
}

} // namespace
} // namespace kovora::server::testing
