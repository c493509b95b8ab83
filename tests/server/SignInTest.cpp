// Phone sign-in through the QR page, the one-time pcIsLogin, and sessions.
#include "ServerTestSupport.h"

namespace kovora::server::testing {
namespace {

class SignIn : public ServerTest
{
protected:
    static constexpr const char* kToken = "Ab3dEf6hIj9";

    HttpReply poll(const std::string& token = kToken) { return raw("pcIsLogin", {{"token", token}}); }
    HttpReply submit(const std::string& phone, const std::string& password, const std::string& token = kToken)
    {
        return httpPostForm(m_server->port(), "/pcLogin",
                            {{"token", token}, {"phone", phone}, {"password", password}});
    }
};

TEST_F(SignIn, PageSubmissionAndOneTimeSessionHandOut)
{
    EXPECT_EQ(poll().body["status"], "401");

    HttpReply page = raw("pcLogin", {{"token", kToken}});
    EXPECT_EQ(page.http, 200);
    for (const char* part : {"name=\"phone\"", "name=\"password\"", "type=\"submit\"", kToken, "viewport"})
        EXPECT_NE(page.text.find(part), std::string::npos) << part;

    HttpReply wrong = submit(kCashier, "not-the-password");
    EXPECT_NE(wrong.text.find("密码不正确"), std::string::npos);
    EXPECT_EQ(poll().body["status"], "401");

    HttpReply ok = submit(kCashier, "cashier-pw");
    EXPECT_NE(ok.text.find("登录成功"), std::string::npos);

    const json first = poll().body;
    ASSERT_EQ(first["status"], "200") << first.dump();
    EXPECT_EQ(first["data"]["phone"], kCashier);
    const std::string session = first["data"]["session"];
    EXPECT_EQ(session.size(), 32u); // 128 bits in hex
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Only the first poll collects the sign-in.
    EXPECT_EQ(poll().body["status"], "401");
    EXPECT_NE(submit(kBoss, "boss-pw").text.find("已使用"), std::string::npos);

    // The session works for that phone only.
    HttpReply access = raw("pcGetAccess", {{"phone", kCashier}}, session);
    EXPECT_EQ(access.body["status"], "200");
    EXPECT_EQ(access.body["data"]["sell"], 1);
    EXPECT_EQ(raw("pcGetAccess", {{"phone", kBoss}}, session).body["status"], "403");
}

TEST_F(SignIn, TokenLastsTwoMinutesFromFirstSight)
{
    EXPECT_EQ(poll().body["status"], "401"); // first sight
    m_clock.advanceMs(kSignInTokenLifetimeMs - 1);
    ASSERT_NE(submit(kBoss, "boss-pw").text.find("登录成功"), std::string::npos);
    m_clock.advanceMs(1);
    EXPECT_EQ(poll().body["status"], "401"); // signed in, but collected too late

    const std::string other = "Zz9yX8wV7uT";
    EXPECT_EQ(raw("pcLogin", {{"token", other}}).http, 200); // the page is a first sight too
    m_clock.advanceMs(kSignInTokenLifetimeMs);
    EXPECT_NE(submit(kBoss, "boss-pw", other).text.find("已失效"), std::string::npos);
    EXPECT_EQ(poll(other).body["status"], "401");
}

TEST_F(SignIn, TooManyWrongPasswordsKillTheToken)
{
    for (int i = 0; i < kSignInAttemptsPerToken; ++i)
        submit(kBoss, "guess" + std::to_string(i));
    EXPECT_NE(submit(kBoss, "boss-pw").text.find("次数过多"), std::string::npos);
    EXPECT_EQ(poll().body["status"], "401");
}

TEST_F(SignIn, GuessingOnePhoneWithManyTokensLocksItForAWhile)
{
    for (int i = 0; i < kSignInFailuresPerPhone; ++i)
        submit(kBoss, "guess", "guess" + std::to_string(i / kSignInAttemptsPerToken));
    EXPECT_NE(submit(kBoss, "boss-pw", "fresh1").text.find("次数过多"), std::string::npos);
    // Other people are not locked out.
    EXPECT_NE(submit(kCashier, "cashier-pw", "fresh2").text.find("登录成功"), std::string::npos);
    m_clock.advanceMs(kSignInFailureWindowMs);
    EXPECT_NE(submit(kBoss, "boss-pw", "fresh3").text.find("登录成功"), std::string::npos);
}

TEST_F(SignIn, MalformedTokensAreRefused)
{
    for (const std::string token :
         {std::string(), std::string("a b"), std::string("<script>"), std::string(65, 'a')}) {
        EXPECT_EQ(poll(token).body["status"], "400") << token;
        EXPECT_EQ(raw("pcLogin", {{"token", token}}).text.find("<script>"), std::string::npos);
    }
}

TEST_F(SignIn, MissingForgedExpiredOrOtherPeoplesSessionsAreRefused)
{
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
        EXPECT_EQ(reply.http, 200) << what;
        EXPECT_EQ(reply.body["status"], "403") << what;
        EXPECT_FALSE(reply.body["msg"].get<std::string>().empty()) << what;
        EXPECT_FALSE(reply.body.contains("data")) << what;
    }
    m_clock.advanceMs(kSessionLifetimeMs - 1);
    EXPECT_EQ(raw("pcBarSearch", query, good).body["status"], "200");
    m_clock.advanceMs(1);
    EXPECT_EQ(raw("pcBarSearch", query, good).body["status"], "403");
}

TEST_F(SignIn, EveryEndpointWithPhoneNeedsTheSession)
{
    for (const char* endpoint :
         {"pcGetAccess", "pcBarSearch",     "pcList",        "pcGetBarCode",  "pconeList",     "pctwoList",
          "pcAddGoods",  "pcIntegralQuery", "pcSetIntegral", "pcSetAddUser",  "pcSetDelUser",  "CouponInfo",
          "UseCoupon",   "pcGoPay",         "pcQueryOrder",  "pcPayOutStock", "pcTopsale",     "pcLowsale",
          "pcDsale",     "pcMsale",         "pcqsale",       "pcGetDorder",   "pcGetMorder",   "pcGetQorder",
          "pcSaleClick", "pcGoClick",       "pcLoginOut",    "pcQueryLog",    "pcGetSalePhone"}) {
        HttpReply reply = raw(endpoint, {{"phone", kBoss}, {"shop_id", "1"}});
        EXPECT_EQ(reply.body["status"], "403") << endpoint;
    }
}

} // namespace
} // namespace kovora::server::testing
