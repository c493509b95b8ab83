/*
 * Routes each API call by endpoint name through a fixed table to its handler. Before the handler
 * runs, the parameters are checked for valid UTF-8 and, except on public endpoints, the caller is
 * authenticated by a hashed bearer credential and checked against the shop and the endpoint's
 * rights. The handler runs with retries on retryable database errors, and a thrown Refusal becomes
 * a status reply. The sign-in flow runs in order: noteSignInToken opens a token's page, signIn
 * checks the token and then the password through a bounded queue, and createSession and
 * createReportKey each write a new credential in its own transaction.
 */
#include "server/Api.h"

#include "server/api/Context.h"

#include "server/Passwords.h"
#include "server/SignInTokens.h"

#include <unordered_map>

namespace kovora::server {

using nlohmann::json;
using namespace api;

namespace {

// Runs of a request whose transaction keeps meeting deadlocks or serialization failures, before the
// failure is the answer.
constexpr int kTransactionAttempts = 8;

// Built once on first call and shared by every request; the keys view string literals, which live
// for the whole program. A fourth `true` in an entry sets acceptsReportKey, which only UseCoupon
// and pcPayOutStock do.
const std::unordered_map<std::string_view, Endpoint>& endpoints()
{
    static const std::unordered_map<std::string_view, Endpoint> table = {
        {"pcIsLogin", {Access::Public, 0, isLogin}},
        {"pcNotice", {Access::Public, 0, notice}},
        {"pcGetAccess", {Access::AnyAccount, 0, getAccess}},

        {"pcBarSearch", {Access::Rights, kSell | kPurchase, barSearch}},
        {"pcGoodsChanges", {Access::Rights, kSell | kPurchase, goodsChanges}},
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
        {"pcSaleQuery", {Access::Rights, kSell, saleQuery}},
        // A return moves money back to a customer: it needs a live session, never a report key.
        {"pcReturn", {Access::Rights, kSell, returnSale}},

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

// The caller named by "phone", when the request carries a live session of that phone (or, where
// `reportKey` allows it, a live report key issued to that phone).
std::optional<Caller> authenticate(Connection& db, std::string_view phone, std::string_view bearer,
                                   int64_t now, bool reportKey)
{
    // An empty phone or bearer is refused without touching the database.
    if (phone.empty() || bearer.empty())
        return std::nullopt;
    // Both lookups compare this hash, not the bearer itself, against the stored column.
    const std::string hash = credentialHash(bearer);
    auto read = [](const Query& row) {
        Caller caller;
        caller.phone = row.text(0);
        caller.shopId = row.integer(1);
        // A right is granted only when its column is exactly 1; any other value grants nothing.
        caller.rights = (row.integer(2) == 1 ? unsigned{kAdmin} : 0u) |
                        (row.integer(3) == 1 ? unsigned{kPurchase} : 0u) |
                        (row.integer(4) == 1 ? unsigned{kSell} : 0u);
        return caller;
    };
    {
        // A session counts only if it is unrevoked, its expiry is strictly after now, and its
        // account is not disabled.
        Query q = db.query("SELECT a.phone, a.shop_id, a.admin, a.purchase, a.sell FROM sessions s "
                           "JOIN accounts a ON a.phone = s.phone AND a.disabled = 0 "
                           "WHERE s.token_hash = ? AND s.phone = ? AND s.revoked = 0 AND s.expires_ms > ?");
        q.bindAll(hash, phone, now);
        if (q.step())
            return read(q);
    }
    // The same hash is tried as a report key only when the session lookup found nothing and the
    // endpoint accepts report keys.
    if (!reportKey)
        return std::nullopt;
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

// Walks one encoded character at a time: the lead byte gives the number of continuation bytes and
// the first payload bits. For example, C3 A9 gives extra 1 and cp 0x03, then (0x03 << 6) | 0x29 =
// 0xE9, which is at least 0x80 and so valid.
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
            // Stray continuation bytes (0x80 to 0xBF) and bytes 0xF8 and above cannot start a
            // character.
            return false;
        }
        // The last continuation byte, at i + extra, must lie inside the text. A two-byte lead at
        // the final index gives i + 1 == size and is refused.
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
        i += extra + 1;
    }
    return true;
}

bool isValidSignInToken(std::string_view token)
{
    // Accepts 1 to 64 characters from the base64url alphabet, which keeps odd bytes out of the
    // lookup keys.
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

Api::Api(Database& database, const Clock& clock, ApiOptions options)
    : m_database(database), m_clock(clock), m_options(options), m_signIn(std::make_unique<SignInState>())
{
}

Api::~Api() = default;

bool Api::knows(std::string_view endpoint) const
{
    return endpoints().count(endpoint) != 0;
}

// An unknown endpoint is the only case answered with HTTP 404. Every other outcome, refusals
// included, is HTTP 200 with the status in the JSON body.
ApiReply Api::handle(std::string_view endpoint, const Params& params, const RequestInfo& request) const
{
    auto it = endpoints().find(endpoint);
    if (it == endpoints().end())
        return {404, json{{"status", "404"}}};
    const Endpoint& e = it->second;

    // Every name and value is checked before a connection is taken, so bad text costs no database
    // work.
    for (const auto& [name, value] : params) {
        if (!isValidUtf8(name) || !isValidUtf8(value))
            return {200, reply("400", "请求中有无效的文字编码")};
    }

    auto db = m_database.acquire();
    const int64_t now = m_clock.nowMs();
    Context context{*db, m_clock, m_options, params, {}, now, request, *m_signIn};
    try {
        // Public endpoints skip all checks and leave context.caller at its default.
        if (e.access != Access::Public) {
            auto caller = authenticate(*db, context.get("phone"), bearerToken(request.authorization), now,
                                       e.acceptsReportKey);
            if (!caller)
                return {200, reply("403", "未登录或登录已失效,请重新扫码登录")};
            // The comparison is textual and applies only when shop_id is sent. For shop 12, "12"
            // passes but "012" is refused.
            if (context.has("shop_id") && context.get("shop_id") != std::to_string(caller->shopId))
                return {200, reply("403", "权限不足:不是本店的账号")};
            // An admin passes every Rights endpoint; anyone else needs one bit of the mask, so a
            // seller alone may call a kSell | kPurchase endpoint. AnyAccount endpoints skip this
            // check.
            if (e.access == Access::Rights && !caller->isAdmin() && (caller->rights & e.mask) == 0)
                return {200, reply("403", "权限不足")};
            context.caller = std::move(*caller);
        }
        // A transaction run beside others may meet a deadlock or a serialization failure: it was
        // rolled back whole, and the request is answered by running it again.
        for (int attempt = 1;; ++attempt) {
            try {
                return {200, e.handler(context)};
            } catch (const DatabaseError& error) {
                if (attempt >= kTransactionAttempts || !dialect::isRetryable(error.sqlState()))
                    throw;
            }
        }
    } catch (const Refusal& refusal) {
        // Covers Refusals thrown on any try of the handler.
        return {200, reply(refusal.status, refusal.msg)};
    }
}

// Returns whether the token's sign-in page may be shown.
bool Api::noteSignInToken(std::string_view token, std::string_view address) const
{
    if (!isValidSignInToken(token))
        return false;
    const int64_t now = m_clock.nowMs();
    const std::string key(token);
    auto db = m_database.acquire();
    // A page opened before is shown again, and a spent token refused, without a write.
    const std::optional<SignInToken> seen = readSignInToken(*db, key);
    // A token already opened, expired or voided gets its final answer here: true only if it was
    // opened and is still live and not voided.
    if (seen && (seen->pageUsed || !seen->live(now) || seen->voided))
        return seen->pageUsed && seen->live(now) && !seen->voided;
    // Refused without a write transaction: a flood of pages from one address writes nothing.
    if (seen ? signInTokensHeldBy(*db, address, now) >= static_cast<int64_t>(kSignInTokensPerAddress)
             : !roomForSignInToken(*db, address, now))
        return false;
    Transaction transaction(*db);
    // Read again inside the transaction, since another request may have opened or recorded the
    // token after the first read.
    std::optional<SignInToken> t = readSignInToken(*db, key);
    const bool opened = t && t->pageUsed;
    // One address opening page after page is refused before it can crowd out anyone's token.
    if (!opened && signInTokensHeldBy(*db, address, now) >= static_cast<int64_t>(kSignInTokensPerAddress))
        return false;
    // The commit below keeps the recorded state even when the token turns out dead or voided.
    t = recordSignInToken(*db, key, now);
    if (!t || !t->live(now) || t->voided) {
        transaction.commit();
        return false;
    }
    // Binds the page to the address only on first opening.
    if (!t->pageUsed)
        openSignInPage(*db, key, address);
    transaction.commit();
    return true;
}

SignInOutcome Api::signIn(std::string_view token, std::string_view phone, std::string_view password,
                          std::string_view address) const
{
    if (!noteSignInToken(token, address))
        return isValidSignInToken(token) ? SignInOutcome::Expired : SignInOutcome::BadToken;
    const std::string key(token);
    {
        auto db = m_database.acquire();
        const std::optional<SignInToken> t = readSignInToken(*db, key);
        if (!t)
            return SignInOutcome::Expired;
        if (!t->phone.empty())
            return SignInOutcome::AlreadyUsed;
        // Each token allows only kSignInAttemptsPerToken wrong passwords before it is locked.
        if (t->failures >= kSignInAttemptsPerToken)
            return SignInOutcome::TooManyAttempts;
    }
    const PasswordCheck check = checkPassword(phone, password, address);
    if (check == PasswordCheck::TooManyAttempts)
        return SignInOutcome::TooManyAttempts;
    if (check == PasswordCheck::Busy)
        return SignInOutcome::Busy;

    const int64_t now = m_clock.nowMs();
    auto db = m_database.acquire();
    Transaction transaction(*db);
    if (check == PasswordCheck::Wrong) {
        const bool counted = countSignInFailure(*db, key);
        transaction.commit();
        // The failure is counted only if the token can still take it; otherwise the token is
        // treated as expired.
        return counted ? SignInOutcome::WrongPassword : SignInOutcome::Expired;
    }
    if (confirmSignIn(*db, key, phone, now)) {
        transaction.commit();
        return SignInOutcome::SignedIn;
    }
    // confirmSignIn failed, so a re-read tells whether another request bound a phone first
    // (AlreadyUsed) or the token lapsed (Expired).
    const std::optional<SignInToken> t = readSignInToken(*db, key);
    return t && !t->phone.empty() ? SignInOutcome::AlreadyUsed : SignInOutcome::Expired;
}

PasswordCheck Api::checkPassword(std::string_view phone, std::string_view password,
                                 std::string_view address) const
{
    int64_t recentFailures = 0;
    std::string hash;
    {
        auto db = m_database.acquire();
        recentFailures = recentPasswordFailures(*db, address, m_clock.nowMs());
        // An address with too many recent failures is refused before it takes a queue slot.
        if (recentFailures >= kSignInFailuresPerAddress)
            return PasswordCheck::TooManyAttempts;
    }
    // The slot is granted based on the address's recent failures; when none is given, the check is
    // not run and Busy is returned.
    const CheckQueue::Slot slot = m_signIn->checks.enter(recentFailures);
    if (!slot)
        return PasswordCheck::Busy;
    {
        auto db = m_database.acquire();
        // A disabled account yields no hash, so it is handled exactly like an unknown number.
        Query q = db->query("SELECT password_hash FROM accounts WHERE phone = ? AND disabled = 0");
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
    if (passwordMatches)
        return PasswordCheck::Right;
    auto db = m_database.acquire();
    Transaction transaction(*db);
    // Each failure is stored with its time per address, and recentPasswordFailures counts these
    // records on later calls.
    notePasswordFailure(*db, address, m_clock.nowMs());
    transaction.commit();
    return PasswordCheck::Wrong;
}

std::string Api::createSession(std::string_view phone) const
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    // The credential is returned only after the commit, so it is never handed out for a row that
    // was not stored.
    std::string session = newSession(*db, phone, m_clock.nowMs());
    transaction.commit();
    return session;
}

std::string Api::createReportKey(std::string_view phone) const
{
    auto db = m_database.acquire();
    Transaction transaction(*db);
    // Written like a session; authenticate accepts it only on endpoints that allow report keys.
    std::string key = newReportKey(*db, phone, m_clock.nowMs());
    transaction.commit();
    return key;
}

} // namespace kovora::server
