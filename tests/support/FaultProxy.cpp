/*
 * Sits as an HTTP proxy on loopback between the program and an upstream server and decides, per
 * request, whether to forward it or fail it in a scripted way. An accept thread polls the
 * listening socket and a wake-up pipe, and it hands each connection to a detached worker. The
 * worker reads one request, asks the script for a fault from the endpoint's running count, records
 * the result in m_seen and acts on it. m_mutex guards the script, the counts, the record and the
 * active-worker count.
 */
#include "tests/support/FaultProxy.h"

#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

// Every wait of the proxy is bounded, so a client that never hangs up cannot hold a test.
constexpr int kPollSliceMs = 50;
// Waits count only poll slices that time out, so 30000 ms means 600 idle slices; time spent
// receiving data does not add to it.
constexpr int kMaxWaitMs = 30000;

// Loops over partial sends. MSG_NOSIGNAL turns a write to a closed peer into a failed send instead
// of SIGPIPE, which ends the loop with false.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads until the end of the headers; the requests of the program carry no body.
std::string readRequest(int fd, const std::atomic<bool>& stopping)
{
    std::string data;
    char buffer[4096];
    // Returns empty on stop, after 30 s of silence, on an error, or when the client closes before
    // the blank line that ends the headers.
    for (int waited = 0; waited < kMaxWaitMs && !stopping.load();) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready == 0) {
            waited += kPollSliceMs;
            continue;
        }
        if (ready < 0)
            return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        data.append(buffer, size_t(n));
        if (data.find("\r\n\r\n") != std::string::npos)
            return data;
    }
    return {};
}

std::string httpReply(int status, const char* reason, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The request with "Connection: close", so the upstream ends the reply by closing.
std::string withConnectionClose(const std::string& request)
{
    const size_t end = request.find("\r\n\r\n");
    std::string head = request.substr(0, end);
    std::string out;
    size_t start = 0;
    // Keeps each line unless it starts with "connection:" in any case. For example, "GET /
    // HTTP/1.1\r\nConnection: keep-alive" becomes "GET / HTTP/1.1\r\nConnection: close\r\n\r\n".
    // The last line has no CRLF, so eol falls back to head.size() and start then passes the end.
    while (start <= head.size()) {
        size_t eol = head.find("\r\n", start);
        if (eol == std::string::npos)
            eol = head.size();
        const std::string line = head.substr(start, eol - start);
        std::string lower = line;
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("connection:", 0) != 0)
            out += line + "\r\n";
        start = eol + 2;
    }
    return out + "Connection: close\r\n\r\n";
}

} // namespace

const char* FaultName(Fault fault)
{
    switch (fault) {
    case Fault::Pass:
        return "pass";
    case Fault::Refuse:
        return "refuse";
    case Fault::DropBefore:
        return "drop before forwarding";
    case Fault::DropAfter:
        return "drop after forwarding";
    case Fault::Late:
        return "forward after the client's time-out";
    case Fault::Slow:
        return "reply after the client's time-out";
    case Fault::CutBody:
        return "cut body";
    case Fault::Http500:
        return "HTTP 500";
    case Fault::NoStatus:
        return "JSON without status";
    case Fault::ServerError:
        return "JSON with status 500";
    }
    return "?";
}

FaultProxy::FaultProxy(std::string upstreamHost, int upstreamPort)
    : m_upstreamHost(std::move(upstreamHost)), m_upstreamPort(upstreamPort)
{
    const LoopbackListener listener = listenOnLoopback(64, "fault proxy");
    m_listen = listener.fd;
    m_port = listener.port;
    // The pipe lets the destructor wake the accept loop's poll at once, instead of after a slice.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("fault proxy: cannot make its wake-up pipe");
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    // The order matters. The stop flag and the wake-up come first, so the accept loop exits and no
    // new worker starts. Then the destructor waits for running workers, which use this object's
    // members, and only then closes the descriptors.
    m_stopping = true;
    const char byte = 1;
    if (::write(m_wake[1], &byte, 1) != 1) {
        // The accept loop also ends on its next poll slice.
    }
    m_acceptThread.join();
    {
        // Every wait of a worker ends within a poll slice once the proxy stops.
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_active == 0; });
    }
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QString FaultProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

void FaultProxy::setScript(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
    // The counts restart, so the new script sees each endpoint's next request as occurrence 1.
    m_counts.clear();
}

void FaultProxy::injectAt(const std::string& endpoint, int occurrence, Fault fault)
{
    setScript([endpoint, occurrence, fault](const std::string& e, int n) {
        return e == endpoint && n == occurrence ? fault : Fault::Pass;
    });
}

void FaultProxy::passAll()
{
    setScript({});
}

std::vector<FaultProxy::Seen> FaultProxy::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

int FaultProxy::faultsInjected() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Seen& s : m_seen)
        count += s.fault != Fault::Pass;
    return count;
}

