// The database file: schema versioning, reopening, and the demo shop.
#include "ServerTestSupport.h"

#include "server/Ean13.h"
#include "server/Schema.h"

#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kovora::server::testing {
namespace {

// The database is opened, a member is added and it is closed, then the file is reopened. The
// schema version, WAL journal mode, WAL size limit and the member's points must all be read back
// from the file itself.
TEST(Storage, SchemaIsVersionedAndKeptAcrossRestarts)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    FakeClock clock;
    {
        // This scope ends before `again` opens the file, so the second Database reads what the
        // first left on disk rather than sharing an open handle.
        Database db(path);
        ShopAdmin(db, clock).addMember("13900000001", 7 * kAmountScale);
    }
    Database again(path);
    auto connection = again.acquire();
    // SQLite keeps user_version in the file header, so it survives the restart and identifies the
    // schema the file was built with.
    Query version = connection->query("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), kSchemaVersion);
    Query journal = connection->query("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step());
    EXPECT_EQ(journal.text(0), "wal");
    Query walLimit = connection->query("PRAGMA journal_size_limit");
    ASSERT_TRUE(walLimit.step());
    EXPECT_EQ(walLimit.integer(0), kWalSizeLimitBytes);
    Query member = connection->query("SELECT points FROM members WHERE phone = '13900000001'");
    ASSERT_TRUE(member.step());
    EXPECT_EQ(member.integer(0), 7 * kAmountScale);
}

// Three commits: the first flush is held until the other two have committed; they then share
// the second flush. A failed flush confirms nothing, then or later.
TEST(Storage, CommitsWaitingForTheDiskShareOneFlush)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{0};
    // The flush callback returns success as a bool. Because `calls++ == 0` is true only on the
    // first call, only the first flush blocks until `release` is set.
    GroupFlush group([&] {
        if (calls++ == 0)
            released.wait();
        return true;
    });
    std::vector<std::thread> writers;
    writers.emplace_back([&] { group.waitDurable(true); });
    // This waits until the first writer is inside the held flush, so the two writers started next
    // commit while that flush is still running.
    while (calls.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 2; ++i)
        writers.emplace_back([&] { group.waitDurable(true); });
    // Once all three commits are counted, none has been flushed yet, because the first flush is
    // still blocked.
    while (group.commits() < 3)
        std::this_thread::yield();
    EXPECT_EQ(group.flushes(), 0);
    release.set_value();
    for (auto& writer : writers)
        writer.join();
    // Two flushes: the held one, plus a single flush that covered both later commits.
    EXPECT_EQ(group.flushes(), 2);
    // Passing false adds no commit of its own, so there is nothing new to flush and the count
    // stays at 2.
    group.waitDurable(false);
    EXPECT_EQ(group.flushes(), 2) << "nothing new to flush";
    // Another process may have committed without flushing yet: a transaction that found its
    // answer in the file flushes once more.
    group.waitFlushed();
    // waitFlushed forces a flush even without a new commit, so flushes rises to 3 while commits
    // stays at 3.
    EXPECT_EQ(group.flushes(), 3);
    EXPECT_EQ(group.commits(), 3);

    // This flush always fails. The first waitDurable throws, failed() then stays true, and a later
    // commit throws as well instead of being confirmed.
    GroupFlush broken([] { return false; });
    EXPECT_THROW(broken.waitDurable(true), DatabaseError);
    EXPECT_TRUE(broken.failed());
    EXPECT_THROW(broken.waitDurable(true), DatabaseError);
}

// Request connections commit without syncing and wait for a shared flush of the WAL: every
// commit is in the file after a restart, and the file is whole.
TEST(Storage, ConcurrentWritesAreDurableWithSharedFlushes)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    constexpr int kThreads = 8;
    constexpr int kEach = 25;
    {
        Database db(path);
        db.acquire()->exec("CREATE TABLE marks(id INTEGER PRIMARY KEY, writer INTEGER)");
        std::vector<std::thread> writers;
        for (int w = 0; w < kThreads; ++w) {
            writers.emplace_back([&db, w] {
                for (int i = 0; i < kEach; ++i) {
                    // Every insert takes a connection from the pool, so eight threads compete for
                    // connections and their commits pile up waiting for the shared WAL flush.
                    auto connection = db.acquire();
                    Transaction transaction(*connection);
                    connection->query("INSERT INTO marks(writer) VALUES(?)").bindAll(w).run();
                    transaction.commit();
                }
            });
        }
        for (auto& writer : writers)
            writer.join();
        // A nonzero count shows that commits actually went through the shared-flush path.
        EXPECT_GT(db.walFlushes(), 0);
    }
    Database again(path);
    auto connection = again.acquire();
    Query count = connection->query("SELECT COUNT(*) FROM marks");
    ASSERT_TRUE(count.step());
    // All 8 × 25 = 200 rows must be present after reopening.
    EXPECT_EQ(count.integer(0), kThreads * kEach);
    Query integrity = connection->query("PRAGMA integrity_check");
    ASSERT_TRUE(integrity.step());
    // integrity_check returns the single row "ok" only when it finds no corruption in the file.
    EXPECT_EQ(integrity.text(0), "ok");
}

