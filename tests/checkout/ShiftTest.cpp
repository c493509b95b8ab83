/*
 * Checks the end-of-shift cash summary against sales made through the cart, a refund and a WeChat
 * sale kept directly, and checks that clocking out waits for that summary. The fixture starts each
 * test with no opening float in the drawer and two goods in stock, so the first sale of a shift
 * asks for the float. The first test follows one shift to its saved, printed summary and then
 * checks that the next shift starts empty. The second test drives the exchange window's exit
 * button twice: closing the summary unsaved must not clock out, and saving it must.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "attendance/UnitExchange.h"
#include "checkout/Journal.h"
#include "checkout/Settlement.h"
#include "checkout/Shift.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitShift.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/UDm.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

using namespace checkout_test;

namespace {

class ShiftTest : public CheckoutTest
{
protected:
    ShiftTest()
    {
        // Clearing the stored float and turning withOpeningFloat off together leave the drawer
        // without a float, so the first sale of each test must ask for one.
        exec(QStringLiteral("delete from shift_float")); // no float in the drawer yet
        withOpeningFloat = false;
        addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
                 QStringLiteral("2.5"));
        addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
                 QStringLiteral("6"));
    }
};

TEST_F(ShiftTest, TheExpectedCashIsTheFloatPlusCashSalesLessCashRefunds)
{
    signInStandalone();
    openCart();
    scan(QStringLiteral("6901234567892"));
    // The first sale of the shift asks for the opening float, once.
    onModal<QInputDialog>([](QInputDialog* ask) {
        EXPECT_EQ(ask->objectName(), QStringLiteral("openingFloat"));
        ask->setTextValue(QStringLiteral("100"));
        ask->accept();
    });
    // The sale number is kept because the refund below looks this sale up by it.
    const QString first = sellForCash(QStringLiteral("10"));
    scan(QStringLiteral("6909876543210"));
    scan(QStringLiteral("6909876543210"));
    sellForCash(QStringLiteral("20")); // 13, no second float
    // One cola of the first sale back in cash: 3 out of the drawer.
    onModal<TFormReturn>([&](TFormReturn* window) {
        typeAndEnter(window->edt_saleno, first);
        // Row 0 of the first sale is the cola at 3, so one piece back takes 3 out of the drawer.
        window->quantityBox(0)->setValue(1);
        QTest::mouseClick(window->btn_cash, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);
    // A WeChat sale of the till (settled from an earlier open order) counts apart from cash.
    exec(QStringLiteral("insert into pay values('111', '面包', 4, 4, 1, 4, 'vip', 4)"));
    settlement::Sale wechat = settlement::CurrentSale(QStringLiteral("SW"));
    wechat.payable = Currency::fromUnits(4);
    wechat.method = journal::WeChat;
    settlement::Keep(wechat, true);
    // Emptying pay afterwards keeps this line out of the cart that the summary and later steps
    // see.
    exec(QStringLiteral("delete from pay"));

    printer.lines.clear();
    onModal<TFormShift>([](TFormShift* window) {
        const QString text = window->lbl_summary->text();
        // The three sales are the two cash sales and the WeChat one; the return is counted on its
        // own.
        EXPECT_TRUE(text.contains(QStringLiteral("销售笔数:3"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("退货笔数:1")));
        EXPECT_TRUE(text.contains(QStringLiteral("现金收款:16元")));
        EXPECT_TRUE(text.contains(QStringLiteral("微信收款:4元")));
        EXPECT_TRUE(text.contains(QStringLiteral("现金退款:3元")));
        EXPECT_TRUE(text.contains(QStringLiteral("备用金:100元")));
        // Expected cash is float plus cash sales less cash refunds: 100 + (3 + 13) − 3 = 113;
        // 112.5 counted gives −0.5.
        EXPECT_TRUE(text.contains(QStringLiteral("应有现金:113元")));
        QTest::keyClicks(window->edt_counted, QStringLiteral("112.5"));
        EXPECT_EQ(window->lbl_difference->text(), QStringLiteral("差额:-0.5元"));
        QTest::mouseClick(window->btn_save, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_shift, Qt::LeftButton);
    EXPECT_EQ(column(QStringLiteral("select expected_cash || '/' || counted_cash || '/' || difference from "
                                    "shift_summary")),
              QStringList{QStringLiteral("113/112.5/-0.5")});
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("交班小结")));
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("差额:-0.5元")));

    // The next shift starts from the summary: nothing in it yet, and its first sale asks again.
    platform.clock.advance(1000);
    const shift::Summary next = shift::Compute(CurrentUser, true, platform.clock.now().toMSecsSinceEpoch());
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(next.expectedCash(), Currency());
    EXPECT_TRUE(shift::NeedsOpeningFloat(CurrentUser, true));
}

TEST_F(ShiftTest, ClockingOutShowsTheSummaryFirstAndWaitsForIt)
{
    signInOnline();
    // The float of 50 is set beforehand, so this sale does not open the float box.
    shift::SetOpeningFloat(CurrentUser, Currency::fromUnits(50), 0);
    exec(QStringLiteral("insert into pay values('111', '面包', 4, 4, 1, 4, 'vip', 4)"));
    settlement::Sale sale = settlement::CurrentSale(QStringLiteral("S1"));
    sale.payable = Currency::fromUnits(4);
    sale.received = Currency::fromUnits(10);
    sale.change = Currency::fromUnits(6);
    server.reply("pcPayOutStock", R"({"status":"200"})");
    // Received 10 with change 6 on a payable of 4 leaves 4 in the drawer, so the summary expects
    // 50 + 4 = 54.
    settlement::Keep(sale, false);
    server.reply("pcLoginOut", R"({"status":"200"})");
    // Requests are cleared so that the logout is the only request the checks below can see.
    server.clearRequests();

    TFormExchange window;
    window.show();
    // Closed without saving: no clock-out.
    onModal<TFormShift>([](TFormShift*) {});
    window.Button_exit->click();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_FALSE(platform.lifecycle.requested);

    onModal<TFormShift>([](TFormShift* summary) {
        EXPECT_TRUE(summary->lbl_summary->text().contains(QStringLiteral("应有现金:54元")));
        // Counting exactly the expected 54 is why the stored difference below is 0.
        QTest::keyClicks(summary->edt_counted, QStringLiteral("54"));
        QTest::mouseClick(summary->btn_save, Qt::LeftButton);
    });
    window.Button_exit->click();
    EXPECT_EQ(requests(), QStringList{QStringLiteral("/pcLoginOut?phone=13812345678&shop_id=1")});
    EXPECT_TRUE(platform.lifecycle.requested);
    EXPECT_EQ(boxes().constLast().second, QStringLiteral("下班打卡成功"));
    EXPECT_EQ(scalar(QStringLiteral("select difference from shift_summary")).toString(), QStringLiteral("0"));
}

} // namespace
