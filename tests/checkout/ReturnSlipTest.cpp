#include "tests/checkout/CheckoutTest.h"

#include "app/Session.h"
#include "checkout/Journal.h"
#include "checkout/Receipt.h"
#include "checkout/ReceiptJob.h"
#include "checkout/Returns.h"
#include "checkout/UnitCartTools.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReprint.h"
#include "checkout/UnitReturn.h"
#include "printing/PrinterPort.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"
#include "tests/support/FakeEscPosPrinter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace checkout_test;
using testing_support::EscPosEvent;
using testing_support::FakeEscPosPrinter;
using Kind = EscPosEvent::Kind;

namespace {

journal::Line line(int number, const QString& name, const char* price, const char* memberPrice,
                   qint64 quantity)
{
    const Currency p = Currency::fromText(QString::fromLatin1(price));
    const Currency m = Currency::fromText(QString::fromLatin1(memberPrice));
    return journal::Line{
        number, QStringLiteral("69%1").arg(number), name, p, m, quantity, p * quantity, m * quantity, 0, 0,
        {}};
}

// The unit price a slip shows is the one the customer paid: the regular price, the member price
// for a member, and the regular price again where a coupon was taken off the regular total.
TEST(ReturnSlip, ShowsTheGoodsAtThePricePaidAndTheRefundAsMade)
{
    struct Case
    {
        const char* member;
        const char* coupon;
        const char* price;
        const char* amount;
    } cases[] = {{"", "", "3", "6"}, {"13900000000", "", "2.5", "5"}, {"13900000000", "20260520", "3", "6"}};
    for (const Case& c : cases) {
        journal::Entry sale;
        sale.saleNo = QStringLiteral("26052010000012345678");
        sale.member = QString::fromLatin1(c.member);
        sale.coupon = QString::fromLatin1(c.coupon);
        sale.lines = {line(1, QStringLiteral("可口可乐"), "3", "2.5", 3),
                      line(2, QStringLiteral("薯片"), "6.5", "6", 1)};
        returns::Kept kept;
        kept.returnNo = QStringLiteral("26052011000087654321");
        kept.returnedAt = QStringLiteral("2026/05/20 11:00:00");
        kept.cashier = QStringLiteral("13812345678");
        kept.method = journal::WeChat;
        kept.refund = Currency::fromText(u"5.5");
        kept.lines = QStringLiteral("1x2*2x0");
        const receipt::ReturnSlip slip = receipt::ReturnSlipOf(sale, kept);
        SCOPED_TRACE(std::string(c.member) + '/' + c.coupon);
        ASSERT_EQ(slip.lines.size(), 1);
        EXPECT_EQ(slip.lines[0].name, QStringLiteral("可口可乐"));
        EXPECT_EQ(slip.lines[0].quantity, QStringLiteral("2"));
        EXPECT_EQ(slip.lines[0].price, QString::fromLatin1(c.price));
        EXPECT_EQ(slip.lines[0].amount, QString::fromLatin1(c.amount));
        EXPECT_EQ(slip.refund, QStringLiteral("5.5"));
        EXPECT_EQ(slip.method, QStringLiteral("微信原路退回"));
        EXPECT_EQ(slip.saleNo, sale.saleNo);
        EXPECT_EQ(slip.operatorLine, QStringLiteral("操作员:138****5678"));
    }
    EXPECT_EQ(receipt::RefundMethodText(journal::Cash), QStringLiteral("现金"));
}

// The slip goes where receipts go: here a receipt printer on a raw network port.
class ReturnSlipTest : public CheckoutTest
{
protected:
    ReturnSlipTest()
    {
        signInStandalone();
        platform::install<printing::TextPrinter>(&printing::systemTextPrinter());
        platform::install<printing::PrinterPort>(nullptr);
        config::WriteIniValue(ConfigPath, QStringLiteral("printer"), QStringLiteral("receipt"),
                              fake.address());
        addGoods(QStringLiteral("6901234567892"), QStringLiteral("可口可乐"), QStringLiteral("3"),
                 QStringLiteral("2.5"));
        addGoods(QStringLiteral("6909876543210"), QStringLiteral("薯片"), QStringLiteral("6.5"),
                 QStringLiteral("6"));
    }

