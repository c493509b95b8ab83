#include "server/Server.h"

#include "server/Pages.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kovora::server {

using nlohmann::json;

struct KovoraServer::Impl
{
    Impl(ServerOptions o, const Clock& c)
        : options(std::move(o)), clock(c), database(options.dbPath), api(database, clock, options.api)
    {
    }

    ServerOptions options;
    const Clock& clock;
    Database database;
    Api api;
    std::unique_ptr<httplib::Server> http;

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
                           " " + req.method + " " + req.path + " " + std::to_string(httpStatus);
        if (!status.empty())
            line += " status=" + status;
        line += " " + std::string(timing);
        options.log(line);
    }

    static void sendJson(httplib::Response& res, const json& body)
    {
        res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                        "application/json; charset=utf-8");
    }

    void install();
};

namespace {

Params toParams(const httplib::Params& params)
{
    return Params(params.begin(), params.end());
}

std::string firstValue(const httplib::Request& req, const char* name)
{
    return req.has_param(name) ? req.get_param_value(name) : std::string();
}

} // namespace

void KovoraServer::Impl::install()
{
    httplib::Server& svr = *http;
    const int threads = options.threads > 0 ? options.threads : 8;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    svr.set_payload_max_length(16 * 1024);
    svr.set_read_timeout(10, 0);
    svr.set_write_timeout(10, 0);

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

    svr.Get("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        const std::string token = firstValue(req, "token");
        if (!api.noteSignInToken(token)) {
            res.status = isValidSignInToken(token) ? 410 : 400;
            res.set_content(signInResultPage("二维码已失效", "请在收银台重新打开登录窗口,再扫描新的二维码。"),
                            "text/html; charset=utf-8");
        } else {
            res.status = 200;
            res.set_content(signInPage(token, {}), "text/html; charset=utf-8");
        }
        logLine(req, res.status, {}, started);
    });

    svr.Post("/pcLogin", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        const std::string token = firstValue(req, "token");
        const SignInOutcome outcome =
            api.signIn(token, firstValue(req, "phone"), firstValue(req, "password"));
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
        case SignInOutcome::Expired:
        case SignInOutcome::BadToken:
            page = signInResultPage("二维码已失效", "请在收银台重新打开登录窗口,再扫描新的二维码。");
            break;
        }
        res.status = 200;
        res.set_content(page, "text/html; charset=utf-8");
        logLine(req, res.status, {}, started);
    });

    svr.Get(R"(/([A-Za-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        ApiReply reply;
        try {
            reply =
                api.handle(req.matches[1].str(), toParams(req.params), req.get_header_value("Authorization"));
        } catch (const std::exception& e) {
            if (options.log)
                options.log(std::string("error in ") + req.path + ": " + e.what());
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
            sendJson(res, json{{"status", "404"}});
            logLine(req, 404, "404", std::chrono::steady_clock::now());
        }
    });
}

KovoraServer::KovoraServer(ServerOptions options, const Clock& clock)
    : m_impl(std::make_unique<Impl>(std::move(options), clock))
{
    const bool tls = !m_impl->options.tlsCert.empty() || !m_impl->options.tlsKey.empty();
    if (tls) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        m_impl->http = std::make_unique<httplib::SSLServer>(m_impl->options.tlsCert.c_str(),
                                                            m_impl->options.tlsKey.c_str());
        if (!m_impl->http->is_valid())
            throw std::runtime_error("cannot use the TLS certificate or key");
#else
        throw std::runtime_error("this kovora-server was built without HTTPS support");
#endif
    } else {
        m_impl->http = std::make_unique<httplib::Server>();
    }
    m_impl->install();
}

KovoraServer::~KovoraServer()
{
    stop();
}

int KovoraServer::bind(const std::string& host, int port)
{
    if (port == 0)
        return m_impl->http->bind_to_any_port(host);
    return m_impl->http->bind_to_port(host, port) ? port : -1;
}

bool KovoraServer::listen()
{
    return m_impl->http->listen_after_bind();
}

bool KovoraServer::isRunning() const
{
    return m_impl->http->is_running();
}

void KovoraServer::stop()
{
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

ShopAdmin KovoraServer::admin()
{
    return ShopAdmin(m_impl->database, m_impl->clock);
}

} // namespace kovora::server
