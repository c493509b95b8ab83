// Backup of the live database under write load, and restore.
#include "ServerTestSupport.h"

#include "server/Backup.h"
#include "server/Cli.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kovora::server::testing {
namespace {

class Backup : public ServerTest
{
protected:
    std::string dbPath() const { return (m_dir.path() / "shop.db").string(); }

    static int64_t count(const std::string& path, const std::string& sql)
    {
        Database db(path);
        auto c = db.acquire();
        Query q = c->query(sql);
        return q.step() ? q.integer(0) : -1;
    }
};

TEST_F(Backup, CopyUnderWriteLoadHoldsEverySaleAcknowledgedBeforeIt)
{
    // A till reports sales without pause while the backup runs.
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::atomic<bool> stop{false};
    std::thread till([&] {
        for (int n = 0; !stop; ++n) {
            const std::string orderNo = "W" + std::to_string(n);
            const json reply =
                as(kCashier, "pcPayOutStock",
                   {{"orderdesc", std::string(kCola) + "x1"}, {"allprice", "3"}, {"order_no", orderNo}});
            if (reply["status"] == "200") {
                std::lock_guard lock(mutex);
                acknowledged.push_back(orderNo);
            }
        }
    });
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 30)
                break;
        }
        std::this_thread::yield();
    }
    std::vector<std::string> before;
    {
        std::lock_guard lock(mutex);
        before = acknowledged;
    }
    const std::string copy = (m_dir.path() / "copy.db").string();
    EXPECT_EQ(runCli({"backup", "--db", dbPath(), "--to", copy}), 0);
    stop = true;
    till.join();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto single = [&](const std::string& sql, const std::string& value = {}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        if (!value.empty())
            sqlite3_bind_text(stmt, 1, value.c_str(), -1, SQLITE_TRANSIENT);
        std::string result;
        if (sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return result;
    };
    EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(single("PRAGMA journal_mode"), "delete");
    for (const std::string& orderNo : before)
        EXPECT_EQ(single("SELECT COUNT(*) FROM sales WHERE order_no = ?", orderNo), "1") << orderNo;
    const std::string copied = single("SELECT COUNT(*) FROM sales");
    sqlite3_close(db);

    // While the server runs, restore refuses.
    EXPECT_NE(runCli({"restore", "--db", dbPath(), "--from", copy}), 0);
    m_server.reset();
    EXPECT_GT(count(dbPath(), "SELECT COUNT(*) FROM sales"), std::stoll(copied) - 1);

    // Later sales are gone after the restore; the server starts on the restored file.
    EXPECT_EQ(runCli({"restore", "--db", dbPath(), "--from", copy}), 0);
    EXPECT_EQ(count(dbPath(), "SELECT COUNT(*) FROM sales"), std::stoll(copied));
    ServerHarness again(dbPath(), m_clock);
    const std::string session = again.sessionFor(kCashier);
    EXPECT_EQ(httpGet(again.port(),
                      "/pcBarSearch?phone=" + std::string(kCashier) + "&shop_id=1&bar_code=" + kCola, session)
                  .body["status"],
              "200");
}

TEST_F(Backup, BrokenOrForeignFilesAreNotRestored)
{
    m_server.reset();
    const std::string garbage = (m_dir.path() / "garbage.db").string();
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        std::fputs("this is not a database, only some text that is long enough", f);
        std::fclose(f);
    }
    const std::string empty = (m_dir.path() / "empty.db").string();
    {
        sqlite3* db = nullptr;
        sqlite3_open(empty.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const int64_t goods = count(dbPath(), "SELECT COUNT(*) FROM goods");
    for (const std::string& from : {garbage, empty, (m_dir.path() / "missing.db").string()})
        EXPECT_THROW(restoreDatabase(dbPath(), from), DatabaseError) << from;
    EXPECT_EQ(count(dbPath(), "SELECT COUNT(*) FROM goods"), goods);
}

} // namespace
} // namespace kovora::server::testing
