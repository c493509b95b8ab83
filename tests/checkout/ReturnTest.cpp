#include "tests/checkout/CheckoutTest.h"

#include "app/Application.h"
#include "app/Session.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/Returns.h"
#include "checkout/Settlement.h"
#include "checkout/Shift.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitOutbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace checkout_test;

namespace {

class ReturnTest : public CheckoutTest
{
protected:
    ReturnTest()
    {
        signInStandalone();
        addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
                 QStringLiteral("2.5"));
        addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
                 QStringLiteral("6"));
    }
    QString statistics()
    {
        return column(QStringLiteral("select bianma || ':' || sum(shuliang) || ':' || printf('%g', "
                                     "sum(shoujia * shuliang)) "
                                     "from chuku group by bianma order by bianma"))
            .join(u' ');
    }
};

TEST_F(ReturnTest, AStandaloneSaleIsReturnedInTwoPartsAndNeverBeyondWhatWasSold)
{
    openCart();
    for (int i = 0; i < 3; ++i)
        scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    const QString saleNo = sellForCash(QStringLiteral("20"));
    EXPECT_EQ(statistics(), QStringLiteral("6901234567892:3:9 6909876543210:1:6.5"));

    // A window opened before the first return still shows three to return.
    TFormReturn stale;
    typeAndEnter(stale.edt_saleno, saleNo);
    ASSERT_EQ(stale.lv_lines->topLevelItemCount(), 2);
    EXPECT_EQ(stale.quantityBox(0)->maximum(), 3);

    // First part: two colas in cash, through the cart's toolbar; the drawer opens.
    onModal<TFormReturn>([&](TFormReturn* window) {
        typeAndEnter(window->edt_saleno, saleNo);
        EXPECT_FALSE(window->btn_wechat->isEnabled());
        window->quantityBox(0)->setValue(2);
        EXPECT_EQ(window->lbl_refund->text(), QStringLiteral("退款金额:6"));
        QTest::mouseClick(window->btn_cash, Qt::LeftButton);
        EXPECT_EQ(window->lv_lines->topLevelItem(0)->text(4), QStringLiteral("2"));
        EXPECT_EQ(window->quantityBox(0)->maximum(), 1);
    });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("退货/请退还现金 6 元")));
    EXPECT_EQ(statistics(), QStringLiteral("6901234567892:1:3 6909876543210:1:6.5"));

    // Second part from the stale window: two more colas are refused, nothing is written.
    stale.quantityBox(0)->setValue(2);
    QTest::mouseClick(stale.btn_cash, Qt::LeftButton);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("退货/可口可乐 最多还能退 1 件"));
    EXPECT_EQ(statistics(), QStringLiteral("6901234567892:1:3 6909876543210:1:6.5"));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from sale_return")).toInt(), 1);

    // Reloaded, the rest goes back: the last return refunds what is left of the amount paid.
    typeAndEnter(stale.edt_saleno, saleNo);
    stale.quantityBox(0)->setValue(5); // the box stops at what is left
    EXPECT_EQ(stale.quantityBox(0)->value(), 1);
    stale.quantityBox(1)->setValue(1);
    EXPECT_EQ(stale.lbl_refund->text(), QStringLiteral("退款金额:9.5"));
    QTest::mouseClick(stale.btn_cash, Qt::LeftButton);
    EXPECT_EQ(statistics(), QStringLiteral("6901234567892:0:0 6909876543210:0:0"));
    const std::optional<journal::Entry> sale = journal::Find(saleNo);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->refunded.toText(), QStringLiteral("15.5"));
    EXPECT_EQ(sale->lines[0].returned, 3);
    EXPECT_EQ(sale->lines[1].returned, 1);
    EXPECT_FALSE(stale.quantityBox(0)->isEnabled());
    EXPECT_EQ(returns::Check(*sale, {{1, 1}}), QStringLiteral("可口可乐 最多还能退 0 件"));
    // The goods table and the cart keep their rows.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from ruku")).toInt(), 2);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(ReturnTest, RefundsShareACouponOutAndNeverExceedThePayment)
{
    journal::Entry sale;
    sale.saleNo = QStringLiteral("S1");
    sale.member = QStringLiteral("13900000000");
    sale.coupon = QStringLiteral("10010");
    sale.payable = Currency::fromUnits(90); // 100 at regular prices, 10 off
    journal::Line a{1,
                    QStringLiteral("1"),
                    QStringLiteral("A"),
                    Currency::fromUnits(30),
                    Currency::fromUnits(25),
                    2,
                    Currency::fromUnits(60),
                    Currency::fromUnits(50),
                    0,
                    0,
                    Currency()};
    journal::Line b{2,
                    QStringLiteral("2"),
                    QStringLiteral("B"),
                    Currency::fromUnits(40),
                    Currency::fromUnits(40),
                    1,
                    Currency::fromUnits(40),
                    Currency::fromUnits(40),
                    0,
                    0,
                    Currency()};
    sale.lines = {a, b};
    struct Case
    {
        QList<returns::Item> items;
        const char* refund;
    };
    const Case cases[] = {
        {{{1, 1}}, "27"},         // 30 of 100, of 90 paid
        {{{2, 1}}, "36"},         // 40 of 100
        {{{1, 2}, {2, 1}}, "90"}, // everything: all that was paid
        {{{1, 0}}, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(returns::Refund(sale, c.items).toText(), QString::fromLatin1(c.refund));
    // After a refund of 80, returning the rest gives back only the 10 left.
    sale.refunded = Currency::fromUnits(80);
    sale.lines[0].returned = 2;
    EXPECT_EQ(returns::Refund(sale, {{2, 1}}).toText(), QStringLiteral("10"));
    // A member without coupon gets back member prices.
    sale.coupon.clear();
    sale.payable = Currency::fromUnits(90);
    sale.refunded = Currency();
    sale.lines[0].returned = 0;
    EXPECT_EQ(returns::Refund(sale, {{1, 1}}).toText(), QStringLiteral("25"));
}

TEST_F(ReturnTest, AServerThatDoesNotKnowReturnsIsSaidAndNothingIsKept)
{
    signInOnline();
    exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
    server.reply("pcPayOutStock", R"({"status":"200"})");
    settlement::Sale sale = settlement::CurrentSale(QStringLiteral("S9"));
    sale.payable = Currency::fromUnits(5);
    settlement::Keep(sale, false);
    outbox::Flush();
    TFormReturn window;
    typeAndEnter(window.edt_saleno, QStringLiteral("S9"));
    window.quantityBox(0)->setValue(1);
    QTest::mouseClick(window.btn_cash, Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("服务器不支持退货(pcReturn),未办理退货"));
    EXPECT_EQ(journal::Find(QStringLiteral("S9"))->lines[0].returned, 0);
    EXPECT_TRUE(returns::Between(0, std::numeric_limits<qint64>::max()).isEmpty());
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty());

    // A cashier returns sales of the same day only.
    CurrentRole = QStringLiteral("pay");
    platform.clock.advance(24LL * 3600 * 1000);
    typeAndEnter(window.edt_saleno, QStringLiteral("S9"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("权限不足/收银员只能办理当天销售的退货,请联系店主"));
    EXPECT_FALSE(window.btn_cash->isEnabled());
}

// Online a refund is made only once the server has taken the return: refused, it is shown with
// the server's reason and refunds nothing until the owner sends it again; unanswered, it waits.
class OnlineReturnTest : public ReturnTest
{
protected:
    OnlineReturnTest()
    {
        signInOnline(QStringLiteral("13812345678"), QStringLiteral("pay"));
        exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, '', 4)"));
        server.reply("pcPayOutStock", R"({"status":"200"})");
        settlement::Sale sale = settlement::CurrentSale(QStringLiteral("S9"));
        sale.payable = Currency::fromUnits(5);
        sale.method = journal::WeChat;
        sale.orderNo = QStringLiteral("WX9");
        settlement::Keep(sale, false);
        outbox::Flush();
    }
    void returnOne(TFormReturn& window, QPushButton* button)
    {
        typeAndEnter(window.edt_saleno, QStringLiteral("S9"));
        window.quantityBox(0)->setValue(1);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    shift::Summary summary()
    {
        return shift::Compute(CurrentUser, false, platform.clock.now().toMSecsSinceEpoch());
    }
};

TEST_F(OnlineReturnTest, ARefusedReturnRefundsNothingUntilTheOwnerSendsItAgain)
{
    server.reply("pcReturn", R"({"status":"403","msg":"权限不足:收银员只能办理当天销售的退货"})");
    TFormReturn window;
    returnOne(window, window.btn_wechat);
    ASSERT_EQ(platform.messages.questions.size(), 1);
    EXPECT_EQ(platform.messages.questions[0].second, QStringLiteral("退款 2.5 元,微信原路退回?"));
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(
        boxes()[0].second.endsWith(QStringLiteral("未退款:403 权限不足:收银员只能办理当天销售的退货")));
    EXPECT_FALSE(toastTexts().join(u' ').contains(QStringLiteral("已完成")));
    EXPECT_EQ(ledger::Refunded(QStringLiteral("S9")), Currency());
    EXPECT_EQ(summary().wechatRefunds, Currency());
    EXPECT_EQ(summary().returnsOpen, 1);
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty()); // not retried for ever
    // The refused quantity stays held: it cannot be returned a second time meanwhile.
    EXPECT_EQ(journal::Find(QStringLiteral("S9"))->lines[0].returned, 1);
    const QList<returns::Kept> refused = returns::RefusedReturns();
    ASSERT_EQ(refused.size(), 1);

    // The owner sends it again under the owner's own session; the server takes it.
    signInOnline(QStringLiteral("13800000000"), QStringLiteral("boss"));
    server.reply("pcReturn", R"({"status":"200","msg":"退货已记录"})");
    returns::Resend(refused[0].returnNo, CurrentUser, SessionToken);
    outbox::Flush();
    EXPECT_TRUE(requests().last().startsWith(QStringLiteral("/pcReturn?phone=13800000000")));
    EXPECT_EQ(returns::Find(refused[0].returnNo)->state, returns::Done);
    EXPECT_EQ(ledger::Refunded(QStringLiteral("S9")), Currency::fromText(QStringLiteral("2.5")));
}

TEST_F(OnlineReturnTest, CashIsHandedOutOnlyOnceTheServerHasTakenTheReturn)
{
    server.reply("pcReturn", "down", 503);
    TFormReturn window;
    returnOne(window, window.btn_cash);
    EXPECT_EQ(toastTexts().last().section(u'/', 0, 0), QStringLiteral("网络异常"));
    EXPECT_EQ(summary().cashRefunds, Currency());

    // The server takes it later: the cash is handed out when the sale is opened again, here by
    // another cashier, from whose drawer and shift it goes.
    server.reply("pcReturn", R"({"status":"200"})");
    outbox::Flush();
    EXPECT_EQ(summary().cashRefunds, Currency());
    const QString maker = CurrentUser;
    signInOnline(QStringLiteral("13812340000"), QStringLiteral("pay"));
    typeAndEnter(window.edt_saleno, QStringLiteral("S9"));
    EXPECT_EQ(shift::Compute(maker, false, platform.clock.now().toMSecsSinceEpoch()).cashRefunds, Currency());
    EXPECT_TRUE(platform.messages.questions.last().second.endsWith(QStringLiteral("现在退还现金 2.5 元?")));
    EXPECT_EQ(summary().cashRefunds, Currency::fromText(QStringLiteral("2.5")));
    EXPECT_EQ(summary().expectedCash() + Currency::fromText(QStringLiteral("2.5")), Currency());
    EXPECT_EQ(toastTexts().last().section(u'/', 1), QStringLiteral("退货 ") +
                                                        returns::OfSale(QStringLiteral("S9"))[0].returnNo +
                                                        QStringLiteral(" 已完成"));
}

// Pictures for a person to look at: a return the server refused, as the return window and the
// owner's list of waiting records show it.
TEST_F(OnlineReturnTest, DISABLED_Pictures)
{
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    ApplySkin(*qApp);
    server.reply("pcReturn", R"({"status":"403","msg":"权限不足:收银员只能办理当天销售的退货"})");
    TFormReturn window;
    returnOne(window, window.btn_wechat);
    window.resize(820, 460);
    window.show();
    typeAndEnter(window.edt_saleno, QStringLiteral("S9"));
    QCoreApplication::processEvents();
    window.grab().save(folder + QStringLiteral("/return-refused.png"));
    CurrentRole = QStringLiteral("boss");
    TFormOutbox owner;
    owner.show();
    QCoreApplication::processEvents();
    owner.grab().save(folder + QStringLiteral("/outbox-attention.png"));
}

} // namespace
