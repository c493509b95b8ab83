/*
 * Each test fills the cart by scanning, sells through the member and payment windows with sell,
 * then queues a handler for the return window with onModal before clicking the cart tools' return
 * button, since the handler must be in place before the click that shows the window. Results are
 * checked on both sides: server stock, day sales and member points through server(), and the
 * till's journal, ledger, outbox and toasts. Downtime is made by pointing ServerBaseUrl at an
 * unreachable port and restoring it before serverlink::Probe and outbox::Flush.
 */
#include "app/Session.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/OnlineShopE2E.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

using namespace checkout_test;

// Returns through the cart's return window against the reference server: WeChat refunds by the
// payment sandbox, returns kept while the server is down and counted once.
class ReturnE2E : public OnlineShopE2E
{
protected:
    QString stock(const QString& code) { return server(api::pcBarSearch(code)).value("data").text("stock"); }
    // Tests compare the difference before and after, so the member's starting balance does not
    // matter.
    QString points() { return server(api::pcIntegralQuery(kMember)).value("msg").text("inttegral"); }

    // A sale through the windows; cash when code is empty, else the customer's payment code.
    QString sell(const QString& member, const QString& coupon, const QString& code)
    {
        QString saleNo;
        // The handlers run in the order the windows open: the member step, then the payment
        // window; with no member the step is left by a click.
        onModal<TFormToVip>([&](TFormToVip* step) {
            if (member.isEmpty()) {
                QTest::mouseClick(step->scGPButton1, Qt::LeftButton);
                return;
            }
            typeAndEnter(step->edt_vip, member);
            typeAndEnter(step->Edit_youhuijuan, coupon);
        });
        onModal<TFormToPay>([&](TFormToPay* window) {
            // The sale number is read while the payment window is open, so it is known for the
            // return that follows.
            saleNo = window->saleNumber();
            if (!code.isEmpty()) {
                typeAndEnter(window->scGPEdit_weixin, code);
                return;
            }
            // Cash is paid exactly, the amount received typed as the amount due, so no change is
            // involved.
            typeAndEnter(window->scGPEdit_shishou, window->scGPEdit_sale->text());
            QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
            QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
        });
        // This click opens the windows queued above; saleNo is filled only once it returns.
        QTest::mouseClick(pay->btn1, Qt::LeftButton);
        return saleNo;
    }
};

TEST_F(ReturnE2E, AWeChatSaleIsRefundedByTheSandboxAndCountsAsANegativeSale)
{
    openCart();
    scan(kRice);
    scan(kRice);
    scan(kSoy);
    const double pointsBefore = points().toDouble();
    // Two rice at 55 and one soy at 12.5 make 122.5 regular; coupon 10010 takes 10 off, so 112.5
    // is paid.
    const QString saleNo = sell(kMember, u"10010"_s, u"134567890123456789"_s);
    ASSERT_TRUE(journal::Find(saleNo));
    EXPECT_EQ(journal::Find(saleNo)->method, journal::WeChat);
    EXPECT_FALSE(journal::Find(saleNo)->orderNo.isEmpty());
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"112.5"_s);
    // 20 in stock less the two bags sold.
    EXPECT_EQ(stock(kRice), u"18"_s);

    onModal<TFormReturn>([&](TFormReturn* window) {
        typeAndEnter(window->edt_saleno, saleNo);
        // The WeChat refund is offered for this WeChat sale; the third test expects it off for a
        // cash sale.
        ASSERT_TRUE(window->btn_wechat->isEnabled());
        window->quantityBox(0)->setValue(1);
        // 55 of the regular 122.5, of the 112.5 paid after the coupon.
        EXPECT_EQ(window->lbl_refund->text(), u"退款金额:50.51"_s);
        // 55 × 112.5 / 122.5 = 50.5102…, which gives 50.51 to the cent.
        QTest::mouseClick(window->btn_wechat, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);

    EXPECT_TRUE(boxes().isEmpty()) << (boxes().isEmpty() ? "" : boxes()[0].second.toStdString());
    EXPECT_TRUE(toastTexts().contains(u"退货/微信退款 50.51 元已原路退回"_s));
    EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty());
    EXPECT_EQ(stock(kRice), u"19"_s);
    // The expected gain is the 112 of the 112.5 paid less the 50 of the 50.51 refunded.
    EXPECT_EQ(points().toDouble() - pointsBefore, 112 - 50);
    // 112.5 − 50.51 = 61.99: the refund counts as a negative sale.
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"61.99"_s);
    EXPECT_EQ(journal::Find(saleNo)->refunded.toText(), u"50.51"_s);
}

