// Selling while the server is away: scans from the till's copy of the goods, what the checkout
// refuses and why, the copy brought up to date, and the reports that wait for the server.
#include "checkout/OutboxFlush.h"
#include "tests/checkout/CheckoutTest.h"

#include "checkout/GoodsMirror.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/uGetDataThread.h"
#include "tests/support/FaultProxy.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace checkout_test;
using namespace Qt::StringLiterals;
using testing_support::Fault;
using testing_support::FaultProxy;

namespace {

const QString kMilk = QStringLiteral("6900000000011");
const QString kBread = QStringLiteral("6900000000028");

// One page of changes: milk with a member price, bread without.
const char* kGoodsPage =
    R"({"status":"200","version":7,"latest":7,"more":0,"data":[)"
    R"({"bar_code":"6900000000011","name":"牛奶 \"鲜\"","price":"4.5","vip_price":"4","unit":"盒","stock":12,"type_id":"3"},)"
    R"({"bar_code":"6900000000028","name":"面包","price":"6","vip_price":"no","unit":"个","stock":"5","type_id":"3"}]})";

const char* kMilkReply =
    R"({"status":"200","data":{"name":"牛奶 \"鲜\"","price":"4.5","vip_price":"4","stock":12}})";
const char* kBreadReply = R"({"status":"200","data":{"name":"面包","price":"6","vip_price":"no","stock":5}})";

// The till reaches the scripted server through a proxy that can drop every request, as a dead
// link does.
class OfflineTest : public CheckoutTest
{
protected:
    OfflineTest() : proxy("127.0.0.1", QUrl(server.baseUrl()).port())
    {
        signInOnline();
        ServerBaseUrl = proxy.baseUrl();
        server.reply("pcGoodsChanges", kGoodsPage);
        server.handle("pcBarSearch", [](const std::string& target) {
            return testing_support::TestServer::Reply{
                200, target.find("6900000000011") != std::string::npos   ? kMilkReply
                     : target.find("6900000000028") != std::string::npos ? kBreadReply
                                                                         : R"({"status":"401"})"};
        });
    }
    void linkDown()
    {
        proxy.setScript([](const std::string&, int) { return Fault::DropBefore; });
    }
    void linkUp() { proxy.passAll(); }
    int requestsSeen() const { return int(proxy.seen().size()); }

    FaultProxy proxy;
};

TEST_F(OfflineTest, ScansWhileAwayGiveTheSameLinesAsOnlineAndOnlyTheFirstWaits)
{
    ASSERT_TRUE(mirror::Sync());
    openCart();
    scan(kMilk);
    scan(kBread);
    scan(kMilk);
    const QStringList online = cartRows();
    ASSERT_EQ(online.size(), 2);
    cart::DeleteAll();

    linkDown();
    const int before = requestsSeen();
    scan(kMilk); // the first scan finds the link dead, and is answered from the copy at once
    EXPECT_TRUE(serverlink::Away());
    scan(kBread);
    scan(kMilk);
    EXPECT_EQ(cartRows(), online);
    EXPECT_EQ(requestsSeen(), before + 1) << "scans while away must not wait for the link";

    // A code the copy does not know is unknown, as the server would say.
    scan(QStringLiteral("6900000000099"));
    ASSERT_FALSE(boxes().isEmpty());
    EXPECT_EQ(boxes().last().second, QStringLiteral("商品不存在!"));

    // The probe finds the server back; scans ask it again.
    linkUp();
    EXPECT_TRUE(serverlink::Probe());
    EXPECT_FALSE(serverlink::Away());
    const int back = requestsSeen();
    scan(kBread);
    EXPECT_GT(requestsSeen(), back);
}

TEST_F(OfflineTest, WithoutACopyAScanTheServerDoesNotAnswerAddsNothingAndSaysSo)
{
    openCart();
    linkDown();
    scan(kMilk);
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("网络异常/商品未加入,请重新扫码"));
}

