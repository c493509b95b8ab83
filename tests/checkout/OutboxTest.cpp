/*
 * Tests the outbox that keeps sale reports and coupon uses until the server confirms them. Real
 * checkout windows run against a scripted server whose pcPayOutStock handler answers 503 until the
 * test sets the shared up flag. Each test settles sales with sell and then inspects
 * outbox::Pending, Entries and the request log. It flushes with Flush or FlushTick and checks send
 * order, retry pauses, per-cashier credentials, survival across a database reopen and the cart's
 * outbox window. A last plain test pins which server answers count as a confirmation.
 */
#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/UnitOutbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "services/Currency.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <atomic>

using namespace checkout_test;

namespace {

const QString kPhone = QStringLiteral("13812345678");

// The server is down (every request fails) until the test brings it back.
class OutboxTest : public CheckoutTest
{
protected:
    OutboxTest()
    {
        signInOnline(kPhone);
        // The handler reads up on every request, so setting it later in a test changes the replies
        // without registering a new handler.
        server.handle("pcPayOutStock", [this](const std::string&) {
            return up ? testing_support::TestServer::Reply{200, R"({"status":"200","msg":"ok"})"}
                      : testing_support::TestServer::Reply{503, "down"};
        });
    }

    // Settles a one-line sale of the given barcode through the payment window.
    void sell(const QString& code)
    {
        // Emptying the cart first makes each call settle exactly one line; its barcode then shows
        // in the report as code x quantity, e.g. 111 becomes orderdesc=111x1.
        exec(QStringLiteral("delete from pay"));
        exec(QStringLiteral("insert into pay values(?, '面包', 2, 2, 1, 2, 'vip', 2)"), {code});
        RegularTotal = Currency::fromUnits(2);
        TFormToPay window;
        window.scGPEdit_sale->setText(QStringLiteral("2"));
        // The receipt button starts disabled, so the check at the end can tell the payment button
        // settled the sale whether or not the report got through.
        window.scGPButton_xiaopiao->setEnabled(false);
        window.show();
        QTest::mouseClick(window.scGPButton_fukuan, Qt::LeftButton);
        EXPECT_TRUE(window.scGPButton_xiaopiao->isEnabled()); // settled either way
    }

    // The request log records every attempt, failed ones included, so this count grows with each
    // retry.
    QStringList reports() const { return requests().filter(QStringLiteral("/pcPayOutStock")); }

    std::atomic<bool> up{false};
};

TEST_F(OutboxTest, ASaleReportedWhileTheServerIsDownIsKeptAndSentOnceItIsBack)
{
    sell(QStringLiteral("111"));
    ASSERT_EQ(outbox::Pending(kPhone).size(), 1);
    EXPECT_EQ(toastTexts().last(), QStringLiteral("网络异常/销售记录已保存,连接恢复后自动上传"));
    EXPECT_FALSE(toastTexts().contains(QStringLiteral("收款完成/请打印小票")));

    // A second sale while still down: the first is tried again first and nothing goes out of order.
    sell(QStringLiteral("222"));
    ASSERT_EQ(outbox::Pending(kPhone).size(), 2);
    // Pending keeps insertion order, so index 0 is still the first sale after the second one was
    // added behind it.
    EXPECT_TRUE(outbox::Pending(kPhone)[0].contains(QStringLiteral("orderdesc=111x1")));
    EXPECT_EQ(reports().size(), 2); // the first report once per settlement, the second never reached

    up = true;
    // Clearing the log limits the counts below to what Flush itself sends.
    server.clearRequests();
    EXPECT_TRUE(outbox::Flush());
    const QStringList sent = reports();
    ASSERT_EQ(sent.size(), 2);
    // Flush sends oldest first, so the 111 sale must precede the 222 sale.
    EXPECT_TRUE(sent[0].contains(QStringLiteral("orderdesc=111x1")));
    EXPECT_TRUE(sent[1].contains(QStringLiteral("orderdesc=222x1")));
    EXPECT_TRUE(outbox::Pending(kPhone).isEmpty());

    // Nothing is sent twice.
    EXPECT_TRUE(outbox::Flush());
    EXPECT_EQ(reports().size(), 2);
}

TEST_F(OutboxTest, KeptReportsSurviveARestartAndGoOutAtTheNextSignIn)
{
    sell(QStringLiteral("111"));
    const QStringList kept = outbox::Pending(kPhone);
    ASSERT_EQ(kept.size(), 1);

    // The program ends and starts again on the same database.
    DM = nullptr;
    dataModule.reset();
    dataModule = std::make_unique<TDM>(dbPath);
    DM = dataModule.get();
    EXPECT_EQ(outbox::Pending(kPhone), kept);

    up = true;
    server.clearRequests();
    openCart(); // the cart window opens after the sign-in and sends what was kept
    QCoreApplication::processEvents();
    // The logged request is the kept entry with a leading slash, so an entry stores the request
    // path and query without it.
    EXPECT_EQ(reports(), QStringList{u'/' + kept[0]});
    EXPECT_TRUE(outbox::Pending(kPhone).isEmpty());
    // A later tick sends nothing, so the entry was removed once the server confirmed it.
    outbox::FlushTick();
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(OutboxTest, AnotherCashiersWaitingSaleGoesOutUnderItsOwnCashierAndCredential)
{
    ReportKey = QStringLiteral("key-of-first");
    sell(QStringLiteral("111"));
    signInOnline(QStringLiteral("13700000000"));
    SessionToken = QStringLiteral("session-of-second");
    ReportKey = QStringLiteral("key-of-second");
    // Only the first cashier's sale waits at this point, so the count of entries belonging to
    // others than the signed-in cashier is 1.
    EXPECT_EQ(outbox::WaitingCountOfOthers(CurrentUser), 1);
    sell(QStringLiteral("222"));
    up = true;
    server.clearRequests();
    outbox::FlushTick();
    const QStringList sent = reports();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].contains(QStringLiteral("phone=13812345678")));
    EXPECT_TRUE(sent[1].contains(QStringLiteral("phone=13700000000")));
    const QStringList bearers = server.authorizations();
    // mid keeps the last two Authorization headers; each entry goes out with the report key that
    // was set when it was kept, not the current one.
    EXPECT_EQ(bearers.mid(bearers.size() - 2),
              (QStringList{QStringLiteral("Bearer key-of-first"), QStringLiteral("Bearer key-of-second")}));
    EXPECT_EQ(outbox::WaitingCount(), 0);

