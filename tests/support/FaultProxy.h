#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What the proxy does with one request.
enum class Fault {
    Pass,       // forwards the request and returns the reply
    Refuse,     // resets the connection after reading the request, without forwarding
    DropBefore, // closes the connection without forwarding
    DropAfter,  // forwards (the server does the work), then closes without a reply
    Late,       // holds the request until the client has given up, then forwards it
    Slow,       // forwards, then holds the reply until the client has given up
    CutBody,    // forwards, then sends the headers and only half of the body
    Http500,    // answers HTTP 500 without forwarding
    NoStatus,   // answers HTTP 200 with {"result":"ok"} (JSON without "status") without forwarding
    // answers HTTP 200 with {"status":"500"} (the server's reply to an internal error) without
    // forwarding
    ServerError,
};

const char* FaultName(Fault fault);

// A small HTTP proxy on 127.0.0.1 (a free port) between the program and a real server, which
// injects a fault per request from a script. Requests are GETs; each connection carries one.
class FaultProxy
{
public:
    // The script: the fault for the n-th request (1-based) of an endpoint (the path without "/"
    // and query). Pass when there is none.
    using Script = std::function<Fault(const std::string& endpoint, int occurrence)>;

    FaultProxy(std::string upstreamHost, int upstreamPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;

    // Replaces the script and restarts the per-endpoint request counts.
    void setScript(Script script);
    // One fault at the n-th request of an endpoint, everything else passes.
    void injectAt(const std::string& endpoint, int occurrence, Fault fault);
    // Everything passes from now on.
    void passAll();

    struct Seen
    {
        std::string endpoint;
        std::string target;
        Fault fault;
    };
    std::vector<Seen> seen() const;
    // Requests that met a fault other than Pass.
    int faultsInjected() const;
    // Waits until no request is in the proxy's hands (a late request has reached the server).
    // False when that took longer than the proxy's longest wait.
    bool waitIdle() const;

private:
    void acceptLoop();
    void serve(int client);
    // Sends the request upstream with "Connection: close" and reads the whole reply; empty on failure.
    std::string forward(const std::string& request);
    // Waits until the client has closed its end (it gave up), or the proxy stops.
    void awaitClientGiveUp(int client);

    std::string m_upstreamHost;
    int m_upstreamPort;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    int m_active = 0;
    Script m_script;
    std::map<std::string, int> m_counts;
    std::vector<Seen> m_seen;
};

} // namespace testing_support
