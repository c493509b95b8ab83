#include "app/Session.h"
#include "app/UnitLogin.h"
#include "app/UnitMain.h"
#include "platform/Widgets.h"
#include "services/Errors.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

using testing_support::KovoraTest;
using testing_support::Message;

namespace {
const char* const kSignedIn = R"({"status":"200","data":{"phone":"13812345678","session":"s3cr3t"}})";
const char* const kNotYet = R"({"status":"401"})";
} // namespace

// Sign-in through the main window's creation, with the login window driven by a scripted step.
class SignIn : public KovoraTest
{
protected:
    SignIn()
    {
        QDir::setCurrent(dir.path());
        qputenv("KOVORA_SERVER_URL", server.baseUrl().toUtf8());
    }
    ~SignIn() override
    {
        QDir::setCurrent(QDir::tempPath());
        qunsetenv("KOVORA_SERVER_URL");
    }

    // Runs the login window: each polling tick first moves the clock by the given milliseconds.
    bool signInWithTicks(QList<qint64> advances)
    {
        platform.modal.steps.append([this, advances](QDialog* dialog) {
            auto* login = static_cast<TFormLogin*>(dialog);
            for (qint64 ms : advances) {
                platform.clock.advance(ms);
                login->Timer_dengluTimer();
                qrTexts.append(login->dxBarCode->text());
                labelTexts.append(login->scgplbl1->text());
                if (!qrTexts.last().isEmpty())
                    qrText = qrTexts.last();
                if (!login->isVisible() || login->result() != QDialog::Rejected)
                    break;
            }
        });
        return window.FormCreate();
    }

    TFormMain window;
    // The code shown last, and the code and the label over it after each tick.
    QString qrText;
    QStringList qrTexts;
    QStringList labelTexts;
};

TEST_F(SignIn, StandaloneNeedsNoServer)
{
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    platform.modal.steps.append([this](QDialog* dialog) {
        qrText = static_cast<TFormLogin*>(dialog)->dxBarCode->text();
        static_cast<TFormLogin*>(dialog)->btn1->click();
    });
    ASSERT_TRUE(window.FormCreate());
    EXPECT_EQ(CurrentUser, u"单机用户"_s);
    EXPECT_EQ(CurrentRole, u"boss"_s);
    // No code is shown before the server has bound its token to this window.
    EXPECT_EQ(qrText, u""_s);
    // Only the notice was asked for; the login window itself made no request.
    EXPECT_EQ(server.requests(), QStringList{u"/pcNotice"_s});
    EXPECT_EQ(window.panelText(1), u"当前用户名:单机用户"_s);
    EXPECT_EQ(window.panelText(3), u"Kovora —— 小超市的好帮手"_s); // empty notice keeps the initial text
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, u"版本提示"_s);
    // On screen already (the notice was asked for with the window showing that it waits).
    const MainPlacement placement = MainWindowPlacement(window.screen()->availableGeometry());
    if (placement.maximized)
        EXPECT_TRUE(window.isMaximized());
    else
        EXPECT_EQ(window.geometry().size(), placement.geometry.size());
    EXPECT_TRUE(QFile::exists(dir.filePath(u"src/cofing.ini"_s)));
}

TEST_F(SignIn, NoticeThatIsNotJsonIsShownAndStartUpGoesOn)
{
    server.reply("pcNotice", "<html>gateway</html>");
    platform.modal.steps.append([](QDialog* dialog) { static_cast<TFormLogin*>(dialog)->btn1->click(); });
    ASSERT_TRUE(window.FormCreate());
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes()[0].second.contains(u"JSON"_s));
    EXPECT_EQ(boxes()[1].first, u"版本提示"_s);
    EXPECT_EQ(window.panelText(3), u"Kovora —— 小超市的好帮手"_s);
}

// A notice with line breaks: one line in the status panel, the whole text as its tooltip.
TEST_F(SignIn, NoticeWithLineBreaksShowsOnOneLine)
{
    server.reply("pcNotice", R"({"status":"200","data":[{"text":"周末会员日\n全场八折"}]})");
    platform.modal.steps.append([](QDialog* dialog) { static_cast<TFormLogin*>(dialog)->btn1->click(); });
    ASSERT_TRUE(window.FormCreate());
    EXPECT_EQ(window.panelText(3), u"周末会员日\n全场八折"_s);
    const auto panels = window.statusBar()->findChildren<platform::ElidedLabel*>();
    ASSERT_EQ(panels.size(), 4);
    EXPECT_EQ(panels[3]->sizeHint().height(), panels[3]->fontMetrics().height());
    EXPECT_EQ(panels[3]->toolTip(), u"周末会员日\n全场八折"_s);
}

