#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/Returns.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitReturn.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/faults/CrashSale.h"
#include "tests/faults/OutboxDrain.h"
#include "tests/faults/ShopRecords.h"
#include "tests/support/FaultProxy.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

using namespace checkout_test;
using testing_support::Fault;
using testing_support::FaultName;

namespace {

enum class Payment { Cash, WeChat };

struct FaultCase
{
    Payment payment;
    const char* endpoint;
    // The fault at every request of the endpoint during the first payment attempt (the polls),
    // not only at the first.
    bool everyOccurrence = false;
};

void PrintTo(Payment payment, std::ostream* out)
{
    *out << (payment == Payment::Cash ? "cash" : "payment code");
}

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << (c.payment == Payment::Cash ? "cash, " : "payment code, ") << c.endpoint
         << (c.everyOccurrence ? " (every poll)" : "");
}

std::string caseName(const ::testing::TestParamInfo<FaultCase>& info)
{
    return std::string(info.param.payment == Payment::Cash ? "Cash_" : "WeChat_") + info.param.endpoint +
           (info.param.everyOccurrence ? "_EveryPoll" : "");
}

// Every fault the proxy knows, injected in turn at the first request of the endpoint under test.
constexpr Fault kFaults[] = {Fault::Refuse,  Fault::DropBefore, Fault::DropAfter,
                             Fault::Late,    Fault::Slow,       Fault::CutBody,
                             Fault::Http500, Fault::NoStatus,   Fault::ServerError};

// Money figures over the sales of one test.
struct Figures
{
    int sales = 0;
    int faults = 0;
    int lost = 0;    // settled (receipt printed) but not on the server once the outbox drained
    int doubled = 0; // on the server more than once
    int chargedWithoutSale = 0;
    int chargedTwice = 0; // one sale, more than one paid payment order
    int partial = 0;      // on the server with other lines, total, member or coupon use than sold
    int unfinished = 0;   // the cashier gave up after retrying (not a loss: nothing was sold)
};

} // namespace

// Online sales with a member and a coupon through a fault-injecting proxy in front of the reference
// server, sold the way a cashier sells: what fails is retried, up to three times.
class OnlineSales : public CheckoutTest, public ReferenceShop
{
protected:
    explicit OnlineSales(kovora::server::ApiOptions options = {})
        : ReferenceShop(dir.path(), std::move(options)), proxy("127.0.0.1", otherServerPort()),
          records(shop.server().database(), serverClock)
    {
        // The program's waits between payment polls move the server's clock too.
        platform.clock.onAdvance = [this](qint64 ms) { serverClock.advanceMs(ms); };
        signInAs("admin", u"boss"_s);
        EXPECT_TRUE(crashsale::AddOnlineGoods(firstSubcategory()));
        // From here on the program talks to the server through the proxy, with time-outs that a
        // loopback server never reaches but a held request soon does.
        ServerBaseUrl = proxy.baseUrl();
        savedTimeouts = RequestTimeout;
        RequestTimeout.connectMs = 500;
        RequestTimeout.totalMs = 1000;
    }
    ~OnlineSales() override
    {
        RequestTimeout = savedTimeouts;
        pay.reset();
    }

    qint64 quantityInCart(const QString& code)
    {
        return scalar(QStringLiteral("select ifnull(sum(shuliang), 0) from pay where bianma = ?"), {code})
            .toLongLong();
    }

