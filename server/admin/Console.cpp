/*
 * Serves the shop owner's web console under /admin. handle() checks the text encoding, takes a
 * database connection, serves the sign-in form or finds the session named by the cookie, and
 * checks the form token on every POST. It then calls the handler that the GET or POST table names
 * for the exact path. Handlers fill mustache Data, which show() renders inside the shared layout.
 * A RuleError becomes a 400 page with a link back to its section; any other exception is logged
 * and answered with 500. Changes are written inside Transactions, mostly with an audit entry
 * beside them.
 */
#include "server/admin/Console.h"

#include "server/admin/Charts.h"
#include "server/admin/Store.h"
#include "server/admin/Templates.h"

#include "server/Backup.h"
#include "server/Passwords.h"
#include "server/ShopAdmin.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace kovora::server::console {

namespace {

using Data = kainjow::mustache::data;

// The number of rows per page for sales, goods and members. The sales and members pages offer a
// next link when a page comes back with exactly this many rows.
constexpr int kPageSize = 50;

// An empty list value for template sections. A default-constructed Data is an object, so list
// sections start from this.
Data list()
{
    return Data(Data::type::list);
}

// A live console session: the hash of its cookie token (the key of its row), the account's phone
// and shop, and the token that every posted form must send back.
struct Session
{
    std::string tokenHash;
    std::string phone;
    int64_t shopId = 0;
    std::string formToken;
};

// Splits the Cookie header at semicolons and drops the leading spaces of each item. It returns the
// value of the first item that starts with name followed by =. For "a=1; kv=xyz" and name kv it
// returns xyz. The = is part of the comparison, so a cookie named kvx does not match kv. Returns
// empty text when no item matches.
std::string cookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string item = header.substr(pos, end - pos);
        const size_t start = item.find_first_not_of(' ');
        item = start == std::string::npos ? std::string() : item.substr(start);
        if (item.compare(0, name.size() + 1, name + "=") == 0)
            return item.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// ORs the differences of all bytes together, so the time taken does not depend on where the first
// differing byte lies. Only a difference in length is answered early.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string openSession(Connection& db, const std::string& phone, int64_t now)
{
    // Only the credentialHash of this token is stored; the raw token goes to the cookie alone.
    const std::string token = randomHex(32);
    Transaction transaction(db);
    // Sessions past their idle time or their total lifetime are deleted here, in the same
    // transaction as the insert. This sweep runs only when someone signs in.
    db.query("DELETE FROM console_sessions WHERE seen_ms < ? OR created_ms < ?")
        .bindAll(now - kConsoleIdleMs, now - kConsoleLifetimeMs)
        .run();
    db.query("INSERT INTO console_sessions(token_hash, phone, form_token, created_ms, seen_ms) VALUES(?, ?, "
             "?, ?, ?)")
        .bindAll(credentialHash(token), phone, randomHex(16), now, now)
        .run();
    transaction.commit();
    return token;
}

// The session of the cookie, when it is live and its account is still an enabled admin.
std::optional<Session> findSession(Connection& db, const std::string& token, int64_t now)
{
    // Empty or over-long cookie values are refused before any hashing or query.
    if (token.empty() || token.size() > 128)
        return std::nullopt;
    const std::string hash = credentialHash(token);
    // The join drops a session whose account has lost its admin right or been disabled. Such a
    // change ends console access at that account's next request.
    Query q =
        db.query("SELECT c.phone, a.shop_id, c.form_token, c.seen_ms, c.created_ms FROM console_sessions c "
                 "JOIN accounts a ON a.phone = c.phone AND a.admin = 1 AND a.disabled = 0 "
                 "WHERE c.token_hash = ?");
    q.bindAll(hash);
    if (!q.step())
        return std::nullopt;
    Session s{hash, q.text(0), q.integer(1), q.text(2)};
    const int64_t seen = q.integer(3);
    // Expiry is checked here as well, because rows are deleted only at sign-in. A row that still
    // exists may already be past kConsoleIdleMs or kConsoleLifetimeMs.
    if (now - seen >= kConsoleIdleMs || now - q.integer(4) >= kConsoleLifetimeMs)
        return std::nullopt;
    // Refreshed at most once a minute, so reading pages costs few writes.
    if (now - seen >= 60 * 1000) {
        // The check above used the stored seen_ms. The update takes a full write transaction,
        // which is why it runs at most once a minute.
        Transaction transaction(db);
        db.query("UPDATE console_sessions SET seen_ms = ? WHERE token_hash = ?").bindAll(now, hash).run();
        transaction.commit();
    }
    return s;
}

// One entry of the navigation bar. show() marks as active the entry whose path equals the request
// path.
struct NavItem
{
    const char* path;
    const char* label;
};
// Paths match GET routes exactly, so a subpage such as /admin/goods/edit highlights no entry.
const NavItem kNav[] = {
    {"/admin/", "今日"},           {"/admin/sales", "销售"},      {"/admin/goods", "商品"},
    {"/admin/categories", "分类"}, {"/admin/count", "盘点"},      {"/admin/stock", "库存变动"},
    {"/admin/staff", "员工"},      {"/admin/members", "会员"},    {"/admin/coupons", "优惠券"},
    {"/admin/notice", "公告"},     {"/admin/attendance", "考勤"}, {"/admin/backup", "备份"},
    {"/admin/audit", "操作记录"},
};

std::string money(Amount a)
{
    return formatAmount(a);
}

// Query text of name=value pairs, each percent-encoded.
std::string queryText(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::string text;
    for (const auto& [name, value] : pairs) {
        // The result starts with ?, so it appends straight to a path. No pairs give empty text. A
        // pair with an empty value is still written: {{"q", ""}} gives ?q=.
        text += text.empty() ? "?" : "&";
        text += name + "=" + httplib::detail::encode_query_param(value);
    }
    return text;
}

// Holds the options and the DayTotals and NameList objects that every request's handler passes to
// the store functions. Handlers are member functions reached through the two route tables.
class Console
{
public:
    explicit Console(ConsoleOptions options) : o(std::move(options)) {}

