#include "server/Backup.h"

#include "server/Database.h"
#include "server/Schema.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace kovora::server {

namespace {

// An open SQLite handle that closes itself.
class Handle
{
public:
    Handle(const std::string& path, int flags)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw DatabaseError("cannot open " + path + ": " + message);
        }
        sqlite3_busy_timeout(m_db, 10000);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { sqlite3_close(m_db); }
    sqlite3* get() const { return m_db; }

    void exec(const char* sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw DatabaseError(std::string(sql) + ": " + message);
        }
    }

    // The single value of a one-row query.
    std::string value(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            throw DatabaseError(std::string(sql) + ": " + sqlite3_errmsg(m_db));
        std::string result;
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return result;
    }

private:
    sqlite3* m_db = nullptr;
};

// Copies all of `from` into `to` in one step, that is from one read transaction.
void copyDatabase(Handle& to, Handle& from)
{
    sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup)
        throw DatabaseError(std::string("backup: ") + sqlite3_errmsg(to.get()));
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 200; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        sqlite3_sleep(50);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw DatabaseError(std::string("backup: ") + sqlite3_errstr(rc));
}

void checkBackup(Handle& db, const std::string& path)
{
    const std::string integrity = db.value("PRAGMA integrity_check");
    if (integrity != "ok")
        throw DatabaseError(path + " fails the integrity check: " + integrity);
    const std::string version = db.value("PRAGMA user_version");
    if (version.empty() || std::stoi(version) < 1 || std::stoi(version) > kSchemaVersion)
        throw DatabaseError(path + " is not a database of this server (schema " + version + ")");
}

} // namespace

void backupDatabase(const std::string& dbPath, const std::string& toPath)
{
    if (!std::filesystem::exists(dbPath))
        throw DatabaseError(dbPath + " does not exist");
    const std::string part = toPath + ".part";
    std::filesystem::remove(part);
    {
        Handle source(dbPath, SQLITE_OPEN_READWRITE);
        Handle copy(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copyDatabase(copy, source);
        // The copy is one self-contained file.
        copy.exec("PRAGMA journal_mode=DELETE");
        checkBackup(copy, part);
    }
    std::filesystem::rename(part, toPath);
}

void restoreDatabase(const std::string& dbPath, const std::string& fromPath)
{
    if (!std::filesystem::exists(fromPath))
        throw DatabaseError(fromPath + " does not exist");
    const int lock = lockDatabase(dbPath);
    struct Unlock
    {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};
    Handle backup(fromPath, SQLITE_OPEN_READONLY);
    checkBackup(backup, fromPath);
    Handle target(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    copyDatabase(target, backup);
    // Copy the restored content back from the WAL into the file itself.
    target.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace kovora::server