    // One sale from the first scan to the emptied cart. `codeAttempts`: how often the customer shows
    // the payment code while the window says the payment failed. `atPayment` runs when the payment
    // window has opened, before the cashier acts in it. True when the sale was settled and its
    // receipt printed.
    bool sell(Payment payment, int codeAttempts = 3, const std::function<void()>& atPayment = {})
    {
        platform.toaster.toasts.clear();
        platform.messages.boxes.clear();
        platform.modal.steps.clear();
        printer.jobs = 0;
        // Every customer shows a payment code of their own: a code settles one sale only.
        const QString paymentCode = u"1345678901"_s + QString::number(10000001 + m_customers++);
        openCart();
        const QList<QPair<QString, qint64>> scans = {
            {crashsale::kRice, 1}, {crashsale::kRice, 2}, {crashsale::kSoy, 1}};
        for (const auto& [code, quantity] : scans) {
            for (int attempt = 0; attempt < 3 && quantityInCart(code) < quantity; ++attempt) {
                pay->edt_tiaoma->clear();
                scan(code);
            }
        }
        bool paymentOpened = false;
        onModal<TFormToVip>([&paymentOpened](TFormToVip* step) {
            for (int attempt = 0; attempt < 3 && MemberPhone.isEmpty(); ++attempt) {
                step->edt_vip->clear();
                typeAndEnter(step->edt_vip, crashsale::kMember);
            }
            for (int attempt = 0; attempt < 3 && !paymentOpened; ++attempt) {
                step->Edit_youhuijuan->clear();
                typeAndEnter(step->Edit_youhuijuan, crashsale::kCoupon);
            }
        });
        onModal<TFormToPay>([&](TFormToPay* window) {
            paymentOpened = true;
            if (atPayment)
                atPayment();
            if (payment == Payment::Cash) {
                typeAndEnter(window->scGPEdit_shishou, QStringLiteral("200"));
                QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
                QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
                return;
            }
            for (int attempt = 0; attempt < codeAttempts && printer.jobs == 0 && window->isVisible();
                 ++attempt) {
                window->scGPEdit_weixin->clear();
                typeAndEnter(window->scGPEdit_weixin, paymentCode);
            }
        });
        if (quantityInCart(crashsale::kRice) == 2 && quantityInCart(crashsale::kSoy) == 1)
            QTest::mouseClick(pay->btn1, Qt::LeftButton);
        platform.modal.steps.clear();
        pay->tmr1Timer();
        return printer.jobs > 0;
    }

    // The network is back: the proxy passes everything and the outbox is sent until it is empty,
    // the pauses between rounds passing on the clock. Then every payment order is decided.
    void drain()
    {
        proxy.passAll();
        EXPECT_TRUE(proxy.waitIdle());
        EXPECT_TRUE(faults::DrainOutbox(platform.clock, CurrentUser))
            << outbox::Pending(CurrentUser).join(u'\n').toStdString();
        EXPECT_TRUE(proxy.waitIdle());
        serverClock.advanceMs(2 * kovora::server::kPayOrderClosesAfterMs);
    }

    // Judges one sale by what the shop recorded since `before`, adds it to the figures and fails
    // the test on any money fault.
    void judge(const faults::ShopRecords::Mark& before, bool settled, Figures& figures)
    {
        const faults::ShopRecords::Delta delta = records.since(before);
        const bool lost = settled && delta.sales == 0;
        const bool doubled = delta.sales > 1 || delta.couponUses > 1;
        const bool chargedWithoutSale = delta.chargedOrders > 0 && delta.sales == 0;
        const bool chargedTwice = delta.chargedOrders > 1;
        const bool partial =
            (delta.sales == 1 &&
             (delta.lastSaleLines != QStringList{crashsale::kRice + u"x2"_s, crashsale::kSoy + u"x1"_s} ||
              delta.lastSaleTotal != crashsale::kPayable || delta.lastSaleMember != crashsale::kMember ||
              delta.couponUses != 1)) ||
            (delta.sales == 0 && delta.couponUses > 0);
        ++figures.sales;
        figures.lost += lost;
        figures.doubled += doubled;
        figures.chargedWithoutSale += chargedWithoutSale;
        figures.chargedTwice += chargedTwice;
        figures.partial += partial;
        figures.unfinished += !settled;
        const std::string detail =
            "sales " + std::to_string(delta.sales) + ", coupon uses " + std::to_string(delta.couponUses) +
            ", payment orders " + std::to_string(delta.orders) + " (charged " +
            std::to_string(delta.chargedOrders) + "), settled " + (settled ? "yes" : "no");
        EXPECT_FALSE(lost) << "a settled sale was lost: " << detail;
        EXPECT_FALSE(doubled) << "a sale was counted twice: " << detail;
        EXPECT_FALSE(chargedWithoutSale) << "charged without a recorded sale: " << detail;
        EXPECT_FALSE(chargedTwice) << "one sale charged twice: " << detail;
        EXPECT_FALSE(partial) << "a sale was recorded partially: " << detail;
    }

