/*
 * Implements the server's request API. A static table maps endpoint names to handlers, each with
 * an access rule. Api::handle checks the parameter encoding, acquires a connection, and
 * authenticates the caller from the "phone" parameter and a bearer session, or a report key where
 * the endpoint allows it. It checks shop and rights, then runs the handler with a Context.
 * Handlers reject bad input by throwing Refusal, which handle turns into a status/msg reply.
 * Sign-in uses in-memory SignInState under one mutex: the sign-in page records a password against
 * a token, and the till's isLogin poll collects a session and a report key once. Money is handled
 * as fixed-point Amount throughout.
 */
#include "server/Api.h"

#include "server/Amount.h"
#include "server/Ean13.h"
#include "server/Passwords.h"
#include "server/Returns.h"

#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace kovora::server {

using nlohmann::json;

namespace {

// A refusal ends the handler and becomes the reply {"status": status, "msg": msg}.
struct Refusal
{
    std::string status;
    std::string msg;
};

// Api::handle is where the Refusal is caught, so code after a call to refuse never runs.
[[noreturn]] void refuse(std::string status, std::string msg)
{
    throw Refusal{std::move(status), std::move(msg)};
}

json reply(std::string_view status, std::string_view msg)
{
    return json{{"status", status}, {"msg", msg}};
}

// Bit flags: Caller::rights holds the account's rights, and Endpoint::mask lists the rights that
// open an endpoint.
enum Right : unsigned { kAdmin = 1, kPurchase = 2, kSell = 4 };

struct Caller
{
    std::string phone;
    int64_t shopId = 0;
    unsigned rights = 0;
    bool isAdmin() const { return rights & kAdmin; }
};

// Holds references to objects owned by the Api or by the frame of Api::handle, so a Context must
// not outlive that call.
struct Context
{
    Connection& db;
    const Clock& clock;
    const ApiOptions& options;
    const Params& params;
    Caller caller;
    // Read once per request, so every step of a handler sees the same instant.
    int64_t now;
    const RequestInfo& request;
    Api::SignInState& signIn;

    bool has(const char* name) const { return params.find(name) != params.end(); }

    // A missing parameter and an empty one both give an empty view.
    std::string_view get(const char* name) const
    {
        auto it = params.find(name);
        return it == params.end() ? std::string_view{} : std::string_view(it->second);
    }

    // An empty value counts as missing; values longer than 200 bytes are refused with the label
    // and the parameter name in the message.
    std::string_view required(const char* name, std::string_view label) const
    {
        std::string_view value = get(name);
        if (value.empty())
            refuse("400", std::string(label) + "(" + name + ")不能为空");
        if (value.size() > 200)
            refuse("400", std::string(label) + "(" + name + ")太长");
        return value;
    }

    // Refuses anything parseAmount refuses, including negative or signed text, and quotes the text
    // it got.
    Amount amount(const char* name, std::string_view label) const
    {
        std::string_view text = required(name, label);
        auto value = parseAmount(text);
        if (!value)
            refuse("400", std::string(label) + "(" + name + ")不是有效的金额: " + std::string(text));
        return *value;
    }

    int64_t count(const char* name, std::string_view label) const
    {
        std::string_view text = required(name, label);
        auto value = parseCount(text);
        if (!value)
            refuse("400", std::string(label) + "(" + name + ")不是有效的整数: " + std::string(text));
        return *value;
    }

    // The Span of the current day, month or quarter that contains this request's time.
    Span period(Period p) const { return periodContaining(clock, now, p); }
};

using Handler = std::function<json(Context&)>;

// Who may call an endpoint. Admin accounts may call everything.
enum class Access {
    Public,     // no "phone", no session
    AnyAccount, // any signed-in account
    Rights,     // one of the rights in `mask`
};

// mask is read only when access is Access::Rights.
struct Endpoint
{
    Access access;
    unsigned mask;
    Handler handler;
    // A sale report: a report key of the caller's phone stands in for a session.
    bool acceptsReportKey = false;
};

// ---------------------------------------------------------------- sign-in and session

} // namespace

// Sign-in tokens, kept in memory only: a made-up token costs no write to the file, and a restart
// merely asks the people signing in at that moment to reopen the login window.
struct Api::SignInState
{
    struct Token
    {
        // The lifetime runs from this first sighting; later polls or page visits never extend it.
        int64_t firstSeenMs = 0;
        // The till's secret, bound at the first poll that carries one.
        std::string secret;
        // Polled with two different secrets: nobody gets this token's session.
        bool voided = false;
        // The sign-in page was opened or submitted for it.
        bool pageUsed = false;
        // Wrong passwords given for this token, compared in signIn against
        // kSignInAttemptsPerToken.
        int failures = 0;
        // The account signed in with the token, once the password was right.
        std::string phone;
        // Set when isLogin hands out the session, so a later poll with the same secret gets the
        // already-used reply.
        bool collected = false;
    };

    // Guards both maps. signIn releases it while it reads the database and checks the password, so
    // polls are not held up by slow hashing.
    std::mutex mutex;
    std::unordered_map<std::string, Token> tokens;
    // Times of recent wrong passwords per source address.
    std::unordered_map<std::string, std::deque<int64_t>> failures;

    bool live(const Token& t, int64_t now) const { return now < t.firstSeenMs + kSignInTokenLifetimeMs; }

    // The token's record, created at its first sight; null when the table is full of live tokens.
    // A token only polled gives way to newer ones; one whose page was used is kept until it expires.
    Token* note(const std::string& token, int64_t now)
    {
        // A known token is returned even when it has expired; callers check live themselves.
        auto it = tokens.find(token);
        if (it != tokens.end())
            return &it->second;
        if (tokens.size() >= kSignInTokensMax) {
            // A full table first sheds expired tokens.
            std::erase_if(tokens, [&](const auto& entry) { return !live(entry.second, now); });
            if (tokens.size() >= kSignInTokensMax) {
                auto oldest = tokens.end();
                for (auto e = tokens.begin(); e != tokens.end(); ++e) {
                    // Only tokens whose page was never used may be evicted; the one seen earliest
                    // goes first.
                    if (!e->second.pageUsed &&
                        (oldest == tokens.end() || e->second.firstSeenMs < oldest->second.firstSeenMs))
                        oldest = e;
                }
                // Every live token has had its page used, so none may be evicted and the new token
                // is not recorded.
                if (oldest == tokens.end())
                    return nullptr;
                tokens.erase(oldest);
            }
        }
        Token fresh;
        fresh.firstSeenMs = now;
        return &tokens.emplace(token, std::move(fresh)).first->second;
    }

