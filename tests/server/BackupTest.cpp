// Backup of the live database under write load, and restore.
#include "ServerTestSupport.h"

#include "server/Backup.h"
#include "server/Cli.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

namespace kovora::server::testing {
namespace {

// Fixture over ServerTest's running server; its helpers read files directly by path, so a backup
// copy or a stopped server's file can be checked without going through HTTP.
class Backup : public ServerTest
{
protected:
    std::string dbPath() const { return (m_dir.path() / "shop.db").string(); }

    // Returns the whole file as bytes; a file that cannot be opened gives an empty string, since
    // the stream then yields no characters.
    static std::string content(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Opens its own Database on the given path and returns the first column of the first row, or
    // -1 when the query returns no row.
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
    // Order numbers the server answered with status 200; the mutex guards it because the till
    // thread appends while the main thread copies it.
    std::vector<std::string> acknowledged;
    // The till loop reads it on every round without taking the mutex, hence atomic.
    std::atomic<bool> stop{false};
    // Posts one kCola sale after another, each under a new order number (W0, W1, ...), until stop
    // is set after the backup command returns.
    std::thread till([&] {
        for (int n = 0; !stop; ++n) {
            const std::string orderNo = "W" + std::to_string(n);
            const json reply =
                as(kCashier, "pcPayOutStock",
                   {{"orderdesc", std::string(kCola) + "x1"}, {"allprice", "3"}, {"order_no", orderNo}});
            // Only acknowledged sales are required in the copy, so a refused or failed reply is
            // not recorded.
            if (reply["status"] == "200") {
                std::lock_guard lock(mutex);
                acknowledged.push_back(orderNo);
            }
        }
    });
    // Waits for 30 acknowledged sales so the backup starts on a database that already holds rows
    // while writes go on.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (acknowledged.size() >= 30)
                break;
        }
        std::this_thread::yield();
    }
    // Snapshot taken before the backup starts: every order in it was acknowledged earlier and must
    // be in the copy, while later ones may or may not be.
    std::vector<std::string> before;
    {
        std::lock_guard lock(mutex);
        before = acknowledged;
    }
    const std::string copy = (m_dir.path() / "copy.db").string();
    // The till keeps writing for the whole run of the backup command; stop is set only after it
    // returns.
    EXPECT_EQ(runCli({"backup", "--db", dbPath(), "--to", copy}), 0);
    stop = true;
    till.join();

    // Opened read-only through SQLite itself, so checking the copy cannot alter it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Runs one statement, binding value as parameter 1 unless it is empty, and returns the first
    // column of the first row as text, or an empty string when there is no row.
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
    // The copy is not in WAL mode, so it needs no -wal file beside it to be complete.
    EXPECT_EQ(single("PRAGMA journal_mode"), "delete");
    for (const std::string& orderNo : before)
        EXPECT_EQ(single("SELECT COUNT(*) FROM sales WHERE order_no = ?", orderNo), "1") << orderNo;
    const std::string copied = single("SELECT COUNT(*) FROM sales");
    sqlite3_close(db);

    // While the server runs, restore refuses.
    EXPECT_NE(runCli({"restore", "--db", dbPath(), "--from", copy}), 0);
    // Stopping the server releases the live database, so the count and the restore below can use
    // it.
    m_server.reset();
    // The live file holds at least as many sales as the copy, since the till kept selling after
    // the backup; with 40 copied, 40 or more passes.
    EXPECT_GT(count(dbPath(), "SELECT COUNT(*) FROM sales"), std::stoll(copied) - 1);

