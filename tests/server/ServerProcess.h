#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace kovora::server::testing {

// A `kovora-server serve` process of its own on 127.0.0.1 and a free port, on the database at
// `database` (its --db address), as a shop runs it; stopped (SIGTERM) when the object goes.
class ServerProcess
{
public:
    // Returns once the server listens; throws when it does not start.
    explicit ServerProcess(const std::string& database, const std::vector<std::string>& options = {});
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    int port() const { return m_port; }
    // Ends the process at once (SIGKILL), as a crash of the program or of its machine would.
    void kill();

private:
    void end(int signal);

    pid_t m_pid = -1;
    int m_port = 0;
};

} // namespace kovora::server::testing
