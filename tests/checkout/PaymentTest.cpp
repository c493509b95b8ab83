/*
 * Tests the payment window TFormToPay in standalone and online mode. Standalone settlement writes
 * each cart line to chuku in one all-or-nothing step, shows the change for cash and survives
 * printer failures. Online, a WeChat payment code is charged with pcGoPay and polled with
 * pcQueryOrder up to 36 times, one second apart. An unknown outcome is kept in payment_order so a
 * later Enter or ResolveEarlierPayment can finish it without charging twice. The sale is then
 * reported with pcPayOutStock, plus UseCoupon for a member coupon. openPayment opens the window
 * the way the member step does, and chuku reads back what settlement wrote.
 */
#include "tests/checkout/CheckoutTest.h"

#include "checkout/CheckoutValues.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace checkout_test;

namespace {

// The payment window on its own, opened as the member step opens it.
class PaymentTest : public CheckoutTest
{
protected:
    // Clears the change field and sets the payable text; the receipt button starts disabled so its
    // later enabled state shows the sale was settled.
    std::unique_ptr<TFormToPay> openPayment(const QString& payable)
    {
        auto window = std::make_unique<TFormToPay>();
        window->scGPEdit1->clear();
        window->scGPEdit_sale->setText(payable);
        window->scGPButton_xiaopiao->setEnabled(false);
        window->show();
        return window;
    }
    QStringList chuku()
    {
        // Reads the six columns through the main connection in insertion order, each row joined
        // with '|', so tests compare whole lines as strings.
        QSqlQuery query(DM->con_main);
        ExecSql(query,
                QStringLiteral(
                    "select mingcheng, bianma, huiyuan, shuliang, shoujia, riqi from chuku order by rowid"));
        QStringList out;
        while (query.next()) {
            QStringList cells;
            for (int i = 0; i < 6; ++i)
                cells.append(query.value(i).toString());
            out.append(cells.join(u'|'));
        }
        return out;
    }
};

// Before settlement Esc leaves both the member step and the payment window open and the cart
// untouched; after the payment button, Esc closes the window and marks the cart for clearing.
TEST_F(PaymentTest, EscClosesNothingBeforeTheSaleIsSettled)
{
    signInStandalone();
    exec(QStringLiteral("insert into pay values('111', '面包', 2, 2, 1, 2, 'vip', 2)"));
    TFormToVip step;
    step.show();
    QTest::keyClick(step.edt_vip, Qt::Key_Escape);
    EXPECT_TRUE(step.isVisible());
    auto window = openPayment(QStringLiteral("2"));
    QTest::keyClick(window->scGPEdit_shishou, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(ClearCartPending, 0);
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    QTest::keyClick(window->scGPEdit_shishou, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ClearCartPending, 1);
}

// "No WeChat payment in standalone mode" is said only in standalone mode.
TEST_F(PaymentTest, StandaloneNoteOnlyInStandaloneMode)
{
    for (const bool standalone : {true, false}) {
        if (standalone)
            signInStandalone();
        else
            signInOnline();
        const auto window = openPayment(QStringLiteral("2"));
        EXPECT_EQ(window->scGPLabel6->isVisible(), standalone);
        // The label text is the same in both modes; only its visibility follows the mode.
        EXPECT_EQ(window->scGPLabel6->text(), QStringLiteral("(单机版不支持微信付款,请收取现金)"));
    }
}

TEST_F(PaymentTest, CashReceivedShowsTheChange)
{
    signInStandalone();
    auto window = openPayment(QStringLiteral("23.5"));
    typeAndEnter(window->scGPEdit_shishou, QStringLiteral("23"));
    // 23 received against 23.5 payable is too little: a toast appears and no change is shown.
    EXPECT_EQ(toastTexts().last(), QStringLiteral("支付提示/实收金额不足!"));
    EXPECT_TRUE(window->scGPEdit1->text().isEmpty());
    window->scGPEdit_shishou->clear();
    typeAndEnter(window->scGPEdit_shishou, QStringLiteral("1.00"));
    // Because the point is dropped, 100 is received, giving change 100 - 23.5 = 76.5.
    EXPECT_EQ(window->scGPEdit_shishou->text(), QStringLiteral("100")); // no decimal point can be typed
    EXPECT_EQ(window->scGPEdit1->text(), QStringLiteral("76.5"));
    window->scGPEdit_sale->setText(QStringLiteral("100"));
    // Enter recomputes from the current fields: 100 received against 100 payable gives change 0.
    pressEnter(window->scGPEdit_shishou);
    EXPECT_EQ(window->scGPEdit1->text(), QStringLiteral("0"));
}

TEST_F(PaymentTest, StandaloneSettlementWritesEveryLineOnceWithItsOwnMoment)
{
    signInStandalone();
    // The name holds both quote kinds so the write must escape them; the 13-zero code is a line
    // sold without a barcode.
    exec(QStringLiteral("insert into pay values('111', 'A''s \"面包\"', 2.5, 2, 2, 5, 'vip', 4)"));
    exec(QStringLiteral(
        "insert into pay values('0000000000000', '无码商品', 12.5, 12.5, 1, 12.5, 'vip', 12.5)"));
    exec(QStringLiteral("insert into pay values('222', '牛奶', 3, 3, 1, 3, 'vip', 3)"));
    auto window = openPayment(QStringLiteral("20.5"));
    platform.clock.advance(999);
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_TRUE(window->scGPButton_xiaopiao->isEnabled());
    // A second click after settlement writes nothing more, so three rows remain, and it shows the
    // do-not-repeat toast.
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);

    const QStringList lines = chuku();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("A's \"面包\"|111||2|2.5|2026/05/20 10:16:40"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("无码商品|0000000000000||1|12.5|")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("牛奶|222||1|3|")));
    EXPECT_EQ(toastTexts().mid(toastTexts().size() - 3),
              (QStringList{QStringLiteral("收款处理中/请稍作等待"), QStringLiteral("收款已完成/请打印小票"),
                           QStringLiteral("收款已完成/请勿重复操作,请打印小票或关闭窗口")}));
    // Standalone settlement never talks to the server.
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(PaymentTest, StandaloneSettlementIsAllOrNothing)
{
    signInStandalone();
    exec(QStringLiteral("insert into pay values('111', 'a', 1, 1, 1, 1, 'vip', 1)"));
    exec(QStringLiteral("insert into pay values('222', 'b', 1, 1, 1, 1, 'vip', 1)"));
    // The trigger aborts only the 222 insert; chuku must end empty, so the 111 row written before
    // it is rolled back too.
    exec(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON chuku WHEN NEW.bianma = '222' BEGIN SELECT "
                        "RAISE(ABORT, 'disk full'); END"));
    auto window = openPayment(QStringLiteral("2"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(QStringLiteral("disk full")));
    EXPECT_TRUE(chuku().isEmpty());
    // A failed write leaves the sale unsettled, so the receipt button stays disabled.
    EXPECT_FALSE(window->scGPButton_xiaopiao->isEnabled());
}

TEST_F(PaymentTest, ClosingTheWindowAnyWayEmptiesTheCart)
{
    signInStandalone();
    CheckoutKeyEnabled = 1;
    auto window = openPayment(QStringLiteral("1"));
    // Opening the window disables the checkout key; closing it by any means clears the cart and
    // enables the key again.
    EXPECT_EQ(CheckoutKeyEnabled, 0);
    window->close();
    EXPECT_EQ(ClearCartPending, 1);
    EXPECT_EQ(CheckoutKeyEnabled, 1);
}

TEST_F(PaymentTest, APrinterFailureKeepsTheSaleAndTheReceiptButton)
{
    signInStandalone();
    exec(QStringLiteral("insert into pay values('111', 'a', 1, 1, 1, 1, 'vip', 1)"));
    auto window = openPayment(QStringLiteral("1"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    // The print fails at its end only after the sale was settled, so the error text tells the
    // cashier the money is taken.
    printer.failAtEnd = QStringLiteral("打印机 POS58 缺纸");
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    EXPECT_EQ(boxes(),
              (QList<testing_support::Message>{
                  {QStringLiteral("打印失败"),
                   QStringLiteral("打印机 POS58 缺纸\n收款已完成, 检查打印机后可再次点击“打印小票”。")}}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->scGPButton_xiaopiao->isEnabled());
    EXPECT_EQ(ClearCartPending, 0);
    // The failure neither clears the cart nor writes the sale a second time.
    EXPECT_EQ(chuku().size(), 1);

    printer.failAtEnd.clear();
    QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ClearCartPending, 1);
    // The successful retry prints once, closes the window and clears the cart, still with a single
    // sale row.
    EXPECT_EQ(chuku().size(), 1);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("打印完成/小票打印完成,谢谢您的操作"));
}

TEST_F(PaymentTest, StandaloneHasNoWeChatPayment)
{
    signInStandalone();
    auto window = openPayment(QStringLiteral("1"));
    // In standalone mode typing into the WeChat field shows a box and empties the field.
    QTest::keyClicks(window->scGPEdit_weixin, QStringLiteral("1"));
    EXPECT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second, QStringLiteral("单机用户不支持此功能!"));
    EXPECT_TRUE(window->scGPEdit_weixin->text().isEmpty());
}

// Online: WeChat payment codes and the sale report.

class OnlinePaymentTest : public PaymentTest
{
protected:
    OnlinePaymentTest()
    {
        signInOnline();
        // Two lines, 111 times 2 and 222 times 1; the regular total is 8 and the member total 7.
        exec(QStringLiteral("insert into pay values('111', '面包', 2.5, 2, 2, 5, 'vip', 4)"));
        exec(QStringLiteral("insert into pay values('222', '牛奶', 3, 3, 1, 3, 'vip', 3)"));
        RegularTotal = Currency::fromUnits(8);
        MemberTotal = Currency::fromUnits(7);
    }
};

TEST_F(OnlinePaymentTest, APaymentCodeIsChargedPolledAndSettled)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0001"})");
    // The polls get 401, then an empty reply, then 200: two unsuccessful polls before success.
    server.replies("pcQueryOrder", {R"({"status":"401"})", "", R"({"status":"200"})"});
    server.reply("pcPayOutStock", R"({"status":"200"})");
    auto window = openPayment(QStringLiteral("8"));
    const qint64 before = platform.clock.uptimeMs();
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));

    const QStringList sent = requests();
    // One charge, three polls and one report make five requests.
    ASSERT_EQ(sent.size(), 5);
    EXPECT_EQ(sent[0],
              QStringLiteral("/pcGoPay?phone=13812345678&shop_id=1&total_feel=8&auth_code=134567890123456789"
                             "&sale_no=") +
                  window->saleNumber());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(sent[i], QStringLiteral("/pcQueryOrder?phone=13812345678&shop_id=1&out_trade_no=WX0001"));
    // The report names the payment order the sale was paid with.
    EXPECT_EQ(sent[4], QStringLiteral("/pcPayOutStock?phone=13812345678&shop_id=1&orderdesc=111x2%2A222x1"
                                      "&allprice=8&order_no=") +
                           window->saleNumber() + QStringLiteral("&out_trade_no=WX0001"));
    // Two unsuccessful polls, each followed by a pause of a second; the window painted meanwhile.
    EXPECT_EQ(platform.clock.uptimeMs() - before, 2000);
    EXPECT_TRUE(window->lbl_poll->text().isEmpty());
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ClearCartPending, 1);
    EXPECT_TRUE(toastTexts().contains(QStringLiteral("支付成功/恭喜支付成功!收款8元")));
    // The report was confirmed, so nothing is kept in the outbox.
    EXPECT_TRUE(outbox::Pending(QStringLiteral("13812345678")).isEmpty());
}

