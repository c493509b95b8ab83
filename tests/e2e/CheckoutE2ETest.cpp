/*
 * Drives the cart windows through a payment-code sale against the reference server and its payment
 * sandbox, then reads stock, member points and the day's sales back from the server. The handlers
 * given to onModal are queued before the click on pay->btn1, which opens the member window and
 * then the payment window. The second test uses a code the sandbox never pays and checks that
 * nothing is recorded.
 */
#include "checkout/CheckoutValues.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/OnlineShopE2E.h"

#include "app/Session.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace checkout_test;

// An online sale through the cart windows against the reference server: member, coupon, payment
// code in the payment sandbox, and what the shop's records show afterwards.
class CheckoutE2E : public OnlineShopE2E
{
};

TEST_F(CheckoutE2E, PaymentCodeSaleIsRecordedOnceWithPointsAndStock)
{
    // Read before the sale so that only this sale's points are measured.
    const QString pointsBefore = server(api::pcIntegralQuery(kMember)).value("msg").text("inttegral");
    openCart();
    scan(kRice);
    scan(kRice);
    scan(kSoy);
    EXPECT_EQ(pay->lbl_zje->text(), u"总金额:122.5"_s);

    onModal<TFormToVip>([](TFormToVip* step) {
        typeAndEnter(step->edt_vip, kMember);
        typeAndEnter(step->Edit_youhuijuan, u"10010"_s);
    });
    onModal<TFormToPay>([](TFormToPay* window) {
        EXPECT_EQ(window->scGPEdit_sale->text(), u"112.5"_s); // 122.5 less the coupon's 10
        typeAndEnter(window->scGPEdit_weixin, u"134567890123456789"_s);
    });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);

    // The stream prints the first box's text, so a failing run shows what the till reported.
    EXPECT_TRUE(boxes().isEmpty()) << (boxes().isEmpty() ? "" : boxes()[0].second.toStdString());
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty());
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_TRUE(printer.lines.contains(u"实收款:112.5元"_s)) << printer.lines.join(u'\n').toStdString();
    // The sandbox answered "paid" once its delay had passed on the server's clock.
    EXPECT_GE(platform.clock.sleeps.size(), 2);

    // Each good starts with 20 in stock, as the unpaid sale below confirms, so two rice and one
    // soy leave 18 and 19.
    EXPECT_EQ(server(api::pcBarSearch(kRice)).value("data").text("stock"), u"18"_s);
    EXPECT_EQ(server(api::pcBarSearch(kSoy)).value("data").text("stock"), u"19"_s);
    // The difference is converted to int, so a fractional gain such as 112.5 is cut to 112 before
    // the comparison.
    const int gained = server(api::pcIntegralQuery(kMember)).value("msg").text("inttegral").toDouble() -
                       pointsBefore.toDouble();
    EXPECT_EQ(gained, 112);
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"112.5"_s);
}

TEST_F(CheckoutE2E, CodeTheSandboxNeverPaysLeavesTheCartAndRecordsNothing)
{
    openCart();
    scan(kSoy);
    onModal<TFormToVip>([](TFormToVip* step) { QTest::mouseClick(step->scGPButton1, Qt::LeftButton); });
    onModal<TFormToPay>(
        [](TFormToPay* window) { typeAndEnter(window->scGPEdit_weixin, u"134567890123450000"_s); });
    QTest::mouseClick(pay->btn1, Qt::LeftButton);

    // The unpaid sale keeps the single soy row in the cart, prints nothing, leaves stock at 20,
    // and the day's sales come back as "no".
    EXPECT_EQ(cartRows().size(), 1);
    EXPECT_EQ(printer.jobs, 0);
    EXPECT_EQ(server(api::pcBarSearch(kSoy)).value("data").text("stock"), u"20"_s);
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"no"_s);
}
