#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/PaymentOrder.h"
#include "checkout/Settlement.h"
#include "checkout/Shift.h"
#include "checkout/UnitToPay.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace checkout_test;

namespace {

const QString kCode = QStringLiteral("134567890123456789");

// The till's money as the windows leave it, against a scripted server: one basket of 8 yuan.
class LedgerTest : public CheckoutTest
{
protected:
    LedgerTest()
    {
        signInOnline();
        fillCart();
        server.reply("pcPayOutStock", R"({"status":"200"})");
    }
    void fillCart()
    {
        exec(QStringLiteral("delete from pay"));
        exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
        exec(QStringLiteral("insert into pay values('222', '牛奶', 3, 3, 1, 3, 'vip', 3)"));
        RegularTotal = Currency::fromUnits(8);
        MemberTotal = Currency::fromUnits(7);
    }
    std::unique_ptr<TFormToPay> openPayment()
    {
        auto window = std::make_unique<TFormToPay>();
        window->scGPEdit_sale->setText(QStringLiteral("8"));
        window->scGPButton_xiaopiao->setEnabled(false); // as the member step opens it
        window->show();
        return window;
    }
    QStringList sales() { return column(QStringLiteral("select sale_no from sale_journal order by rowid")); }
    int payRequests() const { return int(requests().filter(QStringLiteral("/pcGoPay")).size()); }
};

TEST_F(LedgerTest, APaymentCodeOrOrderPaysOneSaleOnly)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0001"})");
    server.reply("pcQueryOrder", R"({"status":"200"})");
    typeAndEnter(openPayment()->scGPEdit_weixin, kCode);
    ASSERT_EQ(sales().size(), 1);
    EXPECT_EQ(payRequests(), 1);

    // The same code for the next basket is refused before anything is sent.
    fillCart();
    auto second = openPayment();
    typeAndEnter(second->scGPEdit_weixin, kCode);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("付款失败/该付款码已用于其他销售"));
    EXPECT_EQ(payRequests(), 1);

    // A server that answers a fresh code with the first sale's order does not settle this sale.
    typeAndEnter(second->scGPEdit_weixin, QStringLiteral("134567890123456780"));
    EXPECT_EQ(payRequests(), 2);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("付款失败/该付款码已用于其他销售"));
    EXPECT_EQ(sales().size(), 1);
    EXPECT_TRUE(payorder::All().isEmpty());
    EXPECT_FALSE(second->settled());
    const ledger::Totals money = ledger::Sum(ledger::Between(0, std::numeric_limits<qint64>::max()));
    EXPECT_EQ(money.wechatIn, Currency::fromUnits(8));

    // The ledger refuses it too, whoever asks.
    settlement::Sale sale = settlement::CurrentSale(QStringLiteral("S2"));
    sale.method = journal::WeChat;
    sale.orderNo = QStringLiteral("WX0001");
    EXPECT_THROW(settlement::Keep(sale, false), KovoraError);
    EXPECT_EQ(sales().size(), 1);
}