TEST_F(OnlinePaymentTest, AnUnpaidCodeIsGivenUpAfter36Polls)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0002"})");
    server.reply("pcQueryOrder", R"({"status":"401"})");
    auto window = openPayment(QStringLiteral("8"));
    const qint64 before = platform.clock.uptimeMs();
    QStringList shownPolls;
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123450000"));
    // One charge plus 36 polls, all answered 401.
    EXPECT_EQ(requests().size(), 1 + 36);
    // No pause after the last poll: its "not paid" is final.
    EXPECT_EQ(platform.clock.uptimeMs() - before, 35 * 1000);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("付款失败/请重新进行微信支付,谢谢"));
    EXPECT_TRUE(window->scGPEdit_weixin->text().isEmpty());
    EXPECT_EQ(window->focusWidget(), window->scGPEdit_weixin);
    // The field is emptied and focused for a new code, and the sale stays unsettled.
    EXPECT_FALSE(window->scGPButton_xiaopiao->isEnabled());
    EXPECT_EQ(printer.jobs, 0);
}

TEST_F(OnlinePaymentTest, ThePollShowsItsProgressWhileWaiting)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0003"})");
    server.reply("pcQueryOrder", R"({"status":"401"})");
    auto window = openPayment(QStringLiteral("8"));
    QStringList seen;
    // The pause between polls keeps the event loop running: a timer sees the label.
    QTimer watcher;
    // A zero-interval timer fires on each pass of the event loop during the pauses and records
    // each new label text.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (seen.isEmpty() || seen.last() != window->lbl_poll->text())
            seen.append(window->lbl_poll->text());
    });
    watcher.start(0);
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("1"));
    ASSERT_GE(seen.size(), 36);
    // The label counts polls as n/36, so at least 36 distinct texts must be seen.
    EXPECT_TRUE(seen.contains(QStringLiteral("等待顾客支付 7/36")));
    EXPECT_TRUE(seen.contains(QStringLiteral("等待顾客支付 36/36")));
}

