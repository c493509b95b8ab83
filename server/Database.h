#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kovora::server {

// Largest WAL kept after a checkpoint, and the interval of the regular checkpoints.
constexpr int64_t kWalSizeLimitBytes = 16 * 1024 * 1024;
constexpr int kCheckpointIntervalSeconds = 30;

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One prepared statement in use. Values are always bound, never spliced into the SQL text.
// The statement is reset when the Query goes away, so a cached statement never stays open.
class Query
{
public:
    Query(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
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

    int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
};

// One SQLite connection with its own statement cache. Used by one thread at a time.
class Connection
{
public:
    // `writeLock` (may be null) is held by every write transaction on this connection.
    Connection(const std::string& path, std::mutex* writeLock = nullptr);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Query query(const std::string& sql);
    void exec(const std::string& sql);
    int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }
    std::mutex* writeLock() const { return m_writeLock; }

private:
    sqlite3* m_db = nullptr;
    std::mutex* m_writeLock = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// A write transaction: BEGIN IMMEDIATE takes the write lock at once, so two writers never
// deadlock while upgrading. Writers of one process first queue on the database's mutex: SQLite's
// busy handler would make them poll with sleeps of up to 100 ms. Rolled back unless committed.
class Transaction
{
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    std::unique_lock<std::mutex> m_lock;
    Connection& m_connection;
    bool m_done = false;
};

// The database file with a pool of connections, one per concurrent request.
class Database
{
public:
    // Opens (and creates or upgrades) the database file.
    explicit Database(std::string path);
    ~Database();

    class Lease
    {
    public:
        Lease(Database& db, std::unique_ptr<Connection> c) : m_db(db), m_connection(std::move(c)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_db.release(std::move(m_connection)); }
        Connection& operator*() { return *m_connection; }
        Connection* operator->() { return m_connection.get(); }

    private:
        Database& m_db;
        std::unique_ptr<Connection> m_connection;
    };

    Lease acquire();
    const std::string& path() const { return m_path; }
    // Asks the checkpoint thread to copy the WAL back into the database file.
    void requestCheckpoint();

private:
    std::unique_ptr<Connection> newConnection();
    void release(std::unique_ptr<Connection> connection);
    void checkpointLoop();

    std::string m_path;
    // Checkpoints run on their own thread, so no request waits while the WAL is copied back.
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWanted;
    bool m_checkpointDue = false;
    bool m_stopping = false;
    std::thread m_checkpointer;
    std::mutex m_writeLock;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

} // namespace kovora::server

namespace kovora::server {

// The server's claim on a database file: an exclusive lock on "<path>.lock". Returns the open lock
// file, or throws DatabaseError when another process holds it (a running server or a restore).
int lockDatabase(const std::string& path);

} // namespace kovora::server
