/*
 * Drives whole sales through the cart window, the member step and the payment window, and then
 * checks the sold rows, the receipt, the requests sent and the state the cart is left in. onModal
 * queues a handler for the next window of that type, so the handlers are queued first and the
 * click that opens the windows comes last. The standalone sale must send no requests. The online
 * sale must send its requests in a fixed order, and the order number it generates must be carried
 * from the payment request into the stock report and the coupon use.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Application.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace checkout_test;

namespace {

// Whole sales, from the first scan to the empty cart, through the windows.
class SaleTest : public CheckoutTest
{
protected:
    // Clicks the centre of the row's rectangle in the viewport, so the row at index must exist and
    // be visible.
    void clickRow(int index)
    {
        const QRect rect = pay->lv_old_date->visualItemRect(pay->lv_old_date->topLevelItem(index));
        QTest::mouseClick(pay->lv_old_date->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

TEST_F(SaleTest, StandaloneSaleFromScanToEmptyCart)
{
    signInStandalone();
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
             QStringLiteral("2.5"));
    addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
             QStringLiteral("6"));
    openCart();
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    // A price typed into edt_wuma adds a line without a barcode, which is sold below as
    // 0000000000000.
    typeAndEnter(pay->edt_wuma, QStringLiteral("12.5"));
    // Rows follow scan order: row 0 is the cola, row 1 the chips and row 2 the typed 12.5.
    clickRow(1);
    QTest::mouseClick(pay->btn_add, Qt::LeftButton); // 薯片 x 2
    clickRow(0);
    QTest::mouseClick(pay->btn_flow, Qt::LeftButton); // 可口可乐 x 1
    // 1 × 3 + 2 × 6.5 + 12.5 = 28.5, all at regular prices.
    EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:28.5"));

    // scGPButton1 is clicked with no member typed, so the payment window expects the regular total
    // of 28.5.
    onModal<TFormToVip>([](TFormToVip* step) { QTest::mouseClick(step->scGPButton1, Qt::LeftButton); });
    onModal<TFormToPay>([](TFormToPay* window) {
        EXPECT_EQ(window->scGPEdit_sale->text(), QStringLiteral("28.5"));
        typeAndEnter(window->scGPEdit_shishou, QStringLiteral("50"));
        // 50 received − 28.5 = 21.5.
        EXPECT_EQ(window->scGPEdit1->text(), QStringLiteral("21.5"));
        QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
        // Paying and then asking for the receipt is expected to print one job.
        QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);

    // rowid order keeps the order in which the lines were written: the cola, then the chips, then
    // the typed price.
    EXPECT_EQ(column(QStringLiteral("select bianma || 'x' || shuliang from chuku order by rowid")),
              (QStringList{QStringLiteral("6901234567892x1"), QStringLiteral("6909876543210x2"),
                           QStringLiteral("0000000000000x1")}));
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("应付款:28.5元")));
    // The quantity counts every item: 1 + 2 + 1 = 4.
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("总数量:4件")));
    // The sale's cart is closed the moment the payment window has closed, not a timer tick later.
    EXPECT_TRUE(cartRows().isEmpty());
    // The cart must be cleared, the checkout key enabled again and focus back on the barcode edit
    // as soon as the modal returns.
    EXPECT_EQ(pay->lv_old_date->topLevelItemCount(), 0);
    EXPECT_EQ(ClearCartPending, 0);
    EXPECT_EQ(CheckoutKeyEnabled, 1);
    EXPECT_EQ(pay->focusWidget(), pay->edt_tiaoma);
    EXPECT_TRUE(pay->tmr1->isActive());
    EXPECT_EQ(pay->tmr1->interval(), 1000);
    // What is scanned next belongs to the next sale and stays.
    scan(QStringLiteral("6901234567892"));
    // The tick is fired by hand: the row scanned after the sale must survive it.
    pay->tmr1Timer();
    EXPECT_EQ(cartRows().size(), 1);
    // One cola at its regular price of 3.
    EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:3"));
    // A standalone sale sends nothing to the server.
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(SaleTest, OnlineSaleWithMemberCouponAndPaymentCode)
{
    signInOnline(QStringLiteral("13812345678"), QStringLiteral("pay"));
    server.replies("pcBarSearch",
                   {R"({"status":"200","data":{"name":"大米 5kg","price":"55","vip_price":"50"}})",
                    R"({"status":"200","data":{"name":"酱油","price":"12.5","vip_price":"no"}})"});
    // The points reply spells its key "inttegral" as the client is expected to read it.
    server.reply("pcIntegralQuery", R"({"status":"200","msg":{"inttegral":"320"}})");
    server.reply("CouponInfo", R"({"status":"200","data":{"coupon":"100","price":"15"}})");
    server.reply("pcGoPay", R"({"status":"200","msg":"WX20260520001"})");
    // Two refusals and then success mean three order queries before the stock report.
    server.replies("pcQueryOrder", {R"({"status":"401"})", R"({"status":"401"})", R"({"status":"200"})"});
    server.reply("pcPayOutStock", R"({"status":"200","msg":"ok"})");
    server.reply("UseCoupon", R"({"status":"200","msg":"ok"})");

    openCart();
    scan(QStringLiteral("6900000000011"));
    scan(QStringLiteral("6900000000011"));
    scan(QStringLiteral("6900000000028"));
    // 2 × 55 + 12.5 = 122.5 at regular prices.
    EXPECT_EQ(pay->lbl_zje->text(), QStringLiteral("总金额:122.5"));

    onModal<TFormToVip>([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, QStringLiteral("13900001111"));
        typeAndEnter(step->Edit_youhuijuan, QStringLiteral("20260520"));
    });
    onModal<TFormToPay>([](TFormToPay* window) {
        // 122.5 − 15 coupon = 107.5: with a coupon, the member prices are not applied.
        EXPECT_EQ(window->scGPEdit_sale->text(), QStringLiteral("107.5"));
        typeAndEnter(window->scGPEdit_weixin, QStringLiteral("134567890123456789"));
    });
    const qint64 before = platform.clock.uptimeMs();
    // A Space in the barcode edit starts checkout; processEvents lets the queued windows and
    // requests run.
    QTest::keyClick(pay->edt_tiaoma, Qt::Key_Space);
    QCoreApplication::processEvents();

    const QStringList sent = requests();
    // 3 barcode searches, points, coupon, payment, 3 queries, the stock report and the coupon use
    // make 11.
    ASSERT_EQ(sent.size(), 11) << sent.join(u'\n').toStdString();
    // The order number is taken from the payment request itself, then must reappear as order_no in
    // the stock report and the coupon use.
    const QString orderNo = sent[5].section(QStringLiteral("&sale_no="), 1);
    const QString base = QStringLiteral("phone=13812345678&shop_id=1");
    EXPECT_EQ(
        sent,
        (QStringList{QStringLiteral("/pcBarSearch?") + base + QStringLiteral("&bar_code=6900000000011"),
                     QStringLiteral("/pcBarSearch?") + base + QStringLiteral("&bar_code=6900000000011"),
                     QStringLiteral("/pcBarSearch?") + base + QStringLiteral("&bar_code=6900000000028"),
                     QStringLiteral("/pcIntegralQuery?") + base + QStringLiteral("&viphone=13900001111"),
                     QStringLiteral("/CouponInfo?") + base +
                         QStringLiteral("&couponcode=20260520&viphone=13900001111"),
                     QStringLiteral("/pcGoPay?") + base +
                         QStringLiteral("&total_feel=107.5&auth_code=134567890123456789&sale_no=") + orderNo,
                     QStringLiteral("/pcQueryOrder?") + base + QStringLiteral("&out_trade_no=WX20260520001"),
                     QStringLiteral("/pcQueryOrder?") + base + QStringLiteral("&out_trade_no=WX20260520001"),
                     QStringLiteral("/pcQueryOrder?") + base + QStringLiteral("&out_trade_no=WX20260520001"),
                     QStringLiteral("/pcPayOutStock?") + base +
                         QStringLiteral("&orderdesc=6900000000011x2%2A6900000000028x1&allprice=107.5"
                                        "&viphone=13900001111&order_no=") +
                         orderNo + QStringLiteral("&out_trade_no=WX20260520001&couponcode=20260520"),
                     QStringLiteral("/UseCoupon?") + base +
                         QStringLiteral("&couponcode=20260520&viphone=13900001111&order_no=") + orderNo}));
    // The three queries span 2000 ms of uptime, so waits run on the test clock rather than real
    // time.
    EXPECT_EQ(platform.clock.uptimeMs() - before, 2000);
    EXPECT_FALSE(orderNo.isEmpty());
    // Every report has been delivered, so nothing waits for this cashier.
    EXPECT_TRUE(outbox::Pending(QStringLiteral("13812345678")).isEmpty());
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("优惠劵金额:15元")));
    EXPECT_TRUE(printer.lines.contains(QStringLiteral("实收款:107.5元")));
    // Only the member and payment windows were opened as modals; no message box appeared.
    EXPECT_EQ(platform.modal.shown,
              (QStringList{QStringLiteral("TFormToVip"), QStringLiteral("TFormToPay")}));
    EXPECT_TRUE(cartRows().isEmpty());
    EXPECT_EQ(ClearCartPending, 0);
    EXPECT_TRUE(boxes().isEmpty());
}

} // namespace

namespace {

// Pictures of the three windows for a person to look at: run with --gtest_also_run_disabled_tests
// and KOVORA_SHOTS=<folder>.
TEST_F(SaleTest, DISABLED_Screenshots)
{
    // Files are written to /tmp unless the variable names another folder.
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    ApplySkin(*qApp);
    signInStandalone();
    addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐 330ml"), QStringLiteral("3"),
             QStringLiteral("2.5"));
    addGoods(QStringLiteral("6909876543210"), QStringLiteral("乐事薯片 原味 70g"), QStringLiteral("6.5"),
             QStringLiteral("6"));
    addGoods(QStringLiteral("6901111111111"), QStringLiteral("金龙鱼 食用油 5L"), QStringLiteral("69.9"),
             QStringLiteral("65"));
    openCart();
    pay->resize(1024, 660);
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6901234567892"));
    scan(QStringLiteral("6909876543210"));
    scan(QStringLiteral("6901111111111"));
    typeAndEnter(pay->edt_wuma, QStringLiteral("12.5"));
    // Typed without Enter, so the picture shows a partly entered barcode.
    QTest::keyClicks(pay->edt_tiaoma, QStringLiteral("690"));
    QCoreApplication::processEvents();
    pay->grab().save(folder + QStringLiteral("/cart.png"));

    // The cart was filled standalone; signing in online before opening the member step lets that
    // step's picture show the member input online.
    signInOnline();
    onModal<TFormToVip>([&](TFormToVip* step) {
        QTest::keyClicks(step->edt_vip, QStringLiteral("13900001111"));
        QCoreApplication::processEvents();
        step->grab().save(folder + QStringLiteral("/member.png"));
        step->edt_vip->clear();
        // The phone is cleared before the button is pressed, so the sale goes on without a member.
        step->scGPButton1Click();
    });
    onModal<TFormToPay>([&](TFormToPay* window) {
        typeAndEnter(window->scGPEdit_shishou, QStringLiteral("100"));
        // The polling label is set by hand only for the picture; the window is closed without
        // paying.
        window->lbl_poll->setText(QStringLiteral("等待顾客支付 7/36"));
        QCoreApplication::processEvents();
        window->grab().save(folder + QStringLiteral("/payment.png"));
        window->close();
    });
    // Clears any member left from the member step before checkout opens the queued windows.
    MemberPhone.clear();
    pay->btn1Click();
}

} // namespace