bool FaultProxy::waitIdle() const
{
    std::unique_lock lock(m_mutex);
    // The wait is bounded at twice the longest single wait, 60 s, because a Late worker can wait
    // for the client and then for the upstream.
    return m_idle.wait_for(lock, std::chrono::milliseconds(2 * kMaxWaitMs), [this] { return m_active == 0; });
}

void FaultProxy::acceptLoop()
{
    while (!m_stopping.load()) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Loops again on a timeout, an error, or a wake-up byte alone. The pipe is never drained,
        // but m_stopping is set before the byte is written, so the loop ends right after.
        if (::poll(p, 2, kPollSliceMs) <= 0 || !(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            // Counted before the worker starts, so waitIdle and the destructor cannot see zero
            // while a connection has been accepted but not yet served.
            ++m_active;
        }
        // Workers are detached; the destructor waits until the last one has finished.
        std::thread([this, client] {
            serve(client);
            std::lock_guard done(m_mutex);
            --m_active;
            m_idle.notify_all();
        }).detach();
    }
}

void FaultProxy::serve(int client)
{
    const std::string request = readRequest(client, m_stopping);
    if (request.empty()) {
        ::close(client);
        return;
    }
    // "GET /endpoint?query HTTP/1.1"
    const size_t space = request.find(' ');
    const size_t targetEnd = request.find(' ', space + 1);
    const std::string target = request.substr(space + 1, targetEnd - space - 1);
    // For example, "GET /sale/list?page=2 HTTP/1.1" gives the target "/sale/list?page=2" and the
    // endpoint "sale/list".
    const std::string endpoint =
        target.substr(1, target.find('?') == std::string::npos ? std::string::npos : target.find('?') - 1);
    Fault fault = Fault::Pass;
    {
        std::lock_guard lock(m_mutex);
        // The script is called with m_mutex held, so it must not call proxy methods that lock it,
        // such as seen or setScript.
        const int occurrence = ++m_counts[endpoint];
        if (m_script)
            fault = m_script(endpoint, occurrence);
        m_seen.push_back({endpoint, target, fault});
    }

    switch (fault) {
    case Fault::Pass: {
        const std::string reply = forward(request);
        sendAll(client, reply.data(), reply.size());
        break;
    }
    case Fault::Refuse: {
        // SO_LINGER with a zero time makes the close below reset the connection instead of ending
        // it in order.
        const linger reset{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
    }
    case Fault::DropBefore:
        break;
    case Fault::DropAfter:
        // The reply is discarded: the server has acted on the request, but the client gets only a
        // close.
        forward(request);
        break;
    case Fault::Late:
        awaitClientGiveUp(client);
        forward(request);
        break;
    case Fault::Slow:
        forward(request);
        awaitClientGiveUp(client);
        break;
    case Fault::CutBody: {
        const std::string reply = forward(request);
        const size_t headEnd = reply.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const size_t bodyStart = headEnd + 4;
            // Sends the headers and the first half of the body, for example 50 bytes of a 100-byte
            // body. An empty reply from a failed forward sends nothing.
            sendAll(client, reply.data(), bodyStart + (reply.size() - bodyStart) / 2);
        }
        break;
    }
    case Fault::Http500: {
        const std::string reply =
            httpReply(500, "Internal Server Error", R"({"status":"500","msg":"proxy"})");
        sendAll(client, reply.data(), reply.size());
        break;
    }
    case Fault::NoStatus: {
        const std::string reply = httpReply(200, "OK", R"({"result":"ok"})");
        sendAll(client, reply.data(), reply.size());
        break;
    }
    case Fault::ServerError: {
        const std::string reply = httpReply(200, "OK", R"({"status":"500","msg":"内部错误"})");
        sendAll(client, reply.data(), reply.size());
        break;
    }
    }
    ::close(client);
}

std::string FaultProxy::forward(const std::string& request)
{
    const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(m_upstreamPort));
    ::inet_pton(AF_INET, m_upstreamHost.c_str(), &address.sin_addr);
    std::string reply;
    const std::string sent = withConnectionClose(request);
    if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        sendAll(upstream, sent.data(), sent.size())) {
        char buffer[8192];
        // Reads until the upstream closes, which the added Connection: close asks it to do after
        // the reply. A stop or 30 s of silence ends the read early with what has arrived.
        for (int waited = 0; waited < kMaxWaitMs && !m_stopping.load();) {
            pollfd p{upstream, POLLIN, 0};
            const int ready = ::poll(&p, 1, kPollSliceMs);
            if (ready == 0) {
                waited += kPollSliceMs;
                continue;
            }
            const ssize_t n = ready < 0 ? -1 : ::recv(upstream, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, size_t(n));
        }
    }
    if (upstream >= 0)
        ::close(upstream);
    return reply;
}

void FaultProxy::awaitClientGiveUp(int client)
{
    char buffer[256];
    for (int waited = 0; waited < kMaxWaitMs && !m_stopping.load();) {
        pollfd p{client, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollSliceMs);
        if (ready == 0) {
            waited += kPollSliceMs;
            continue;
        }
        // Anything the client still sends is read and dropped; its close or an error ends the
        // wait.
        if (ready < 0 || ::recv(client, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

} // namespace testing_support