TEST_F(OnlinePaymentTest, ALostReplyToThePaymentCodeIsAskedAgainWithTheSameCode)
{
    auto window = openPayment(QStringLiteral("8"));
    // pcGoPay has no scripted reply here, so the charge's answer is lost and the outcome is
    // unknown.
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("123"));
    EXPECT_EQ(toastTexts().mid(toastTexts().size() - 2),
              (QStringList{
                  QStringLiteral("支付提示/微信码已经提交"),
                  QStringLiteral("支付结果未确认/网络异常,请稍后在微信付款框按回车重新查询,切勿重复收款")}));
    // The charge's code is stored in payment_order before the answer arrives, which is what allows
    // asking again with it.
    ASSERT_EQ(column(QStringLiteral("select auth_code from payment_order")),
              QStringList{QStringLiteral("123")});

    // The server may have charged the code: a new code cannot start a second charge, Enter asks
    // about the first one again with the code it was sent with.
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0009"})");
    server.reply("pcQueryOrder", R"({"status":"200"})");
    server.reply("pcPayOutStock", R"({"status":"200"})");
    window->scGPEdit_weixin->setText(QStringLiteral("999"));
    pressEnter(window->scGPEdit_weixin);
    // Both charge requests carry code 123 and the same sale number; the 999 typed later is never
    // sent.
    EXPECT_EQ(requests().filter(QStringLiteral("/pcGoPay")),
              QStringList(2, QStringLiteral("/pcGoPay?phone=13812345678&shop_id=1&total_feel=8&auth_code=123"
                                            "&sale_no=") +
                                 window->saleNumber()));
    EXPECT_EQ(requests().filter(QStringLiteral("/pcPayOutStock")).size(), 1);
    EXPECT_FALSE(window->isVisible());
    // Once settled, the payment_order row is removed.
    EXPECT_TRUE(column(QStringLiteral("select sale_no from payment_order")).isEmpty());
}