    // A cash sale of three colas and a bag of crisps (15.5), through the windows.
    journal::Entry sell()
    {
        openCart();
        for (int i = 0; i < 3; ++i)
            scan(QStringLiteral("6901234567892"));
        scan(QStringLiteral("6909876543210"));
        const QString saleNo = sellForCash(QStringLiteral("20"));
        pay.reset();
        return *journal::Find(saleNo);
    }

    // Keeps a return of these quantities as the return window does (standalone: done at once, or
    // online: waiting for the server).
    returns::Kept giveBack(const journal::Entry& sale, const QList<returns::Item>& items,
                           bool standalone = true)
    {
        const QString returnNo = returns::NewReturnNumber();
        returns::Keep(sale, returnNo, items, returns::Refund(sale, items), journal::Cash, standalone,
                      CurrentUser);
        return *returns::Find(returnNo);
    }

    // Prints a return's slip (and opens the drawer for cash) and waits for what became of it.
    static SlipOutcome printSlip(const journal::Entry& sale, const returns::Kept& kept)
    {
        std::optional<SlipOutcome> outcome;
        PrintReturnSlip(sale, kept, [&](const SlipOutcome& o) { outcome = o; });
        testing_support::RunEventsUntil([&] { return outcome.has_value(); });
        return outcome.value_or(SlipOutcome{});
    }

    FakeEscPosPrinter fake;
};

TEST_F(ReturnSlipTest, ACashRefundOpensTheDrawerAndPrintsTheSlipAWeChatRefundOnlyPrints)
{
    const journal::Entry sale = sell();
    const int before = int(fake.jobs().size());
    platform.clock.advance(3600 * 1000);
    const returns::Kept cash = giveBack(sale, {{1, 2}});
    const SlipOutcome outcome = printSlip(*journal::Find(sale.saleNo), cash);
    EXPECT_TRUE(outcome.printed);
    EXPECT_TRUE(outcome.drawerOpened);
    QList<testing_support::EscPosJob> jobs = fake.waitForJobs(before + 2).mid(before);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(jobs[0].count(Kind::DrawerPulse), 1);
    EXPECT_EQ(jobs[1].count(Kind::DrawerPulse), 0);
    EXPECT_EQ(jobs[1].count(Kind::Cut), 1);
    EXPECT_EQ(
        jobs[1].lines(),
        (QStringList{QStringLiteral("      退货单"), QString(32, u'*'),
                     QStringLiteral("退货单号:") + cash.returnNo, QStringLiteral("日期:2026/05/20 11:16:40"),
                     QStringLiteral("操作员:****"), QStringLiteral("原销售单号:") + sale.saleNo,
                     QString(32, u'-'), QStringLiteral("商品       数量   单价     金额"),
                     QStringLiteral("可口可乐   2      3        6"), QString(32, u'-'),
                     QStringLiteral("退货数量:2件"), QStringLiteral("退款金额:6元"),
                     QStringLiteral("退款方式:现金"), QString(32, u'*')}));

    returns::Kept wechat = cash;
    wechat.method = journal::WeChat;
    const SlipOutcome second = printSlip(*journal::Find(sale.saleNo), wechat);
    EXPECT_TRUE(second.printed);
    EXPECT_FALSE(second.drawerOpened);
    jobs = fake.waitForJobs(before + 3).mid(before + 2);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].count(Kind::DrawerPulse), 0);
    EXPECT_TRUE(jobs[0].lines().contains(QStringLiteral("退款方式:微信原路退回")));
}

TEST_F(ReturnSlipTest, APrinterThatIsGoneIsSaidAndTheOutcomeIsFalse)
{
    const journal::Entry sale = sell();
    const returns::Kept cash = giveBack(sale, {{1, 1}});
    fake.stop();
    const SlipOutcome outcome = printSlip(*journal::Find(sale.saleNo), cash);
    EXPECT_FALSE(outcome.printed);
    EXPECT_FALSE(outcome.drawerOpened);
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].first, QStringLiteral("打印失败"));
    EXPECT_EQ(toasts().last().first, QStringLiteral("钱箱"));
}