    // The routes share the console, which lives as long as the server's handlers.
    static void install(httplib::Server& server, const std::shared_ptr<Console>& console)
    {
        // serve(post) builds a handler that holds a share of the console, so the console lives as
        // long as the server keeps the route.
        auto serve = [console](bool post) {
            return [console, post](const httplib::Request& req, httplib::Response& res) {
                console->handle(req, res, post);
            };
        };
        // One pattern covers /admin and everything below it. handle() does the exact routing, so
        // an unknown subpath gets the console's own 404 page.
        server.Get(R"(/admin(/.*)?)", serve(false));
        server.Post(R"(/admin(/.*)?)", serve(true));
    }

private:
    // Everything a handler needs for one request: the request and response, the connection
    // acquired for it, the time read once at the start, and the checked session.
    struct Call
    {
        const httplib::Request& req;
        httplib::Response& res;
        Connection& db;
        int64_t now;
        Session session;

        // A missing parameter reads as empty text, so handlers test for emptiness rather than
        // presence.
        std::string param(const char* name) const
        {
            return req.has_param(name) ? req.get_param_value(name) : std::string();
        }
        // Who made a change, and in which shop, as passed to the store functions that record
        // changes.
        Actor actor() const { return Actor{session.phone, session.shopId}; }
    };
    using Handler = void (Console::*)(Call&);

    ConsoleOptions o;
    DayTotals m_days;
    NameList m_names;