TEST(Storage, FileOfANewerServerIsRefused)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    {
        Database db(path);
        // The file is stamped one version above what this build knows, so reopening it must throw
        // rather than use it.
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
    // Seeding creates the 200 goods and returns the three demo accounts. Running it a second time
    // below must change none of the counts.
    const auto accounts = admin.seedDemo(200, HashCost::Minimal);
    ASSERT_EQ(accounts.size(), 3u);
    admin.seedDemo(200, HashCost::Minimal);

    auto c = db.acquire();
    // The helper reads the first column of the first row and does not check whether step found a
    // row.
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
    // Goods hang only under subcategories; none is attached directly to a top-level category.
    EXPECT_EQ(count("SELECT COUNT(*) FROM goods g JOIN categories c ON c.id = g.category_id "
                    "WHERE c.parent_id IS NULL"),
              0);
    // Each demo phone must carry its own role flag, so all three conditions have to match for the
    // count to reach 3.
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
    // Collecting codes in a set checks that they are unique: 200 distinct codes for 200 goods.
    EXPECT_EQ(codes.size(), 200u);
}

TEST(Storage, DemoPasswordsSignIn)
{
    TempDir dir;
    FakeClock clock;
    ServerHarness server((dir.path() / "shop.db").string(), clock);
    const auto accounts = server.admin().seedDemo(200, HashCost::Minimal);
    for (const auto& account : accounts) {
        // The sign-in token is "demo" plus the phone's digits from index 7 on. For example,
        // "13800000001" gives "demo0001".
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
        // The log callback can run on server threads, so lines are appended under the mutex. The
        // scope stops the server before the lines are checked.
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
        // The path carries an encoded newline, carriage return and escape sequence, which try to
        // start a forged log line.
        httpGet(server.port(), "/pc%0aFORGED-LOG-LINE%0d%1b[2J");
    }
    ASSERT_EQ(lines.size(), 6u);
    // Each line holds the method, the path without its query and the HTTP status, plus the reply's
    // status where expected. Control bytes appear as "\x" escapes instead of raw bytes.
    const char* expected[] = {"GET /pcIsLogin 200 status=401",
                              "GET /pcBarSearch 200 status=403",
                              "GET /nowhere 404 status=404",
                              "GET /pcLogin 200",
                              "POST /pcLogin 200",
                              "GET /pc\\x0aFORGED-LOG-LINE\\x0d\\x1b[2J 404"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(" ms"), std::string::npos) << lines[i];
        // Tokens, the phone number, the password and even the '?' that starts a query must never
        // reach the log.
        for (const char* secret : {"Secret", "13912345678", "pw", "?"})
            EXPECT_EQ(lines[i].find(secret), std::string::npos) << lines[i];
        // No byte below 0x20 is allowed, so a request cannot break a log entry across lines.
        for (char ch : lines[i])
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << lines[i];
    }
}

