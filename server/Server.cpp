/*
 * Runs the shop's HTTP service on cpp-httplib in front of a Database and an Api. Constructing the
 * Impl takes a shared lock on an SQLite file, then opens the database and builds the Api on it.
 * The KovoraServer constructor then creates a LimitedServer, checks that TLS loaded, and has
 * install() register every route. Callers run bind() and then listen(); bind() re-listens the
 * socket that the socket-options callback captured, to widen its backlog. Each handler times its
 * request and ends with one logLine() entry, and the destructor calls stop() before the Impl goes
 * away.
 */
#include "server/Server.h"

#include "server/Pages.h"
#include "server/Schema.h"
#include "server/WorkerPool.h"
#include "server/admin/Console.h"

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kovora::server {

using nlohmann::json;

namespace {

// Control characters of a logged value are written as \xNN, so a request cannot forge log lines.
std::string loggable(std::string_view text)
{
    // Escapes bytes below 0x20, DEL and the backslash itself, so a newline becomes \x0a. Because a
    // literal backslash also becomes \x5c, a request carrying the text "\x0a" is logged as
    // "\x5cx0a" and cannot pass for an escape. Bytes from 0x80 up, such as UTF-8 Chinese, pass
    // through unchanged.
    std::string out;
    out.reserve(text.size());
    for (unsigned char ch : text) {
        if (ch < 0x20 || ch == 0x7f || ch == '\\') {
            // Eight bytes hold the four characters of "\xNN" and the terminating NUL.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

} // namespace

// Members are initialised in declaration order, so the lock is taken before the database opens and
// the Api is built on an open database. They are destroyed in reverse order: the listener first,
// then the Api, then the database, with the lock file closed last.
struct KovoraServer::Impl
{
    // A PostgreSQL store gets -1 as its lock descriptor, so LockFile never closes anything for it.
    Impl(ServerOptions o, const Clock& c)
        : options(std::move(o)), clock(c),
          lockFile(storeOf(options.dbPath) == Store::SQLite ? lockDatabase(options.dbPath, Claim::Shared)
                                                            : -1),
          database(options.dbPath), api(database, clock, options.api)
    {
    }

    // Closing the lock file releases the lock, also when opening the database fails.
    struct LockFile
    {
        // A negative fd means that no lock is held.
        explicit LockFile(int f) : fd(f) {}
        LockFile(const LockFile&) = delete;
        int fd;
        LockFile& operator=(const LockFile&) = delete;
        ~LockFile()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };

    ServerOptions options;
    const Clock& clock;
    // Held while the server runs, so that a restore refuses to use the file (other servers share
    // it; PostgreSQL is meant to be shared: no lock there).
    LockFile lockFile;
    Database database;
    Api api;
    std::unique_ptr<httplib::Server> http;
    // The listening socket, to give it a longer backlog than cpp-httplib's 5.
    int listenSocket = -1;

    // Writes nothing when no log callback is set. The date and time come from the injected Clock,
    // while the duration comes from steady_clock. A line looks like "<date> <time> GET /healthz
    // 200 0.42 ms", with " status=…" inserted before the timing when one is given.
    void logLine(const httplib::Request& req, int httpStatus, const std::string& status,
                 std::chrono::steady_clock::time_point started) const
    {
        if (!options.log)
            return;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Only the path is logged: query values carry customers' phone numbers and sign-in tokens.
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.2f ms", ms);
        std::string line = localDateText(clock, clock.nowMs()) + " " + localTimeText(clock, clock.nowMs()) +
                           " " + loggable(req.method) + " " + loggable(req.path) + " " +
                           std::to_string(httpStatus);
        if (!status.empty())
            line += " status=" + loggable(status);
        line += " " + std::string(timing);
        options.log(line);
    }

    // The JSON is dumped compact, and ensure_ascii is false so Chinese stays as UTF-8. The replace
    // error handler turns invalid UTF-8 into U+FFFD instead of making dump() throw.
    static void sendJson(httplib::Response& res, const json& body)
    {
        res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json; charset=utf-8");
    }

    void install();
};

namespace {

// Copies every parameter, including repeated names, from httplib's multimap range.
Params toParams(const httplib::Params& params)
{
    return Params(params.begin(), params.end());
}

// Returns an empty string for a missing parameter; for a repeated one, httplib returns the first
// value.
std::string firstValue(const httplib::Request& req, const char* name)
{
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

} // namespace

void KovoraServer::Impl::install()
{
    httplib::Server& svr = *http;
    // A non-positive thread count falls back to 8, and the connection cap is raised to at least
    // the thread count. For example, threads 16 with maxConnections 4 gives 16.
    const size_t threads = options.threads > 0 ? static_cast<size_t>(options.threads) : 8;
    const size_t maxConnections = std::max<size_t>(threads, static_cast<size_t>(options.maxConnections));
    // cpp-httplib calls this factory to create the pool that runs every accepted connection.
    svr.new_task_queue = [threads, maxConnections] { return new WorkerPool(threads, maxConnections); };
    // Bodies larger than 16 KiB are refused by httplib before they reach any handler.
    svr.set_payload_max_length(16 * 1024);
    // Connections, their time limits and keep-alive are LimitedServer's (options.connections).
    // A reply goes out in two writes (head, body); without TCP_NODELAY the second waits for the
    // client's delayed acknowledgement, some 40 ms per request on a kept-alive connection.
    svr.set_tcp_nodelay(true);
    // This callback runs for the socket that bind creates, so it records that descriptor for
    // bind() to re-listen. SO_REUSEADDR lets a restarted server bind a port that still has
    // connections in TIME_WAIT.
    svr.set_socket_options([this](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenSocket = sock;
    });

    // Registers a GET route whose page is rebuilt on each request and always answered with status
    // 200.
    auto html = [this](const char* path, std::string (*make)()) {
        http->Get(path, [this, make](const httplib::Request& req, httplib::Response& res) {
            const auto started = std::chrono::steady_clock::now();
            res.set_content(make(), "text/html; charset=utf-8");
            logLine(req, 200, {}, started);
        });
    };
    html("/", indexPage);
    html("/site/xz.html", aboutPage);
    html("/alliance/index.html", alliancePage);

    // A token that noteSignInToken rejects gets 410 when it is well formed (known format but no
    // longer usable) and 400 otherwise. Both cases show the same "expired" page.
    svr.Get("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        const std::string token = firstValue(req, "token");
        if (!api.noteSignInToken(token, req.remote_addr)) {
            res.status = isValidSignInToken(token) ? 410 : 400;
            res.set_content(signInResultPage("二维码已失效", "请在收银台重新打开登录窗口,再扫描新的二维码。"),
                            "text/html; charset=utf-8");
        } else {
            res.status = 200;
            res.set_content(signInPage(token, {}), "text/html; charset=utf-8");
        }
        logLine(req, res.status, {}, started);
    });

    // The HTTP status is always 200 and the outcome is shown only in the page. WrongPassword and
    // Busy show the form again with the same token, so the user can retry; every other failure
    // ends that token's page.
    svr.Post("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        const std::string token = firstValue(req, "token");
        const SignInOutcome outcome =
            api.signIn(token, firstValue(req, "phone"), firstValue(req, "password"), req.remote_addr);
        std::string page;
        switch (outcome) {
        case SignInOutcome::SignedIn:
            page = signInResultPage("登录成功", "请回到收银台,电脑几秒钟内就会进入系统。");
            break;
        case SignInOutcome::WrongPassword:
            page = signInPage(token, "手机号或密码不正确,请重新输入。");
            break;
        case SignInOutcome::AlreadyUsed:
            page = signInResultPage("二维码已使用",
                                    "这个二维码已经登录过了。如需重新登录,请在收银台重新打开登录窗口。");
            break;
        case SignInOutcome::TooManyAttempts:
            page = signInResultPage("尝试次数过多",
                                    "密码错误次数过多,这个二维码已失效。请在收银台重新打开登录窗口。");
            break;
        case SignInOutcome::Busy:
            page = signInPage(token, "服务器繁忙,请稍后再试。");
            break;
        case SignInOutcome::Expired:
        case SignInOutcome::BadToken:
            page = signInResultPage("二维码已失效", "请在收银台重新打开登录窗口,再扫描新的二维码。");
            break;
        }
        res.status = 200;
        res.set_content(page, "text/html; charset=utf-8");
        logLine(req, res.status, {}, started);
    });

    // For a load balancer: the store answers, and with the schema this server expects. No sign-in.
    svr.Get("/healthz", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        json body{{"store", database.store() == Store::PostgreSQL ? "postgresql" : "sqlite"}};
        try {
            auto db = database.acquire();
            const int version = storedSchemaVersion(*db);
            body["schema"] = version;
            body["status"] = version == kSchemaVersion ? "ok" : "schema";
        } catch (const std::exception&) {
            body["status"] = "unavailable";
        }
        res.status = body["status"] == "ok" ? 200 : 503;
        sendJson(res, body);
        logLine(req, res.status, {}, started);
    });

    // The console's routes are registered before the catch-all pattern below; httplib tries
    // handlers in registration order, so the console's paths are not taken as endpoint names. The
    // flag passed in tells the console whether TLS is on.
    console::installConsole(
        svr, console::ConsoleOptions{database, api, clock, !options.tlsCert.empty(), options.log});

    // Matches a single path segment made only of ASCII letters, such as /getGoods, which gives the
    // endpoint name "getGoods". Paths with digits or slashes fall through to the error handler. A
    // thrown exception is logged and answered with HTTP 200 and a JSON status of "500", so clients
    // read errors from the body.
    svr.Get(R"(/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        ApiReply reply;
        try {
            const std::string authorization = req.get_header_value("Authorization");
            const std::string tillSecret = req.get_header_value(kTillSecretHeader);
            // A missing header arrives as an empty string, so the Api decides what a missing
            // credential means.
            reply = api.handle(req.matches[1].str(), toParams(req.params),
                               RequestInfo{authorization, tillSecret, req.remote_addr});
        } catch (const std::exception& e) {
            if (options.log)
                options.log(std::string("error in ") + loggable(req.path) + ": " + loggable(e.what()));
            reply = {200, json{{"status", "500"}, {"msg", "服务器内部错误"}}};
        }
        res.status = reply.httpStatus;
        sendJson(res, reply.body);
        logLine(req, reply.httpStatus, reply.body.value("status", ""), started);
    });

    // Every other path (and method) is unknown.
    svr.set_error_handler([this](const httplib::Request& req, httplib::Response& res) {
        // An unknown endpoint name has its reply and log line already.
        if (res.status == 404 && res.body.empty()) {
            // The body is filled only when nothing has set one yet, so a 404 that the Api already
            // produced keeps its body and its own log line. The start time is now, so the logged
            // duration is about zero.
            sendJson(res, json{{"status", "404"}});
            logLine(req, 404, "404", std::chrono::steady_clock::now());
        }
    });
}

// The Impl is built first, so database errors propagate before any listener exists. is_valid() is
// false when the TLS certificate or key cannot be loaded.
KovoraServer::KovoraServer(ServerOptions options, const Clock& clock)
    : m_impl(std::make_unique<Impl>(std::move(options), clock))
{
    const ServerOptions& o = m_impl->options;
    m_impl->http = std::make_unique<LimitedServer>(o.connections, o.tlsCert, o.tlsKey);
    if (!m_impl->http->is_valid())
        throw std::runtime_error("cannot use the TLS certificate or key");
    m_impl->install();
}

// Stops the listener before the Impl, and with it the database and lock, is destroyed.
KovoraServer::~KovoraServer()
{
    stop();
}

int KovoraServer::bind(const std::string& host, int port)
{
    // With port 0, httplib returns the port it chose. The socket-options callback has already
    // stored listenSocket during this bind, and listen() is then called again on that socket with
    // options.listenBacklog.
    const int bound = port == 0 ? m_impl->http->bind_to_any_port(host)
                                : (m_impl->http->bind_to_port(host, port) ? port : -1);
    // Listening again on a listening socket only changes its backlog: tills that connect for every
    // request must not have their connections dropped (and retried a second later) in a burst.
    if (bound > 0 && m_impl->listenSocket >= 0)
        ::listen(m_impl->listenSocket, m_impl->options.listenBacklog);
    return bound;
}

bool KovoraServer::listen()
{
    // Blocks, serving requests, until stop() is called from another thread.
    return m_impl->http->listen_after_bind();
}

bool KovoraServer::isRunning() const
{
    return m_impl->http->is_running();
}

void KovoraServer::stop()
{
    // Checks both pointers before use; httplib's stop() makes a running listen() return.
    if (m_impl && m_impl->http)
        m_impl->http->stop();
}

Database& KovoraServer::database()
{
    return m_impl->database;
}

const Api& KovoraServer::api() const
{
    return m_impl->api;
}

// Each call returns a new ShopAdmin over the same database and clock.
ShopAdmin KovoraServer::admin()
{
    return ShopAdmin(m_impl->database, m_impl->clock);
}

} // namespace kovora::server
