#include "server/SqlConnection.h"

#include "server/PgSession.h"

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovora::server {

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what)
{
    throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

} // namespace

Query::Query(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

Query::Query(pg::Session& session, const std::string& sql)
    : m_pg(new pg::Call{session, sql, {}, pg::Result(), false, -1})
{
}

Query::~Query()
{
    if (m_pg)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

Query& Query::bind(int index, int64_t value)
{
    if (m_pg) {
        m_pg->bind(index, {std::to_string(value), true});
        return *this;
    }
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Query& Query::bind(int index, std::string_view value)
{
    if (m_pg) {
        m_pg->bind(index, {std::string(value), false});
        return *this;
    }
    // An empty view may have no data pointer, which SQLite would take for NULL.
    const char* data = value.data() ? value.data() : "";
    if (sqlite3_bind_text(m_stmt, index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

Query& Query::bind(int index, std::nullopt_t)
{
    if (m_pg) {
        m_pg->bind(index, {std::nullopt, false});
        return *this;
    }
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        fail(m_db, "bind");
    return *this;
}

bool Query::step()
{
    if (m_pg)
        return m_pg->step();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail(m_db, "step");
}

void Query::run()
{
    while (step()) {
    }
}

void Query::runLater()
{
    if (!m_pg) {
        run();
        return;
    }
    m_pg->session.later(m_pg->sql, m_pg->params);
}

int64_t Query::integer(int column) const
{
    if (m_pg) {
        if (m_pg->result.isNull(m_pg->row, column))
            return 0;
        // Comparisons come back as booleans, sums of bigints as numeric (whole, or cut like
        // SQLite's integer division).
        const char* value = m_pg->result.value(m_pg->row, column);
        if (value[0] == 't' || value[0] == 'f')
            return value[0] == 't' ? 1 : 0;
        return std::strtoll(value, nullptr, 10);
    }
    return sqlite3_column_int64(m_stmt, column);
}

std::string Query::text(int column) const
{
    if (m_pg) {
        if (m_pg->result.isNull(m_pg->row, column))
            return {};
        return std::string(m_pg->result.value(m_pg->row, column),
                           static_cast<size_t>(m_pg->result.length(m_pg->row, column)));
    }
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!data)
        return {};
    return std::string(data, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)));
}

bool Query::isNull(int column) const
{
    if (m_pg)
        return m_pg->result.isNull(m_pg->row, column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

WriteLock::WriteLock(const std::string& dbPath)
{
    if (dbPath.empty())
        return; // a store of its own server (PostgreSQL): the mutex alone
    // Beside the file's real name, whichever symlink or relative path reached it, as SQLite does.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(dbPath, error);
    const std::string path = (error ? dbPath : real.string()) + "-lock";
    m_file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Made by root (an operator's command), the lock file goes to the database's owner, as SQLite
    // does with its own files beside the database.
    struct stat db = {};
    if (m_file >= 0 && ::geteuid() == 0 && ::stat(dbPath.c_str(), &db) == 0) {
        // Should that fail, the lock still works among the processes of root.
        [[maybe_unused]] const int owned = ::fchown(m_file, db.st_uid, db.st_gid);
    }
}

WriteLock::~WriteLock()
{
    if (m_file >= 0)
        ::close(m_file);
}

void WriteLock::lock()
{
    m_mutex.lock();
    if (m_file < 0)
        return;
    while (::flock(m_file, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void WriteLock::unlock()
{
    if (m_file >= 0)
        ::flock(m_file, LOCK_UN);
    m_mutex.unlock();
}

Connection::Connection(const std::string& path, WriteLock* writeLock) : m_writeLock(writeLock)
{
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = "cannot open " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(message);
    }
    sqlite3_busy_timeout(m_db, 10000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    // After a checkpoint has copied everything back, the next writer restarts the WAL and cuts the
    // file down to this size, so a burst of writes does not leave a huge WAL behind.
    exec("PRAGMA journal_size_limit=" + std::to_string(kWalSizeLimitBytes));
    exec("PRAGMA foreign_keys=ON");
}

Connection::Connection(std::unique_ptr<pg::Session> session) : m_pg(std::move(session)) {}

Connection::~Connection()
{
    if (m_pg)
        return;
    // The last connection to close checkpoints the WAL: it must sync what it copies.
    if (m_groupFlush) {
        try {
            exec("PRAGMA synchronous=FULL");
        } catch (const DatabaseError&) {
        }
    }
    for (auto& [sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    sqlite3_close(m_db);
}

Query Connection::query(const std::string& sql)
{
    if (m_pg)
        return Query(*m_pg, sql);
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
            fail(m_db, "prepare '" + sql + "'");
        it = m_cache.emplace(sql, stmt).first;
    }
    return Query(m_db, it->second);
}

void Connection::exec(const std::string& sql)
{
    if (m_pg) {
        m_pg->exec(sql);
        return;
    }
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError("exec '" + sql.substr(0, 60) + "': " + message);
    }
}

void Connection::execLater(const std::string& sql)
{
    if (m_pg)
        m_pg->later(sql);
    else
        exec(sql);
}

bool Connection::beginQueued() const
{
    return m_pg && m_pg->queued("BEGIN");
}

void Connection::dropQueued()
{
    if (m_pg)
        m_pg->dropQueued();
}

void Connection::shareFlush(GroupFlush* flush)
{
    exec("PRAGMA synchronous=OFF");
    m_groupFlush = flush;
}

int64_t Connection::lastInsertId() const
{
    return m_pg ? m_pg->lastInsertId() : sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return m_pg ? m_pg->changes() : sqlite3_changes(m_db);
}

bool Connection::usable() const
{
    return !m_pg || m_pg->usable();
}

void Connection::lockKey(std::string_view key)
{
    if (!m_pg)
        return;
    // The key's FNV-1a hash, the same in every server process; two keys that share one merely take
    // turns. The two-number form keeps these locks apart from the store's write lock.
    uint32_t hash = 2166136261u;
    for (char ch : key) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 16777619u;
    }
    m_pg->later("SELECT pg_advisory_xact_lock(1, " + std::to_string(static_cast<int32_t>(hash)) + ")");
}

Transaction::Transaction(Connection& connection, Concurrency concurrency)
    : m_lock(connection.writeLock() ? std::unique_lock(*connection.writeLock())
                                    : std::unique_lock<WriteLock>()),
      m_connection(connection)
{
    if (m_connection.groupFlush() && m_connection.groupFlush()->failed())
        throw DatabaseError("the database file could not be written to disk; restart the server");
    if (m_connection.store() == Store::PostgreSQL) {
        // Sent with the transaction's first statement.
        m_connection.execLater("BEGIN");
        m_connection.execLater(
            std::string("SELECT ") +
            (concurrency == Concurrency::Alone ? "pg_advisory_xact_lock(" : "pg_advisory_xact_lock_shared(") +
            std::to_string(kPostgresWriteLock) + ")");
        return;
    }
    m_connection.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    if (m_connection.beginQueued()) {
        // Nothing of the transaction went out.
        m_connection.dropQueued();
        return;
    }
    try {
        m_connection.exec("ROLLBACK");
    } catch (const DatabaseError&) {
        // The transaction is gone already (SQLite rolls back on some errors by itself).
    }
    if (m_lock.owns_lock())
        m_lock.unlock();
    if (GroupFlush* flush = m_connection.groupFlush()) {
        try {
            flush->waitFlushed();
        } catch (const DatabaseError&) {
            // Nothing of this transaction was written; the failure is reported to the writers.
        }
    }
}

void Transaction::commit()
{
    m_connection.exec("COMMIT");
    m_done = true;
    // Other writers go on while this commit waits for the disk, and share its flush.
    if (m_lock.owns_lock())
        m_lock.unlock();
    if (GroupFlush* flush = m_connection.groupFlush())
        flush->waitDurable(true);
}

void GroupFlush::waitDurable(bool committed)
{
    std::unique_lock lock(m_mutex);
    if (committed)
        ++m_committed;
    const uint64_t ticket = committed ? ++m_tickets : m_tickets;
    while (!m_failed && m_durable < ticket) {
        if (m_flushing) {
            m_flushed.wait(lock);
            continue;
        }
        // No flush is running: this caller flushes for everyone committed so far.
        m_flushing = true;
        const uint64_t upTo = m_tickets;
        lock.unlock();
        bool ok = false;
        try {
            ok = m_flush();
        } catch (...) {
        }
        lock.lock();
        m_flushing = false;
        ++m_flushes;
        if (ok)
            m_durable = upTo;
        else
            m_failed = true;
        m_flushed.notify_all();
    }
    if (m_durable < ticket)
        throw DatabaseError("the database file could not be written to disk; restart the server");
}

void GroupFlush::waitFlushed()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_tickets;
    }
    waitDurable(false);
}

bool GroupFlush::failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

int64_t GroupFlush::commits() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int64_t>(m_committed);
}

int64_t GroupFlush::flushes() const
{
    std::lock_guard lock(m_mutex);
    return m_flushes;
}

} // namespace kovora::server