    // Wrong passwords from `address` within the window, forgetting older ones.
    size_t recentFailures(const std::string& address, int64_t now)
    {
        auto it = failures.find(address);
        if (it == failures.end())
            return 0;
        auto& times = it->second;
        // Times are appended in order, so expired entries sit at the front; a failure exactly one
        // window old is already forgotten.
        while (!times.empty() && times.front() <= now - kSignInFailureWindowMs)
            times.pop_front();
        if (times.empty()) {
            // Dropping an address with no recent failures keeps the map small.
            failures.erase(it);
            return 0;
        }
        return times.size();
    }

    void noteFailure(const std::string& address, int64_t now)
    {
        // Bounded: when many addresses are remembered, those without recent failures are dropped.
        if (failures.size() >= 4 * kSignInTokensMax) {
            std::erase_if(failures, [&](const auto& entry) {
                // Keeps an address only if its newest failure is still inside the window.
                return entry.second.empty() || entry.second.back() <= now - kSignInFailureWindowMs;
            });
        }
        auto& times = failures[address];
        times.push_back(now);
        // Keeps at most kSignInFailuresPerAddress times. signIn refuses once that many fall within
        // the window, so older times beyond the cap add nothing.
        while (times.size() > static_cast<size_t>(kSignInFailuresPerAddress))
            times.pop_front();
    }
};