TEST_F(OfflineTest, CashSalesAreKeptAndReachTheServerWithTheirOwnTimeOnceItIsBack)
{
    ASSERT_TRUE(mirror::Sync());
    server.reply("pcPayOutStock", R"({"status":"200"})");
    openCart();
    linkDown();
    scan(kMilk);
    scan(kBread);
    ASSERT_TRUE(serverlink::Away());
    const int seen = requestsSeen();

    // A member is not known offline: the sale goes on at regular prices.
    QString saleNo;
    onModal<TFormToVip>([](TFormToVip* step) { typeAndEnter(step->edt_vip, QStringLiteral("13900001111")); });
    onModal<TFormToPay>([&](TFormToPay* window) {
        saleNo = window->saleNumber();
        EXPECT_EQ(window->scGPEdit_sale->text(), QStringLiteral("10.5"));
        // WeChat needs the server.
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        typeAndEnter(window->scGPEdit_shishou, QStringLiteral("20"));
        QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
        QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);
    ASSERT_FALSE(saleNo.isEmpty());
    EXPECT_TRUE(toastTexts().contains(serverlink::OfflineCaption + u'/' + serverlink::OfflineMemberText));
    EXPECT_TRUE(toastTexts().contains(serverlink::OfflineCaption + u'/' + serverlink::OfflineCashOnlyText));
    // Nothing waited for the server but one probe, when the member step found it away.
    const auto asked = proxy.seen();
    ASSERT_EQ(int(asked.size()), seen + 1);
    EXPECT_EQ(asked.back().endpoint, "pcNotice");
    EXPECT_EQ(outbox::WaitingCount(), 1);

    // Ten minutes later the server is back: the report goes out once, with the sale's moment.
    const qint64 soldMs = platform.clock.now().toMSecsSinceEpoch() / 1000 * 1000;
    platform.clock.advance(10 * 60 * 1000);
    const qint64 ageMs = platform.clock.now().toMSecsSinceEpoch() - soldMs;
    linkUp();
    ASSERT_TRUE(serverlink::Probe());
    EXPECT_TRUE(outbox::Flush());
    const QStringList sent = server.requests().filter(QStringLiteral("/pcPayOutStock?"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("&order_no=") + saleNo));
    EXPECT_TRUE(sent[0].endsWith(QStringLiteral("&age_ms=") + QString::number(ageMs)))
        << sent[0].toStdString();
    EXPECT_FALSE(sent[0].contains(QStringLiteral("viphone")));

    // The code the customer showed while the server was away is still his: scanned again for the
    // next customer it is refused before anything is sent.
    scan(kMilk);
    onModal<TFormToVip>([](TFormToVip* step) { QTest::mouseClick(step->scGPButton1, Qt::LeftButton); });
    onModal<TFormToPay>([](TFormToPay* window) {
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        window->close();
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("付款失败/") + ledger::ReusedCodeText))
        << toastTexts().join(u'\n').toStdString();
    EXPECT_TRUE(server.requests().filter(QStringLiteral("/pcGoPay?")).isEmpty());
}

TEST_F(OfflineTest, WhatNeedsTheServerIsRefusedAtOnceWhileItIsAway)
{
    linkDown();
    serverlink::SetAway(true);
    for (const QString& path :
         {api::pcAddGoods({}), api::pcSetIntegral(QStringLiteral("139"), QStringLiteral("1")),
          api::pcSetAddUser(QStringLiteral("139")), api::pcDsale(), api::pcTopsale(), api::pcGetMorder(),
          api::pconeList(), api::pcBarSearchStockIn(kMilk)}) {
        try {
            RequestText(path);
            ADD_FAILURE() << path.toStdString() << " was not refused";
        } catch (const KovoraError& error) {
            EXPECT_EQ(error.text(), serverlink::AwayText);
        }
    }
    // Only one probe asked whether the server was back; nothing else was sent.
    ASSERT_EQ(proxy.seen().size(), 1u);
    EXPECT_EQ(proxy.seen()[0].endpoint, "pcNotice");
    // A probe interval later, with the server back, the request goes out again.
    linkUp();
    platform.clock.advance(serverlink::ProbeIntervalMs);
    server.reply("pcDsale", R"({"status":"200","dsale":"no","inprice":"no"})");
    EXPECT_FALSE(RequestText(api::pcDsale()).isEmpty());
    EXPECT_FALSE(serverlink::Away());
    // The cart's own look-up and the reports are not among them.
    EXPECT_FALSE(serverlink::NeedsServer(api::pcBarSearch(kMilk)));
    EXPECT_FALSE(serverlink::NeedsServer(api::pcPayOutStock(QStringLiteral("1x1"), QStringLiteral("1"), {})));
}

class GoodsCopyTest : public testing_support::KovoraTest
{
protected:
    GoodsCopyTest() { signInOnline(); }
    QStringList copy()
    {
        return column(QStringLiteral("select bianma || '|' || shoujia || '|' || zhekou || '|' || stock from "
                                     "goods_mirror order by bianma"));
    }
};

TEST_F(GoodsCopyTest, ChangesTombstonesAndARestoredServerKeepTheCopyEqualToTheShop)
{
    server.replies(
        "pcGoodsChanges",
        {kGoodsPage,
         // Changes since 7: milk's price, bread deleted, a new code.
         R"({"status":"200","version":9,"latest":10,"more":1,"data":[)"
         R"({"bar_code":"6900000000011","name":"牛奶","price":"5","vip_price":"no","unit":"盒","stock":11},)"
         R"({"bar_code":"6900000000028","deleted":1}]})",
         R"({"status":"200","version":10,"latest":10,"more":0,"data":[)"
         R"({"bar_code":"6900000000035","name":"饼干","price":"8.8","vip_price":"8","unit":"包","stock":0}]})",
         // The server's file was restored from a backup: it holds fewer changes than the copy saw.
         R"({"status":"200","version":3,"latest":3,"more":0,"data":[]})",
         R"({"status":"200","version":3,"latest":3,"more":0,"data":[)"
         R"({"bar_code":"6900000000011","name":"牛奶","price":"4","vip_price":"no","unit":"盒","stock":3}]})"});
    EXPECT_FALSE(mirror::HeldVersion());
    ASSERT_TRUE(mirror::Sync());
    EXPECT_EQ(mirror::HeldVersion(), 7);
    EXPECT_EQ(copy(), (QStringList{u"6900000000011|4.5|4|12"_s, u"6900000000028|6|no|5"_s}));

    ASSERT_TRUE(mirror::Sync());
    EXPECT_EQ(mirror::HeldVersion(), 10);
    EXPECT_EQ(copy(), (QStringList{u"6900000000011|5|no|11"_s, u"6900000000035|8.8|8|0"_s}));
    EXPECT_TRUE(server.requests().last().endsWith(u"&since=9&limit=2000"_s));

    ASSERT_TRUE(mirror::Sync());
    EXPECT_EQ(mirror::HeldVersion(), 3);
    EXPECT_EQ(copy(), QStringList{u"6900000000011|4|no|3"_s});
    EXPECT_TRUE(server.requests().last().endsWith(u"&since=0&limit=2000"_s));

    // A copy of another server's goods is not this one's.
    ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/");
    EXPECT_FALSE(mirror::HeldVersion());
}

// Pages that would keep the till asking forever end the poll and keep the copy as it was.
TEST_F(GoodsCopyTest, APageThatDoesNotMoveOnEndsThePoll)
{
    const char* const pages[] = {
        R"({"status":"200","version":0,"latest":-1,"more":0,"data":[]})",
        R"({"status":"200","version":7,"latest":20,"more":1,"data":[)"
        R"({"bar_code":"6900000000011","name":"牛奶","price":"5","vip_price":"no","unit":"盒","stock":1}]})",
    };
    for (const char* page : pages) {
        server.replies("pcGoodsChanges", {kGoodsPage, page});
        mirror::Clear();
        ASSERT_TRUE(mirror::Sync());
        server.clearRequests();
        EXPECT_FALSE(mirror::Sync()) << page;
        EXPECT_LE(server.requests().size(), 2) << page;
        EXPECT_EQ(copy(), (QStringList{u"6900000000011|4.5|4|12"_s, u"6900000000028|6|no|5"_s})) << page;
    }
}

TEST_F(GoodsCopyTest, ARefusalOrNoAnswerKeepsWhatWasTaken)
{
    server.replies("pcGoodsChanges", {kGoodsPage, R"({"status":"401","msg":"无权限"})"});
    ASSERT_TRUE(mirror::Sync());
    EXPECT_FALSE(mirror::Sync());
    EXPECT_EQ(mirror::HeldVersion(), 7);
    EXPECT_EQ(mirror::Count(), 2);
}

} // namespace