    outbox::StartPeriodicFlush();
    // StartPeriodicFlush puts a timer named outboxTimer on the application object; 60000 ms is one
    // minute between ticks.
    auto* timer = QCoreApplication::instance()->findChild<QTimer*>(QStringLiteral("outboxTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_TRUE(timer->isActive());
}

TEST_F(OutboxTest, ACouponUseIsKeptWithItsSale)
{
    // UseCoupon would answer 200, but the coupon request is kept behind its unsent sale and never
    // tried. A threshold of 1 and an amount of 1 on a 2-unit sale make the coupon apply.
    server.reply("UseCoupon", R"({"status":"200"})");
    MemberPhone = QStringLiteral("13900001111");
    CouponCode = QStringLiteral("888");
    CouponThreshold = Currency::fromUnits(1);
    CouponAmount = Currency::fromUnits(1);
    sell(QStringLiteral("111"));
    const QStringList kept = outbox::Pending(kPhone);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0].startsWith(QStringLiteral("pcPayOutStock?")));
    EXPECT_TRUE(kept[1].startsWith(QStringLiteral("UseCoupon?")));
    // order_no sits mid-query in the sale report and last in the coupon request, so only the first
    // needs cutting at the next '&'; both must name the same order.
    EXPECT_EQ(kept[0].section(QStringLiteral("&order_no="), 1).section(u'&', 0, 0),
              kept[1].section(QStringLiteral("&order_no="), 1));
    EXPECT_TRUE(requests().filter(QStringLiteral("/UseCoupon")).isEmpty()); // kept in order behind its sale
}

// Only a JSON status of 200, as a string or a number, confirms; blank, non-JSON, other statuses,
// an empty status and JSON without a status all leave the report waiting.
TEST(OutboxConfirmation, OnlyAStatus200Confirms)
{
    EXPECT_FALSE(outbox::IsConfirmed(QString()));
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral("  ")));
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral("<html>")));
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral(R"({"status":"401"})")));
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral(R"({"status":""})")));
    EXPECT_TRUE(outbox::IsConfirmed(QStringLiteral(R"({"status":"200"})")));
    EXPECT_TRUE(outbox::IsConfirmed(QStringLiteral(R"({"status":200,"msg":"ok"})")));
    // A middlebox's own JSON is no confirmation: the report stays.
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral(R"({"msg":"ok"})")));
    EXPECT_FALSE(outbox::IsConfirmed(QStringLiteral(R"({"result":"ok"})")));
}

} // namespace

