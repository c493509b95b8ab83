#include "server/Database.h"

#include "server/PgSession.h"
#include "server/Schema.h"

#include <sqlite3.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovora::server {

namespace {

// Pages in the WAL after which a checkpoint is started (SQLite's own default threshold).
constexpr int kCheckpointPages = 1000;

int onWalCommit(void* database, sqlite3*, const char*, int pages)
{
    if (pages >= kCheckpointPages)
        static_cast<Database*>(database)->requestCheckpoint();
    return SQLITE_OK;
}

} // namespace

Database::Database(std::string path)
    : m_path(std::move(path)), m_store(storeOf(m_path)),
      m_writeLock(m_store == Store::SQLite ? m_path : std::string())
{
    auto connection = newConnection();
    migrate(*connection);
    if (m_store == Store::PostgreSQL) {
        // The database server makes commits durable and copies its log back by itself.
        m_idle.push_back(std::move(connection));
        return;
    }
    // The WAL file exists while a connection is open. Without it (a file system without WAL),
    // every commit keeps syncing by itself.
    m_walFile = ::open((m_path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
    if (m_walFile >= 0) {
        m_groupFlush = std::make_unique<GroupFlush>([this] { return flushWal(); });
        connection->shareFlush(m_groupFlush.get());
    }
    m_idle.push_back(std::move(connection));
    m_checkpointer = std::thread([this] { checkpointLoop(); });
}

Database::~Database()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_stopping = true;
    }
    m_checkpointWanted.notify_one();
    if (m_checkpointer.joinable())
        m_checkpointer.join();
    // The pool's connections close (and sync) before the WAL file goes.
    m_idle.clear();
    if (m_walFile >= 0)
        ::close(m_walFile);
}

bool Database::flushWal()
{
    // Should the WAL file ever be replaced, the new one is flushed.
    struct stat open = {}, named = {};
    if (::fstat(m_walFile, &open) != 0 || ::stat((m_path + "-wal").c_str(), &named) != 0)
        return false;
    if (open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
        const int again = ::open((m_path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
        if (again < 0)
            return false;
        ::close(m_walFile);
        m_walFile = again;
    }
    return ::fdatasync(m_walFile) == 0;
}

std::unique_ptr<Connection> Database::newConnection()
{
    if (m_store == Store::PostgreSQL)
        return std::make_unique<Connection>(std::make_unique<pg::Session>(m_path));
    auto connection = std::make_unique<Connection>(m_path, &m_writeLock);
    // Replaces SQLite's automatic checkpoint, which would run inside the committing request.
    sqlite3_wal_hook(connection->handle(), onWalCommit, this);
    if (m_groupFlush)
        connection->shareFlush(m_groupFlush.get());
    return connection;
}

void Database::requestCheckpoint()
{
    {
        std::lock_guard lock(m_checkpointMutex);
        m_checkpointDue = true;
    }
    m_checkpointWanted.notify_one();
}

void Database::checkpointLoop()
{
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(m_checkpointMutex);
    for (;;) {
        // Besides the checkpoints asked for by commits, one runs regularly, so the WAL is copied
        // back also when the writes stop short of the threshold.
        m_checkpointWanted.wait_for(lock, std::chrono::seconds(kCheckpointIntervalSeconds),
                                    [this] { return m_checkpointDue || m_stopping; });
        if (m_stopping)
            return;
        m_checkpointDue = false;
        lock.unlock();
        try {
            if (!connection)
                connection = std::make_unique<Connection>(m_path);
            // PASSIVE copies what it can without waiting for readers or writers.
            connection->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const DatabaseError&) {
            // The next commit asks again.
        }
        lock.lock();
    }
}

Database::Lease Database::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto connection = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, newConnection());
}

void Database::release(std::unique_ptr<Connection> connection)
{
    if (!connection || !connection->usable())
        return;
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(connection));
}

int lockDatabase(const std::string& path, Claim claim)
{
    // The lock is taken on the database file itself, so every name of the file (a symlink, a hard
    // link, a relative path) meets the same lock; a lock file beside one name would not. flock()
    // locks belong to this open file description and do not mix with SQLite's fcntl() locks on the
    // same file, which SQLite drops and takes as its connections come and go.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DatabaseError("cannot open " + path);
    if (::flock(fd, (claim == Claim::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(fd);
        throw DatabaseError(path + (claim == Claim::Shared
                                        ? " is being restored"
                                        : " is in use by a running kovora-server (or a restore)"));
    }
    // SQLite keeps the WAL beside the name a file is opened by (it follows symlinks, but cannot
    // know hard links): servers reaching one file by two names would each write a WAL of their own.
    struct stat file = {};
    if (claim == Claim::Shared && (::fstat(fd, &file) != 0 || file.st_nlink > 1)) {
        ::close(fd);
        throw DatabaseError(path + " has more than one name (a hard link); a server uses a database file by "
                                   "one name only");
    }
    return fd;
}

} // namespace kovora::server