TEST_F(OnlinePaymentTest, LostPollRepliesLeaveTheOutcomeUnknownUntilAnAnswerComes)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0010"})");
    server.reply("pcQueryOrder", "down", 503);
    auto window = openPayment(QStringLiteral("8"));
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    // All 36 polls fail with 503, which counts as no answer rather than as not paid.
    EXPECT_EQ(requests().filter(QStringLiteral("/pcQueryOrder")).size(), 36);
    EXPECT_TRUE(toastTexts().last().startsWith(QStringLiteral("支付结果未确认/")));
    EXPECT_FALSE(toastTexts().join(u' ').contains(QStringLiteral("付款失败")));

    // Cash cannot be taken while the customer may have paid by WeChat, unless the cashier says
    // the customer did not pay.
    platform.messages.answers = {false};
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_EQ(platform.messages.questions.size(), 1);
    EXPECT_FALSE(window->settled());
    EXPECT_TRUE(requests().filter(QStringLiteral("/pcPayOutStock")).isEmpty());

    // The answer comes: Enter in the empty field asks again and settles without a second charge.
    server.reply("pcQueryOrder", R"({"status":"200"})");
    server.reply("pcPayOutStock", R"({"status":"200"})");
    pressEnter(window->scGPEdit_weixin);
    // Asking again polls the order already started, so no second charge is made.
    EXPECT_EQ(requests().filter(QStringLiteral("/pcGoPay")).size(), 1);
    EXPECT_EQ(requests().filter(QStringLiteral("/pcPayOutStock")).size(), 1);
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(OnlinePaymentTest, AnEarlierSalesPaidOrderIsSettledAfterARestart)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0011"})");
    server.reply("pcQueryOrder", "down", 503);
    QString saleNo;
    {
        auto window = openPayment(QStringLiteral("8"));
        saleNo = window->saleNumber();
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        // Closing the window empties the cart, but the payment_order row with its sale number
        // stays.
        window->close(); // the close button keeps its meaning: the cart goes
    }
    // The program ends and starts again; the cart window empties the cart as it opens.
    DM = nullptr;
    dataModule.reset();
    dataModule = std::make_unique<TDM>(dbPath);
    DM = dataModule.get();
    // The cart table is emptied, yet the report below still lists 111x2 and 222x1, so the lines
    // are taken from what was kept with the payment order.
    exec(QStringLiteral("delete from pay"));

    server.reply("pcQueryOrder", R"({"status":"200"})");
    server.reply("pcPayOutStock", R"({"status":"200"})");
    EXPECT_TRUE(ResolveEarlierPayment());
    const QStringList reports = requests().filter(QStringLiteral("/pcPayOutStock"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], QStringLiteral("/pcPayOutStock?phone=13812345678&shop_id=1&orderdesc=111x2%2A222x1"
                                         "&allprice=8&order_no=") +
                              saleNo + QStringLiteral("&out_trade_no=WX0011"));
    EXPECT_EQ(requests().filter(QStringLiteral("/pcGoPay")).size(), 1);
    EXPECT_TRUE(column(QStringLiteral("select sale_no from payment_order")).isEmpty());
    EXPECT_TRUE(ResolveEarlierPayment()); // nothing left: nothing asked
    // 36 failed polls before the restart plus one successful poll; the second
    // ResolveEarlierPayment asks nothing.
    EXPECT_EQ(requests().filter(QStringLiteral("/pcQueryOrder")).size(), 36 + 1);
}