TEST_F(SignIn, OnlineInTwoStagesThenSessionTravelsWithEveryRequest)
{
    server.replies("pcIsLogin", {kNotYet, kSignedIn});
    server.reply("pcGetAccess", R"({"status":200,"data":{"admin":"1","purchase":0,"sell":1}})");
    server.reply("pcNotice", R"({"status":"200","data":[{"text":"周末会员日"}]})");
    ASSERT_TRUE(signInWithTicks({3000, 3000}));
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(server.baseUrl()) +
                                   u"pcLogin\\?token=[A-Za-z0-9]{11}$"_s)
                    .match(qrText)
                    .hasMatch())
        << qrText.toStdString();
    EXPECT_EQ(CurrentUser, u"13812345678"_s);
    EXPECT_EQ(PermAdmin, 1);
    EXPECT_EQ(PermSell, 1);
    EXPECT_EQ(PermInPrice, 0);
    EXPECT_EQ(CurrentRole, u"boss"_s);
    const QString token = qrText.section(u"token="_s, 1);
    EXPECT_EQ(server.requests(), QStringList({u"/pcIsLogin?token="_s + token, u"/pcIsLogin?token="_s + token,
                                              u"/pcGetAccess?phone=13812345678"_s, u"/pcNotice"_s}));
    EXPECT_EQ(server.authorizations().last(), u"Bearer s3cr3t"_s);
    EXPECT_EQ(window.panelText(1), u"当前用户名:138####5678"_s);
    EXPECT_EQ(window.panelText(3), u"周末会员日"_s);
    EXPECT_TRUE(boxes().isEmpty());
}

// The code appears only once the server has bound its token to this window; a token that dies
// (voided by someone else's poll, expired) is replaced by a new code with a word to the cashier.
TEST_F(SignIn, CodeShownOnlyWhenBoundAndRenewedWhenItDies)
{
    server.replies("pcIsLogin",
                   {R"({"status":"401","msg":"服务器繁忙,请稍后重新打开登录窗口"})",
                    R"({"status":"401","msg":"等待扫码登录"})", R"({"status":"401","msg":"二维码已失效"})",
                    R"({"status":"401","msg":"等待扫码登录"})", R"({"status":"401","msg":"等待扫码登录"})",
                    kSignedIn});
    server.reply("pcGetAccess", R"({"status":"200","data":{"admin":"0","purchase":0,"sell":1}})");
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    ASSERT_TRUE(signInWithTicks({3000, 3000, 3000, 3000, 3000, 3000}));
    ASSERT_EQ(qrTexts.size(), 6);
    EXPECT_EQ(qrTexts[0], u""_s); // not bound: nothing to read yet
    const QString first = qrTexts[1].section(u"token="_s, 1);
    EXPECT_EQ(first.size(), 11);
    EXPECT_EQ(qrTexts[2], u""_s); // dead
    EXPECT_EQ(labelTexts[2], u"二维码已失效,正在刷新"_s);
    const QString second = qrTexts[3].section(u"token="_s, 1);
    EXPECT_EQ(second.size(), 11);
    EXPECT_NE(second, first);
    EXPECT_EQ(labelTexts[3], u"二维码已失效,正在刷新"_s);
    EXPECT_EQ(labelTexts[4], u"账号用户请使用手机App扫码登录"_s);
    EXPECT_EQ(CurrentUser, u"13812345678"_s);
    QStringList polls;
    for (const QString& request : server.requests())
        if (request.startsWith(u"/pcIsLogin"_s))
            polls.append(request.section(u"token="_s, 1));
    const QString none = polls[0];
    EXPECT_EQ(polls, QStringList({none, first, first, second, second, second}));
    EXPECT_EQ(none, first); // a token not bound yet is tried again, not replaced
    EXPECT_TRUE(boxes().isEmpty());
}