    // Later sales are gone after the restore; the server starts on the restored file.
    EXPECT_EQ(runCli({"restore", "--db", dbPath(), "--from", copy}), 0);
    EXPECT_EQ(count(dbPath(), "SELECT COUNT(*) FROM sales"), std::stoll(copied));
    // A new server on the restored file with the same clock answers a till request under a fresh
    // session, so the restored file is usable as it is.
    ServerHarness again(dbPath(), m_clock);
    const std::string session = again.sessionFor(kCashier);
    EXPECT_EQ(httpGet(again.port(),
                      "/pcBarSearch?phone=" + std::string(kCashier) + "&shop_id=1&bar_code=" + kCola, session)
                  .body["status"],
              "200");
}

TEST_F(Backup, BrokenOrForeignFilesAreNotRestored)
{
    // The server is stopped first, so each refusal below comes from the source file and not from a
    // running server.
    m_server.reset();
    const std::string garbage = (m_dir.path() / "garbage.db").string();
    {
        std::FILE* f = std::fopen(garbage.c_str(), "wb");
        std::fputs("this is not a database, only some text that is long enough", f);
        std::fclose(f);
    }
    // A valid SQLite file whose only table has nothing to do with the shop's schema.
    const std::string empty = (m_dir.path() / "empty.db").string();
    {
        sqlite3* db = nullptr;
        sqlite3_open(empty.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Goods count before the attempts, compared at the end to show the live file was left as it
    // was.
    const int64_t goods = count(dbPath(), "SELECT COUNT(*) FROM goods");
    // Three sources: unreadable as a database, a database of another shape, and a path with no
    // file.
    for (const std::string& from : {garbage, empty, (m_dir.path() / "missing.db").string()}) {
        EXPECT_THROW(restoreDatabase(dbPath(), from), DatabaseError) << from;
        // Nor does a refused restore leave an empty database where there was none.
        const std::filesystem::path elsewhere = m_dir.path() / "elsewhere.db";
        // No file exists at this target, and a refused restore must not create one there.
        EXPECT_THROW(restoreDatabase(elsewhere.string(), from), DatabaseError) << from;
        EXPECT_FALSE(std::filesystem::exists(elsewhere)) << from;
    }
    EXPECT_EQ(count(dbPath(), "SELECT COUNT(*) FROM goods"), goods);
}

// A backup holds members' phones and password hashes: it is readable by its owner only, and an
// existing file at its place (yesterday's backup, or a link to another file) stays as it is unless
// --overwrite says to replace it.
TEST_F(Backup, CopiesArePrivateAndReplaceAFileOnlyWhenAsked)
{
    const std::filesystem::path plain = m_dir.path() / "yesterday.db";
    const std::filesystem::path other = m_dir.path() / "other.txt";
    const std::filesystem::path link = m_dir.path() / "link.db";
    // A file already at the backup path, and a symlink to an unrelated file.
    std::ofstream(plain) << "yesterday";
    std::ofstream(other) << "not to be touched";
    std::filesystem::create_symlink(other, link);
    // Without --overwrite, a backup onto either existing path fails and leaves no file with the
    // .part suffix beside it.
    for (const auto& taken : {plain, link}) {
        SCOPED_TRACE(taken.string());
        EXPECT_NE(runCli({"backup", "--db", dbPath(), "--to", taken.string()}), 0);
        EXPECT_FALSE(std::filesystem::exists(taken.string() + ".part"));
    }
    EXPECT_EQ(content(plain), "yesterday");
    EXPECT_EQ(content(other), "not to be touched");

    const std::filesystem::path fresh = m_dir.path() / "today.db";
    EXPECT_EQ(runCli({"backup", "--db", dbPath(), "--to", fresh.string()}), 0);
    // With --overwrite the existing plain file is replaced by a real backup.
    EXPECT_EQ(runCli({"backup", "--db", dbPath(), "--to", plain.string(), "--overwrite"}), 0);
    for (const auto& written : {fresh, plain}) {
        SCOPED_TRACE(written.string());
        struct stat info
        {
        };
        ASSERT_EQ(::stat(written.c_str(), &info), 0);
        // Masking with 07777 keeps the permission and special bits, so only owner read and write
        // may be set; each file must also open as a database with goods.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_GT(count(written.string(), "SELECT COUNT(*) FROM goods"), 0);
    }
}

// Restored as root onto a new machine (the folder made for the service user, no database yet) and
// again over that database: every file in the folder belongs to the folder's owner, so the
// service starts afterwards.
TEST_F(Backup, RestoreAsRootLeavesTheFilesToTheDatabasesOwner)
{
    // Handing files to another user with chown needs an effective uid of 0.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand files to another user";
    const std::string copy = (m_dir.path() / "copy.db").string();
    ASSERT_EQ(runCli({"backup", "--db", dbPath(), "--to", copy}), 0);
    // The copy is made while the server runs; the server is stopped only before restoring.
    m_server.reset();
    const std::filesystem::path folder = m_dir.path() / "var-lib-kovora";
    std::filesystem::create_directory(folder);
    // Used as both the owner and the group of the folder.
    constexpr uid_t service = 4242;
    ASSERT_EQ(::chown(folder.c_str(), service, service), 0);
    const std::string restored = (folder / "shop.db").string();
    // Run 0 restores into a folder with no database, run 1 over the file that run 0 left.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "new database" : "over the restored one");
        ASSERT_EQ(runCli({"restore", "--db", restored, "--from", copy}), 0);
        // Every entry in the folder, including any files beside the database, must carry the
        // folder's owner and group and have no group or other permission bits (mask 077).
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            struct stat info
            {
            };
            ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, service) << entry.path();
            EXPECT_EQ(info.st_gid, service) << entry.path();
            EXPECT_EQ(info.st_mode & 077, 0u) << entry.path();
        }
        EXPECT_GT(count(restored, "SELECT COUNT(*) FROM goods"), 0);
    }
}

} // namespace
} // namespace kovora::server::testing