// After a restart while the server is away, a cashier who resumed with his PIN takes cash while an
// earlier WeChat payment is still unknown: nothing is asked of the server, the cashier confirms the
// customer did not pay, and the sale waits in the outbox with the report key.
TEST_F(OnlinePaymentTest, AResumedSessionTakesCashWhileAnEarlierPaymentIsUnknown)
{
    server.reply("pcGoPay", R"({"status":"200","msg":"WX0012"})");
    server.reply("pcQueryOrder", "down", 503);
    {
        auto window = openPayment(QStringLiteral("8"));
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
        window->close();
    }
    DM = nullptr;
    dataModule.reset();
    dataModule = std::make_unique<TDM>(dbPath);
    DM = dataModule.get();
    // With no session token and HoldAway(true), the test expects no request at all during the cash
    // sale.
    SessionToken.clear();
    ReportKey = QStringLiteral("report-key");
    serverlink::HoldAway(true);
    server.clearRequests();

    auto window = openPayment(QStringLiteral("8"));
    // The single question, about whether the customer paid by WeChat, is answered yes, letting
    // cash be taken.
    platform.messages.answers = {true};
    typeAndEnter(window->scGPEdit_shishou, QStringLiteral("10"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_TRUE(window->settled());
    EXPECT_EQ(platform.messages.questions.size(), 1);
    EXPECT_TRUE(requests().isEmpty()) << requests().join(u' ').toStdString();
    // The kept report's credential column holds the report key that was current when it was kept.
    EXPECT_EQ(column(QStringLiteral("select credential from outbox where path like ?"),
                     {QStringLiteral("pcPayOutStock?%order_no=") + window->saleNumber() + u'%'}),
              QStringList{QStringLiteral("report-key")});
    // HoldAway is restored so the link state does not carry into later tests.
    serverlink::HoldAway(false);
}

TEST_F(OnlinePaymentTest, NothingIsChargedOrSettledForAnEmptyCartOrNothingPayable)
{
    auto window = openPayment(QStringLiteral("0"));
    MemberPhone = QStringLiteral("13900001111");
    CouponThreshold = Currency::fromUnits(1);
    CouponAmount = Currency::fromUnits(30);
    // A coupon of 30 on a payable of 0 leaves nothing to pay, and AmountPayable gives zero rather
    // than a negative amount.
    EXPECT_EQ(AmountPayable(), Currency());
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("支付提示/应付金额为0,请直接点击确认收款"));

    // With the cart empty, neither a payment code nor the payment button settles anything, and
    // nothing is sent or kept.
    exec(QStringLiteral("delete from pay"));
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    EXPECT_FALSE(window->settled());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("收银提示/购物车没有商品,不能结算"));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(outbox::WaitingCount(), 0);
}