    // The figures as test properties and one plain line for the closing note.
    void report(const std::string& name, const Figures& figures)
    {
        for (const auto& [key, value] : {std::pair{"sales", figures.sales},
                                         {"faults", figures.faults},
                                         {"lost", figures.lost},
                                         {"doubled", figures.doubled},
                                         {"charged_without_sale", figures.chargedWithoutSale},
                                         {"charged_twice", figures.chargedTwice},
                                         {"partial", figures.partial},
                                         {"unfinished", figures.unfinished}})
            RecordProperty(key, value);
        std::printf("FAULT-SUMMARY network %s: faults=%d sales=%d lost=%d counted_twice=%d "
                    "charged_without_sale=%d charged_twice=%d partial=%d unfinished=%d\n",
                    name.c_str(), figures.faults, figures.sales, figures.lost, figures.doubled,
                    figures.chargedWithoutSale, figures.chargedTwice, figures.partial, figures.unfinished);
        std::fflush(stdout);
    }

    testing_support::FaultProxy proxy;
    faults::ShopRecords records;
    RequestTimeouts savedTimeouts;
    int m_customers = 0;
};

// One fault at a time at one request of the sale; then the network is back and the outbox drains.
class NetworkFaults : public OnlineSales, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(NetworkFaults, NoSaleIsLostDoubledOrChargedWithoutRecord)
{
    const FaultCase param = GetParam();
    Figures figures;
    for (const Fault fault : kFaults) {
        // Held requests cost a client time-out each; at every poll of a payment they are left out.
        if (param.everyOccurrence && (fault == Fault::Late || fault == Fault::Slow))
            continue;
        SCOPED_TRACE(std::string(param.endpoint) + ": " + FaultName(fault));
        const faults::ShopRecords::Mark before = records.mark();
        const int injectedBefore = proxy.faultsInjected();
        const std::string endpoint = param.endpoint;
        const int upTo = param.everyOccurrence ? TFormToPay::PollAttempts : 1;
        proxy.setScript([endpoint, upTo, fault](const std::string& e, int n) {
            return e == endpoint && n <= upTo ? fault : Fault::Pass;
        });
        const bool settled = sell(param.payment);
        drain();
        const int injected = proxy.faultsInjected() - injectedBefore;
        figures.faults += injected;
        EXPECT_EQ(injected, upTo) << "the fault was not injected as scripted";
        judge(before, settled, figures);
        if (param.payment == Payment::Cash) {
            EXPECT_EQ(records.since(before).orders, 0) << "cash took a payment order";
        }
    }
    report(caseName({param, 0}), figures);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRequestOfASale, NetworkFaults,
    ::testing::Values(FaultCase{Payment::Cash, "pcBarSearch"}, FaultCase{Payment::Cash, "pcIntegralQuery"},
                      FaultCase{Payment::Cash, "CouponInfo"}, FaultCase{Payment::Cash, "pcPayOutStock"},
                      FaultCase{Payment::Cash, "UseCoupon"}, FaultCase{Payment::WeChat, "pcBarSearch"},
                      FaultCase{Payment::WeChat, "pcIntegralQuery"}, FaultCase{Payment::WeChat, "CouponInfo"},
                      FaultCase{Payment::WeChat, "pcGoPay"}, FaultCase{Payment::WeChat, "pcQueryOrder"},
                      FaultCase{Payment::WeChat, "pcQueryOrder", true},
                      FaultCase{Payment::WeChat, "pcPayOutStock"}, FaultCase{Payment::WeChat, "UseCoupon"}),
    caseName);

