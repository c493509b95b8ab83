// Sign-in with the login QR code, the caller's rights and the shop's notice.

#include "server/api/Context.h"

#include "server/Passwords.h"
#include "server/SignInTokens.h"

namespace kovora::server::api {

namespace {

bool isValidTillSecret(std::string_view secret)
{
    return secret.size() >= 16 && isValidSignInToken(secret);
}

bool sameSecret(std::string_view a, std::string_view b)
{
    // Compared without an early exit, so timing tells nothing about the bound secret.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A new random credential of an account, of which `table` keeps only the hash (in `hashColumn`)
// until it expires; the table's expired rows go first.
std::string newCredential(Connection& db, const std::string& table, const std::string& hashColumn,
                          std::string_view phone, int64_t now, int64_t lifetimeMs)
{
    const std::string credential = randomHex(16); // 128 bits
    db.query("DELETE FROM " + table + " WHERE expires_ms <= ?").bindAll(now).run();
    db.query("INSERT INTO " + table + "(" + hashColumn +
             ", phone, created_ms, expires_ms) VALUES(?, ?, ?, ?)")
        .bindAll(credentialHash(credential), phone, now, now + lifetimeMs)
        .run();
    return credential;
}

} // namespace

std::string newSession(Connection& db, std::string_view phone, int64_t now)
{
    return newCredential(db, "sessions", "token_hash", phone, now, kSessionLifetimeMs);
}

std::string newReportKey(Connection& db, std::string_view phone, int64_t now)
{
    return newCredential(db, "report_keys", "key_hash", phone, now, kReportKeyLifetimeMs);
}

namespace {

// What a poll does to a token: answer from its state, or change it first.
enum class PollStep { Answer, Bind, Void, Collect };

struct PollDecision
{
    PollStep step;
    json answer;
};

// A poll carrying the hash of a till's secret (empty: a poll without one) meets the token in state `t`.
PollDecision decidePoll(const SignInToken& t, const std::string& secretHash, int64_t now)
{
    const bool sameTill =
        !secretHash.empty() && !t.secretHash.empty() && sameSecret(t.secretHash, secretHash);
    // An expired token still gives its bound till the sign-in the phone confirmed in time.
    const bool confirmed = !t.phone.empty() && !t.collected && !t.voided && sameTill &&
                           now < t.firstSeenMs + kSignInTokenLifetimeMs + kSignInCollectGraceMs;
    if (!t.live(now) && !confirmed)
        return {PollStep::Answer, reply("401", "二维码已过期")};
    if (!secretHash.empty()) {
        if (t.secretHash.empty())
            return {PollStep::Bind, {}};
        if (!sameTill && !t.voided)
            return {PollStep::Void, {}};
    }
    // A poll without a secret learns nothing about the token's state.
    if (secretHash.empty() || t.phone.empty())
        return {PollStep::Answer, reply("401", t.voided ? "二维码已失效" : "等待扫码登录")};
    if (t.voided)
        return {PollStep::Answer, reply("401", "二维码已失效")};
    if (t.collected)
        return {PollStep::Answer, reply("401", "二维码已使用")};
    return {PollStep::Collect, {}};
}

json busy()
{
    return reply("401", "服务器繁忙,请稍后重新打开登录窗口");
}

} // namespace

// The session goes only to the till that shows the code: the first poll carrying a secret binds
// the token to that secret, only a poll with the same secret collects the session (once), and a
// token polled with two different secrets is void. The usual poll (a bound token still waiting for
// the phone) only reads the token's row; a poll that changes the token does so in a transaction.
json isLogin(Context& c)
{
    const std::string token(c.get("token"));
    if (!isValidSignInToken(token))
        return reply("400", "token无效");
    const std::string_view secret = c.request.tillSecret;
    if (!secret.empty() && !isValidTillSecret(secret))
        return reply("400", std::string(kTillSecretHeader) + "无效");
    const std::string secretHash = secret.empty() ? std::string() : credentialHash(secret);
    if (const std::optional<SignInToken> seen = readSignInToken(c.db, token)) {
        PollDecision decision = decidePoll(*seen, secretHash, c.now);
        if (decision.step == PollStep::Answer)
            return decision.answer;
    } else if (secretHash.empty()) {
        // Nothing to record for a token nobody claims: made-up tokens cost no write.
        return reply("401", "等待扫码登录");
    } else if (!roomForSignInToken(c.db, c.request.address, c.now)) {
        // A new token is taken only from an address under its share, and only while there is room.
        return busy();
    }
    Transaction transaction(c.db);
    std::optional<SignInToken> t = readSignInToken(c.db, token);
    if (!t) {
        t = recordSignInToken(c.db, token, c.now);
        if (!t) {
            transaction.commit();
            return busy();
        }
    }
    for (;;) {
        PollDecision decision = decidePoll(*t, secretHash, c.now);
        switch (decision.step) {
        case PollStep::Answer:
            transaction.commit();
            return decision.answer;
        case PollStep::Bind:
            if (signInTokensHeldBy(c.db, c.request.address, c.now) >=
                static_cast<int64_t>(kSignInTokensPerAddress)) {
                transaction.commit();
                return busy();
            }
            bindSignInToken(c.db, token, secretHash, c.request.address);
            break;
        case PollStep::Void:
            voidSignInToken(c.db, token);
            break;
        case PollStep::Collect: {
            if (!collectSignIn(c.db, token, secretHash))
                break;
            const std::string session = newSession(c.db, t->phone, c.now);
            const std::string report = newReportKey(c.db, t->phone, c.now);
            transaction.commit();
            return json{{"status", "200"},
                        {"data", {{"phone", t->phone}, {"session", session}, {"report", report}}}};
        }
        }
        // Whatever the change was, or whoever made it first, the token is read again.
        t = readSignInToken(c.db, token);
        if (!t) {
            transaction.commit();
            return reply("401", "二维码已过期");
        }
    }
}

json getAccess(Context& c)
{
    return json{{"status", "200"},
                {"data",
                 {{"admin", (c.caller.rights & kAdmin) ? 1 : 0},
                  {"purchase", (c.caller.rights & kPurchase) ? 1 : 0},
                  {"sell", (c.caller.rights & kSell) ? 1 : 0}}}};
}

// The notice of the caller's shop when a live session comes with the request, else of the
// server's first shop.
json notice(Context& c)
{
    std::optional<int64_t> shop;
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
    q.bindAll(shop.value_or(0));
    if (!q.step())
        return json{{"status", "401"}, {"msg", "暂无公告"}, {"data", json::array()}};
    return json{{"status", "200"}, {"data", json::array({json{{"text", q.text(0)}}})}};
}

std::string_view bearerToken(std::string_view authorization)
{
    constexpr std::string_view prefix = "Bearer ";
    if (authorization.substr(0, prefix.size()) != prefix)
        return {};
    return authorization.substr(prefix.size());
}

} // namespace kovora::server::api
