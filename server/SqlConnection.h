#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/DatabaseError.h"
#include "server/Dialect.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kovora::server {

namespace pg {
class Session;
struct Call;
} // namespace pg

// Largest WAL kept after a checkpoint.
constexpr int64_t kWalSizeLimitBytes = 16 * 1024 * 1024;
// The advisory lock every write transaction on PostgreSQL holds (an arbitrary, fixed key): exclusively
// for a transaction that runs alone, shared for one that runs beside others (see Concurrency).
constexpr int64_t kPostgresWriteLock = 0x4b6f766f7261;

// One prepared statement in use. Values are always bound, never spliced into the SQL text.
// The statement is reset when the Query goes away, so a cached statement never stays open.
class Query
{
public:
    Query(sqlite3* db, sqlite3_stmt* stmt);
    // A statement on PostgreSQL: prepared on its first step, with the types of the values bound.
    Query(pg::Session& session, const std::string& sql);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    ~Query();

    Query& bind(int index, int64_t value);
    Query& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Query& bind(int index, std::string_view value);
    Query& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Query& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Query& bind(int index, std::nullopt_t);
    template <typename T> Query& bind(int index, const std::optional<T>& value)
    {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    template <typename... Args> Query& bindAll(const Args&... args)
    {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    // Advances to the next row; false when there is none. Throws on errors (constraint, busy, ...).
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Runs a statement whose rows and changes are not looked at: on PostgreSQL it goes out with the
    // next statement of the connection, in one round trip (see pg::Session::later), and fails there.
    void runLater();

    int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    std::unique_ptr<pg::Call> m_pg;
};

// Makes commits durable in groups. The request connections commit without waiting for the disk
// (synchronous=OFF); a committed write transaction then waits here until one flush of the WAL
// file has covered its commit. Whatever commits while a flush runs shares the next one, so
// concurrent sales cost one disk flush together instead of one each in turn under the write lock.
// After a failed flush nothing is confirmed any more: the pages it should have written may be
// lost, and a later flush that succeeds would not bring them back.
class GroupFlush
{
public:
    // `flush` writes the WAL file to disk and says whether it succeeded.
    explicit GroupFlush(std::function<bool()> flush) : m_flush(std::move(flush)) {}

    // Returns once everything committed before the call is on disk (with `committed`, the caller's
    // own commit counts as such); throws DatabaseError when it cannot be.
    void waitDurable(bool committed);
    // Returns once a flush that began after the call has succeeded: what other processes committed
    // to the file before the call, and flush for themselves only later, is then on disk too.
    void waitFlushed();
    // A flush failed: no further write may be confirmed.
    bool failed() const;
    int64_t commits() const;
    int64_t flushes() const;

private:
    std::function<bool()> m_flush;
    mutable std::mutex m_mutex;
    std::condition_variable m_flushed;
    uint64_t m_committed = 0;
    // Flushes are waited for by ticket: a commit, or a caller of waitFlushed(), takes a new one.
    uint64_t m_tickets = 0;
    uint64_t m_durable = 0;
    int64_t m_flushes = 0;
    bool m_flushing = false;
    bool m_failed = false;
};

// The write lock of a database file. The threads of one process queue on a mutex; the processes that
// share the file (several servers, an operator's command) then take a lock on a file beside the
// database, so a writer of another process waits in the kernel. SQLite's own busy handler would
// poll with sleeps of up to 100 ms and lose every race against the writers of a busy process, until
// its time-out failed the request.
class WriteLock
{
public:
    // An empty path: the threads of this process only.
    explicit WriteLock(const std::string& dbPath);
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    ~WriteLock();
    void lock();
    void unlock();

private:
    std::mutex m_mutex;
    // The lock file; -1 where it cannot be opened (a read-only folder): the mutex alone then.
    int m_file = -1;
};

// One connection to the store with its own statement cache. Used by one thread at a time.
class Connection
{
public:
    // `writeLock` (may be null) is held by every write transaction on this connection.
    Connection(const std::string& path, WriteLock* writeLock = nullptr);
    // A connection to PostgreSQL.
    explicit Connection(std::unique_ptr<pg::Session> session);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Query query(const std::string& sql);
    void exec(const std::string& sql);
    // One statement without parameters run as runLater() runs one.
    void execLater(const std::string& sql);
    // Whether a BEGIN waits to go out with the next statement; dropping what waits.
    bool beginQueued() const;
    void dropQueued();
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }
    Store store() const { return m_pg ? Store::PostgreSQL : Store::SQLite; }
    // False once the connection to the database server is lost; it is not pooled again.
    bool usable() const;
    // Inside a transaction on PostgreSQL, waits for and holds until its end the lock named `key`
    // (any text: a sale number, a payment code), so transactions running side by side that touch
    // the same thing take turns. Nothing on SQLite, where every write transaction runs alone.
    void lockKey(std::string_view key);
    WriteLock* writeLock() const { return m_writeLock; }
    // Commits on this connection stop syncing by themselves; their transactions wait for `flush`.
    void shareFlush(GroupFlush* flush);
    GroupFlush* groupFlush() const { return m_groupFlush; }

private:
    sqlite3* m_db = nullptr;
    WriteLock* m_writeLock = nullptr;
    GroupFlush* m_groupFlush = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
    std::unique_ptr<pg::Session> m_pg;
};

// How a write transaction on PostgreSQL runs beside the others (on SQLite every one runs alone, under
// the file's write lock).
enum class Concurrency {
    // Alone: it waits for every other write transaction of every server process, and they for it.
    // Right for the rare writes (administration, sign-in) whose rules read several rows.
    Alone,
    // Beside the other Beside transactions of any process: the transaction itself takes what its
    // rules need (Connection::lockKey on the number it records, row locks in a fixed order, atomic
    // updates), and may fail with a deadlock or serialization failure, after which the whole request
    // is run again (see dialect::isRetryable).
    Beside,
};

// A write transaction: BEGIN IMMEDIATE takes the write lock at once, so two writers never
// deadlock while upgrading. Writers first queue on the database's WriteLock: SQLite's busy handler
// would make them poll with sleeps of up to 100 ms. On a connection that shares a group flush,
// commit() returns once the commit is on disk; a transaction that ends without committing also waits
// for what others committed before it, as its answer may rest on it (a sale found already recorded).
// On PostgreSQL the transaction takes the store's write lock (a transaction-scoped advisory lock),
// exclusively or shared as `concurrency` says, and commits synchronously: PostgreSQL makes a commit
// visible to others only once it is on disk, and flushes the commits of the moment together.
// Rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(Connection& connection, Concurrency concurrency = Concurrency::Alone);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    std::unique_lock<WriteLock> m_lock;
    Connection& m_connection;
    bool m_done = false;
};

} // namespace kovora::server