// A return of part of a WeChat sale with one fault at its request: once the network is back and
// the outbox has drained, the till has refunded exactly what the shop recorded, and never said a
// return was done that the shop does not have.
class ReturnFaults : public OnlineSales, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(ReturnFaults, ARefundIsDoneOnlyWhenTheShopHasTheReturn)
{
    ASSERT_TRUE(sell(Payment::WeChat));
    const std::optional<journal::Entry> sale = journal::Last();
    ASSERT_TRUE(sale);
    platform.toaster.toasts.clear();
    const Fault fault = GetParam();
    proxy.setScript(
        [fault](const std::string& e, int n) { return e == "pcReturn" && n == 2 ? fault : Fault::Pass; });
    {
        TFormReturn window;
        typeAndEnter(window.edt_saleno, sale->saleNo);
        window.quantityBox(0)->setValue(1);
        QTest::mouseClick(window.btn_wechat, Qt::LeftButton);
    }
    const bool saidDone = toastTexts().join(u' ').contains(QStringLiteral("已完成"));
    const QString shopRefunded = records.refundedOf(sale->saleNo);
    if (saidDone) {
        EXPECT_NE(shopRefunded, u"0"_s) << "a return was said to be done that the shop does not have";
    }
    drain();
    EXPECT_EQ(ledger::Refunded(sale->saleNo).toText(), records.refundedOf(sale->saleNo));
    EXPECT_NE(records.refundedOf(sale->saleNo), u"0"_s) << "the return never reached the shop";
    EXPECT_EQ(returns::OfSale(sale->saleNo).constFirst().state, returns::Done);
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ReturnFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             std::string name = FaultName(info.param);
                             std::erase_if(
                                 name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

// The customer confirms the payment late. The sandbox closes an order that is not paid before the
// program's last poll, so a payment either settles the sale or never happens: a customer is never
// charged after the window has said "付款失败" and the cashier has let the sale go.
class SlowCustomer : public OnlineSales, public ::testing::WithParamInterface<int64_t>
{
protected:
    SlowCustomer() : OnlineSales(paidAfter(GetParam())) {}
    static kovora::server::ApiOptions paidAfter(int64_t ms)
    {
        kovora::server::ApiOptions options;
        options.payDelayMs = ms;
        return options;
    }
};

TEST_P(SlowCustomer, IsChargedOnlyForASettledSale)
{
    Figures figures;
    const faults::ShopRecords::Mark before = records.mark();
    const bool settled = sell(Payment::WeChat, 1);
    drain();
    judge(before, settled, figures);
    report("SlowCustomer_PaidAfter" + std::to_string(GetParam() / 1000) + "s", figures);
    // Paid within the polls: the sale goes through.
    if (GetParam() < 30000) {
        EXPECT_TRUE(settled);
    }
}

INSTANTIATE_TEST_SUITE_P(PaymentDelays, SlowCustomer, ::testing::Values(29000, 40000),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return "PaidAfter" + std::to_string(info.param / 1000) + "s";
                         });

// The cart is emptied under an open payment window (another program on the same database file,
// or a hand edit): a sale without lines is never charged, settled or reported.
class EmptiedCart : public OnlineSales, public ::testing::WithParamInterface<Payment>
{
};

TEST_P(EmptiedCart, ASaleWithoutLinesIsNeverChargedOrReported)
{
    const faults::ShopRecords::Mark before = records.mark();
    sell(GetParam(), 1, [this] { exec(QStringLiteral("delete from pay")); });
    drain();
    const faults::ShopRecords::Delta delta = records.since(before);
    EXPECT_EQ(delta.sales, 0);
    EXPECT_EQ(delta.couponUses, 0);
    EXPECT_EQ(delta.chargedOrders, 0);
    QStringList reports;
    for (const auto& request : proxy.seen())
        if (request.endpoint == "pcPayOutStock")
            reports.append(QString::fromStdString(request.target));
    EXPECT_TRUE(reports.isEmpty()) << reports.size()
                                   << " reports, the first: " << reports.value(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Payments, EmptiedCart, ::testing::Values(Payment::Cash, Payment::WeChat),
                         [](const ::testing::TestParamInfo<Payment>& info) {
                             return info.param == Payment::Cash ? "Cash" : "WeChat";
                         });
