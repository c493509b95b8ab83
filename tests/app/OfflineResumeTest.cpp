// "离线继续收银": who may resume selling after a restart while the server is away, with which PIN,
// and what the login window offers.
#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitLogin.h"
#include "app/UnitMain.h"
#include "app/UnitOfflinePin.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using testing_support::KovoraTest;

namespace {

const QString kCashier = u"13800000001"_s;
const QString kOther = u"13800000003"_s;
const QString kPin = u"2468"_s;

class OfflineResume : public KovoraTest
{
protected:
    OfflineResume() { resume::DatabaseFile = dbPath; }
    ~OfflineResume() override
    {
        resume::DatabaseFile.clear();
        serverlink::HoldAway(false);
    }

    // A cashier signed in online now, with his PIN.
    void keep(const QString& phone, const QString& pin)
    {
        resume::Cashier cashier{phone, 0, 1, 0, u"report-"_s + phone, now().toMSecsSinceEpoch(), 0};
        resume::Keep(DM->con_main, cashier, pin, resume::HashCost::Minimal);
    }
    QDateTime now() { return platform.clock.now(); }
    resume::Outcome attempt(const QString& phone, const QString& pin)
    {
        return resume::TryPin(DM->con_main, phone, pin, now()).outcome;
    }
    QStringList resumable()
    {
        QStringList phones;
        for (const resume::Cashier& c : resume::Resumable(DM->con_main, now()))
            phones.append(c.phone);
        return phones;
    }
};

TEST_F(OfflineResume, ANewPinIsFourToEightDigitsTypedTwiceAlike)
{
    const struct
    {
        QString pin, again;
        bool taken;
    } cases[] = {
        {u"1234"_s, u"1234"_s, true},  {u"12345678"_s, u"12345678"_s, true},
        {u"123"_s, u"123"_s, false},   {u"123456789"_s, u"123456789"_s, false},
        {u"12a4"_s, u"12a4"_s, false}, {u""_s, u""_s, false},
        {u"1234"_s, u"1235"_s, false}, {u"１２３４"_s, u"１２３４"_s, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resume::CheckNewPin(c.pin, c.again).isEmpty(), c.taken) << c.pin.toStdString();
}

TEST_F(OfflineResume, TheRightPinResumesTheSameDayOnly)
{
    keep(kCashier, kPin);
    EXPECT_EQ(resumable(), QStringList{kCashier});
    EXPECT_EQ(attempt(kCashier, kPin), resume::Outcome::Resumed);
    // Only the hash is kept.
    EXPECT_EQ(scalar(u"select count(*) from offline_resume where pin_hash like '%2468%'"_s).toInt(), 0);
    // A cashier who never signed in here, and another server's cashier, may not.
    EXPECT_EQ(attempt(kOther, kPin), resume::Outcome::NotResumable);
    const QString server = ServerBaseUrl;
    ServerBaseUrl = u"http://192.0.2.1:8080/"_s;
    EXPECT_EQ(attempt(kCashier, kPin), resume::Outcome::NotResumable);
    EXPECT_TRUE(resumable().isEmpty());
    ServerBaseUrl = server;
    // The next day he signs in online again.
    platform.clock.advance(now().msecsTo(QDateTime(now().date().addDays(1), QTime(0, 0, 1))));
    EXPECT_TRUE(resumable().isEmpty());
    EXPECT_EQ(attempt(kCashier, kPin), resume::Outcome::NotResumable);
}

TEST_F(OfflineResume, FiveWrongPinsEndItAndAClockOutToo)
{
    keep(kCashier, kPin);
    keep(kOther, u"1357"_s);
    // Four wrong tries, then the right one: the count starts again.
    for (int i = 1; i < resume::MaxWrongTries; ++i) {
        const resume::Attempt wrong = resume::TryPin(DM->con_main, kCashier, u"1357"_s, now());
        EXPECT_EQ(wrong.outcome, resume::Outcome::Wrong);
        EXPECT_EQ(wrong.triesLeft, resume::MaxWrongTries - i);
    }
    EXPECT_EQ(attempt(kCashier, kPin), resume::Outcome::Resumed);
    // Five in a row end it: not even the right PIN resumes, only an online sign-in.
    for (int i = 1; i < resume::MaxWrongTries; ++i)
        EXPECT_EQ(attempt(kCashier, u"0000"_s), resume::Outcome::Wrong);
    EXPECT_EQ(attempt(kCashier, u"0000"_s), resume::Outcome::Ended);
    EXPECT_EQ(attempt(kCashier, kPin), resume::Outcome::NotResumable);
    // The other cashier's PIN is his own, and his tries are his own.
    EXPECT_EQ(resumable(), QStringList{kOther});
    EXPECT_EQ(attempt(kOther, kPin), resume::Outcome::Wrong);
    EXPECT_EQ(attempt(kOther, u"1357"_s), resume::Outcome::Resumed);
    // A clock-out forgets him.
    resume::Forget(DM->con_main, kOther);
    EXPECT_TRUE(resumable().isEmpty());
    EXPECT_EQ(attempt(kOther, u"1357"_s), resume::Outcome::NotResumable);
}

// The login window offers it only while the server does not answer; a wrong PIN is told and the
// window stays; the right one starts a session held away from the server with the report key.
TEST_F(OfflineResume, TheLoginWindowResumesWithThePin)
{
    QDir::setCurrent(dir.path());
    ServerBaseUrl = u"http://127.0.0.1:1/"_s; // nothing listens
    keep(kCashier, kPin);
    qputenv("KOVORA_SERVER_URL", ServerBaseUrl.toUtf8());
    DM = nullptr;
    dataModule.reset(); // the till starts again: no data module during sign-in
    bool offered = false;
    platform.modal.steps.append([&](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        EXPECT_FALSE(login->btn_offline->isVisible());
        login->Timer_dengluTimer();
        offered = login->btn_offline->isVisible();
        if (offered)
            login->btn_offline->click();
    });
    platform.modal.steps.append([&](QDialog* dialog) {
        auto* ask = static_cast<TFormResumePin*>(dialog);
        EXPECT_EQ(ask->cbb_cashier->count(), 1);
        EXPECT_EQ(ask->cbb_cashier->currentText(), u"138####0001"_s);
        QTest::keyClicks(ask->edt_pin, u"1111"_s);
        ask->btn_ok->click();
        EXPECT_TRUE(ask->isVisible());
        QTest::keyClicks(ask->edt_pin, kPin);
        ask->btn_ok->click();
    });
    TFormMain window;
    EXPECT_TRUE(window.FormCreate());
    qunsetenv("KOVORA_SERVER_URL");
    QDir::setCurrent(QDir::tempPath());
    EXPECT_TRUE(offered);
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_EQ(boxes().first().second, u"离线收银密码错误,还可以再试4次"_s);
    EXPECT_EQ(CurrentUser, kCashier);
    EXPECT_EQ(CurrentRole, u"pay"_s);
    EXPECT_TRUE(SessionToken.isEmpty());
    EXPECT_EQ(ReportKey, u"report-"_s + kCashier);
    EXPECT_TRUE(serverlink::Held());
    EXPECT_TRUE(serverlink::Away());
    // Nothing but the outbox's deliveries goes to the server: the rest gets no answer at once.
    ServerBaseUrl = server.baseUrl();
    const qsizetype asked = server.requests().size();
    EXPECT_TRUE(RequestText(u"pcIntegralQuery?phone="_s + kCashier).isEmpty());
    EXPECT_EQ(server.requests().size(), asked);
}

} // namespace