// The file is built at schema 1 with a session stored in clear. When the server opens it, the file
// is migrated to the current version and every such session is deleted, so the old token gets 403
// while a newly issued one works.
TEST(Storage, PlainSessionsOfAnOlderFileAreDropped)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    FakeClock clock;
    {
        // A file as the first schema left it: sessions in clear, sign-in tokens in tables.
        Connection c(path);
        // Migration stops at version 1, leaving the file as the first schema left it.
        migrate(c, 1);
        c.exec("INSERT INTO shops(id, name) VALUES(1, '本店');"
               "INSERT INTO accounts(phone, shop_id, password_hash, admin, created_ms) "
               "VALUES('13800000000', 1, 'not a hash', 1, 0);"
               "INSERT INTO sessions VALUES('0123456789abcdef0123456789abcdef', '13800000000', 0, "
               "9999999999999, 0);");
    }
    ServerHarness server(path, clock);
    HttpReply reply =
        httpGet(server.port(), "/pcGetAccess?phone=13800000000", "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(reply.body["status"], "403");
    auto c = server.server().database().acquire();
    Query version = c->query("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), kSchemaVersion);
    Query sessions = c->query("SELECT COUNT(*) FROM sessions");
    ASSERT_TRUE(sessions.step());
    EXPECT_EQ(sessions.integer(0), 0);
    // sessionFor issues a session under the current scheme, which the migrated server accepts.
    const std::string fresh = server.sessionFor("13800000000");
    EXPECT_EQ(httpGet(server.port(), "/pcGetAccess?phone=13800000000", fresh).body["status"], "200");
}

} // namespace
} // namespace kovora::server::testing

namespace kovora::server::testing {
namespace {

// Any number of servers can open one file together, but a restore's lock excludes all of them, and
// a failed or stopped server releases the lock.
TEST(Storage, ServersShareADatabaseFileARestoreNeedsItAlone)
{
    TempDir dir;
    const std::string path = (dir.path() / "shop.db").string();
    FakeClock clock;
    {
        ServerHarness first(path, clock);
        // A symlink leads to the same file, its WAL and its write lock.
        std::filesystem::create_symlink(path, dir.path() / "link.db");
        // The lock follows the real file, so no lock file named after the link appears.
        ServerHarness second((dir.path() / "link.db").string(), clock);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "link.db-lock"));
        // A restore's claim.
        EXPECT_THROW(::close(lockDatabase(path)), DatabaseError);
        // A hard link would give the file a second WAL.
        std::filesystem::create_hard_link(path, dir.path() / "hard.db");
        // Opening through a hard link is refused, because it would create a second WAL next to the
        // shared file.
        EXPECT_THROW(ServerHarness((dir.path() / "hard.db").string(), clock), DatabaseError);
        std::filesystem::remove(dir.path() / "hard.db");
    }
    // Stopped, or failed to open the file: the lock is free again; while a restore holds it, no
    // server starts.
    {
        // lockDatabase returns a descriptor that holds the lock until it is closed. While it is
        // held, starting a server throws.
        const int restoring = lockDatabase(path);
        EXPECT_THROW(ServerHarness(path, clock), DatabaseError);
        ::close(restoring);
    }
    {
        ServerHarness again(path, clock);
        again.server().database().acquire()->exec("PRAGMA user_version = " +
                                                  std::to_string(kSchemaVersion + 1));
    }
    // The version check fails only after the file has been opened, and the lock must be released
    // even on that failure, so lockDatabase succeeds right after.
    EXPECT_THROW(ServerHarness(path, clock), DatabaseError);
    const int lock = lockDatabase(path);
    EXPECT_GE(lock, 0);
    ::close(lock);
}

} // namespace
} // namespace kovora::server::testing