TEST_F(OnlinePaymentTest, APaymentCodeCannotChargeASaleSettledInCash)
{
    server.reply("pcPayOutStock", R"({"status":"200"})");
    auto window = openPayment(QStringLiteral("8"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    server.clearRequests();
    // After cash settlement a payment code sends no request and only shows the do-not-repeat
    // toast.
    typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(toastTexts().last(), QStringLiteral("收款已完成/请勿重复操作,请打印小票或关闭窗口"));
}

TEST_F(OnlinePaymentTest, MemberSaleWithCouponReportsTheSaleAndUsesTheCoupon)
{
    server.reply("pcPayOutStock", R"({"status":"200","msg":"ok"})");
    server.reply("UseCoupon", R"({"status":"200"})");
    MemberPhone = QStringLiteral("13900001111");
    CouponCode = QStringLiteral("C&1");
    // The threshold 8 equals the regular total, so the 3-unit coupon applies and 5 is payable.
    CouponThreshold = Currency::fromUnits(8);
    CouponAmount = Currency::fromUnits(3);
    auto window = openPayment(QStringLiteral("5"));
    QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    const QStringList sent = requests();
    ASSERT_EQ(sent.size(), 2);
    // order_no is the last parameter of the coupon request, so everything after it is the order
    // number.
    const QString orderNo = sent[1].section(QStringLiteral("&order_no="), 1);
    // The report names the coupon the sale used.
    EXPECT_EQ(sent[0],
              QStringLiteral("/pcPayOutStock?phone=13812345678&shop_id=1&orderdesc=111x2%2A222x1&allprice=5"
                             "&viphone=13900001111&order_no=") +
                  orderNo + QStringLiteral("&couponcode=C%261"));
    EXPECT_EQ(sent[1],
              QStringLiteral("/UseCoupon?phone=13812345678&shop_id=1&couponcode=C%261&viphone=13900001111"
                             "&order_no=") +
                  orderNo);
    // The order number is at most 32 characters, letters and digits only.
    EXPECT_LE(orderNo.size(), 32);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]+$")).match(orderNo).hasMatch())
        << orderNo.toStdString();
    EXPECT_EQ(toastTexts().mid(toastTexts().size() - 3),
              (QStringList{QStringLiteral("收款处理中/请稍作等待"), QStringLiteral("收款完成/请打印小票"),
                           QStringLiteral("收款已完成/请打印小票")}));
}

TEST_F(OnlinePaymentTest, EverySaleGetsItsOwnNumber)
{
    server.reply("pcPayOutStock", R"({"status":"200"})");
    for (int i = 0; i < 2; ++i) {
        auto window = openPayment(QStringLiteral("8"));
        QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
    }
    const QStringList sent = requests();
    ASSERT_EQ(sent.size(), 2);
    // Two windows settled one after another report different order numbers.
    EXPECT_NE(sent[0].section(QStringLiteral("&order_no="), 1),
              sent[1].section(QStringLiteral("&order_no="), 1));
}

} // namespace
