/*
 * Builds a private PostgreSQL cluster in a fresh temporary folder by shelling out to initdb and
 * pg_ctl, talks to it through libpq over the Unix socket in that folder, and stops and deletes it
 * in the destructor. Every command goes through run, which drops privileges when the process is
 * root and overwrites setup.log with the command's output. newDatabase numbers names under a
 * mutex, then creates each database through the cluster's postgres database.
 */
#include "tests/support/PgCluster.h"

#include <libpq-fe.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>

namespace kovora::testing {

namespace {

const char* const kBin = "/usr/lib/postgresql/15/bin/";
constexpr uid_t kNobody = 65534;

// Keeps letters, digits, '-', '_' and '.', and writes any other byte as '%' and two uppercase hex
// digits, so "/tmp" becomes "%2Ftmp" and a folder can stand in a URL's host part.
std::string percentEncoded(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : text) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Guards the name counter so parallel newDatabase calls never get the same name.
std::mutex g_mutex;

} // namespace

PgCluster::PgCluster(bool durable)
{
    std::random_device random;
    const char* base = std::getenv("TMPDIR");
    // create_directory returns false for a name that exists, so the loop draws another random name
    // until it makes a new folder.
    for (;;) {
        m_folder = std::filesystem::path(base ? base : "/tmp") / ("kovora-pg-" + std::to_string(random()));
        if (std::filesystem::create_directory(m_folder))
            break;
    }
    // initdb refuses root, so as root the folder goes to kNobody first, and run starts the
    // programs as that user.
    if (::geteuid() == 0 && ::chown(m_folder.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot hand " + m_folder.string() + " to nobody");
    const std::string data = (m_folder / "data").string();
    run(std::string(kBin) + "initdb -D '" + data + "' -U kovora --auth=trust -E UTF8 --no-locale --no-sync");
    // An empty listen_addresses leaves only the Unix socket, which -k places in the cluster's
    // folder.
    std::string options = "-c listen_addresses='' -k '" + m_folder.string() + "' -c max_connections=200";
    if (!durable)
        options += " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    // -w makes pg_ctl wait until the server is up before this returns.
    run(std::string(kBin) + "pg_ctl -D '" + data + "' -l '" + (m_folder / "log").string() + "' -o \"" +
        options + "\" -w -s start");
    m_started = true;
}

PgCluster::~PgCluster()
{
    if (m_started) {
        // A destructor must not throw, so a failed stop is ignored; the folder is removed anyway.
        try {
            run(std::string(kBin) + "pg_ctl -D '" + (m_folder / "data").string() +
                "' -m immediate -w -s stop");
        } catch (const std::exception&) {
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void PgCluster::run(const std::string& command) const
{
    // As root, the cluster's programs run as nobody (setpriv from util-linux).
    const std::string line =
        (::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "") + command +
        " > '" + (m_folder / "setup.log").string() + "' 2>&1";
    // Any nonzero status from the shell counts as failure.
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("failed: " + command + " (see " + (m_folder / "setup.log").string() + ")");
}

PgCluster& PgCluster::shared()
{
    static PgCluster cluster;
    return cluster;
}

bool PgCluster::wanted()
{
    const char* store = std::getenv("KOVORA_TEST_STORE");
    return store && std::string(store) == "postgresql";
}

std::string PgCluster::address(const std::string& database) const
{
    // libpq reads a decoded host that starts with '/' as a socket folder; the user kovora is the
    // one initdb created.
    return "postgresql://kovora@" + percentEncoded(m_folder.string()) + "/" + database;
}

void PgCluster::execute(const std::string& name, const std::string& sql) const
{
    // Each call opens a new connection and closes it; the error text is copied first, since it
    // belongs to the connection.
    PGconn* conn = PQconnectdb(address(name).c_str());
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* result = PQexec(conn, sql.c_str());
        // Statements that return rows succeed too.
        if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
            error = PQerrorMessage(conn);
        PQclear(result);
    }
    PQfinish(conn);
    if (!error.empty())
        throw std::runtime_error(sql + ": " + error);
}

std::string PgCluster::newDatabase()
{
    std::string name;
    {
        std::lock_guard lock(g_mutex);
        // Names run t1, t2, and so on; CREATE DATABASE runs outside the lock.
        name = "t" + std::to_string(++m_databases);
    }
    execute("postgres", "CREATE DATABASE " + name);
    return address(name);
}

} // namespace kovora::testing