// The window waits as long as the phone's sign-in page says the code is valid. A server it cannot
// reach ends the wait that long after the window opened, at the first tick after it.
TEST_F(SignIn, UnreachableServerTimesOutAtFirstTickAfterTheWait)
{
    qputenv("KOVORA_SERVER_URL", "http://127.0.0.1:1/");
    EXPECT_FALSE(signInWithTicks({3000, TFormLogin::SignInWaitMs - 4000, 1500}));
    EXPECT_EQ(boxes(), QList<Message>({{u"登陆超时"_s, u"客官您好,您的登陆已经超时,请重新登陆!"_s}}));
}

// The code is valid from when it appears (the server bound its token), so the wait counts from
// then, not from the window's opening.
TEST_F(SignIn, TheWaitCountsFromWhenTheCodeAppeared)
{
    const char* const busy = R"({"status":"401","msg":"服务器繁忙,请稍后重新打开登录窗口"})";
    const char* const waiting = R"({"status":"401","msg":"等待扫码登录"})";
    server.replies("pcIsLogin", {busy, busy, waiting, waiting, waiting});
    const qint64 wait = TFormLogin::SignInWaitMs;
    // The code appears at the third tick (9 s); the fourth is a second before its wait ends.
    EXPECT_FALSE(signInWithTicks({3000, 3000, 3000, wait - 1000, 3000}));
    ASSERT_EQ(qrTexts.size(), 5);
    EXPECT_EQ(qrTexts[1], u""_s);
    EXPECT_FALSE(qrTexts[3].isEmpty()); // still waiting, well past the window's opening + the wait
    EXPECT_EQ(boxes(), QList<Message>({{u"登陆超时"_s, u"客官您好,您的登陆已经超时,请重新登陆!"_s}}));
}

// The phone has already said the sign-in succeeded: the till never turns it into a time-out.
TEST_F(SignIn, SignInConfirmedAtATickAfterTheWaitStillCompletes)
{
    server.reply("pcIsLogin", kSignedIn);
    server.reply("pcGetAccess", R"({"status":"200","data":{"admin":1,"purchase":0,"sell":0}})");
    server.reply("pcNotice", R"({"status":"200","data":[]})");
    EXPECT_TRUE(signInWithTicks({TFormLogin::SignInWaitMs + 1}));
    EXPECT_EQ(CurrentUser, u"13812345678"_s);
    EXPECT_EQ(CurrentRole, u"boss"_s);
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(SignIn, RefusalsEndTheProgram)
{
    const struct
    {
        const char* isLogin;
        const char* access;
        const char* caption;
    } cases[] = {
        {R"({"code":"200"})", nullptr, "权限不足"},     // stage 1 without status
        {kSignedIn, R"({"code":"200"})", "等级不足"},   // stage 2 without status
        {kSignedIn, R"({"status":"401"})", "权限不足"}, // rights refused
        {kSignedIn, R"({"status":"200","data":{"admin":"x","sell":1}})", "权限不足"}, // not whole numbers
    };
    for (const auto& c : cases) {
        platform.messages.boxes.clear();
        platform.lifecycle.requested = false;
        server.reply("pcIsLogin", c.isLogin);
        if (c.access)
            server.reply("pcGetAccess", c.access);
        TFormLogin login;
        login.Timer_dengluTimer();
        EXPECT_FALSE(login.Timer_denglu->isActive()) << c.caption;
        EXPECT_TRUE(platform.lifecycle.requested) << c.caption;
        EXPECT_NE(login.result(), QDialog::Accepted);
        ASSERT_EQ(boxes().size(), 1);
        EXPECT_EQ(boxes()[0].first, QString::fromUtf8(c.caption));
    }
    EXPECT_EQ(boxes()[0].second, u"客官您好,您的账号权限不允许登录本软件,请联系店主设置权限!"_s);
}

// Replies a captive portal, a proxy or a hostile server may give at the first poll: none of them
// ends the sign-in or the program, and none crashes it.
TEST_F(SignIn, HostileFirstPollRepliesNeverEndTheSignIn)
{
    std::string deep = R"({"status":"200","data":)";
    deep += std::string(100000, '[') + std::string(100000, ']') + "}";
    server.reply("pcIsLogin", R"({"status":"200","data":{"phone":"13812345678"}})", 302);
    {
        TFormLogin login;
        login.Timer_dengluTimer();
        EXPECT_TRUE(login.Timer_denglu->isActive());
        EXPECT_EQ(login.result(), QDialog::Rejected);
        EXPECT_FALSE(platform.lifecycle.requested);
        EXPECT_TRUE(boxes().isEmpty());
    }
    server.reply("pcIsLogin", deep);
    {
        TFormLogin login;
        EXPECT_THROW(login.Timer_dengluTimer(), JsonError); // the application's error display shows it
        EXPECT_EQ(login.result(), QDialog::Rejected);
        EXPECT_FALSE(platform.lifecycle.requested);
        EXPECT_EQ(CurrentUser, u""_s);
    }
}

// Enter and Esc, sent as X11 delivers them, neither start standalone mode nor end the program.
TEST_F(SignIn, EnterAndEscDoNothingInTheLoginWindow)
{
    platform.modal.steps.append([this](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        dialog->show();
        dialog->activateWindow();
        for (QWidget* target : {static_cast<QWidget*>(login), static_cast<QWidget*>(login->btn1),
                                static_cast<QWidget*>(login->btn_closewindow)}) {
            target->setFocus();
            for (const auto& [key, text] : {std::pair{Qt::Key_Return, "\r"}, std::pair{Qt::Key_Enter, "\r"},
                                            std::pair{Qt::Key_Escape, "\x1b"}}) {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString::fromLatin1(text));
                QApplication::sendEvent(target, &press);
                QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString::fromLatin1(text));
                QApplication::sendEvent(target, &release);
            }
        }
        EXPECT_TRUE(login->isVisible());
        EXPECT_EQ(login->result(), QDialog::Rejected);
        EXPECT_EQ(CurrentUser, u""_s);
        login->btn_closewindow->click();
    });
    EXPECT_FALSE(window.FormCreate());
    EXPECT_EQ(CurrentUser, u""_s);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SignIn, NoReplyKeepsWaitingAndAStageTwoSilenceStillSignsIn)
{
    server.reply("pcIsLogin", kSignedIn);
    // pcGetAccess has no reply at all (404 → empty text): the window still returns OK, no rights.
    TFormLogin login;
    login.Timer_dengluTimer();
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(PermAdmin + PermSell + PermInPrice, 0);
    EXPECT_EQ(RoleFromPermissions(PermAdmin, PermSell, PermInPrice), u""_s);
}