namespace {

TEST_F(OutboxTest, ARefusedRequestStaysAndIsTriedAgainAfterGrowingPauses)
{
    up = true;
    server.reply("UseCoupon", R"({"status":"401","msg":"优惠券已用完"})");
    MemberPhone = QStringLiteral("13900001111");
    CouponCode = QStringLiteral("888");
    CouponThreshold = Currency::fromUnits(1);
    CouponAmount = Currency::fromUnits(1);
    sell(QStringLiteral("111"));
    // With the server up the sale report goes through; only the refused coupon use stays.
    ASSERT_EQ(outbox::Pending(kPhone).size(), 1);
    EXPECT_TRUE(outbox::Pending(kPhone)[0].startsWith(QStringLiteral("UseCoupon?")));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("网络异常/销售记录已保存,连接恢复后自动上传"));
    const outbox::Entry refused = outbox::Entries().constFirst();
    EXPECT_EQ(refused.attempts, 1);
    // The stored answer joins the reply's status and msg with a space.
    EXPECT_EQ(refused.lastAnswer, QStringLiteral("401 优惠券已用完"));

    // A later sale goes out at once; the refused request waits for its pause.
    ResetCheckoutValues();
    server.clearRequests();
    sell(QStringLiteral("222"));
    ASSERT_EQ(requests().size(), 1);
    EXPECT_TRUE(requests()[0].contains(QStringLiteral("orderdesc=222x1")));
    EXPECT_EQ(toastTexts().last(), QStringLiteral("收款已完成/请打印小票"));

    // Each call moves the test clock by ms, runs one tick and counts coupon tries. 59000 then 1000
    // ms gives a try at 60000 ms after the refusal; 119000 then 1000 ms gives the next 120000 ms
    // after that.
    const auto triesWithin = [this](qint64 ms) {
        server.clearRequests();
        platform.clock.advance(ms);
        outbox::FlushTick();
        return requests().filter(QStringLiteral("/UseCoupon")).size();
    };
    EXPECT_EQ(triesWithin(59'000), 0);
    EXPECT_EQ(triesWithin(1'000), 1); // one minute after the refusal
    EXPECT_EQ(triesWithin(119'000), 0);
    EXPECT_EQ(triesWithin(1'000), 1); // two minutes after the second
    EXPECT_EQ(outbox::Entries().constFirst().attempts, 3);
    // At 30 attempts the pause is one hour, far below what doubling from a minute would reach.
    EXPECT_EQ(outbox::RetryPauseMs(30), 3'600'000);

    // Only the owner's explicit decision drops it.
    outbox::Drop(refused.id);
    EXPECT_EQ(outbox::WaitingCount(), 0);
}

} // namespace

namespace {

TEST_F(OutboxTest, TheCartShowsWhatWaitsAndOnlyTheOwnerDropsAnEntryOnPurpose)
{
    // The role string decides whether the outbox window enables dropping: "pay" below, "boss"
    // further down.
    CurrentRole = QStringLiteral("pay");
    sell(QStringLiteral("111"));
    sell(QStringLiteral("222"));
    openCart();
    // The cart's outbox button carries the waiting count in parentheses.
    EXPECT_EQ(pay->btn_outbox->text(), QStringLiteral("待上传销售(2)"));

    // A cashier sees the list but cannot drop anything.
    onModal<TFormOutbox>([](TFormOutbox* window) {
        EXPECT_EQ(window->lv_waiting->topLevelItemCount(), 2);
        EXPECT_TRUE(window->lv_waiting->topLevelItem(0)->text(2).startsWith(QStringLiteral("销售 2元 (26")));
        // Column 4 shows the last answer; a report that never reached the server shows the
        // not-connected text.
        EXPECT_EQ(window->lv_waiting->topLevelItem(0)->text(4), QStringLiteral("未连接到服务器"));
        EXPECT_FALSE(window->btn_drop->isEnabled());
    });
    QTest::mouseClick(pay->btn_outbox, Qt::LeftButton);

    // The owner drops one after saying yes; saying no keeps it.
    CurrentRole = QStringLiteral("boss");
    // The first pass answers No and keeps everything; the second answers Yes and drops row 1, the
    // newer 222 sale, leaving only 111.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        onModal<TFormOutbox>([this, answer](TFormOutbox* window) {
            window->lv_waiting->topLevelItem(1)->setSelected(true);
            onModal<QMessageBox>([answer](QMessageBox* box) { box->done(answer); });
            QTest::mouseClick(window->btn_drop, Qt::LeftButton);
        });
        QTest::mouseClick(pay->btn_outbox, Qt::LeftButton);
    }
    ASSERT_EQ(outbox::Pending(kPhone).size(), 1);
    EXPECT_TRUE(outbox::Pending(kPhone)[0].contains(QStringLiteral("orderdesc=111x1")));
    EXPECT_EQ(pay->btn_outbox->text(), QStringLiteral("待上传销售(1)"));
}

} // namespace
