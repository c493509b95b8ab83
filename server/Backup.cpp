#include "server/Backup.h"

#include "server/Database.h"
#include "server/Schema.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Creates `path` empty, readable and writable by its owner only; SQLite then opens the existing
// file and keeps its mode (its journal takes the same). Never follows a symlink planted there.
// When `ownerLike` is given and this runs as root, the file gets that file's owner and group.
void createPrivateFile(const std::string& path, const char* ownerLike = nullptr)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError(systemError("cannot create " + path));
    struct stat owner
    {
    };
    if (ownerLike && ::geteuid() == 0 && ::stat(ownerLike, &owner) == 0 &&
        ::fchown(fd, owner.st_uid, owner.st_gid) != 0) {
        const std::string error = systemError("cannot give " + path + " the owner of " + ownerLike);
        ::close(fd);
        throw DatabaseError(error);
    }
    ::close(fd);
}

// Renames `from` to `to`; without `overwrite`, never over an existing file (checked by the rename
// itself, so a file appearing meanwhile is not replaced either).
void moveInto(const std::string& from, const std::string& to, bool overwrite)
{
    const int rc = overwrite ? ::rename(from.c_str(), to.c_str())
                             : ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (rc == 0)
        return;
    const std::string error = errno == EEXIST ? to + " already exists (--overwrite replaces it)"
                                              : systemError("cannot rename " + from + " to " + to);
    ::unlink(from.c_str());
    throw DatabaseError(error);
}

} // namespace

void backupDatabase(const std::string& dbPath, const std::string& toPath, bool overwrite)
{
    if (!std::filesystem::exists(dbPath))
        throw DatabaseError(dbPath + " does not exist");
    if (!overwrite && std::filesystem::exists(std::filesystem::symlink_status(toPath)))
        throw DatabaseError(toPath + " already exists (--overwrite replaces it)");
    const std::string part = toPath + ".part";
    std::filesystem::remove(part);
    createPrivateFile(part);
    try {
        Handle source(dbPath, SQLITE_OPEN_READWRITE);
        Handle copy(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copyDatabase(copy, source);
        // The copy is one self-contained file.
        copy.exec("PRAGMA journal_mode=DELETE");
        checkBackup(copy, part);
    } catch (...) {
        std::filesystem::remove(part);
        throw;
    }
    moveInto(part, toPath, overwrite);
}

void restoreDatabase(const std::string& dbPath, const std::string& fromPath)
{
    if (!std::filesystem::exists(fromPath))
        throw DatabaseError(fromPath + " does not exist");
    // A restore run as root onto a new machine must leave a file the service user can open.
    bool created = false;
    if (!std::filesystem::exists(std::filesystem::symlink_status(dbPath))) {
        const std::filesystem::path folder = std::filesystem::absolute(dbPath).parent_path();
        createPrivateFile(dbPath, folder.c_str());
        created = true;
    }
    try {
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
    } catch (...) {
        // A refused restore leaves no empty database behind.
        if (created)
            std::filesystem::remove(dbPath);
        throw;
    }
}

} // namespace kovora::server