// The login window's own buttons work while a poll waits on a server that never answers: the
// poll is given up and the window ends as the button says, at once.
TEST_F(SignIn, LoginButtonsWorkWhileAPollWaitsOnAHangingServer)
{
    auto gate = std::make_shared<std::mutex>();
    gate->lock();
    server.handle("pcIsLogin", [gate](const std::string&) {
        std::lock_guard released(*gate);
        return testing_support::TestServer::Reply{200, kNotYet};
    });
    const RequestTimeouts saved = RequestTimeout;
    RequestTimeout.totalMs = 600000; // only the button ends the poll
    struct Case
    {
        QPushButton* TFormLogin::*button;
        int result;
        QString user;
    };
    for (const Case& c : {Case{&TFormLogin::btn1, QDialog::Accepted, u"单机用户"_s},
                          Case{&TFormLogin::btn_closewindow, QDialog::Rejected, u""_s}}) {
        CurrentUser.clear();
        TFormLogin login;
        login.show();
        QString shownWhileWaiting;
        QTimer::singleShot(0, &login, [&] {
            shownWhileWaiting = login.dxBarCode->placeholder();
            QTest::mouseClick(login.*c.button, Qt::LeftButton);
        });
        login.Timer_dengluTimer();
        EXPECT_EQ(login.result(), c.result);
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(CurrentUser, c.user);
        EXPECT_FALSE(login.Timer_denglu->isActive());
        EXPECT_EQ(shownWhileWaiting, ConnectingText);
        EXPECT_FALSE(platform.lifecycle.requested);
    }
    gate->unlock();
    RequestTimeout = saved;
}