    // Set on every console answer, redirects and errors included. Pages are not cached or framed,
    // and scripts load only from this origin, such as /admin/app.js. Inline styles stay allowed.
    static void secureHeaders(httplib::Response& res)
    {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header(
            "Content-Security-Policy",
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
            "data:; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
    }

    static void redirect(httplib::Response& res, const std::string& to)
    {
        // 303 makes the browser follow with a GET, so reloading the page it lands on does not post
        // the form again.
        res.status = 303;
        res.set_header("Location", to);
    }

    std::string cookie(const std::string& value, int64_t maxAgeSeconds) const
    {
        // The session cookie is limited to /admin, hidden from scripts and not sent on cross-site
        // requests. It carries Secure only when the server runs with TLS. An empty value with
        // Max-Age 0 deletes it.
        return std::string(kCookieName) + "=" + value +
               "; Path=/admin; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAgeSeconds) +
               (o.tls ? "; Secure" : "");
    }

    // The layout around a page's body.
    void show(Call& c, const std::string& title, const std::string& page, Data data, int status = 200,
              const std::string& error = {})
    {
        // Wraps a page in the layout, which carries the shop name, the signed-in phone, the
        // navigation and the form token. The body is rendered first and handed to the layout as
        // text.
        Data layout;
        layout.set("title", title);
        layout.set("shop", shopName(c.db, c.session.shopId));
        layout.set("phone", c.session.phone);
        layout.set("csrf", c.session.formToken);
        Data nav = list();
        for (const NavItem& item : kNav) {
            Data entry;
            entry.set("path", item.path);
            entry.set("label", item.label);
            entry.set("active", c.req.path == item.path);
            nav.push_back(entry);
        }
        layout.set("nav", nav);
        if (!error.empty())
            layout.set("error", error);
        // Handlers that save redirect with ok=1, which shows the saved notice on the next page.
        if (c.param("ok") == "1")
            layout.set("ok", "已保存");
        // The page's own data gets the form token too, so every form on the page can post it back
        // as csrf.
        data.set("csrf", c.session.formToken);
        layout.set("body", render(page, data));
        c.res.status = status;
        c.res.set_content(render("layout", layout), "text/html; charset=utf-8");
    }

    void plainPage(httplib::Response& res, int status, const std::string& page, const Data& data)
    {
        // A page without the layout. It is used for answers given before a session is known: the
        // login page, bad encoding, an expired session, and server errors.
        res.status = status;
        res.set_content(render(page, data), "text/html; charset=utf-8");
    }

    void handle(const httplib::Request& req, httplib::Response& res, bool post)
    {
        secureHeaders(res);
        const std::string path = req.path;
        // /admin without its slash goes to /admin/, which is the key of the today page in the GET
        // table.
        if (path == "/admin") {
            redirect(res, "/admin/");
            return;
        }
        // The script is served before any session check, so it loads without a session.
        if (path == "/admin/app.js" && !post) {
            res.set_content(script(), "text/javascript; charset=utf-8");
            return;
        }
        // Every parameter name and value must be valid UTF-8 before the database is touched. One
        // bad value refuses the whole request with 400.
        for (const auto& [name, value] : req.params) {
            if (!isValidUtf8(name) || !isValidUtf8(value)) {
                plainPage(res, 400, "message", Data("text", "请求中有无效的文字编码"));
                return;
            }
        }
        // One connection from the pool, held for the whole request, including the session lookup
        // and the handler.
        auto db = o.database.acquire();
        // The time is read once, so the expiry checks and the times stored by one request agree.
        const int64_t now = o.clock.nowMs();
        try {
            // The login page is the only route served without a session, for GET and POST alike.
            if (path == "/admin/login") {
                post ? signIn(req, res, *db, now) : plainPage(res, 200, "login", Data());
                return;
            }
            const std::optional<Session> session = findSession(*db, cookieValue(req, kCookieName), now);
            // Without a live session, a GET clears the cookie and goes to the login page, while a
            // POST is answered 403 with a message.
            if (!session) {
                if (post) {
                    plainPage(res, 403, "message", Data("text", "登录已失效,请重新登录。"));
                } else {
                    res.set_header("Set-Cookie", cookie("", 0));
                    redirect(res, "/admin/login");
                }
                return;
            }
            Call call{req, res, *db, now, *session};
            // Every POST must carry this session's form token as csrf, compared with sameText. A
            // form from another session or another site fails here with 403 before any handler
            // runs.
            if (post && !sameText(call.param("csrf"), session->formToken)) {
                show(call, "操作未完成", "message", Data("text", "表单已过期或来源不明,请刷新页面后重试。"),
                     403);
                return;
            }
            // GET and POST have separate tables. So /admin/backup shows its page on GET and
            // downloads on POST, and /admin/logout answers a GET with 404.
            const auto& routes = post ? postRoutes() : getRoutes();
            auto route = routes.find(path);
            if (route == routes.end()) {
                show(call, "找不到页面", "message", Data("text", "没有这个页面。"), 404);
                return;
            }
            try {
                (this->*(route->second))(call);
            } catch (const RuleError& e) {
                // Back to the section the change was made in ("/admin/goods/save" -> "/admin/goods").
                const size_t section = path.find('/', 7);
                // Searching from index 7 skips the slash after /admin. A path with no later slash,
                // such as /admin/notice, is its own back link.
                Data data("text", std::string(e.what()));
                data.set("back", section == std::string::npos ? path : path.substr(0, section));
                show(call, "操作未完成", "refused", data, 400);
            }
        } catch (const std::exception& e) {
            // Any other error is logged with its path when a log is set. The user sees only a
            // fixed message with status 500, never the exception's text.
            if (o.log)
                o.log(std::string("console error in ") + path + ": " + e.what());
            plainPage(res, 500, "message", Data("text", "服务器内部错误,请稍后再试。"));
        }
    }

    static const std::map<std::string, Handler>& getRoutes()
    {
        // Built once, on first use, and keyed by exact path. req.path holds no query string, so
        // /admin/sales?from=... still finds salesPageGet.
        static const std::map<std::string, Handler> routes = {
            {"/admin/", &Console::todayPage},
            {"/admin/sales", &Console::salesPageGet},
            {"/admin/sales.csv", &Console::salesCsv},
            {"/admin/goods", &Console::goodsPage},
            {"/admin/goods/edit", &Console::goodsEditPage},
            {"/admin/goods.csv", &Console::goodsCsv},
            {"/admin/categories", &Console::categoriesPage},
            {"/admin/count", &Console::countPage},
            {"/admin/stock", &Console::stockPage},
            {"/admin/staff", &Console::staffPage},
            {"/admin/members", &Console::membersPage},
            {"/admin/coupons", &Console::couponsPage},
            {"/admin/notice", &Console::noticePage},
            {"/admin/attendance", &Console::attendancePage},
            {"/admin/backup", &Console::backupPage},
            {"/admin/audit", &Console::auditPage},
        };
        return routes;
    }

    static const std::map<std::string, Handler>& postRoutes()
    {
        static const std::map<std::string, Handler> routes = {
            {"/admin/logout", &Console::signOut},
            {"/admin/goods/save", &Console::goodsSave},
            {"/admin/goods/import", &Console::goodsImport},
            {"/admin/stock/correct", &Console::stockCorrect},
            {"/admin/count/check", &Console::countCheck},
            {"/admin/count/confirm", &Console::countConfirm},
            {"/admin/categories/add", &Console::categoryAdd},
            {"/admin/staff/add", &Console::staffAdd},
            {"/admin/staff/rights", &Console::staffRights},
            {"/admin/staff/password", &Console::staffPassword},
            {"/admin/staff/disable", &Console::staffDisable},
            {"/admin/coupons/add", &Console::couponAdd},
            {"/admin/notice", &Console::noticePublish},
            {"/admin/backup", &Console::backupDownload},
        };
        return routes;
    }

    // ------------------------------------------------------------ sign-in

    void signIn(const httplib::Request& req, httplib::Response& res, Connection& db, int64_t now)
    {
        // The form is read from the request directly, since no Call exists before a session does.
        const std::string phone = req.has_param("phone") ? req.get_param_value("phone") : std::string();
        const std::string password =
            req.has_param("password") ? req.get_param_value("password") : std::string();
        // Each refusal shows the login page again with status 200 and the phone filled in. The
        // password is never filled back in.
        auto refuse = [&](const char* text) {
            Data data("error", text);
            data.set("phone", phone);
            plainPage(res, 200, "login", data);
        };
        // Over-long values are refused before the password check runs.
        if (phone.empty() || password.empty() || phone.size() > 32 || password.size() > 256)
            return refuse("请输入手机号和密码。");
        // The password is checked before the admin right, so a wrong password gets the same answer
        // for admins and for other staff.
        switch (o.api.checkPassword(phone, password, req.remote_addr)) {
        case PasswordCheck::Wrong:
            return refuse("手机号或密码不正确,请重新输入。");
        case PasswordCheck::TooManyAttempts:
            return refuse("密码错误次数过多,请15分钟后再试。");
        case PasswordCheck::Busy:
            return refuse("服务器繁忙,请稍后再试。");
        case PasswordCheck::Right:
            break;
        }
        {
            // A right password alone is not enough: only an enabled admin account gets a console
            // session.
            Query admin = db.query("SELECT 1 FROM accounts WHERE phone = ? AND admin = 1 AND disabled = 0");
            admin.bindAll(phone);
            if (!admin.step())
                return refuse("只有店主(管理员)账号可以登录后台。");
        }
        const std::string token = openSession(db, phone, now);
        // Max-Age is the session's total lifetime in seconds. findSession enforces the shorter
        // idle limit on the server.
        res.set_header("Set-Cookie", cookie(token, kConsoleLifetimeMs / 1000));
        redirect(res, "/admin/");
    }

    void signOut(Call& c)
    {
        // Deletes this session's row only. Other sessions of the same phone stay live.
        Transaction transaction(c.db);
        c.db.query("DELETE FROM console_sessions WHERE token_hash = ?").bindAll(c.session.tokenHash).run();
        transaction.commit();
        c.res.set_header("Set-Cookie", cookie("", 0));
        redirect(c.res, "/admin/login");
    }

    // ------------------------------------------------------------ today

    void todayPage(Call& c)
    {
        const Today t = today(c.db, o.clock, m_days, c.session.shopId, c.now, kLowStockBelow);
        Data d;
        d.set("date", localStamp(o.clock, c.now).substr(0, 10));
        d.set("total", money(t.totals.total));
        d.set("count", std::to_string(t.totals.sales));
        // The average is taken over cash plus WeChat takings, divided as Amount divides. Takings
        // of 200 over 4 sales give 50, and zero sales show 0 instead of dividing.
        d.set("average", money(t.totals.sales > 0 ? (t.totals.cash + t.totals.wechat) / t.totals.sales : 0));
        d.set("cash", money(t.totals.cash));
        d.set("wechat", money(t.totals.wechat));
        d.set("refunds", money(t.totals.refunds));
        d.set("margin", money(t.totals.total - t.cost));
        std::vector<std::string> hours;
        // There are 24 labels, for hours 0 to 23. With labelEvery 3 the axis shows hours 0, 3, 6
        // and so on up to 21.
        for (int h = 0; h < 24; ++h)
            hours.push_back(std::to_string(h) + "时");
        d.set("hourChart", barChart(t.byHour, hours, 3, "今日每小时销售额"));
        // Every fifth day is labelled: bars 0, 5, 10, 15, 20 and 25 of the daily list.
        d.set("dayChart", barChart(t.byDay, t.dayLabels, 5, "近30天每日销售额"));
        Data best = list();
        for (const auto& s : t.best) {
            Data row;
            row.set("code", s.barCode);
            row.set("name", s.name);
            row.set("quantity", std::to_string(s.quantity));
            row.set("amount", money(s.amount));
            best.push_back(row);
        }
        d.set("best", best);
        d.set("hasBest", !t.best.empty());
        d.set("low", goodsRows(t.lowStock));
        d.set("hasLow", !t.lowStock.empty());
        d.set("lowBelow", std::to_string(kLowStockBelow));
        show(c, "今日概况", "today", d);
    }

    // ------------------------------------------------------------ sales

    SalesFilter salesFilter(const Call& c, Data& d) const
    {
        // Reads the date range and the filters. It fills d so the form shows the values actually
        // used.
        const std::string today = localStamp(o.clock, c.now).substr(0, 10);
        std::string from = c.param("from");
        std::string to = c.param("to");
        // A from that is not a valid day becomes today, and an invalid to becomes from, so at
        // least one whole day is selected. The dereferences below rely on this.
        if (!localDayStart(o.clock, from))
            from = today;
        if (!localDayStart(o.clock, to))
            to = from;
        SalesFilter f;
        f.fromMs = *localDayStart(o.clock, from);
        // toMs is exclusive: the start of the to day plus 24 hours. When from equals to, exactly
        // that one day is selected.
        f.toMs = *localDayStart(o.clock, to) + 24 * 3600 * 1000;
        f.cashier = c.param("cashier");
        f.payment = c.param("pay");
        // Any other payment value, empty included, means both kinds.
        if (f.payment != "cash" && f.payment != "wechat")
            f.payment.clear();
        d.set("from", from);
        d.set("to", to);
        d.set("cashier", f.cashier);
        d.set("payCash", f.payment == "cash");
        d.set("payWechat", f.payment == "wechat");
        // The CSV link repeats the same filters, so the download matches the page. It carries no
        // after, so the export is not paged.
        d.set("csvQuery",
              queryText({{"from", from}, {"to", to}, {"cashier", f.cashier}, {"pay", f.payment}}));
        return f;
    }

    void salesPageGet(Call& c)
    {
        Data d;
        const SalesFilter f = salesFilter(c, d);
        const SalesTotals t = m_days.totals(c.db, o.clock, c.session.shopId, f, c.now);
        d.set("total", money(t.total));
        d.set("count", std::to_string(t.sales));
        d.set("cash", money(t.cash));
        d.set("wechat", money(t.wechat));
        d.set("refunds", money(t.refunds));
        // after is the creation time and id of the last row of the previous page, written as
        // ms_id. Text that does not parse as two numbers starts from the first page.
        std::optional<std::pair<int64_t, int64_t>> after;
        {
            const std::string text = c.param("after");
            long long ms = 0, id = 0;
            if (std::sscanf(text.c_str(), "%lld_%lld", &ms, &id) == 2)
                after = std::make_pair(static_cast<int64_t>(ms), static_cast<int64_t>(id));
        }
        const std::vector<SaleRow> rows = salesPage(c.db, c.session.shopId, f, after, kPageSize);
        Data sales = list();
        for (const SaleRow& r : rows) {
            Data row;
            row.set("time", localStamp(o.clock, r.createdMs));
            row.set("orderNo", r.isReturn ? r.returnNo : r.orderNo);
            row.set("kind", r.isReturn ? "退货" : "销售");
            row.set("returnOf", r.returnOf);
            row.set("cashier", r.cashier);
            row.set("member", r.member);
            row.set("pay", r.payment == "wechat" ? "微信" : "现金");
            row.set("total", money(r.total));
            row.set("isReturn", r.isReturn);
            Data lines = list();
            // Each sale's lines and its returns come from two further queries per row.
            for (const SaleLine& l : saleLines(c.db, r.id)) {
                Data line;
                line.set("code", l.barCode);
                line.set("name", l.name);
                line.set("quantity", std::to_string(l.quantity));
                // A line without a price shows -.
                line.set("price", l.price ? money(*l.price) : std::string("-"));
                lines.push_back(line);
            }
            row.set("lines", lines);
            Data returns = list();
            for (const SaleReturn& ret : saleReturns(c.db, c.session.shopId, r.id)) {
                Data line;
                line.set("returnNo", ret.returnNo);
                line.set("time", localStamp(o.clock, ret.atMs));
                line.set("amount", money(ret.amount));
                line.set("refund", ret.refund == "wechat" ? "微信" : "现金");
                line.set("phone", ret.phone);
                returns.push_back(line);
            }
            row.set("returns", returns);
            sales.push_back(row);
        }
        d.set("sales", sales);
        d.set("none", rows.empty());
        // A full page offers a next link. The link carries the raw from and to parameters, so an
        // invalid date falls back the same way on the next page. It adds after from the last row.
        // When the matching rows are an exact multiple of kPageSize, the last link leads to an
        // empty page.
        if (static_cast<int>(rows.size()) == kPageSize) {
            Data query;
            d.set("nextQuery", queryText({{"from", c.param("from")},
                                          {"to", c.param("to")},
                                          {"cashier", f.cashier},
                                          {"pay", f.payment},
                                          {"after", std::to_string(rows.back().createdMs) + "_" +
                                                        std::to_string(rows.back().id)}}));
        }
        show(c, "销售记录", "sales", d);
    }

    void salesCsv(Call& c)
    {
        Data ignored;
        const SalesFilter f = salesFilter(c, ignored);
        const int64_t shop = c.session.shopId;
        Database& database = o.database;
        const Clock& clock = o.clock;
        c.res.set_header("Content-Disposition", "attachment; filename=\"sales.csv\"");
        // The body is sent after this handler returns. So the provider holds references to
        // o.database and o.clock, which belong to the console, and copies of the shop and the
        // filter. It does not hold the Call or its connection; exportSales is given the Database
        // itself.
        c.res.set_chunked_content_provider(
            "text/csv; charset=utf-8", [&database, &clock, shop, f](size_t, httplib::DataSink& sink) {
                exportSales(database, clock, shop, f,
                            [&sink](const std::string& s) { return sink.write(s.data(), s.size()); });
                // The whole export runs in this one call of the provider, and done() then ends the
                // chunked body.
                sink.done();
                return true;
            });
    }

    // ------------------------------------------------------------ goods

    Data goodsRows(const std::vector<Goods>& goods) const
    {
        Data rows = list();
        for (const Goods& g : goods) {
            Data row;
            row.set("code", g.barCode);
            row.set("name", g.name);
            row.set("category", g.categoryName);
            row.set("inPrice", money(g.inPrice));
            row.set("price", money(g.price));
            row.set("vipPrice", g.vipPrice ? money(*g.vipPrice) : std::string("-"));
            row.set("unit", g.unit);
            row.set("stock", std::to_string(g.stock));
            // The barcode goes into the edit link percent-encoded.
            row.set("editQuery", queryText({{"code", g.barCode}}));
            rows.push_back(row);
        }
        return rows;
    }

    // Options for a category select. With secondOnly, only categories with a parent are offered,
    // shown as parent / name. The option whose id equals selected is marked.
    Data categoryOptions(Connection& db, int64_t shopId, int64_t selected, bool secondOnly) const
    {
        Data options = list();
        for (const Category& cat : categories(db, shopId)) {
            if (secondOnly && !cat.parentId)
                continue;
            Data option;
            option.set("id", std::to_string(cat.id));
            option.set("name", cat.parentId ? cat.parentName + " / " + cat.name : cat.name);
            option.set("selected", cat.id == selected);
            options.push_back(option);
        }
        return options;
    }

    // A page of goods: the search, the category and the barcode the page starts after.
    Data goodsList(Call& c, const std::string& path)
    {
        const std::string search = c.param("q");
        // A missing or invalid category reads as 0 and is passed on as such.
        const int64_t category = parseCount(c.param("category")).value_or(0);
        const std::string after = c.param("after");
        const GoodsPage found =
            findGoods(c.db, m_names, c.session.shopId, search, category, after, kPageSize);
        Data d;
        d.set("q", search);
        d.set("goods", goodsRows(found.goods));
        d.set("none", found.goods.empty());
        d.set("categories", categoryOptions(c.db, c.session.shopId, category, true));
        d.set("total", std::to_string(goodsCount(c.db, c.session.shopId)));
        const std::string category_ = std::to_string(category);
        // The first-page link appears only on later pages. Paging runs on the last barcode shown,
        // so the next link follows found.more rather than a count of rows.
        if (!after.empty())
            d.set("firstQuery", path + queryText({{"q", search}, {"category", category_}}));
        if (found.more)
            d.set("nextQuery", path + queryText({{"q", search},
                                                 {"category", category_},
                                                 {"after", found.goods.back().barCode}}));
        return d;
    }

    void goodsPage(Call& c) { show(c, "商品", "goods", goodsList(c, "/admin/goods")); }

    void goodsEditPage(Call& c)
    {
        const std::string code = c.param("code");
        Data d;
        std::optional<Goods> goods;
        // No code opens an empty form for new goods. A code this shop lacks raises a RuleError,
        // which handle() answers with a link back to /admin/goods.
        if (!code.empty()) {
            goods = goodsByCode(c.db, c.session.shopId, code);
            if (!goods)
                throw RuleError("本店没有这个商品: " + code);
        }
        d.set("isNew", !goods);
        if (goods) {
            d.set("code", goods->barCode);
            d.set("name", goods->name);
            d.set("inPrice", money(goods->inPrice));
            d.set("price", money(goods->price));
            d.set("vipPrice", goods->vipPrice ? money(*goods->vipPrice) : std::string());
            d.set("unit", goods->unit);
            d.set("stock", std::to_string(goods->stock));
            Data moves = list();
            // Up to 20 stock moves of this barcode.
            for (const StockMove& m : stockMoves(c.db, c.session.shopId, goods->barCode, 20))
                moves.push_back(moveRow(m));
            d.set("moves", moves);
        }
        Data reasons = list();
        for (const std::string& r : stockReasons())
            reasons.push_back(Data("reason", r));
        d.set("reasons", reasons);
        d.set("categories", categoryOptions(c.db, c.session.shopId, goods ? goods->categoryId : 0, true));
        d.set("noCategories", categories(c.db, c.session.shopId).empty());
        show(c, goods ? "修改商品" : "新增商品", "goods_edit", d);
    }

    Data moveRow(const StockMove& m) const
    {
        Data row;
        row.set("time", localStamp(o.clock, m.atMs));
        row.set("code", m.barCode);
        row.set("before", std::to_string(m.before));
        row.set("after", std::to_string(m.after));
        // A sign goes before every change: before 5 and after 8 give +3, after 2 gives -3 (the
        // minus comes from to_string), and no change gives +0.
        row.set("change", (m.after >= m.before ? "+" : "") + std::to_string(m.after - m.before));
        row.set("reason", m.reason);
        row.set("phone", m.phone);
        return row;
    }

    // Parses a money field, or refuses with a RuleError that names the field's label and the text
    // that was sent.
    static Amount amountField(const Call& c, const char* name, const char* label)
    {
        const auto value = parseAmount(c.param(name));
        if (!value)
            throw RuleError(std::string(label) + "不是有效的金额: " + c.param(name));
        return *value;
    }

    void goodsSave(Call& c)
    {
        Goods g;
        g.barCode = c.param("code");
        g.name = c.param("name");
        g.categoryId = parseCount(c.param("category")).value_or(0);
        g.inPrice = amountField(c, "in_price", "进价");
        g.price = amountField(c, "price", "售价");
        // An empty member price leaves vipPrice unset instead of being parsed.
        if (!c.param("vip_price").empty())
            g.vipPrice = amountField(c, "vip_price", "会员价");
        g.unit = c.param("unit");
        // The form's new=1 marks goods to be added rather than updated.
        saveGoods(c.db, c.actor(), c.now, g, c.param("new") == "1");
        // Goes back to the edit page of the saved code, with ok=1 for the saved notice.
        redirect(c.res, "/admin/goods/edit" + queryText({{"code", g.barCode}, {"ok", "1"}}));
    }

    void goodsCsv(Call& c)
    {
        const int64_t shop = c.session.shopId;
        Database& database = o.database;
        c.res.set_header("Content-Disposition", "attachment; filename=\"goods.csv\"");
        // Streams the same way as salesCsv: the provider holds only the Database reference and the
        // shop, not this request's connection.
        c.res.set_chunked_content_provider(
            "text/csv; charset=utf-8", [&database, shop](size_t, httplib::DataSink& sink) {
                exportGoods(database, shop,
                            [&sink](const std::string& s) { return sink.write(s.data(), s.size()); });
                sink.done();
                return true;
            });
    }

    // Goods from CSV, a part of the file at a time (the page's script sends it in pieces that fit a
    // request); answers in plain text for the script.
    void goodsImport(Call& c)
    {
        // Each request carries one piece of the file in csv. The answer counts only the goods this
        // piece wrote.
        const int written = importGoods(c.db, c.actor(), c.now, c.param("csv"));
        c.res.set_content("已导入 " + std::to_string(written) + " 个商品", "text/plain; charset=utf-8");
    }

    // ------------------------------------------------------------ stock

    void stockCorrect(Call& c)
    {
        const std::string code = c.param("code");
        const auto counted = parseCount(c.param("stock"));
        if (!counted)
            throw RuleError("新库存必须是不小于0的整数");
        // The reason text is passed on as it was sent.
        correctStock(c.db, c.actor(), c.now, code, *counted, c.param("reason"));
        redirect(c.res, "/admin/goods/edit" + queryText({{"code", code}, {"ok", "1"}}));
    }

    void stockPage(Call& c)
    {
        Data d;
        Data moves = list();
        // Up to 200 moves are listed. An empty code is passed on unchanged.
        for (const StockMove& m : stockMoves(c.db, c.session.shopId, c.param("code"), 200))
            moves.push_back(moveRow(m));
        d.set("moves", moves);
        d.set("code", c.param("code"));
        show(c, "库存变动", "stock", d);
    }

    void countPage(Call& c) { show(c, "盘点", "count", goodsList(c, "/admin/count")); }

    // Counted quantities of the form: "n_<barcode>" = counted, "s_<barcode>" = stock when shown.
    std::vector<CountLine> countedLines(const Call& c) const
    {
        std::vector<CountLine> lines;
        for (const auto& [name, value] : c.req.params) {
            // Only n_ fields that carry a value count, so goods left blank in the form are not
            // part of the count.
            if (name.rfind("n_", 0) != 0 || value.empty())
                continue;
            const std::string code = name.substr(2);
            const auto counted = parseCount(value);
            if (!counted)
                throw RuleError("盘点数量必须是不小于0的整数: " + code);
            // s_ holds the stock the page showed. When it is missing or invalid, the current stock
            // is used instead. n_A1=7 with s_A1=5 gives a line with stock 5, counted 7.
            const auto stock = parseCount(c.param(("s_" + code).c_str()));
            const std::optional<Goods> goods = goodsByCode(c.db, c.session.shopId, code);
            if (!goods)
                throw RuleError("本店没有这个商品: " + code);
            // Lines follow the order of req.params, which httplib keeps sorted by name.
            lines.push_back({code, goods->name, stock.value_or(goods->stock), *counted});
        }
        return lines;
    }

    void countCheck(Call& c)
    {
        Data d;
        Data rows = list();
        int differences = 0;
        for (const CountLine& l : countedLines(c)) {
            // Only lines whose count differs from the stock are listed for checking.
            if (l.counted == l.stock)
                continue;
            ++differences;
            Data row;
            row.set("code", l.barCode);
            row.set("name", l.name);
            row.set("stock", std::to_string(l.stock));
            row.set("counted", std::to_string(l.counted));
            row.set("change", (l.counted >= l.stock ? "+" : "") + std::to_string(l.counted - l.stock));
            rows.push_back(row);
        }
        d.set("rows", rows);
        d.set("none", differences == 0);
        show(c, "核对盘点差异", "count_check", d);
    }

    void countConfirm(Call& c)
    {
        // The posted fields are parsed again by countedLines. The number applyCount returns is
        // reported as the number of goods corrected.
        const int changed = applyCount(c.db, c.actor(), c.now, countedLines(c));
        Data d("text", "盘点已确认,更正了 " + std::to_string(changed) + " 个商品的库存。");
        d.set("back", "/admin/count");
        // Shown through the refused template, which takes a text and a back link.
        show(c, "盘点完成", "refused", d);
    }

    void categoriesPage(Call& c)
    {
        Data d;
        Data rows = list();
        // Each first-level category with its second-level ones below it.
        const std::vector<Category> all = categories(c.db, c.session.shopId);
        // Each top-level category is followed by its children, in the list's own order. A
        // second-level category is listed only under a parent that is in the list.
        for (const Category& top : all) {
            if (top.parentId)
                continue;
            for (const Category& cat : all) {
                if (cat.id != top.id && cat.parentId != top.id)
                    continue;
                Data row;
                row.set("id", std::to_string(cat.id));
                row.set("name", cat.name);
                row.set("parent", cat.parentName);
                row.set("top", !cat.parentId);
                rows.push_back(row);
            }
        }
        d.set("rows", rows);
        // The parent select offers every category. categoryAdd then accepts only a first-level
        // category of this shop.
        d.set("parents", categoryOptions(c.db, c.session.shopId, 0, false));
        show(c, "商品分类", "categories", d);
    }

    void categoryAdd(Call& c)
    {
        std::optional<int64_t> parent;
        // A missing parent or a parent of 0 makes a first-level category.
        if (const auto id = parseCount(c.param("parent")); id && *id > 0)
            parent = *id;
        const std::string name = c.param("name");
        {
            // Only a first-level category of this shop can be a parent.
            if (parent) {
                bool ours = false;
                for (const Category& cat : categories(c.db, c.session.shopId))
                    ours = ours || (cat.id == *parent && !cat.parentId);
                if (!ours)
                    throw RuleError("请选择本店的一级分类作为上级");
            }
        }
        // The category is created through ShopAdmin, which works on the Database rather than this
        // connection. The audit entry is written in its own transaction only after creation has
        // returned.
        ShopAdmin(o.database, o.clock).createCategory(name, parent, c.session.shopId);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, "新增分类", name);
        transaction.commit();
        redirect(c.res, "/admin/categories?ok=1");
    }

