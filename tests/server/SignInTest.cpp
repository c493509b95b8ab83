// Phone sign-in through the QR page, the one-time pcIsLogin bound to the till's secret, sessions
// and report keys.
#include "ServerTestSupport.h"

#include <sqlite3.h>

#include <filesystem>

namespace kovora::server::testing {
namespace {

// Fixture for the QR sign-in. The till polls pcIsLogin for a token with its secret in a header,
// and the phone posts the password form to /pcLogin for the same token.
class SignIn : public ServerTest
{
protected:
    static constexpr const char* kToken = "Ab3dEf6hIj9";
    static constexpr const char* kTill = "till-secret-0123456789";

    // A poll as the till sends it: with its secret (none when empty).
    HttpReply poll(const std::string& token = kToken, const std::string& secret = kTill)
    {
        // An empty secret sends no header at all.
        Fields headers;
        if (!secret.empty())
            headers.emplace_back(kTillSecretHeader, secret);
        return raw("pcIsLogin", {{"token", token}}, {}, headers);
    }
    HttpReply submit(const std::string& phone, const std::string& password, const std::string& token = kToken)
    {
        return httpPostForm(m_server->port(), "/pcLogin",
                            {{"token", token}, {"phone", phone}, {"password", password}});
    }
};

TEST_F(SignIn, PageSubmissionAndOneTimeSessionHandOut)
{
    // The first poll of a token is its first sight: it starts the token's lifetime and binds the
    // token to the till's secret, but nobody is signed in yet.
    EXPECT_EQ(poll().body["status"], "401");

    // The page must hold the phone and password fields, a submit button, the token and a viewport
    // tag.
    HttpReply page = raw("pcLogin", {{"token", kToken}});
    EXPECT_EQ(page.http, 200);
    for (const char* part : {"name=\"phone\"", "name=\"password\"", "type=\"submit\"", kToken, "viewport"})
        EXPECT_NE(page.text.find(part), std::string::npos) << part;

    HttpReply wrong = submit(kCashier, "not-the-password");
    EXPECT_NE(wrong.text.find("密码不正确"), std::string::npos);
    // A wrong password signs nobody in, and the token stays usable for the right password.
    EXPECT_EQ(poll().body["status"], "401");

    HttpReply ok = submit(kCashier, "cashier-pw");
    EXPECT_NE(ok.text.find("登录成功"), std::string::npos);

    // The one poll that succeeds hands out two different credentials, the session and the report
    // key, each 32 lower-case hex characters.
    const json first = poll().body;
    ASSERT_EQ(first["status"], "200") << first.dump();
    EXPECT_EQ(first["data"]["phone"], kCashier);
    const std::string session = first["data"]["session"];
    const std::string report = first["data"]["report"];
    for (const std::string& credential : {session, report}) {
        EXPECT_EQ(credential.size(), 32u); // 128 bits in hex
        EXPECT_EQ(credential.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_NE(session, report);

    // Only the first poll collects the sign-in.
    EXPECT_EQ(poll().body["status"], "401");
    // Once collected, the token is spent, even for another account.
    EXPECT_NE(submit(kBoss, "boss-pw").text.find("已使用"), std::string::npos);

    // The session works for that phone only.
    HttpReply access = raw("pcGetAccess", {{"phone", kCashier}}, session);
    EXPECT_EQ(access.body["status"], "200");
    EXPECT_EQ(access.body["data"]["sell"], 1);
    // The session is accepted only with the phone it was issued for; the boss's phone gets 403.
    EXPECT_EQ(raw("pcGetAccess", {{"phone", kBoss}}, session).body["status"], "403");
}

TEST_F(SignIn, TokenLastsTwoMinutesFromFirstSight)
{
    EXPECT_EQ(poll().body["status"], "401"); // first sight
    // Submitted one millisecond before the lifetime ends, the sign-in succeeds. The poll at
    // exactly the lifetime still collects it.
    m_clock.advanceMs(kSignInTokenLifetimeMs - 1);
    ASSERT_NE(submit(kBoss, "boss-pw").text.find("登录成功"), std::string::npos);
    m_clock.advanceMs(1);
    // Confirmed on the phone in time: the till that bound the token still collects the sign-in.
    EXPECT_EQ(poll().body["status"], "200");

    const std::string late = "Yy8xW7vU6tS";
    EXPECT_EQ(poll(late).body["status"], "401");
    m_clock.advanceMs(kSignInTokenLifetimeMs - 1);
    ASSERT_NE(submit(kBoss, "boss-pw", late).text.find("登录成功"), std::string::npos);
    // This token was signed in just in time but polled at lifetime plus kSignInCollectGraceMs
    // after first sight, which is too late.
    m_clock.advanceMs(1 + kSignInCollectGraceMs);
    EXPECT_EQ(poll(late).body["status"], "401"); // signed in, but collected too late

    const std::string other = "Zz9yX8wV7uT";
    EXPECT_EQ(raw("pcLogin", {{"token", other}}).http, 200); // the page is a first sight too
    // Without a sign-in the token expires at its lifetime; a submission then says it has lapsed.
    m_clock.advanceMs(kSignInTokenLifetimeMs);
    EXPECT_NE(submit(kBoss, "boss-pw", other).text.find("已失效"), std::string::npos);
    EXPECT_EQ(poll(other).body["status"], "401");
}

TEST_F(SignIn, TooManyWrongPasswordsKillTheToken)
{
    // Each wrong guess counts against this token. After kSignInAttemptsPerToken guesses even the
    // right password is refused, and polling yields nothing.
    for (int i = 0; i < kSignInAttemptsPerToken; ++i)
        submit(kBoss, "guess" + std::to_string(i));
    EXPECT_NE(submit(kBoss, "boss-pw").text.find("次数过多"), std::string::npos);
    EXPECT_EQ(poll().body["status"], "401");
}

TEST_F(SignIn, SessionGoesOnlyToTheTillShowingTheCode)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> bystanderSecrets; // polls by someone who read the QR code
        bool tillGetsSession;
    };
    // A missing or wrong-sized secret is refused without touching the token. A well-formed but
    // different secret voids the token, so the till's own poll also gets 401.
    const Case cases[] = {
        {"bystander without a secret", {""}, true},
        {"bystander with a wrong-sized secret", {"short"}, true},
        {"bystander with a secret of his own", {"bystander-secret-99999"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string token = "case" + std::to_string(n++) + "Token";
        EXPECT_EQ(poll(token).body["status"], "401") << c.what; // the till binds its secret
        ASSERT_NE(submit(kBoss, "boss-pw", token).text.find("登录成功"), std::string::npos) << c.what;
        for (const std::string& secret : c.bystanderSecrets) {
            const json stolen = poll(token, secret).body;
            EXPECT_NE(stolen["status"], "200") << c.what;
            EXPECT_FALSE(stolen.contains("data")) << c.what;
        }
        EXPECT_EQ(poll(token).body["status"], c.tillGetsSession ? "200" : "401") << c.what;
    }

    // A bystander polling before the till binds the token to his secret; the till's own poll
    // then voids it, so nobody gets the session.
    EXPECT_EQ(poll("raced", "bystander-secret-99999").body["status"], "401");
    // The bystander's poll was the first sight, so the token is bound to his secret. The till's
    // differing secret voids it, and the sign-in page then reports it as lapsed.
    EXPECT_EQ(poll("raced").body["status"], "401");
    EXPECT_NE(submit(kBoss, "boss-pw", "raced").text.find("已失效"), std::string::npos);
    EXPECT_EQ(poll("raced", "bystander-secret-99999").body["status"], "401");
}

TEST_F(SignIn, GuessesAreThrottledBySourceAddressWithoutLockingTheAccount)
{
    // signIn is called directly so the source address can be set. The token changes every
    // kSignInAttemptsPerToken guesses, so the per-token limit never stops them and only the
    // per-address count is tested.
    const Api& api = m_server->server().api();
    for (int i = 0; i < kSignInFailuresPerAddress; ++i)
        EXPECT_EQ(
            api.signIn("guess" + std::to_string(i / kSignInAttemptsPerToken), kBoss, "guess", "10.0.0.66"),
            SignInOutcome::WrongPassword);
    // That address is refused, even with the right password; every other address is not.
    EXPECT_EQ(api.signIn("fresh1", kBoss, "boss-pw", "10.0.0.66"), SignInOutcome::TooManyAttempts);
    // Other addresses stay usable, and so does the account. The refused address is free again
    // after kSignInFailureWindowMs.
    EXPECT_EQ(api.signIn("fresh2", kBoss, "boss-pw", "10.0.0.7"), SignInOutcome::SignedIn);
    m_clock.advanceMs(kSignInFailureWindowMs);
    EXPECT_EQ(api.signIn("fresh3", kBoss, "boss-pw", "10.0.0.66"), SignInOutcome::SignedIn);

    // Through HTTP the throttle keys on the connection's address.
    for (int i = 0; i < kSignInFailuresPerAddress; ++i)
        submit("13811112222", "guess", "web" + std::to_string(i / kSignInAttemptsPerToken));
    // Over HTTP every submission comes from the loopback address. Failures for a phone that is not
    // an account still fill that address's quota and block the cashier's right password.
    EXPECT_NE(submit(kCashier, "cashier-pw", "web9").text.find("次数过多"), std::string::npos);
}

TEST_F(SignIn, PollingMadeUpTokensWritesNothingAndStaysBounded)
{
    // An unchanged size of the write-ahead log beside shop.db shows that polling made-up tokens
    // without a secret wrote nothing.
    const std::string wal = (m_dir.path() / "shop.db-wal").string();
    const auto walSize = [&] { return std::filesystem::file_size(wal); };
    const auto before = walSize();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(poll("madeUp" + std::to_string(i), "").body["status"], "401");
    EXPECT_EQ(walSize(), before);

    // The table of live tokens is full (tills and phones of many addresses): a new token is refused,
    // a token whose page is in use still signs in, and expired tokens make room.
    const Api& api = m_server->server().api();
    // kToken is recorded before the table is filled, so it is among the live tokens.
    ASSERT_TRUE(api.noteSignInToken(kToken));
    auto tokens = [&] {
        auto db = m_server->server().database().acquire();
        Query q = db->query("SELECT COUNT(*) FROM sign_in_tokens");
        return q.step() ? q.integer(0) : -1;
    };
    {
        auto db = m_server->server().database().acquire();
        Transaction fill(*db);
        // The loop bound is read once, and the loop tops the table up to exactly kSignInTokensMax
        // rows, eight to each made-up address, in one transaction.
        for (int64_t i = tokens(); i < static_cast<int64_t>(kSignInTokensMax); ++i)
            db->query("INSERT INTO sign_in_tokens(token, first_seen_ms, secret_hash, bound_address) "
                      "VALUES(?, ?, 'x', ?)")
                .bindAll("flood" + std::to_string(i), m_clock.nowMs(), "10.1." + std::to_string(i / 8))
                .run();
        fill.commit();
    }
    const std::string busy = "服务器繁忙,请稍后重新打开登录窗口";
    // With the table full, a new token gets the busy message from the poll and HTTP 410 from the
    // page. kToken still signs in and is collected, and the row count stays the same.
    EXPECT_EQ(poll("another").body["msg"], busy);
    EXPECT_EQ(raw("pcLogin", {{"token", "anotherPage"}}).http, 410);
    EXPECT_EQ(api.signIn(kToken, kBoss, "boss-pw"), SignInOutcome::SignedIn);
    EXPECT_EQ(poll().body["status"], "200");
    EXPECT_EQ(tokens(), static_cast<int64_t>(kSignInTokensMax));

    // Past lifetime plus grace every filled row has expired. The next poll clears them and records
    // "another", which leaves one row.
    m_clock.advanceMs(kSignInTokenLifetimeMs + kSignInCollectGraceMs);
    EXPECT_EQ(poll("another").body["msg"], "等待扫码登录");
    EXPECT_EQ(tokens(), 1);
}

TEST_F(SignIn, MalformedTokensAreRefused)
{
    // Tokens that are empty, contain a space or markup, or are 65 characters long are each refused
    // with 400, and the page never echoes the markup.
    for (const std::string& token :
         {std::string(), std::string("a b"), std::string("<script>"), std::string(65, 'a')}) {
        EXPECT_EQ(poll(token).body["status"], "400") << token;
        EXPECT_EQ(raw("pcLogin", {{"token", token}}).text.find("<script>"), std::string::npos);
    }
}

TEST_F(SignIn, MissingForgedExpiredOrOtherPeoplesSessionsAreRefused)
{
    // This query succeeds with the cashier's own session; each case below changes only the bearer.
    const Fields query = {{"phone", kCashier}, {"shop_id", "1"}, {"bar_code", kCola}};
    const std::string good = session(kCashier);
    ASSERT_EQ(raw("pcBarSearch", query, good).body["status"], "200");

    const std::pair<const char*, std::string> refused[] = {
        {"missing", ""},
        {"forged", std::string(32, 'a')},
        {"other person's", session(kBoss)},
        {"truncated", good.substr(0, 31)},
    };
    for (const auto& [what, bearer] : refused) {
        HttpReply reply = raw("pcBarSearch", query, bearer);
        // Refusals keep HTTP 200 and say 403 in the body, with a message and no data.
        EXPECT_EQ(reply.http, 200) << what;
        EXPECT_EQ(reply.body["status"], "403") << what;
        EXPECT_FALSE(reply.body["msg"].get<std::string>().empty()) << what;
        EXPECT_FALSE(reply.body.contains("data")) << what;
    }
    // A session lasts exactly kSessionLifetimeMs: it is valid one millisecond before and refused
    // at that instant.
    m_clock.advanceMs(kSessionLifetimeMs - 1);
    EXPECT_EQ(raw("pcBarSearch", query, good).body["status"], "200");
    m_clock.advanceMs(1);
    EXPECT_EQ(raw("pcBarSearch", query, good).body["status"], "403");
}

TEST_F(SignIn, EveryEndpointWithPhoneNeedsTheSession)
{
    // Without a session, every one of these endpoints refuses the boss's phone with 403, including
    // sale reporting and sign-out.
    for (const char* endpoint :
         {"pcGetAccess",   "pcBarSearch", "pcList",          "pcGetBarCode",   "pconeList",
          "pctwoList",     "pcAddGoods",  "pcIntegralQuery", "pcSetIntegral",  "pcSetAddUser",
          "pcSetDelUser",  "CouponInfo",  "UseCoupon",       "pcGoPay",        "pcQueryOrder",
          "pcPayOutStock", "pcTopsale",   "pcLowsale",       "pcDsale",        "pcMsale",
          "pcqsale",       "pcGetDorder", "pcGetMorder",     "pcGetQorder",    "pcSaleClick",
          "pcGoClick",     "pcLoginOut",  "pcQueryLog",      "pcGetSalePhone", "pcSaleQuery"}) {
        HttpReply reply = raw(endpoint, {{"phone", kBoss}, {"shop_id", "1"}});
        EXPECT_EQ(reply.body["status"], "403") << endpoint;
    }
}

} // namespace
} // namespace kovora::server::testing

namespace kovora::server::testing {
namespace {

class ReportKey : public ServerTest
{
protected:
    // Sends the report key in the place of a session, as the Bearer token, with phone and shop_id
    // prepended as as() does.
    json withKey(const std::string& key, const std::string& phone, const std::string& endpoint,
                 const Fields& query)
    {
        Fields full = {{"phone", phone}, {"shop_id", "1"}};
        full.insert(full.end(), query.begin(), query.end());
        return raw(endpoint, full, key).body;
    }
    json sale(const std::string& key, const std::string& phone, const std::string& orderNo)
    {
        return withKey(key, phone, "pcPayOutStock",
                       {{"orderdesc", std::string(kCola) + "x1"}, {"allprice", "3"}, {"order_no", orderNo}});
    }
};

TEST_F(ReportKey, DeliversItsCashiersSalesAndNothingElse)
{
    // A report key made directly through the Api for the cashier while her session is live.
    const std::string key = m_server->server().api().createReportKey(kCashier);

    // The cashier clocks out (her sessions end); the till still delivers her queued sales.
    ASSERT_EQ(as(kCashier, "pcGoClick")["status"], "200");
    ASSERT_EQ(as(kCashier, "pcLoginOut")["status"], "200");
    // After clock-out and sign-out, the key still reports a sale and its coupon use, and the day's
    // staff ranking shows only the cashier.
    EXPECT_EQ(sale(key, kCashier, "Q1")["status"], "200");
    EXPECT_EQ(withKey(key, kCashier, "UseCoupon", {{"couponcode", "ONCE"}, {"order_no", "Q1"}})["status"],
              "200");
    const json ranking = as(kBoss, "pcGetDorder");
    ASSERT_EQ(ranking["data"].size(), 1u);
    EXPECT_EQ(ranking["data"][0]["user_id"], kCashier);

    // Nowhere else, and for nobody else.
    for (const char* endpoint : {"pcBarSearch", "pcGetAccess", "pcGoPay", "pcQueryOrder", "pcSetIntegral",
                                 "CouponInfo", "pcGoClick", "pcLoginOut", "pcSaleQuery", "pcReturn"})
        EXPECT_EQ(withKey(key, kCashier, endpoint, {{"bar_code", kCola}})["status"], "403") << endpoint;
    // The key is tied to its phone, and the ended session is refused even on the sale endpoint.
    EXPECT_EQ(sale(key, kBoss, "Q2")["status"], "403");
    EXPECT_EQ(sale(session(kCashier), kCashier, "Q3")["status"], "403"); // the clocked-out session

    // Sessions still work on the sale endpoints. After the clock-out the key lasts what the outbox
    // needs; without one, the session's life and that much more.
    EXPECT_EQ(sale(session(kBoss), kBoss, "Q4")["status"], "200");
    // The boss's key is made while his session is live. The cashier's key, whose sign-in has
    // ended, lapses exactly kReportKeyAfterSignInEndsMs later.
    const std::string bossKey = m_server->server().api().createReportKey(kBoss);
    m_clock.advanceMs(kReportKeyAfterSignInEndsMs - 1);
    EXPECT_EQ(sale(key, kCashier, "Q5")["status"], "200");
    m_clock.advanceMs(1);
    EXPECT_EQ(sale(key, kCashier, "Q6")["status"], "403");
    EXPECT_EQ(sale(bossKey, kBoss, "Q7")["status"], "200");
    // At kReportKeyLifetimeMs after its creation the boss's key is refused as well.
    m_clock.advanceMs(kReportKeyLifetimeMs - kReportKeyAfterSignInEndsMs);
    EXPECT_EQ(sale(bossKey, kBoss, "Q8")["status"], "403");
}

TEST_F(ReportKey, TheFileHoldsNoLiveCredentials)
{
    const std::string key = m_server->server().api().createReportKey(kCashier);
    // Each credential is looked up raw and as credentialHash(): the raw value is never stored, and
    // its hash is stored exactly once.
    auto db = m_server->server().database().acquire();
    for (const auto& [sql, credential] :
         {std::pair{"SELECT COUNT(*) FROM sessions WHERE token_hash = ?", session(kCashier)},
          std::pair{"SELECT COUNT(*) FROM report_keys WHERE key_hash = ?", key}}) {
        auto count = [&](const std::string& value) {
            Query q = db->query(sql);
            q.bindAll(value);
            return q.step() ? q.integer(0) : -1;
        };
        EXPECT_EQ(count(credential), 0) << sql;
        EXPECT_EQ(count(credentialHash(credential)), 1) << sql;
    }
}

class Notice : public ServerTest
{
};

TEST_F(Notice, EachShopSeesItsOwnNotice)
{
    ShopAdmin admin = m_server->admin();
    // A second owner in shop 2, and one notice for each shop.
    admin.setAccount("13700000000", "pw", {true, false, false}, 2, HashCost::Minimal);
    admin.addNotice("一号店公告", 1);
    admin.addNotice("二号店公告", 2);
    const std::string otherShop = m_server->sessionFor("13700000000");
    // pcNotice is sent without a phone, so the bearer's session decides the shop. A missing or
    // unknown bearer falls back to shop 1's notice.
    const std::pair<std::string, const char*> cases[] = {{"", "一号店公告"},
                                                         {session(kCashier), "一号店公告"},
                                                         {otherShop, "二号店公告"},
                                                         {"forged", "一号店公告"}};
    for (const auto& [bearer, text] : cases) {
        const json reply = raw("pcNotice", {}, bearer).body;
        ASSERT_EQ(reply["status"], "200") << bearer;
        EXPECT_EQ(reply["data"][0]["text"], text) << bearer;
    }
}

} // namespace
} // namespace kovora::server::testing