// A poll without reply says so in place of the code, and points to standalone mode.
TEST_F(SignIn, NoReplyIsShownInPlaceOfTheCode)
{
    TFormLogin login;
    EXPECT_EQ(login.dxBarCode->placeholder(), ConnectingText);
    login.Timer_dengluTimer(); // pcIsLogin unknown to the server: no reply
    EXPECT_EQ(login.dxBarCode->placeholder(), NoAnswerText);
    server.reply("pcIsLogin", kNotYet);
    login.Timer_dengluTimer();
    EXPECT_EQ(login.dxBarCode->placeholder(), ConnectingText);
}

// After "登陆" the main window is on screen while the notice is asked for, and shows that it waits.
TEST_F(SignIn, MainWindowShowsItWaitsForTheNotice)
{
    auto gate = std::make_shared<std::mutex>();
    gate->lock();
    server.handle("pcNotice", [gate](const std::string&) {
        std::lock_guard released(*gate);
        return testing_support::TestServer::Reply{200, R"({"status":"200","data":[{"text":"今日特价"}]})"};
    });
    bool visible = false;
    bool waitingShown = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    platform.modal.steps.append([&](QDialog* dialog) {
        static_cast<TFormLogin*>(dialog)->btn1->click();
        QTimer::singleShot(0, &window, [&] {
            visible = window.isVisible();
            waitingShown = window.lbl_waiting->isVisible();
            if (QGuiApplication::overrideCursor())
                cursor = QGuiApplication::overrideCursor()->shape();
            gate->unlock();
        });
    });
    ASSERT_TRUE(window.FormCreate());
    EXPECT_TRUE(visible);
    EXPECT_TRUE(waitingShown);
    EXPECT_EQ(window.lbl_waiting->text(), u"正在等待服务器应答…"_s);
    EXPECT_EQ(cursor, Qt::BusyCursor);
    EXPECT_FALSE(window.lbl_waiting->isVisible());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(window.panelText(3), u"今日特价"_s);
}

TEST_F(SignIn, ConfigurationFolderMissingEndsWithTheError)
{
    QDir::setCurrent(QDir::rootPath() + u"proc"_s);
    EXPECT_FALSE(window.FormCreate());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(u"/proc/src/cofing.ini"_s));
    EXPECT_TRUE(platform.modal.shown.isEmpty());
}

// 1024 × 800 where the screen has room, else inside the available area (frame included) and maximised.
TEST(MainWindowPlacement, FitsTheScreen)
{
    const struct
    {
        QRect area;
        QRect geometry;
        bool maximized;
    } cases[] = {
        {QRect(0, 0, 1920, 1040), QRect(448, 120, 1024, 800), false},
        {QRect(0, 0, 1366, 728), QRect(0, 0, 1024, 688), true},
        {QRect(0, 0, 1366, 768), QRect(0, 0, 1024, 728), true},
        {QRect(0, 0, 1280, 680), QRect(0, 0, 1024, 640), true},
        {QRect(0, 0, 1024, 768), QRect(0, 0, 1008, 728), true},
        {QRect(1920, 30, 1280, 690), QRect(1920, 30, 1024, 650), true},
    };
    for (const auto& c : cases) {
        const MainPlacement placement = MainWindowPlacement(c.area);
        EXPECT_EQ(placement.geometry, c.geometry) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(placement.maximized, c.maximized);
        EXPECT_TRUE(c.area.contains(placement.geometry.adjusted(0, 0, 16, 40)));
    }
}

TEST(Roles, FromPermissionFlags)
{
    const struct
    {
        int admin, sell, inPrice;
        const char* role;
    } cases[] = {{1, 0, 0, "boss"},  {1, 1, 1, "boss"}, {0, 1, 0, "pay"}, {0, 1, 1, "pay"},
                 {0, 0, 1, "enter"}, {2, 2, 2, ""},     {0, 0, 0, ""},    {-1, 0, 1, "enter"}};
    for (const auto& c : cases)
        EXPECT_EQ(RoleFromPermissions(c.admin, c.sell, c.inPrice), QString::fromLatin1(c.role))
            << c.admin << c.sell << c.inPrice;
}

TEST(Roles, UserPanelText)
{
    EXPECT_EQ(UserPanelText(u"单机用户"_s), u"当前用户名:单机用户"_s);
    EXPECT_EQ(UserPanelText(u"13812345678"_s), u"当前用户名:138####5678"_s);
    EXPECT_EQ(UserPanelText(u"1381234567"_s), u"当前用户名:"_s);
}