namespace {

bool isValidTillSecret(std::string_view secret)
{
    // At least 16 characters, with the same alphabet and 64-character limit as a sign-in token.
    return secret.size() >= 16 && isValidSignInToken(secret);
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Compared without an early exit, so timing tells nothing about the bound secret.
    if (a.size() != b.size())
        return false;
    // ORs the XOR of each byte pair, so diff stays zero only when every byte matches; only the
    // length can end the comparison early.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string newSession(Connection& db, std::string_view phone, int64_t now)
{
    const std::string token = randomHex(16); // 128 bits
    // Expired sessions are purged each time one is created. Only the hash is stored, so the
    // returned token exists nowhere else on the server.
    db.query("DELETE FROM sessions WHERE expires_ms <= ?").bindAll(now).run();
    db.query("INSERT INTO sessions(token_hash, phone, created_ms, expires_ms) VALUES(?, ?, ?, ?)")
        .bindAll(credentialHash(token), phone, now, now + kSessionLifetimeMs)
        .run();
    return token;
}

std::string newReportKey(Connection& db, std::string_view phone, int64_t now)
{
    const std::string key = randomHex(16); // 128 bits
    // Same scheme as newSession, in its own table with its own lifetime.
    db.query("DELETE FROM report_keys WHERE expires_ms <= ?").bindAll(now).run();
    db.query("INSERT INTO report_keys(key_hash, phone, created_ms, expires_ms) VALUES(?, ?, ?, ?)")
        .bindAll(credentialHash(key), phone, now, now + kReportKeyLifetimeMs)
        .run();
    return key;
}

// The session goes only to the till that shows the code: the first poll carrying a secret binds
// the token to that secret, only a poll with the same secret collects the session (once), and a
// token polled with two different secrets is void.
json isLogin(Context& c)
{
    const std::string token(c.get("token"));
    if (!isValidSignInToken(token))
        return reply("400", "token无效");
    const std::string_view secret = c.request.tillSecret;
    // A malformed secret is refused before the token is touched, so it can neither bind nor void
    // the token.
    if (!secret.empty() && !isValidTillSecret(secret))
        return reply("400", std::string(kTillSecretHeader) + "无效");
    std::string phone;
    {
        std::lock_guard lock(c.signIn.mutex);
        // Creates the token's record at its first poll, so polling alone can fill the table.
        Api::SignInState::Token* t = c.signIn.note(token, c.now);
        if (!t)
            return reply("401", "服务器繁忙,请稍后重新打开登录窗口");
        if (!c.signIn.live(*t, c.now))
            return reply("401", "二维码已过期");
        if (!secret.empty()) {
            // The first valid secret binds the token; any later differing secret voids it for
            // good, even after a password was accepted.
            if (t->secret.empty())
                t->secret = std::string(secret);
            else if (!sameSecret(t->secret, secret))
                t->voided = true;
        }
        // A poll without a secret learns nothing about the token's state.
        if (secret.empty() || t->phone.empty())
            return reply("401", t->voided ? "二维码已失效" : "等待扫码登录");
        // Reached only by a poll with a secret after the password was accepted; a voided token
        // still gets nothing.
        if (t->voided)
            return reply("401", "二维码已失效");
        if (t->collected)
            return reply("401", "二维码已使用");
        // Marked before the lock is released, so of two polls racing with the same secret only one
        // reaches the database.
        t->collected = true;
        phone = t->phone;
    }
    // The session and the report key are committed together.
    Transaction transaction(c.db);
    const std::string session = newSession(c.db, phone, c.now);
    const std::string report = newReportKey(c.db, phone, c.now);
    transaction.commit();
    return json{{"status", "200"}, {"data", {{"phone", phone}, {"session", session}, {"report", report}}}};
}

json getAccess(Context& c)
{
    // Each flag is reported on its own; an admin account does not show purchase or sell unless
    // those bits are also set.
    return json{{"status", "200"},
                {"data",
                 {{"admin", (c.caller.rights & kAdmin) ? 1 : 0},
                  {"purchase", (c.caller.rights & kPurchase) ? 1 : 0},
                  {"sell", (c.caller.rights & kSell) ? 1 : 0}}}};
}

// Declared here because the definition follows the endpoint table.
std::string_view bearerToken(std::string_view authorization);

// The notice of the caller's shop when a live session comes with the request, else of the
// server's first shop.
json notice(Context& c)
{
    std::optional<int64_t> shop;
    // A public endpoint runs without authenticate, so the session is looked up here. The session
    // may belong to any account, and its phone is not compared with a parameter.
    const std::string_view bearer = bearerToken(c.request.authorization);
    if (!bearer.empty()) {
        Query q = c.db.query("SELECT a.shop_id FROM sessions s JOIN accounts a ON a.phone = s.phone "
                             "WHERE s.token_hash = ? AND s.revoked = 0 AND s.expires_ms > ?");
        q.bindAll(credentialHash(bearer), c.now);
        if (q.step())
            shop = q.integer(0);
    }
    if (!shop) {
        Query q = c.db.query("SELECT id FROM shops ORDER BY id LIMIT 1");
        if (q.step())
            shop = q.integer(0);
    }
    Query q =
        c.db.query("SELECT text FROM notices WHERE shop_id = ? ORDER BY created_ms DESC, id DESC LIMIT 1");
    // With no shop at all, shop id 0 is bound.
    q.bindAll(shop.value_or(0));
    // No notice gives status "401" with an empty data array.
    if (!q.step())
        return json{{"status", "401"}, {"msg", "暂无公告"}, {"data", json::array()}};
    return json{{"status", "200"}, {"data", json::array({json{{"text", q.text(0)}}})}};
}

// ---------------------------------------------------------------- goods and categories

bool isAcceptableBarcode(std::string_view code)
{
    // Accepts 1 to 32 bytes of printable ASCII; spaces, control bytes, DEL and any non-ASCII byte
    // are refused.
    if (code.empty() || code.size() > 32)
        return false;
    for (unsigned char ch : code) {
        if (ch <= 0x20 || ch >= 0x7f)
            return false;
    }
    return true;
}

json barSearch(Context& c)
{
    std::string_view code = c.required("bar_code", "条码");
    Query q = c.db.query("SELECT name, price, vip_price, in_price, stock, unit FROM goods "
                         "WHERE shop_id = ? AND bar_code = ?");
    // Looked up only within the caller's shop; the same barcode in another shop is not found.
    q.bindAll(c.caller.shopId, code);
    if (!q.step())
        return reply("401", "商品不存在");
    return json{{"status", "200"},
                {"data",
                 {{"name", q.text(0)},
                  {"price", formatAmount(q.integer(1))},
                  {"vip_price", q.isNull(2) ? std::string("no") : formatAmount(q.integer(2))},
                  {"in_price", formatAmount(q.integer(3))},
                  {"stock", q.integer(4)},
                  {"unit", q.text(5)}}}};
}

json goodsCategory(Context& c)
{
    std::string_view code = c.required("bar_code", "条码");
    // Both joins are inner, so goods whose category has no parent category are reported as not
    // existing.
    Query q = c.db.query("SELECT one.id, one.name, two.id, two.name FROM goods g "
                         "JOIN categories two ON two.id = g.category_id "
                         "JOIN categories one ON one.id = two.parent_id "
                         "WHERE g.shop_id = ? AND g.bar_code = ?");
    q.bindAll(c.caller.shopId, code);
    if (!q.step())
        return reply("401", "商品不存在");
    return json{{"status", "200"},
                {"onelist", {{"name", q.text(1)}, {"id", std::to_string(q.integer(0))}}},
                {"twolist", {{"name", q.text(3)}, {"pid", std::to_string(q.integer(2))}}}};
}

json categoryList(Context& c, std::optional<int64_t> parent)
{
    json data = json::array();
    // Only one of the two statements has a second placeholder, so the binds below go by position.
    Query q =
        parent ? c.db.query("SELECT id, name FROM categories WHERE shop_id = ? AND parent_id = ? ORDER BY id")
               : c.db.query("SELECT id, name FROM categories WHERE shop_id = ? AND parent_id IS NULL "
                            "ORDER BY id");
    q.bind(1, c.caller.shopId);
    if (parent)
        q.bind(2, *parent);
    while (q.step())
        data.push_back({{"name", q.text(1)}, {"id", std::to_string(q.integer(0))}});
    return json{{"status", "200"}, {"data", std::move(data)}};
}

json oneList(Context& c)
{
    return categoryList(c, std::nullopt);
}

json twoList(Context& c)
{
    // pid must be a plain non-negative count of at most nine digits, or the request is refused.
    return categoryList(c, c.count("pid", "一级分类"));
}

json getBarCode(Context& c)
{
    // In-store codes: prefix 20-29 is reserved for the shop's own numbering, so an issued code can
    // never collide with a manufacturer's barcode.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string code;
        // When ApiOptions supplies barcodeCandidate, its text replaces the random twelve digits.
        if (c.options.barcodeCandidate) {
            code = c.options.barcodeCandidate();
        } else {
            // "2" plus 11 random digits gives twelve, and the check digit makes thirteen.
            code = "2";
            for (int i = 0; i < 11; ++i)
                code += static_cast<char>('0' + randomBelow(10));
        }
        code += ean13CheckDigit(code);
        // A taken code skips to the next attempt; its transaction is left without commit.
        Transaction transaction(c.db);
        // ?1 is used in both halves, so the code is checked against issued codes and goods of
        // every shop, not just the caller's.
        Query taken = c.db.query("SELECT 1 FROM issued_barcodes WHERE bar_code = ?1 "
                                 "UNION ALL SELECT 1 FROM goods WHERE bar_code = ?1 LIMIT 1");
        taken.bindAll(code);
        if (taken.step())
            continue;
        // Recording the issue reserves the code even before any goods use it, so later calls
        // cannot hand it out again.
        c.db.query("INSERT INTO issued_barcodes(bar_code, shop_id, issued_ms) VALUES(?, ?, ?)")
            .bindAll(code, c.caller.shopId, c.now)
            .run();
        transaction.commit();
        return json{{"status", "200"}, {"bar_code", code}};
    }
    // Reached only after 100 candidates in a row were taken.
    return reply("500", "条码生成失败");
}

json addGoods(Context& c)
{
    const std::string name(c.required("name", "商品名称"));
    const int64_t typeId = c.count("TypeId", "商品分类");
    const Amount inPrice = c.amount("in_price", "进货价");
    const Amount price = c.amount("price", "售价");
    // The unit is optional and may be empty.
    const std::string unit(c.get("unit"));
    if (unit.size() > 200)
        refuse("400", "单位(unit)太长");
    const int64_t quantity = c.count("stock", "入库数量");
    const std::string code(c.required("bar_code", "条码"));
    // kNoBarcode marks sale lines without goods: payOutStock skips stock for it and the
    // best-seller query leaves it out.
    if (!isAcceptableBarcode(code) || code == kNoBarcode)
        refuse("400", "条码(bar_code)无效: " + code);
    std::optional<Amount> vipPrice;
    // Without is_vip set to "1", vipPrice binds NULL, which also clears the member price of goods
    // that already exist.
    if (c.get("is_vip") == "1")
        vipPrice = c.amount("vip_price", "会员价");
    // Keeps every stock-in amount and its sums far inside 64 bits.
    if (inPrice > 0 && quantity > std::numeric_limits<int64_t>::max() / 1000000 / inPrice)
        refuse("400", "进货金额太大");

    Transaction transaction(c.db);
    {
        // The category must belong to the caller's shop and be a second-level one, the same kind
        // that goodsCategory can join.
        Query category =
            c.db.query("SELECT 1 FROM categories WHERE id = ? AND shop_id = ? AND parent_id IS NOT NULL");
        category.bindAll(typeId, c.caller.shopId);
        if (!category.step())
            refuse("400", "商品分类(TypeId)不存在: " + std::to_string(typeId));
    }
    // A barcode already in the shop keeps its row: name, category, prices and unit are replaced
    // and the quantity is added, so stock 5 plus 3 becomes 8.
    c.db.query("INSERT INTO goods(shop_id, bar_code, name, category_id, in_price, price, vip_price, unit, "
               "stock, "
               "updated_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(shop_id, bar_code) DO UPDATE SET name = excluded.name, "
               "category_id = excluded.category_id, in_price = excluded.in_price, price = excluded.price, "
               "vip_price = excluded.vip_price, unit = excluded.unit, stock = stock + excluded.stock, "
               "updated_ms = excluded.updated_ms")
        .bindAll(c.caller.shopId, code, name, typeId, inPrice, price, vipPrice, unit, quantity, c.now)
        .run();
    // A zero quantity only updates the goods details and leaves no stock-in record behind.
    if (quantity > 0) {
        c.db.query("INSERT INTO stock_ins(shop_id, bar_code, quantity, in_price, amount, phone, created_ms) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bindAll(c.caller.shopId, code, quantity, inPrice, inPrice * quantity, c.caller.phone, c.now)
            .run();
    }
    transaction.commit();
    return reply("200", "入库成功");
}

// ---------------------------------------------------------------- members and coupons

std::optional<Amount> memberPoints(Context& c, std::string_view memberPhone)
{
    Query q = c.db.query("SELECT points FROM members WHERE shop_id = ? AND phone = ?");
    q.bindAll(c.caller.shopId, memberPhone);
    if (!q.step())
        return std::nullopt;
    return q.integer(0);
}

json integralQuery(Context& c)
{
    std::string_view member = c.get("viphone");
    // An empty viphone is reported as an unknown member without a query.
    auto points = member.empty() ? std::nullopt : memberPoints(c, member);
    if (!points)
        return reply("401", "会员不存在");
    // Points are stored in Amount units and formatted like money.
    return json{{"status", "200"}, {"msg", {{"inttegral", formatAmount(*points)}}}};
}

json setIntegral(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    // The new absolute balance, not a change.
    const Amount points = c.amount("integral", "积分");
    // The balance is read and written in one transaction, so the comparison below holds at the
    // moment of the update.
    Transaction transaction(c.db);
    auto current = memberPoints(c, member);
    if (!current)
        return reply("401", "会员不存在");
    // A cashier may redeem points (lower them); raising them is the owner's decision.
    if (points > *current && !c.caller.isAdmin())
        return reply("403", "权限不足:只有管理员可以增加积分");
    c.db.query("UPDATE members SET points = ? WHERE shop_id = ? AND phone = ?")
        .bindAll(points, c.caller.shopId, member)
        .run();
    transaction.commit();
    return reply("200", "积分已设置");
}

json addMember(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    Transaction transaction(c.db);
    // INSERT OR IGNORE leaves changes() at 0 for a phone already in the shop, which tells a
    // duplicate apart from a new member.
    c.db.query("INSERT OR IGNORE INTO members(shop_id, phone, points, created_ms) VALUES(?, ?, 0, ?)")
        .bindAll(c.caller.shopId, member, c.now)
        .run();
    if (c.db.changes() == 0)
        return reply("401", "会员已存在");
    transaction.commit();
    return reply("200", "会员添加成功");
}

json deleteMember(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    Transaction transaction(c.db);
    // Only the member in the caller's shop is deleted.
    c.db.query("DELETE FROM members WHERE shop_id = ? AND phone = ?").bindAll(c.caller.shopId, member).run();
    if (c.db.changes() == 0)
        return reply("401", "会员不存在");
    transaction.commit();
    return reply("200", "会员已删除");
}

struct Coupon
{
    // The purchase total the coupon needs, in Amount units.
    Amount threshold;
    // The discount, in Amount units.
    Amount amount;
};

// The coupon when it can be used now by this member; otherwise the reason it cannot.
std::optional<Coupon> usableCoupon(Context& c, std::string_view code, std::string_view member,
                                   std::string& why)
{
    Query q =
        c.db.query("SELECT threshold, amount, member_phone, max_uses, uses, valid_until_ms FROM coupons "
                   "WHERE shop_id = ? AND code = ?");
    q.bindAll(c.caller.shopId, code);
    if (!q.step()) {
        why = "优惠券不存在";
        return std::nullopt;
    }
    // A coupon with no member phone may be used by anyone; otherwise the phones must match
    // exactly, and an empty one does not match.
    if (!q.isNull(2) && q.text(2) != member) {
        why = "优惠券不属于该会员";
        return std::nullopt;
    }
    // max_uses of zero or less means unlimited use.
    if (q.integer(3) > 0 && q.integer(4) >= q.integer(3)) {
        why = "优惠券已使用";
        return std::nullopt;
    }
    // A NULL end never expires. Otherwise the coupon stops working at that exact millisecond.
    if (!q.isNull(5) && c.now >= q.integer(5)) {
        why = "优惠券已过期";
        return std::nullopt;
    }
    return Coupon{q.integer(0), q.integer(1)};
}

json couponInfo(Context& c)
{
    std::string_view code = c.required("couponcode", "优惠券号");
    std::string why;
    auto coupon = usableCoupon(c, code, c.get("viphone"), why);
    if (!coupon)
        return reply("401", why);
    return json{
        {"status", "200"},
        {"data", {{"coupon", formatAmount(coupon->threshold)}, {"price", formatAmount(coupon->amount)}}}};
}

json useCoupon(Context& c)
{
    std::string_view code = c.required("couponcode", "优惠券号");
    std::string_view member = c.get("viphone");
    // order_no is optional, but if it is present it must not be empty.
    std::optional<std::string> orderNo;
    if (c.has("order_no"))
        orderNo = std::string(c.required("order_no", "订单号"));
    Transaction transaction(c.db);
    // A repeated order number answers success without counting another use, so a till that resends
    // the report does not use the coupon twice.
    if (orderNo) {
        Query seen = c.db.query("SELECT 1 FROM coupon_uses WHERE shop_id = ? AND order_no = ?");
        seen.bindAll(c.caller.shopId, *orderNo);
        if (seen.step())
            return reply("200", "已处理");
    }
    std::string why;
    if (!usableCoupon(c, code, member, why))
        return reply("401", why);
    // The use is counted and logged in the same transaction as the check, so the check and the
    // count agree.
    c.db.query("UPDATE coupons SET uses = uses + 1 WHERE shop_id = ? AND code = ?")
        .bindAll(c.caller.shopId, code)
        .run();
    c.db.query("INSERT INTO coupon_uses(shop_id, code, member_phone, order_no, phone, created_ms) "
               "VALUES(?, ?, ?, ?, ?, ?)")
        .bindAll(c.caller.shopId, code, member, orderNo, c.caller.phone, c.now)
        .run();
    transaction.commit();
    return reply("200", "优惠券已使用");
}

// ---------------------------------------------------------------- payment sandbox and sales

// Sandbox rule: 18 digits starting with 10 to 15 look like a WeChat payment code and will be paid,
// unless they end in 0000 (a customer who never confirms).
bool isSandboxPaymentCode(std::string_view code)
{
    if (code.size() != 18)
        return false;
    for (char ch : code) {
        if (ch < '0' || ch > '9')
            return false;
    }
    return code[0] == '1' && code[1] >= '0' && code[1] <= '5';
}

json goPay(Context& c)
{
    // parseAmount refuses negative text, so this leaves totals above zero.
    const Amount total = c.amount("total_feel", "支付金额");
    if (total == 0)
        refuse("400", "支付金额(total_feel)必须大于0");
    std::string_view code = c.get("auth_code");
    // Codes that fail the sandbox rule get status "401" with an empty message.
    if (!isSandboxPaymentCode(code))
        return reply("401", "");
    // Only the hash and the last four digits of the code are stored.
    const std::string codeHash = credentialHash(code);
    Transaction transaction(c.db);
    // A code already charged answers with its order: a till that lost the first reply asks again
    // with the same code and must not charge the customer twice. Another amount is refused.
    Query seen =
        c.db.query("SELECT out_trade_no, amount FROM pay_orders WHERE shop_id = ? AND code_hash = ?");
    seen.bindAll(c.caller.shopId, codeHash);
    if (seen.step()) {
        // The same code with another amount is refused and the earlier order is not revealed.
        if (seen.integer(1) != total)
            return reply("401", "");
        return reply("200", seen.text(0));
    }
    // "K" + local time to the second + 16 random hex digits: 31 characters.
    const std::string tradeNo = "K" + localStampDigits(c.clock, c.now) + randomHex(8);
    // The last four digits: "0000" leaves pay_at NULL, so the order can never be paid and only
    // closes; any other tail is paid payDelayMs after now.
    const bool willPay = code.substr(14) != "0000";
    c.db.query(
            "INSERT INTO pay_orders(out_trade_no, shop_id, phone, amount, code_tail, created_ms, pay_at_ms, "
            "code_hash) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(tradeNo, c.caller.shopId, c.caller.phone, total, code.substr(14), c.now,
                 willPay ? std::optional<int64_t>(c.now + c.options.payDelayMs) : std::nullopt, codeHash)
        .run();
    transaction.commit();
    return reply("200", tradeNo);
}

json queryOrder(Context& c)
{
    std::string_view tradeNo = c.required("out_trade_no", "订单号");
    Query q =
        c.db.query("SELECT created_ms, pay_at_ms FROM pay_orders WHERE out_trade_no = ? AND shop_id = ?");
    q.bindAll(tradeNo, c.caller.shopId);
    if (!q.step())
        return reply("401", "订单不存在");
    const int64_t created = q.integer(0);
    // Fixed from creation, whatever the payment delay.
    const int64_t closesAt = created + kPayOrderClosesAfterMs;
    // An order is paid once its payment time has come, provided that was before the order closed;
    // a closed order can never become paid.
    if (!q.isNull(1) && q.integer(1) < closesAt && c.now >= q.integer(1))
        return reply("200", "支付成功");
    if (c.now >= closesAt)
        return reply("401", "订单已关闭");
    return reply("401", "等待用户支付");
}

struct SaleLine
{
    std::string code;
    int64_t quantity;
};

// Items are separated by '*' and each is "code x quantity". "ABCx2*DEFx1" gives two lines. rfind
// means a code may itself contain 'x'. Because the loop runs while start <= size, empty text or a
// trailing '*' produces an empty item, which is refused.
std::vector<SaleLine> parseOrderDescription(std::string_view text)
{
    std::vector<SaleLine> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('*', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        const size_t x = item.rfind('x');
        std::optional<int64_t> quantity;
        // x must be past the first character, so the code part is never empty.
        if (x != std::string_view::npos && x > 0)
            quantity = parseCount(item.substr(x + 1));
        if (!quantity || *quantity == 0 || !isAcceptableBarcode(item.substr(0, x)))
            refuse("400", "订单明细(orderdesc)格式错误: " + std::string(item));
        lines.push_back({std::string(item.substr(0, x)), *quantity});
        // The line is added before the check, so the 1001st line triggers the refusal.
        if (lines.size() > 1000)
            refuse("400", "订单明细(orderdesc)行数太多");
        start = end + 1;
    }
    return lines;
}

json payOutStock(Context& c)
{
    // Parsed before the transaction, so a malformed description writes nothing.
    const std::vector<SaleLine> lines = parseOrderDescription(c.required("orderdesc", "订单明细"));
    const Amount total = c.amount("allprice", "总金额");
    std::optional<std::string> member;
    // The member phone is not checked: an unknown phone updates no row, and the sale is still
    // recorded under it.
    if (!c.get("viphone").empty())
        member = std::string(c.get("viphone"));
    std::optional<std::string> orderNo;
    if (c.has("order_no"))
        orderNo = std::string(c.required("order_no", "订单号"));

    Transaction transaction(c.db);
    // A repeated order number answers success without recording the sale again, so a resent report
    // does not take stock twice.
    if (orderNo) {
        Query seen = c.db.query("SELECT 1 FROM sales WHERE shop_id = ? AND order_no = ?");
        seen.bindAll(c.caller.shopId, *orderNo);
        if (seen.step())
            return reply("200", "已处理");
    }
    c.db.query("INSERT INTO sales(shop_id, phone, member_phone, total, order_no, created_ms) VALUES(?, ?, ?, "
               "?, ?, ?)")
        .bindAll(c.caller.shopId, c.caller.phone, member, total, orderNo, c.now)
        .run();
    // Read straight after the insert, before any other insert on this connection.
    const int64_t saleId = c.db.lastInsertId();
    int position = 0;
    for (const SaleLine& line : lines) {
        // Positions count from 1 in the order of the description.
        c.db.query("INSERT INTO sale_lines(sale_id, position, bar_code, quantity) VALUES(?, ?, ?, ?)")
            .bindAll(saleId, ++position, line.code, line.quantity)
            .run();
        // Stock may go below zero: the customer has paid and left, so the sale is recorded even
        // when the counted stock was wrong.
        if (line.code != kNoBarcode) {
            c.db.query("UPDATE goods SET stock = stock - ? WHERE shop_id = ? AND bar_code = ?")
                .bindAll(line.quantity, c.caller.shopId, line.code)
                .run();
        }
    }
    if (member) {
        // One point per whole yuan of the total.
        c.db.query("UPDATE members SET points = points + ? WHERE shop_id = ? AND phone = ?")
            .bindAll(total / kAmountScale * kAmountScale, c.caller.shopId, *member)
            .run();
    }
    transaction.commit();
    return reply("200", "销售已记录");
}

// ---------------------------------------------------------------- statistics

json goodsRanking(Context& c, bool best)
{
    // Both rankings look at the current month.
    const Span month = c.period(Period::Month);
    json rows = json::array();
    if (best) {
        // Best sellers: goods sold this month, most pieces first.
        Query q = c.db.query(
            "SELECT l.bar_code, IFNULL(g.name, ''), SUM(l.quantity) AS n FROM sale_lines l "
            "JOIN sales s ON s.id = l.sale_id "
            "LEFT JOIN goods g ON g.shop_id = s.shop_id AND g.bar_code = l.bar_code "
            "WHERE s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3 AND l.bar_code <> ?4 "
            "GROUP BY l.bar_code ORDER BY n DESC, l.bar_code LIMIT 5");
        // Lines without goods (kNoBarcode) are left out of the best sellers.
        q.bindAll(c.caller.shopId, month.fromMs, month.toMs, kNoBarcode);
        while (q.step())
            rows.push_back({{"bar_code", q.text(0)}, {"name", q.text(1)}, {"num", q.integer(2)}});
    } else {
        // Worst sellers: all goods of the shop, those sold least this month (also none) first.
        Query q = c.db.query("SELECT g.bar_code, g.name, IFNULL(m.n, 0) AS n FROM goods g LEFT JOIN "
                             "(SELECT l.bar_code AS bar_code, SUM(l.quantity) AS n FROM sale_lines l "
                             "JOIN sales s ON s.id = l.sale_id "
                             "WHERE s.shop_id = ?1 AND s.created_ms >= ?2 AND s.created_ms < ?3 "
                             "GROUP BY l.bar_code) m ON m.bar_code = g.bar_code "
                             "WHERE g.shop_id = ?1 ORDER BY n ASC, g.bar_code LIMIT 5");
        q.bindAll(c.caller.shopId, month.fromMs, month.toMs);
        while (q.step())
            rows.push_back({{"bar_code", q.text(0)}, {"name", q.text(1)}, {"num", q.integer(2)}});
    }
    const bool empty = rows.empty();
    // An empty list gives status "401"; the rows go under "top" or "low" by ranking.
    return json{{"status", empty ? "401" : "200"}, {best ? "top" : "low", std::move(rows)}};
}

json periodSums(Context& c, Period period, const char* salesKey)
{
    const Span span = c.period(period);
    // Each statement takes the shop and the span bounds in that order. SUM over no rows is NULL,
    // which becomes "no".
    auto sum = [&](const std::string& sql) -> std::string {
        Query q = c.db.query(sql);
        q.bindAll(c.caller.shopId, span.fromMs, span.toMs);
        if (!q.step() || q.isNull(0))
            return "no";
        return formatAmount(q.integer(0));
    };
    return json{
        {"status", "200"},
        {salesKey,
         sum("SELECT SUM(total) FROM sales WHERE shop_id = ? AND created_ms >= ? AND created_ms < ?")},
        {"inprice",
         sum("SELECT SUM(amount) FROM stock_ins WHERE shop_id = ? AND created_ms >= ? AND created_ms < ?")}};
}

json staffRanking(Context& c, Period period)
{
    const Span span = c.period(period);
    // Sums by the account that made each sale; equal totals are ordered by phone.
    Query q = c.db.query("SELECT phone, SUM(total) AS t FROM sales WHERE shop_id = ? AND created_ms >= ? "
                         "AND created_ms < ? GROUP BY phone ORDER BY t DESC, phone");
    q.bindAll(c.caller.shopId, span.fromMs, span.toMs);
    json data = json::array();
    while (q.step())
        data.push_back({{"user_id", q.text(0)}, {"allprice", formatAmount(q.integer(1))}});
    if (data.empty())
        return json{{"status", "401"}, {"msg", "无相关记录"}, {"data", std::move(data)}};
    return json{{"status", "200"}, {"data", std::move(data)}};
}

// ---------------------------------------------------------------- attendance

json clockStatus(Context& c)
{
    // The local date text is the day key, so clocking in and out use the same local day.
    Query q = c.db.query("SELECT 1 FROM attendance WHERE shop_id = ? AND phone = ? AND day = ?");
    q.bindAll(c.caller.shopId, c.caller.phone, localDateText(c.clock, c.now));
    return json{{"status", "200"}, {"is_sign", q.step() ? "1" : "0"}};
}

json clockIn(Context& c)
{
    Transaction transaction(c.db);
    // One row per shop, phone and day: a second clock-in inserts nothing and leaves changes() at
    // 0.
    c.db.query("INSERT OR IGNORE INTO attendance(shop_id, phone, day, in_ms) VALUES(?, ?, ?, ?)")
        .bindAll(c.caller.shopId, c.caller.phone, localDateText(c.clock, c.now), c.now)
        .run();
    if (c.db.changes() == 0)
        return reply("401", "今天已经上班打卡");
    transaction.commit();
    return reply("200", "上班打卡成功");
}

json clockOut(Context& c)
{
    Transaction transaction(c.db);
    // The check and the update share one transaction, so a second clock-out sees the first.
    Query q = c.db.query("SELECT out_ms FROM attendance WHERE shop_id = ? AND phone = ? AND day = ?");
    const std::string today = localDateText(c.clock, c.now);
    q.bindAll(c.caller.shopId, c.caller.phone, today);
    if (!q.step())
        return reply("401", "今天还没有上班打卡");
    if (!q.isNull(0))
        return reply("401", "今天已经下班打卡");
    c.db.query("UPDATE attendance SET out_ms = ? WHERE shop_id = ? AND phone = ? AND day = ?")
        .bindAll(c.now, c.caller.shopId, c.caller.phone, today)
        .run();
    // The clock-out ends the shift, and with it every session of this person.
    c.db.query("UPDATE sessions SET revoked = 1 WHERE phone = ?").bindAll(c.caller.phone).run();
    transaction.commit();
    return reply("200", "下班打卡成功");
}

json attendanceLog(Context& c)
{
    std::string phone = c.caller.phone;
    std::string_view asked = c.get("queryphone");
    // By default callers see their own log; only an admin may see another phone's log, and only
    // within the admin's shop.
    if (!asked.empty() && asked != phone) {
        if (!c.caller.isAdmin())
            return reply("403", "权限不足:只有管理员可以查看他人的打卡记录");
        phone = std::string(asked);
    }
    Query q = c.db.query("SELECT day, in_ms, out_ms FROM attendance WHERE shop_id = ? AND phone = ? "
                         "ORDER BY day DESC LIMIT 400");
    q.bindAll(c.caller.shopId, phone);
    json rows = json::array();
    while (q.step()) {
        rows.push_back(
            {{"date", q.text(0)},
             {"login_time", localTimeText(c.clock, q.integer(1))},
             {"login_out_time", q.isNull(2) ? std::string() : localTimeText(c.clock, q.integer(2))}});
    }
    if (rows.empty())
        return json{{"status", "401"}, {"msg", "无打卡记录"}, {"phone", std::move(rows)}};
    return json{{"status", "200"}, {"phone", std::move(rows)}};
}

json staffPhones(Context& c)
{
    // Lists every account in the caller's shop.
    Query q = c.db.query("SELECT phone FROM accounts WHERE shop_id = ? ORDER BY phone");
    q.bindAll(c.caller.shopId);
    json data = json::array();
    while (q.step())
        data.push_back({{"phone", q.text(0)}});
    if (data.empty())
        return json{{"status", "401"}, {"msg", "无记录"}, {"data", std::move(data)}};
    return json{{"status", "200"}, {"data", std::move(data)}};
}

const std::unordered_map<std::string_view, Endpoint>& endpoints()
{
    // Built once on the first call, as a function-local static. An admin passes any Rights
    // endpoint whatever its mask. Only the three sale-report endpoints with a trailing true accept
    // a report key.
    static const std::unordered_map<std::string_view, Endpoint> table = {
        {"pcIsLogin", {Access::Public, 0, isLogin}},
        {"pcNotice", {Access::Public, 0, notice}},
        {"pcGetAccess", {Access::AnyAccount, 0, getAccess}},

        {"pcBarSearch", {Access::Rights, kSell | kPurchase, barSearch}},
        {"pcList", {Access::Rights, kPurchase, goodsCategory}},
        {"pcGetBarCode", {Access::Rights, kPurchase, getBarCode}},
        {"pconeList", {Access::Rights, kPurchase, oneList}},
        {"pctwoList", {Access::Rights, kPurchase, twoList}},
        {"pcAddGoods", {Access::Rights, kPurchase, addGoods}},

        {"pcIntegralQuery", {Access::Rights, kSell, integralQuery}},
        {"pcSetIntegral", {Access::Rights, kSell, setIntegral}},
        {"pcSetAddUser", {Access::Rights, kSell, addMember}},
        {"pcSetDelUser", {Access::Rights, kAdmin, deleteMember}},
        {"CouponInfo", {Access::Rights, kSell, couponInfo}},
        {"UseCoupon", {Access::Rights, kSell, useCoupon, true}},

        {"pcGoPay", {Access::Rights, kSell, goPay}},
        {"pcQueryOrder", {Access::Rights, kSell, queryOrder}},
        {"pcPayOutStock", {Access::Rights, kSell, payOutStock, true}},
        // A return waits in the till's outbox like a sale report and goes out with the same key.
        {"pcReturn",
         {Access::Rights, kSell,
          [](Context& c) {
              // Passes the caller's details in ExtraCall; what a return does is decided by
              // returnSale.
              return returnSale(ExtraCall{c.db, c.clock, c.params, c.caller.phone, c.caller.shopId,
                                          c.caller.isAdmin(), c.now});
          },
          true}},

        {"pcTopsale", {Access::Rights, kAdmin, [](Context& c) { return goodsRanking(c, true); }}},
        {"pcLowsale", {Access::Rights, kAdmin, [](Context& c) { return goodsRanking(c, false); }}},
        {"pcDsale", {Access::Rights, kAdmin, [](Context& c) { return periodSums(c, Period::Day, "dsale"); }}},
        {"pcMsale",
         {Access::Rights, kAdmin, [](Context& c) { return periodSums(c, Period::Month, "msale"); }}},
        {"pcqsale",
         {Access::Rights, kAdmin, [](Context& c) { return periodSums(c, Period::Quarter, "qsale"); }}},
        {"pcGetDorder", {Access::Rights, kAdmin, [](Context& c) { return staffRanking(c, Period::Day); }}},
        {"pcGetMorder", {Access::Rights, kAdmin, [](Context& c) { return staffRanking(c, Period::Month); }}},
        {"pcGetQorder",
         {Access::Rights, kAdmin, [](Context& c) { return staffRanking(c, Period::Quarter); }}},

        {"pcSaleClick", {Access::Rights, kSell | kPurchase, clockStatus}},
        {"pcGoClick", {Access::Rights, kSell | kPurchase, clockIn}},
        {"pcLoginOut", {Access::Rights, kSell | kPurchase, clockOut}},
        {"pcQueryLog", {Access::Rights, kSell | kPurchase, attendanceLog}},
        {"pcGetSalePhone", {Access::Rights, kAdmin, staffPhones}},
    };
    return table;
}

std::string_view bearerToken(std::string_view authorization)
{
    constexpr std::string_view prefix = "Bearer ";
    // The prefix is matched case-sensitively, with exactly one space; anything else counts as no
    // token.
    if (authorization.substr(0, prefix.size()) != prefix)
        return {};
    return authorization.substr(prefix.size());
}

// The caller named by "phone", when the request carries a live session of that phone (or, where
// `reportKey` allows it, a live report key issued to that phone).
std::optional<Caller> authenticate(Connection& db, std::string_view phone, std::string_view bearer,
                                   int64_t now, bool reportKey)
{
    // Both a phone and a bearer value are required; without them there is no caller.
    if (phone.empty() || bearer.empty())
        return std::nullopt;
    // Only hashes are compared, the same ones newSession and newReportKey store.
    const std::string hash = credentialHash(bearer);
    auto read = [](const Query& row) {
        Caller caller;
        caller.phone = row.text(0);
        caller.shopId = row.integer(1);
        // Only a stored value of exactly 1 grants a right.
        caller.rights = (row.integer(2) == 1 ? unsigned{kAdmin} : 0u) |
                        (row.integer(3) == 1 ? unsigned{kPurchase} : 0u) |
                        (row.integer(4) == 1 ? unsigned{kSell} : 0u);
        return caller;
    };
    {
        // The session must belong to the phone named in the request, so one account's session
        // cannot act for another.
        Query q = db.query("SELECT a.phone, a.shop_id, a.admin, a.purchase, a.sell FROM sessions s "
                           "JOIN accounts a ON a.phone = s.phone "
                           "WHERE s.token_hash = ? AND s.phone = ? AND s.revoked = 0 AND s.expires_ms > ?");
        q.bindAll(hash, phone, now);
        if (q.step())
            return read(q);
    }
    // A report key is tried only when no live session matched and the endpoint allows it.
    if (!reportKey)
        return std::nullopt;
    // Report keys are checked only for expiry; the revocation done at clock-out does not reach
    // them.
    Query q = db.query("SELECT a.phone, a.shop_id, a.admin, a.purchase, a.sell FROM report_keys k "
                       "JOIN accounts a ON a.phone = k.phone "
                       "WHERE k.key_hash = ? AND k.phone = ? AND k.expires_ms > ?");
    q.bindAll(hash, phone, now);
    if (!q.step())
        return std::nullopt;
    Caller caller = read(q);
    return caller;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence needs extra more bytes after i; a sequence cut short at the end of the text
        // is refused.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Skips the lead byte and its continuation bytes.
        i += extra + 1;
    }
    return true;
}

bool isValidSignInToken(std::string_view token)
{
    // 1 to 64 characters of ASCII letters, digits, '-' and '_'.
    if (token.empty() || token.size() > 64)
        return false;
    for (char ch : token) {
        const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                        ch == '-' || ch == '_';
        if (!ok)
            return false;
    }
    return true;
}

// SignInState sits behind a unique_ptr, so one state is shared by every handle, sign-in page and
// poll call on this Api.
Api::Api(Database& database, const Clock& clock, ApiOptions options)
    : m_database(database), m_clock(clock), m_options(options), m_signIn(std::make_unique<SignInState>())
{
}

// Defaulted here, where SignInState is a complete type, as the unique_ptr destructor needs.
Api::~Api() = default;

bool Api::knows(std::string_view endpoint) const
{
    return endpoints().count(endpoint) != 0;
}

ApiReply Api::handle(std::string_view endpoint, const Params& params, const RequestInfo& request) const
{
    auto it = endpoints().find(endpoint);
    if (it == endpoints().end())
        return {404, json{{"status", "404"}}};
    const Endpoint& e = it->second;

    // Every name and value is checked before a connection is taken; a bad one gives status "400"
    // inside a 200 reply.
    for (const auto& [name, value] : params) {
        if (!isValidUtf8(name) || !isValidUtf8(value))
            return {200, reply("400", "请求中有无效的文字编码")};
    }

    // One connection per request, held until handle returns.
    auto db = m_database.acquire();
    const int64_t now = m_clock.nowMs();
    // The caller stays empty (shop 0, no rights) for public endpoints.
    Context context{*db, m_clock, m_options, params, {}, now, request, *m_signIn};
    try {
        if (e.access != Access::Public) {
            auto caller = authenticate(*db, context.get("phone"), bearerToken(request.authorization), now,
                                       e.acceptsReportKey);
            if (!caller)
                return {200, reply("403", "未登录或登录已失效,请重新扫码登录")};
            // shop_id is optional, but when sent it must equal the caller's shop id as decimal
            // text, so "07" is refused for shop 7.
            if (context.has("shop_id") && context.get("shop_id") != std::to_string(caller->shopId))
                return {200, reply("403", "权限不足:不是本店的账号")};
            // One matching bit is enough: an endpoint for kSell | kPurchase lets in an account
            // that has only the purchase right.
            if (e.access == Access::Rights && !caller->isAdmin() && (caller->rights & e.mask) == 0)
                return {200, reply("403", "权限不足")};
            context.caller = std::move(*caller);
        }
        // Only Refusal is caught; any other exception leaves handle.
        return {200, e.handler(context)};
    } catch (const Refusal& refusal) {
        return {200, reply(refusal.status, refusal.msg)};
    }
}

// Marks the page as used, which keeps the token from being evicted for newer ones; an expired,
// voided or unrecordable token is refused.
bool Api::noteSignInToken(std::string_view token) const
{
    if (!isValidSignInToken(token))
        return false;
    const int64_t now = m_clock.nowMs();
    std::lock_guard lock(m_signIn->mutex);
    SignInState::Token* t = m_signIn->note(std::string(token), now);
    if (!t || !m_signIn->live(*t, now) || t->voided)
        return false;
    t->pageUsed = true;
    return true;
}

SignInOutcome Api::signIn(std::string_view token, std::string_view phone, std::string_view password,
                          std::string_view address) const
{
    // A well-formed token that cannot be noted is reported as expired, and a malformed one as a
    // bad token.
    if (!noteSignInToken(token))
        return isValidSignInToken(token) ? SignInOutcome::Expired : SignInOutcome::BadToken;
    const std::string key(token);
    const std::string from(address);
    {
        // These checks run under the lock, which is then released for the database read and the
        // slow password check.
        std::lock_guard lock(m_signIn->mutex);
        auto it = m_signIn->tokens.find(key);
        if (it == m_signIn->tokens.end())
            return SignInOutcome::Expired;
        if (!it->second.phone.empty())
            return SignInOutcome::AlreadyUsed;
        if (it->second.failures >= kSignInAttemptsPerToken)
            return SignInOutcome::TooManyAttempts;
        // Failures from the address count across all tokens, so moving to a new token does not
        // reset them.
        if (m_signIn->recentFailures(from, m_clock.nowMs()) >= static_cast<size_t>(kSignInFailuresPerAddress))
            return SignInOutcome::TooManyAttempts;
    }
    std::string hash;
    {
        auto db = m_database.acquire();
        // The account is looked up by phone alone, whatever its shop.
        Query q = db->query("SELECT password_hash FROM accounts WHERE phone = ?");
        q.bindAll(phone);
        if (q.step())
            hash = q.text(0);
    }
    // The same slow work whether the number belongs to staff or not, so timing tells nothing.
    bool passwordMatches = false;
    if (hash.empty())
        verifyAgainstDummy(password);
    else
        passwordMatches = verifyPassword(hash, password);

    const int64_t now = m_clock.nowMs();
    std::lock_guard lock(m_signIn->mutex);
    // Looked up again, because the token may have expired and been dropped, or signed in by
    // another attempt, while the lock was free.
    auto it = m_signIn->tokens.find(key);
    if (it == m_signIn->tokens.end())
        return SignInOutcome::Expired;
    SignInState::Token& t = it->second;
    if (!passwordMatches) {
        // A wrong password counts against both the token and the source address.
        ++t.failures;
        m_signIn->noteFailure(from, now);
        return SignInOutcome::WrongPassword;
    }
    // Another attempt on the same token succeeded first.
    if (!t.phone.empty())
        return SignInOutcome::AlreadyUsed;
    if (t.voided || !m_signIn->live(t, now))
        return SignInOutcome::Expired;
    // The phone is stored only here. isLogin then gives the session to the till whose secret is
    // bound to the token.
    t.phone = std::string(phone);
    return SignInOutcome::SignedIn;
}

// Creates a session directly, outside the token flow, in its own connection and transaction.
std::string Api::createSession(std::string_view phone) const
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    std::string session = newSession(*db, phone, m_clock.nowMs());
    transaction.commit();
    return session;
}

// Creates a report key directly, in its own connection and transaction, like createSession.
std::string Api::createReportKey(std::string_view phone) const
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    std::string key = newReportKey(*db, phone, m_clock.nowMs());
    transaction.commit();
    return key;
}

} // namespace kovora::server
