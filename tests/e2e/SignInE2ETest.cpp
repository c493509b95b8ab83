#include "app/Session.h"
#include "app/UnitLogin.h"
#include "app/UnitMain.h"
#include "platform/Widgets.h"
#include "server/Api.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "tests/e2e/ServerE2E.h"

#include <QDir>

using namespace Qt::StringLiterals;

class SignInE2E : public ServerE2E
{
protected:
    SignInE2E() { QDir::setCurrent(dir.path()); }
    ~SignInE2E() override { QDir::setCurrent(QDir::tempPath()); }

    // Opens the program; while the login window is up, the phone signs in with the given account.
    bool startAndSignIn(const std::string& phone, const std::string& password)
    {
        platform.modal.steps.append([&, phone, password](QDialog* dialog) {
            auto* login = static_cast<TFormLogin*>(dialog);
            login->Timer_dengluTimer(); // binds the token: the code appears
            const QString token = login->dxBarCode->text().section(u"token="_s, 1);
            signInOnPhone(token, phone, password);
            platform.clock.advance(3000);
            login->Timer_dengluTimer();
        });
        return window.FormCreate();
    }

    TFormMain window;
    // Polling ticks (3 s apart) that reach past the login window's wait.
    static constexpr int ticksPastTheWait = TFormLogin::SignInWaitMs / 3000 + 2;
};

// The till waits exactly as long as the server keeps a sign-in code valid (which its sign-in page
// tells the phone).
static_assert(TFormLogin::SignInWaitMs == kovora::server::kSignInTokenLifetimeMs);

// The phone confirms a second before the code expires; the till's next tick comes after both the
// code's life and the till's wait have ended, and still signs in.
TEST_F(SignInE2E, ASignInConfirmedJustBeforeTheCodeExpiresIsNotLost)
{
    const auto& cashier = account("sell");
    platform.modal.steps.append([&](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        login->Timer_dengluTimer(); // binds the token: the code appears
        const QString token = login->dxBarCode->text().section(u"token="_s, 1);
        platform.clock.advance(TFormLogin::SignInWaitMs - 1000);
        serverClock.advanceMs(kovora::server::kSignInTokenLifetimeMs - 1000);
        const std::string page = signInOnPhone(token, cashier.phone, cashier.password);
        EXPECT_NE(page.find("登录成功"), std::string::npos) << page;
        platform.clock.advance(3000);
        serverClock.advanceMs(3000);
        login->Timer_dengluTimer();
    });
    EXPECT_TRUE(window.FormCreate());
    EXPECT_EQ(CurrentUser.toStdString(), cashier.phone);
    EXPECT_EQ(CurrentRole, u"pay"_s);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(SignInE2E, PhoneSignInGivesTheRoleAndASessionForEveryRequest)
{
    const auto& cashier = account("sell");
    ASSERT_TRUE(startAndSignIn(cashier.phone, cashier.password));
    EXPECT_EQ(CurrentUser.toStdString(), cashier.phone);
    EXPECT_EQ(CurrentRole, u"pay"_s);
    EXPECT_FALSE(SessionToken.isEmpty());
    EXPECT_FALSE(window.panelText(3).isEmpty());
    EXPECT_NE(window.panelText(3), u"Kovora —— 小超市的好帮手"_s); // the shop's notice arrived
    EXPECT_TRUE(boxes().isEmpty());

    // Later requests carry the session: the server answers them.
    const Json members = Json::parseObject(RequestText(api::pcIntegralQuery(u"13900000000"_s)));
    EXPECT_EQ(members.text("status"), u"200"_s);
    EXPECT_FALSE(members.value("msg").text("inttegral").isEmpty());

    // A forged session is refused.
    SessionToken = u"00000000000000000000000000000000"_s;
    EXPECT_EQ(Json::parseObject(RequestText(api::pcIntegralQuery(u"13900000000"_s))).text("status"),
              u"403"_s);
}

TEST_F(SignInE2E, WrongPasswordLeavesTheWindowWaitingUntilTheTimeOut)
{
    const auto& owner = account("admin");
    platform.modal.steps.append([&](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        login->Timer_dengluTimer(); // binds the token: the code appears
        const QString token = login->dxBarCode->text().section(u"token="_s, 1);
        ASSERT_FALSE(token.isEmpty());
        signInOnPhone(token, owner.phone, "wrong");
        for (int tick = 0;
             tick < ticksPastTheWait && login->result() == QDialog::Rejected && !platform.lifecycle.requested;
             ++tick) {
            platform.clock.advance(3000);
            login->Timer_dengluTimer();
        }
    });
    EXPECT_FALSE(window.FormCreate());
    EXPECT_EQ(CurrentUser, u""_s);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, u"登陆超时"_s);
}

// Someone who read the QR code off the screen polls pcIsLogin himself once the phone has signed in.
TEST_F(SignInE2E, ABystanderWhoPollsTheTokenGetsNoSession)
{
    struct Case
    {
        const char* what;
        httplib::Headers bystander;
        bool tillSignsIn;
    };
    const Case cases[] = {
        {"no secret", {}, true},
        // A token polled with two secrets is void: nobody signs in, the window times out.
        {"a secret of his own", {{"X-Till-Secret", "bystander-secret-0123456789"}}, false},
    };
    const auto& cashier = account("sell");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string stolen;
        platform.modal.steps.append([&](QDialog* dialog) {
            auto* login = static_cast<TFormLogin*>(dialog);
            login->Timer_dengluTimer(); // the till's first poll binds the token: the code appears
            const QString token = login->dxBarCode->text().section(u"token="_s, 1);
            signInOnPhone(token, cashier.phone, cashier.password);
            httplib::Client bystander("127.0.0.1", shop.port());
            if (auto reply = bystander.Get((u"/pcIsLogin?token="_s + token).toStdString(), c.bystander))
                stolen = reply->body;
            for (int tick = 0; tick < ticksPastTheWait && login->result() == QDialog::Rejected &&
                               !platform.lifecycle.requested;
                 ++tick) {
                platform.clock.advance(3000);
                login->Timer_dengluTimer();
            }
            // A voided token is replaced: the window shows a new code.
            const QString shown = login->dxBarCode->text().section(u"token="_s, 1);
            EXPECT_EQ(shown != token, !c.tillSignsIn) << shown.toStdString();
        });
        TFormMain main;
        EXPECT_EQ(main.FormCreate(), c.tillSignsIn);
        EXPECT_EQ(stolen.find("session"), std::string::npos) << stolen;
        EXPECT_EQ(CurrentUser.toStdString(), c.tillSignsIn ? cashier.phone : std::string());
        CurrentUser.clear();
        SessionToken.clear();
    }
}
