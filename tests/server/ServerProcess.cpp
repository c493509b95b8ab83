/*
 * Starts the server program as a child process on a loopback port the system picks, learns that
 * port from the first line the program prints, and stops the process when the object is destroyed.
 * The constructor spawns the program with its stdout redirected into a pipe and blocks until that
 * line arrives. end() signals and reaps the child, then resets m_pid, so any later call does
 * nothing.
 */
#include "ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kovora::server::testing {

ServerProcess::ServerProcess(const std::string& database, const std::vector<std::string>& options)
{
    std::vector<std::string> args = {KOVORA_SERVER_PROGRAM, "serve",  "--db", database, "--listen",
                                     "127.0.0.1:0",         "--quiet"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps the pipe out of other programs. The dup2 onto stdout in the child makes a
    // descriptor without that flag, so the server can still write to it.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error(std::string("cannot start ") + argv[0]);
    }
    // The server names its address once its socket is bound: "... listening on http://127.0.0.1:PORT/".
    std::string said;
    char buffer[256];
    ssize_t got = 0;
    // Reads until a newline, end of file or an error other than EINTR; an interrupted read is
    // retried.
    while (said.find('\n') == std::string::npos &&
           ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0)
            said.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    const std::string mark = "listening on http://127.0.0.1:";
    const size_t at = said.find(mark);
    // Without the mark, the child is killed and reaped before throwing, so no server is left
    // running.
    if (at == std::string::npos) {
        end(SIGKILL);
        throw std::runtime_error("kovora-server did not start: " + said);
    }
    // stoi stops at the first non-digit, so "...127.0.0.1:40123/" gives 40123.
    m_port = std::stoi(said.substr(at + mark.size()));
}

ServerProcess::~ServerProcess()
{
    end(SIGTERM);
}

void ServerProcess::kill()
{
    end(SIGKILL);
}

void ServerProcess::end(int signal)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, signal);
    int status = 0;
    // The child is reaped, so it does not linger as a zombie; an interrupted wait is repeated.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

} // namespace kovora::server::testing