    // ------------------------------------------------------------ staff

    void staffPage(Call& c)
    {
        Data d;
        Data rows = list();
        for (const AccountInfo& a : ShopAdmin(o.database, o.clock).listAccounts(c.session.shopId)) {
            Data row;
            row.set("phone", a.phone);
            row.set("admin", a.rights.admin);
            row.set("purchase", a.rights.purchase);
            row.set("sell", a.rights.sell);
            row.set("disabled", a.disabled);
            row.set("self", a.phone == c.session.phone);
            row.set("since", localStamp(o.clock, a.createdMs).substr(0, 10));
            rows.push_back(row);
        }
        d.set("rows", rows);
        show(c, "员工", "staff", d);
    }

    RightsChange rightsOf(const Call& c) const
    {
        // An unticked box sends nothing, so any value but 1 turns that right off. All three rights
        // are always given a value.
        return RightsChange{c.param("admin") == "1", c.param("purchase") == "1", c.param("sell") == "1"};
    }

    static std::string rightsText(const RightsChange& r)
    {
        // Each right adds its label followed by a space, so admin and sell give two labels with a
        // trailing space. No rights give the no-rights label.
        std::string text;
        if (r.admin.value_or(false))
            text += "店主 ";
        if (r.purchase.value_or(false))
            text += "进货 ";
        if (r.sell.value_or(false))
            text += "收银 ";
        return text.empty() ? "无权限" : text;
    }