// A reply to a payment request is an order only when it says so; anything else leaves the
// outcome unknown (the order may exist) or is the server's own refusal.
TEST_F(LedgerTest, OnlyAConfirmedReplyIsAnOrderAndOnlyTheServersRefusalIsFinal)
{
    struct Case
    {
        const char* reply;
        int http;
        const char* toast;
        bool kept;
    };
    const Case cases[] = {
        {"<html>portal</html>", 200, "支付结果未确认/网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款",
         true},
        {R"({"status":"403","msg":"session refused by proxy"})", 200,
         "支付结果未确认/网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款", true},
        {R"({"msg":"WX0009"})", 200, "支付结果未确认/网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款",
         true},
        {"error", 500, "支付结果未确认/网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款", true},
        {R"({"status":"401","msg":"付款码已过期"})", 200, "付款失败/付款码已过期", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case is a customer of its own showing the same code.
        exec(QStringLiteral("delete from payment_order"));
        exec(QStringLiteral("delete from code_shown"));
        server.reply("pcGoPay", c.reply, c.http);
        auto window = openPayment();
        typeAndEnter(window->scGPEdit_weixin, kCode);
        EXPECT_EQ(toastTexts().last(), QString::fromUtf8(c.toast));
        EXPECT_EQ(payorder::All().size(), c.kept ? 1 : 0);
        EXPECT_TRUE(requests().filter(QStringLiteral("/pcQueryOrder")).isEmpty());
        EXPECT_TRUE(sales().isEmpty());
    }
}

TEST_F(LedgerTest, CashWhileAPaymentIsUnknownNeedsTheCashiersWordAndALatePaymentIsFlagged)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0005"})");
    server.reply("pcQueryOrder", "down", 503);
    auto window = openPayment();
    const QString weChatSale = window->saleNumber();
    typeAndEnter(window->scGPEdit_weixin, kCode);
    EXPECT_EQ(toastTexts().last().section(u'/', 0, 0), QStringLiteral("支付结果未确认"));

    // The cashier says no: nothing is taken.
    platform.messages.answers = {false};
    typeAndEnter(window->scGPEdit_shishou, QStringLiteral("10"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    ASSERT_EQ(platform.messages.questions.size(), 1);
    EXPECT_TRUE(
        platform.messages.questions[0].second.contains(QStringLiteral("微信支付 8 元的结果还未确认")));
    EXPECT_TRUE(sales().isEmpty());
    EXPECT_FALSE(window->settled());

    // The cashier confirms: cash is taken under a new sale number, the order is kept set aside.
    platform.messages.answers = {true};
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    ASSERT_EQ(sales().size(), 1);
    EXPECT_NE(sales()[0], weChatSale);
    EXPECT_EQ(payorder::Find(weChatSale)->superseded, true);

    // The WeChat payment arrives after all: its sale is kept and flagged to be paid back.
    server.reply("pcQueryOrder", R"({"status":"200"})");
    EXPECT_TRUE(ResolveEarlierPayment());
    EXPECT_EQ(sales(), (QStringList{sales()[0], weChatSale}));
    const QList<ledger::Movement> due = ledger::RefundsDue();
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due[0].saleNo, weChatSale);
    const shift::Summary summary =
        shift::Compute(CurrentUser, false, platform.clock.now().toMSecsSinceEpoch());
    EXPECT_EQ(summary.cashSales, Currency::fromUnits(8));
    EXPECT_EQ(summary.wechatSales, Currency::fromUnits(8));
    EXPECT_TRUE(shift::Lines(summary, std::nullopt).contains(QStringLiteral("重复收款待退:8元")));
}

TEST_F(LedgerTest, AnEarlierSalesUnknownPaymentHoldsBackTheNextPaymentUntilConfirmed)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0006"})");
    server.reply("pcQueryOrder", "down", 503);
    typeAndEnter(openPayment()->scGPEdit_weixin, kCode);
    fillCart();
    auto next = openPayment();
    platform.messages.answers = {false};
    typeAndEnter(next->scGPEdit_weixin, QStringLiteral("134567890123456780"));
    EXPECT_EQ(platform.messages.questions.size(), 1);
    EXPECT_EQ(payRequests(), 1);
    platform.messages.answers = {false};
    QTest::mouseClick(next->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(platform.messages.questions.size(), 2);
    EXPECT_TRUE(sales().isEmpty());
}

// A code whose first request failed reaches the server only with a later one: its order is not
// given up on the first "not paid", which would drop a payment the customer is about to make.
TEST_F(LedgerTest, AnOrderFirstMadeByALaterRequestIsNotGivenUpAtOnce)
{
    server.reply("pcGoPay", "error", 500);
    auto first = openPayment();
    const QString saleNo = first->saleNumber();
    typeAndEnter(first->scGPEdit_weixin, kCode);
    first->close();
    platform.clock.advance(60'000);
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0007"})");
    server.reply("pcQueryOrder", R"({"status":"401"})");
    fillCart();
    auto next = openPayment();
    platform.messages.answers = {false};
    QTest::mouseClick(next->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(platform.messages.questions.size(), 1);
    ASSERT_TRUE(payorder::Find(saleNo));
    EXPECT_EQ(payorder::Find(saleNo)->orderNo, QStringLiteral("WX0007"));
    EXPECT_TRUE(sales().isEmpty());
}

} // namespace