TEST_F(ReturnE2E, AReturnWhileTheServerIsDownIsKeptAndCountsOnce)
{
    openCart();
    scan(kSoy);
    scan(kSoy);
    // Two soy at 12.5, cash, no member: stock 20 falls to 18.
    const QString saleNo = sell(QString(), QString(), QString());
    EXPECT_EQ(stock(kSoy), u"18"_s);

    const QString serverUrl = ServerBaseUrl;
    ServerBaseUrl = QStringLiteral("http://127.0.0.1:1/"); // the server is down
    onModal<TFormReturn>([&](TFormReturn* window) {
        typeAndEnter(window->edt_saleno, saleNo);
        window->quantityBox(0)->setValue(1);
        QTest::mouseClick(window->btn_cash, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);
    // Kept, but no cash is handed out before the server has the return.
    EXPECT_TRUE(toastTexts().last().startsWith(u"网络异常/退货 "_s)) << toastTexts().last().toStdString();
    EXPECT_FALSE(toastTexts().contains(u"退货/请退还现金 12.5 元"_s));
    // Exactly one request is kept, the return itself.
    const QStringList waiting = outbox::Pending(CurrentUser);
    ASSERT_EQ(waiting.size(), 1);
    EXPECT_TRUE(waiting[0].startsWith(u"pcReturn?"_s)) << waiting[0].toStdString();
    EXPECT_EQ(journal::Find(saleNo)->lines[0].returned, 1);

    ServerBaseUrl = serverUrl; // the server is back, and the till's probe finds it
    EXPECT_TRUE(serverlink::Probe());
    EXPECT_TRUE(outbox::Flush());
    // Flushing delivers the kept return: stock back to 19, day sales 25 − 12.5 = 12.5.
    EXPECT_EQ(stock(kSoy), u"19"_s);
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"12.5"_s);
    // The server has it: the cash is handed out when the sale is opened again.
    EXPECT_EQ(ledger::Refunded(saleNo), Currency());
    // Opening the sale again, with nothing chosen to return, is enough for the cash held back to
    // be handed out.
    onModal<TFormReturn>([&](TFormReturn* window) { typeAndEnter(window->edt_saleno, saleNo); });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);
    EXPECT_TRUE(toastTexts().contains(u"退货/请退还现金 12.5 元"_s));
    EXPECT_EQ(ledger::Refunded(saleNo).toText(), u"12.5"_s);
    // The same return arriving again (its confirmation was lost) changes nothing.
    outbox::Add(CurrentUser, waiting);
    EXPECT_TRUE(outbox::Flush());
    EXPECT_EQ(stock(kSoy), u"19"_s);
    EXPECT_EQ(server(api::pcDsale()).text("dsale"), u"12.5"_s);
}

TEST_F(ReturnE2E, ASaleOfAnotherTillIsAskedOfTheServerAndReturnedHere)
{
    openCart();
    scan(kSoy);
    scan(kSoy);
    const QString saleNo = sell(QString(), QString(), QString());
    // This till forgets the sale: it was made at another till of the shop.
    for (const char* table : {"sale_journal", "sale_journal_line", "ledger"})
        exec(u"delete from "_s + QString::fromLatin1(table) + u" where sale_no = ?"_s, {saleNo});

    // With the local rows gone, the lower-case sale number still finds the sale, which is then
    // read from the server.
    onModal<TFormReturn>([&](TFormReturn* window) {
        typeAndEnter(window->edt_saleno, saleNo.toLower());
        ASSERT_EQ(window->lv_lines->topLevelItemCount(), 1);
        EXPECT_FALSE(window->btn_wechat->isEnabled());
        window->quantityBox(0)->setValue(1);
        QTest::mouseClick(window->btn_cash, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_return, Qt::LeftButton);
    EXPECT_TRUE(toastTexts().contains(u"退货/请退还现金 12.5 元"_s));
    EXPECT_EQ(stock(kSoy), u"19"_s);
    EXPECT_EQ(ledger::Refunded(saleNo).toText(), u"12.5"_s);
    // After the return the sale is in this till's journal, with one of its two bottles marked
    // returned.
    EXPECT_EQ(journal::Find(saleNo)->lines[0].returned, 1);
}