// A reprint of a sale that has returns lists each return under the sale and what is left paid
// after the refunds made; a return whose refund is still waiting is marked and not taken off.
TEST_F(ReturnSlipTest, AReprintListsTheSalesReturnsAndWhatIsLeftPaid)
{
    const journal::Entry sale = sell();
    platform.clock.advance(3600 * 1000);
    const returns::Kept first = giveBack(sale, {{1, 2}});
    platform.clock.advance(60 * 1000);
    const returns::Kept second = giveBack(*journal::Find(sale.saleNo), {{2, 1}}, false);
    ASSERT_EQ(second.state, returns::Pending);
    openCart();
    const int before = int(fake.jobs().size());
    onModal<TFormReprint>([&](TFormReprint* window) {
        // Typed with blanks around it, as a scanner may send it.
        typeAndEnter(window->edt_saleno, u' ' + sale.saleNo + u' ');
        ASSERT_EQ(window->lv_sales->topLevelItemCount(), 1);
        QTest::mouseClick(window->btn_print, Qt::LeftButton);
    });
    QTest::mouseClick(pay->cartTools->btn_reprint, Qt::LeftButton);
    ASSERT_EQ(fake.waitForJobs(before + 1).size(), before + 1);
    const QStringList lines = fake.jobs().last().lines();
    const qsizetype from = lines.indexOf(QStringLiteral("总数量:4件"));
    ASSERT_GE(from, 0) << lines.join(u'\n').toStdString();
    EXPECT_EQ(
        lines.mid(from, 14),
        (QStringList{
            QStringLiteral("总数量:4件"), QString(32, u'-'), QStringLiteral("退货单号:") + first.returnNo,
            QStringLiteral("退货时间:2026/05/20 11:16:40"), QStringLiteral("可口可乐   2      3        6"),
            QStringLiteral("退款:6元(现金)"), QString(32, u'-'),
            QStringLiteral("退货单号:") + second.returnNo, QStringLiteral("退货时间:2026/05/20 11:17:40"),
            QStringLiteral("薯片       1      6.5      6.5"), QStringLiteral("退款:6.5元(现金,未完成)"),
            QString(32, u'-'), QStringLiteral("退货后实收款:9.5元"), QString(32, u'*')}));
    EXPECT_EQ(fake.count(Kind::DrawerPulse), 1); // the sale's; a reprint opens nothing
}

// A sale of another till, kept here as the server had it, brings its refunds made there: a
// reprint says them and takes them off.
TEST_F(ReturnSlipTest, AReprintSaysTheRefundsMadeAtAnotherTill)
{
    journal::Entry sale = sell();
    journal::Entry copy = *journal::Find(sale.saleNo);
    copy.saleNo = QStringLiteral("26052011164012345678");
    copy.refunded = Currency::fromUnits(6);
    journal::Import(copy);
    const receipt::Content reprint = ReprintContent(*journal::Find(copy.saleNo), QString(), nullptr);
    EXPECT_EQ(reprint.otherRefunds, QStringLiteral("6"));
    EXPECT_EQ(reprint.paidLeft, (copy.payable - Currency::fromUnits(6)).toText());
}

// The slip and a reprint with returns as they come out of a 58 mm printer, for a person to look at:
// run with --gtest_also_run_disabled_tests and KOVORA_SHOTS=<folder>.
TEST_F(ReturnSlipTest, DISABLED_Pictures)
{
    const QString folder = qEnvironmentVariable("KOVORA_SHOTS", QStringLiteral("/tmp"));
    const journal::Entry sale = sell();
    const returns::Kept cash = giveBack(sale, {{1, 2}});
    printSlip(*journal::Find(sale.saleNo), cash);
    fake.jobs().last().render(384).save(folder + QStringLiteral("/return-slip.png"));
    giveBack(*journal::Find(sale.saleNo), {{2, 1}}, false);
    QImage picture;
    bool printed = false;
    PrintReceiptJob(ReprintContent(*journal::Find(sale.saleNo), ConfigPath, &picture), picture, nullptr,
                    [&](const printing::Outcome&) { printed = true; });
    testing_support::RunEventsUntil([&] { return printed; });
    fake.jobs().last().render(384).save(folder + QStringLiteral("/reprint-with-returns.png"));
}

} // namespace
