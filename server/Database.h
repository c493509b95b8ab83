#pragma once

#include "server/SqlConnection.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovora::server {

// The interval of the regular checkpoints.
constexpr int kCheckpointIntervalSeconds = 30;

// The database file with a pool of connections, one per concurrent request.
class Database
{
public:
    // Opens (and creates or upgrades) the database file, or the PostgreSQL database a
    // "postgresql://" address names.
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
    Store store() const { return m_store; }
    // Asks the checkpoint thread to copy the WAL back into the database file.
    void requestCheckpoint();
    // Flushes of the WAL made for committing requests so far.
    int64_t walFlushes() const { return m_groupFlush ? m_groupFlush->flushes() : 0; }

private:
    std::unique_ptr<Connection> newConnection();
    void release(std::unique_ptr<Connection> connection);
    void checkpointLoop();
    bool flushWal();

    std::string m_path;
    Store m_store;
    // The WAL file, kept open for flushing; null group flush: every commit syncs by itself.
    int m_walFile = -1;
    std::unique_ptr<GroupFlush> m_groupFlush;
    // Checkpoints run on their own thread, so no request waits while the WAL is copied back.
    std::mutex m_checkpointMutex;
    std::condition_variable m_checkpointWanted;
    bool m_checkpointDue = false;
    bool m_stopping = false;
    std::thread m_checkpointer;
    WriteLock m_writeLock;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

} // namespace kovora::server

namespace kovora::server {

// A claim on a database file: a lock on the file itself (whatever name it is reached by), created
// when missing. Servers share the file (Shared); a restore needs it alone (Exclusive). Returns the
// open file, or throws DatabaseError when a claim that excludes this one is held.
enum class Claim { Shared, Exclusive };
int lockDatabase(const std::string& path, Claim claim = Claim::Exclusive);

} // namespace kovora::server
