// A till restarted while the server is away: the cashier who signed in online resumes selling for
// cash with his PIN, and the sales reach the server once each, at their own moments.
#include "app/OfflineResume.h"
#include "app/Session.h"
#include "app/UnitLogin.h"
#include "app/UnitMain.h"
#include "app/UnitOfflinePin.h"
#include "checkout/GoodsMirror.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/UnitPay.h"
#include "platform/Widgets.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "tests/e2e/OnlineShopE2E.h"
#include "tests/support/FaultProxy.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using testing_support::Fault;

namespace {

class OfflineResumeE2E : public OnlineShopE2E
{
protected:
    OfflineResumeE2E() : proxy("127.0.0.1", shop.port())
    {
        QDir::setCurrent(dir.path());
        resume::DatabaseFile = dbPath;
        // The till knows the server only through a link that can go down.
        ServerBaseUrl = proxy.baseUrl();
        qputenv("KOVORA_SERVER_URL", ServerBaseUrl.toUtf8());
        restartTill();
    }
    ~OfflineResumeE2E() override
    {
        QDir::setCurrent(QDir::tempPath());
        resume::DatabaseFile.clear();
        serverlink::HoldAway(false);
    }

    // The program ends and starts again on the same files: nothing of the session survives.
    void restartTill()
    {
        pay.reset();
        main.reset();
        DM = nullptr;
        dataModule.reset();
        ResetSession();
        SessionToken.clear();
        ReportKey.clear();
        serverlink::HoldAway(false);
        serverlink::SetAway(false);
        main = std::make_unique<TFormMain>();
    }
    void openDataModule()
    {
        dataModule = std::make_unique<TDM>(dbPath);
        DM = dataModule.get();
    }

    // The first column of a query of the server's own store.
    QStringList shopColumn(const std::string& sql, const std::vector<std::string>& values)
    {
        QStringList rows;
        auto db = shop.server().database().acquire();
        kovora::server::Query q = db->query(sql);
        int index = 0;
        for (const std::string& value : values)
            q.bind(++index, value);
        while (q.step())
            rows.append(QString::fromStdString(q.text(0)));
        return rows;
    }

    testing_support::FaultProxy proxy;
    std::unique_ptr<TFormMain> main;
};

TEST_F(OfflineResumeE2E, AResumedCashierSellsForCashAndEachSaleReachesTheServerOnceAtItsTime)
{
    const auto& cashier = account("sell");
    const QString phone = QString::fromStdString(cashier.phone);

    // Online sign-in by QR code; the cashier sets his offline PIN; the goods copy is loaded.
    platform.modal.steps.append([&](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        login->Timer_dengluTimer();
        signInOnPhone(login->dxBarCode->text().section(u"token="_s, 1), cashier.phone, cashier.password);
        platform.clock.advance(3000);
        login->Timer_dengluTimer();
    });
    ASSERT_TRUE(main->FormCreate());
    openDataModule();
    ASSERT_FALSE(ReportKey.isEmpty());
    platform.modal.steps.append([](QDialog* dialog) {
        auto* ask = static_cast<TFormSetPin*>(dialog);
        QTest::keyClicks(ask->edt_pin, u"2468"_s);
        QTest::keyClicks(ask->edt_again, u"2468"_s);
        ask->btn_ok->click();
    });
    AskOfflinePin(main.get());
    ASSERT_TRUE(mirror::Sync());
    openCart();
    scan(kRice);
    const QString online = sellForCash(u"100"_s);

    // The server goes away and the till restarts.
    proxy.setScript([](const std::string&, int) { return Fault::Refuse; });
    restartTill();
    platform.modal.steps.append([](QDialog* dialog) {
        auto* login = static_cast<TFormLogin*>(dialog);
        login->Timer_dengluTimer();
        ASSERT_TRUE(login->btn_offline->isVisible());
        login->btn_offline->click();
    });
    platform.modal.steps.append([](QDialog* dialog) {
        auto* ask = static_cast<TFormResumePin*>(dialog);
        QTest::keyClicks(ask->edt_pin, u"2468"_s);
        ask->btn_ok->click();
    });
    ASSERT_TRUE(main->FormCreate());
    openDataModule();
    EXPECT_EQ(CurrentUser, phone);
    EXPECT_TRUE(serverlink::Held());

    // Two cash sales five minutes apart, from the copy.
    openCart();
    scan(kRice);
    scan(kSoy);
    const QString first = sellForCash(u"100"_s);
    platform.clock.advance(5 * 60000);
    pay->delete_all();
    scan(kSoy);
    const QString second = sellForCash(u"20"_s);
    EXPECT_EQ(outbox::Pending(phone).size(), 2);

    // Ten minutes later the server is back: the reports go out with the report key, once.
    platform.clock.advance(10 * 60000);
    proxy.passAll();
    EXPECT_TRUE(serverlink::Probe());
    EXPECT_TRUE(serverlink::Away()) << "a resumed session still asks the server nothing";
    const size_t seen = proxy.seen().size();
    EXPECT_TRUE(RequestText(api::pcIntegralQuery(kMember)).isEmpty());
    EXPECT_EQ(proxy.seen().size(), seen);
    EXPECT_TRUE(outbox::Flush());
    EXPECT_TRUE(outbox::Flush());
    // The cashier is told the server is back and an online sign-in brings everything else.
    main->showLinkState();
    EXPECT_EQ(main->lbl_offline->text(), resume::ServerBackText(0));
    const QStringList sales =
        shopColumn("select order_no || ' ' || created_ms from sales where phone = ? order by created_ms",
                   {phone.toStdString()});
    ASSERT_EQ(sales.size(), 3) << sales.join(u", "_s).toStdString();
    EXPECT_EQ(sales[0].section(u' ', 0, 0), online);
    EXPECT_EQ(sales[1].section(u' ', 0, 0), first);
    EXPECT_EQ(sales[2].section(u' ', 0, 0), second);
    // Each at its own moment (to the second the report's time is kept in).
    const qint64 firstAt = sales[1].section(u' ', 1).toLongLong();
    const qint64 secondAt = sales[2].section(u' ', 1).toLongLong();
    EXPECT_NEAR(double(secondAt - firstAt), 5 * 60000.0, 1000.0);
    EXPECT_NEAR(double(serverClock.nowMs() - secondAt), 10 * 60000.0, 1000.0);
    // Stock as if the till had never lost the server: 20 each, rice sold twice, soy twice.
    EXPECT_EQ(shopColumn("select stock from goods where bar_code in (?, ?) order by bar_code",
                         {QString(kRice).toStdString(), QString(kSoy).toStdString()}),
              (QStringList{u"18"_s, u"18"_s}));
}

} // namespace