    void staffAdd(Call& c)
    {
        const std::string phone = c.param("phone");
        const RightsChange rights = rightsOf(c);
        ShopAdmin admin(o.database, o.clock);
        // The phone is checked before anything is created.
        if (!isStaffPhone(phone))
            throw RuleError("手机号必须是以1开头的11位数字: " + phone);
        // The password is made here and shown once.
        const std::string password = randomHex(5);
        admin.createAccount(phone, password, rights, c.session.shopId, false);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, "新增员工", phone + " " + rightsText(rights));
        transaction.commit();
        // Shown inside the layout rather than by redirect, so the new password appears on this
        // answer itself.
        showPassword(c, phone, password);
    }

    void showPassword(Call& c, const std::string& phone, const std::string& password)
    {
        Data d;
        d.set("phone", phone);
        d.set("password", password);
        show(c, "员工密码", "password", d);
    }

    void staffRights(Call& c)
    {
        const std::string phone = c.param("phone");
        const RightsChange rights = rightsOf(c);
        ShopAdmin(o.database, o.clock).changeRights(c.session.shopId, phone, rights);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, "修改权限", phone + " " + rightsText(rights));
        transaction.commit();
        redirect(c.res, "/admin/staff?ok=1");
    }

    void staffPassword(Call& c)
    {
        const std::string phone = c.param("phone");
        // resetPassword returns the new password, which is shown once below.
        const std::string password = ShopAdmin(o.database, o.clock).resetPassword(c.session.shopId, phone);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, "重设密码", phone);
        transaction.commit();
        if (phone == c.session.phone) {
            // Resetting one's own password ends one's sessions, this one too.
            c.res.set_header("Set-Cookie", cookie("", 0));
        }
        showPassword(c, phone, password);
    }

    void staffDisable(Call& c)
    {
        const std::string phone = c.param("phone");
        // disable=1 disables the account, and any other value enables it again.
        const bool disable = c.param("disable") == "1";
        ShopAdmin(o.database, o.clock).setDisabled(c.session.shopId, phone, disable);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, disable ? "停用员工" : "启用员工", phone);
        transaction.commit();
        redirect(c.res, "/admin/staff?ok=1");
    }

    // ------------------------------------------------------------ members, coupons, notice, attendance

    static int64_t pageNumber(const Call& c)
    {
        // A missing, invalid or zero page reads as page 1.
        const auto page = parseCount(c.param("page"));
        return page && *page > 0 ? *page : 1;
    }

    void membersPage(Call& c)
    {
        const int64_t page = pageNumber(c);
        Data d;
        d.set("q", c.param("q"));
        Data rows = list();
        // Paging is by offset: page 3 skips 100 members.
        for (const Member& m :
             findMembers(c.db, c.session.shopId, c.param("q"), (page - 1) * kPageSize, kPageSize)) {
            Data row;
            row.set("phone", m.phone);
            row.set("points", money(m.points));
            row.set("since", localStamp(o.clock, m.createdMs).substr(0, 10));
            // Each row's link keeps the search and the page and adds the member, so the history
            // opens below the same list.
            row.set("query",
                    queryText({{"q", c.param("q")}, {"member", m.phone}, {"page", std::to_string(page)}}));
            rows.push_back(row);
        }
        d.set("none", rows.is_empty_list());
        if (page > 1)
            d.set("prevQuery", queryText({{"q", c.param("q")}, {"page", std::to_string(page - 1)}}));
        // A full page offers a next link, as on the sales page.
        if (rows.list_value().size() == static_cast<size_t>(kPageSize))
            d.set("nextQuery", queryText({{"q", c.param("q")}, {"page", std::to_string(page + 1)}}));
        d.set("rows", rows);
        const std::string member = c.param("member");
        if (!member.empty()) {
            d.set("member", member);
            Data history = list();
            // Up to 100 points lines of the chosen member. A line with setTo is a manual setting
            // and shows no order total.
            for (const PointsLine& p : pointsHistory(c.db, c.session.shopId, member, 100)) {
                Data row;
                row.set("time", localStamp(o.clock, p.atMs));
                row.set("what", p.setTo ? "设置积分为 " + money(*p.setTo) : p.orderNo);
                row.set("total", p.setTo ? std::string() : money(p.total));
                row.set("points", (p.points > 0 ? "+" : "") + money(p.points));
                row.set("phone", p.phone);
                history.push_back(row);
            }
            d.set("hasHistory", !history.is_empty_list());
            d.set("history", history);
        }
        show(c, "会员", "members", d);
    }

    void couponsPage(Call& c)
    {
        Data d;
        Data rows = list();
        for (const Coupon& cp : coupons(c.db, c.session.shopId)) {
            Data row;
            row.set("code", cp.code);
            row.set("threshold", money(cp.threshold));
            row.set("amount", money(cp.amount));
            row.set("member", cp.member.empty() ? std::string("所有人") : cp.member);
            // maxUses 0 means no limit; 3 uses of an unlimited coupon show 3 / followed by the
            // no-limit label.
            row.set("uses", std::to_string(cp.uses) + " / " +
                                (cp.maxUses == 0 ? std::string("不限") : std::to_string(cp.maxUses)));
            // validUntilMs is exclusive: couponAdd stores the start of the day after the last
            // valid day. One millisecond earlier therefore falls on the last valid day, and that
            // day is shown.
            row.set("until", cp.validUntilMs ? localStamp(o.clock, *cp.validUntilMs - 1).substr(0, 10)
                                             : std::string("长期"));
            rows.push_back(row);
        }
        d.set("rows", rows);
        Data uses = list();
        for (const CouponUse& u : couponUses(c.db, c.session.shopId, 100)) {
            Data row;
            row.set("time", localStamp(o.clock, u.atMs));
            row.set("code", u.code);
            row.set("member", u.member);
            row.set("orderNo", u.orderNo);
            row.set("phone", u.phone);
            uses.push_back(row);
        }
        d.set("uses", uses);
        show(c, "优惠券", "coupons", d);
    }

    void couponAdd(Call& c)
    {
        const std::string code = c.param("code");
        const Amount threshold = amountField(c, "threshold", "使用门槛");
        const Amount amount = amountField(c, "amount", "优惠金额");
        const auto uses = parseCount(c.param("uses"));
        // uses must be a whole number no greater than 1 000 000, with 0 meaning no limit. This
        // bound keeps the int cast below in range.
        if (!uses || *uses > 1000000)
            throw RuleError("可用次数必须是整数(0 = 不限次数)");
        std::optional<int64_t> until;
        if (!c.param("until").empty()) {
            const auto day = localDayStart(o.clock, c.param("until"));
            if (!day)
                throw RuleError("有效期格式应为 年-月-日");
            // The end is the start of the following day, so the coupon holds through the whole
            // chosen day. A chosen day that has already ended is refused.
            until = *day + 24 * 3600 * 1000;
            if (*until <= c.now)
                throw RuleError("有效期已过");
        }
        // The member may be empty; the coupon list shows such a coupon as open to everyone.
        ShopAdmin(o.database, o.clock)
            .createCoupon(code, threshold, amount, static_cast<int>(*uses), c.param("member"),
                          c.session.shopId, until);
        Transaction transaction(c.db);
        audit(c.db, c.actor(), c.now, "新增优惠券",
              code + " 满 " + money(threshold) + " 减 " + money(amount) + " 次数 " + std::to_string(*uses));
        transaction.commit();
        redirect(c.res, "/admin/coupons?ok=1");
    }

    void noticePage(Call& c)
    {
        show(c, "公告", "notice", Data("text", currentNotice(c.db, c.session.shopId)));
    }

    void noticePublish(Call& c)
    {
        // publishNotice takes the connection and the actor and does its own writing. There is no
        // separate audit step here.
        publishNotice(c.db, c.actor(), c.now, c.param("text"));
        redirect(c.res, "/admin/notice?ok=1");
    }

    void attendancePage(Call& c)
    {
        std::string month = c.param("month");
        // A month that is not 7 characters long with - at index 4 becomes the current month. Only
        // that shape is tested here.
        if (month.size() != 7 || month[4] != '-')
            month = localStamp(o.clock, c.now).substr(0, 7);
        Data d;
        d.set("month", month);
        d.set("phone", c.param("phone"));
        Data rows = list();
        for (const Attendance& a :
             attendance(c.db, o.clock, c.session.shopId, c.now, month, c.param("phone"))) {
            Data row;
            row.set("phone", a.phone);
            row.set("day", a.day);
            // Times show as hours:minutes, the first 5 characters of localTimeText.
            row.set("in", localTimeText(o.clock, a.inMs).substr(0, 5));
            row.set("out", a.outMs ? localTimeText(o.clock, *a.outMs).substr(0, 5) : std::string("未签退"));
            if (a.outMs) {
                // Whole minutes: 9 000 000 ms gives 150 minutes, shown as 2 hours 30 minutes. Days
                // not signed out show no duration.
                const int64_t minutes = (*a.outMs - a.inMs) / 60000;
                row.set("hours",
                        std::to_string(minutes / 60) + " 小时 " + std::to_string(minutes % 60) + " 分");
            }
            rows.push_back(row);
        }
        d.set("rows", rows);
        Data staff = list();
        // The staff select lists every account of the shop, and marks the one named by the phone
        // parameter.
        for (const AccountInfo& a : ShopAdmin(o.database, o.clock).listAccounts(c.session.shopId)) {
            Data option;
            option.set("phone", a.phone);
            option.set("selected", a.phone == c.param("phone"));
            staff.push_back(option);
        }
        d.set("staff", staff);
        show(c, "考勤", "attendance", d);
    }

    // ------------------------------------------------------------ backup, audit

    void backupPage(Call& c)
    {
        Data d;
        const auto last = lastBackupMs(c.db);
        d.set("last", last ? localStamp(o.clock, *last) : std::string("还没有备份过"));
        // With more than one shop in the database, the download below is refused.
        d.set("shared", shopCount(c.db) > 1);
        show(c, "备份", "backup", d);
    }

    void backupDownload(Call& c)
    {
        // The file holds every shop of the server: only a server of one shop hands it to its owner.
        if (shopCount(c.db) > 1)
            throw RuleError("这台服务器上有多个店铺,备份包含所有店铺的数据,请由服务器管理员在命令行备份。");
        // The copy goes under a random name beside the database, so downloads running at once do
        // not share a file. It is removed when the response ends.
        const std::string part = o.database.path() + ".console-" + randomHex(8) + ".bak";
        backupDatabase(o.database.path(), part);
        {
            // The backup time and the audit entry are recorded before any byte is sent, so a
            // download that breaks off still counts as a backup.
            Transaction transaction(c.db);
            noteBackup(c.db, c.now);
            audit(c.db, c.actor(), c.now, "下载备份", "");
            transaction.commit();
        }
        // The stream is shared with the provider. The size is read up front so the response can
        // carry a fixed length.
        auto file = std::make_shared<std::ifstream>(part, std::ios::binary);
        const auto size = std::filesystem::file_size(part);
        const std::string name = "kovora-" + localStamp(o.clock, c.now).substr(0, 10) + ".db";
        c.res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        c.res.set_content_provider(
            size, "application/octet-stream",
            [file](size_t offset, size_t length, httplib::DataSink& sink) {
                // At most 64 KiB per call; httplib asks again at the next offset until size bytes
                // are sent. A read that yields nothing returns false, which ends the response.
                std::vector<char> buffer(std::min<size_t>(length, 64 * 1024));
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                const auto got = file->gcount();
                return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
            },
            [part](bool) {
                // Runs when the response ends, complete or not. It deletes the copy and ignores
                // any error.
                std::error_code ignored;
                std::filesystem::remove(part, ignored);
            });
    }

    void auditPage(Call& c)
    {
        Data d;
        Data rows = list();
        // Up to 300 entries of this shop.
        for (const AuditLine& line : auditLines(c.db, c.session.shopId, 300)) {
            Data row;
            row.set("time", localStamp(o.clock, line.atMs));
            row.set("phone", line.phone);
            row.set("action", line.action);
            row.set("detail", line.detail);
            rows.push_back(row);
        }
        d.set("rows", rows);
        show(c, "操作记录", "audit", d);
    }
};

} // namespace

// The console is shared by the GET and POST handlers and lives as long as the server keeps them.
void installConsole(httplib::Server& server, ConsoleOptions options)
{
    Console::install(server, std::make_shared<Console>(std::move(options)));
}

} // namespace kovora::server::console
