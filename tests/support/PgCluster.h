#pragma once

// A throw-away PostgreSQL 15 cluster for tests and benchmarks: initdb in a temporary folder, the
// server listening on a Unix socket in that folder only (no TCP port), run as the unprivileged user
// `nobody` when the caller is root (initdb refuses root); stopped and removed at the end.
//
//   std::string address = PgCluster::shared().newDatabase(); // "postgresql://kovora@%2Ftmp.../t3"

#include <filesystem>
#include <string>

namespace kovora::testing {

class PgCluster
{
public:
    // `durable`: commits reach the disk as in production (benchmarks); tests run without fsync.
    explicit PgCluster(bool durable = false);
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;
    ~PgCluster();

    // One cluster per process, started at the first call, stopped when the process exits.
    static PgCluster& shared();
    // True when the tests of this run are to use PostgreSQL (KOVORA_TEST_STORE=postgresql).
    static bool wanted();

    // A fresh, empty database; returns its address for kovora-server's --db.
    std::string newDatabase();
    // Runs SQL statements in database `name` ("postgres" for the cluster's own).
    void execute(const std::string& name, const std::string& sql) const;
    std::string address(const std::string& database) const;
    const std::filesystem::path& folder() const { return m_folder; }

private:
    void run(const std::string& command) const;

    std::filesystem::path m_folder;
    bool m_started = false;
    int m_databases = 0;
};

} // namespace kovora::testing
