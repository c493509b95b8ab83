#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Outbox.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "checkout/UnitToVip.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/uGetDataThread.h"
#include "tests/checkout/CheckoutTest.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/faults/CrashSale.h"
#include "tests/faults/ShopRecords.h"
#include "tests/support/FaultProxy.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace checkout_test;
using testing_support::Fault;
using testing_support::FaultName;

namespace {

enum class Payment { Cash, WeChat };

struct FaultCase
{
    Payment payment;
    const char* endpoint;
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << (c.payment == Payment::Cash ? "cash, " : "payment code, ") << c.endpoint;
}

std::string caseName(const ::testing::TestParamInfo<FaultCase>& info)
{
    return std::string(info.param.payment == Payment::Cash ? "Cash_" : "WeChat_") + info.param.endpoint;
}

// Every fault the proxy knows, injected in turn at the first request of the endpoint under test.
constexpr Fault kFaults[] = {Fault::Refuse, Fault::DropBefore, Fault::DropAfter, Fault::Late,
                             Fault::Slow,   Fault::CutBody,    Fault::Http500,   Fault::NoStatus};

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

// Online sales with a member and a coupon, paid in cash or by payment code, through a proxy that
// injects one fault at a time into one request of the sale. The cashier retries what fails, as a
// cashier would; then the proxy passes everything and the outbox drains. Counted: sales lost,
// counted twice, charged without a recorded sale, charged twice, recorded partially.
class NetworkFaults : public CheckoutTest,
                      public ReferenceShop,
                      public ::testing::WithParamInterface<FaultCase>
{
protected:
    NetworkFaults()
        : ReferenceShop(dir.path()), proxy("127.0.0.1", shop.port()),
          records(dir.filePath(QStringLiteral("shop.db")), serverClock)
    {
        // The program's waits between payment polls move the server's clock too.
        platform.clock.onAdvance = [this](qint64 ms) { serverClock.advanceMs(ms); };
        signInAs("admin", "boss");
        const Json first = Json::parseObject(RequestText(api::pconeList()));
        const QString typeId =
            Json::parseObject(RequestText(api::pctwoList(first.value("data").at(0).text("id"))))
                .value("data")
                .at(0)
                .text("id");
        for (const auto& [code, name, price, vip] : {std::tuple{crashsale::kRice, "大米 5kg", "55", "50"},
                                                     std::tuple{crashsale::kSoy, "酱油", "12.5", ""}}) {
            api::Goods goods{QString::fromUtf8(name), typeId, "1", price, "件", "1000", code, vip};
            EXPECT_EQ(Json::parseObject(RequestText(api::pcAddGoods(goods))).text("status"), "200");
        }
        // From here on the program talks to the server through the proxy, with time-outs that a
        // loopback server never reaches but a held request soon does.
        ServerBaseUrl = proxy.baseUrl();
        savedTimeouts = RequestTimeout;
        RequestTimeout.connectMs = 500;
        RequestTimeout.totalMs = 700;
    }
    ~NetworkFaults() override
    {
        RequestTimeout = savedTimeouts;
        pay.reset();
    }

    qint64 quantityInCart(const QString& code)
    {
        return scalar(QStringLiteral("select ifnull(sum(shuliang), 0) from pay where bianma = ?"), {code})
            .toLongLong();
    }

    // One sale as a cashier makes it, retrying a step that failed up to three times. True when the
    // sale was settled and its receipt printed.
    bool sell(Payment payment)
    {
        platform.toaster.toasts.clear();
        platform.messages.boxes.clear();
        platform.modal.steps.clear();
        printer.jobs = 0;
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
        onModal<TFormToPay>([this, payment, &paymentOpened](TFormToPay* window) {
            paymentOpened = true;
            if (payment == Payment::Cash) {
                typeAndEnter(window->scGPEdit_shishou, QStringLiteral("200"));
                QTest::mouseClick(window->scGPButton_fukuan, Qt::LeftButton);
                QTest::mouseClick(window->scGPButton_xiaopiao, Qt::LeftButton);
                return;
            }
            // The customer shows the payment code again while the window says it failed.
            for (int attempt = 0; attempt < 3 && printer.jobs == 0 && window->isVisible(); ++attempt) {
                window->scGPEdit_weixin->clear();
                typeAndEnter(window->scGPEdit_weixin, crashsale::kPaymentCode);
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
        for (int round = 0; round < 20 && !outbox::Pending(CurrentUser).isEmpty(); ++round) {
            platform.clock.advance(10 * 60 * 1000);
            outbox::Flush(CurrentUser);
        }
        EXPECT_TRUE(outbox::Pending(CurrentUser).isEmpty())
            << outbox::Pending(CurrentUser).join('\n').toStdString();
        EXPECT_TRUE(proxy.waitIdle());
        serverClock.advanceMs(2 * kovora::server::kPayOrderClosesAfterMs);
    }

    testing_support::FaultProxy proxy;
    faults::ShopRecords records;
    RequestTimeouts savedTimeouts;
};

TEST_P(NetworkFaults, NoSaleIsLostDoubledOrChargedWithoutRecord)
{
    const FaultCase param = GetParam();
    Figures figures;
    for (const Fault fault : kFaults) {
        SCOPED_TRACE(std::string(param.endpoint) + ": " + FaultName(fault));
        const faults::ShopRecords::Mark before = records.mark();
        const int injectedBefore = proxy.faultsInjected();
        proxy.injectAt(param.endpoint, 1, fault);
        const bool settled = sell(param.payment);
        drain();
        const faults::ShopRecords::Delta delta = records.since(before);
        ++figures.sales;
        figures.faults += proxy.faultsInjected() - injectedBefore;
        EXPECT_EQ(proxy.faultsInjected() - injectedBefore, 1) << "the fault was not injected";

        const bool lost = settled && delta.sales == 0;
        const bool doubled = delta.sales > 1 || delta.couponUses > 1;
        const bool chargedWithoutSale = delta.chargedOrders > 0 && delta.sales == 0;
        const bool chargedTwice = delta.chargedOrders > 1;
        const bool partial =
            (delta.sales == 1 &&
             (delta.lastSaleLines != QStringList{crashsale::kRice + "x2", crashsale::kSoy + "x1"} ||
              delta.lastSaleTotal != crashsale::kPayable || delta.lastSaleMember != crashsale::kMember ||
              delta.couponUses != 1)) ||
            (delta.sales == 0 && delta.couponUses > 0);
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
        // Cash takes no payment order; a settled payment-code sale takes exactly one.
        if (param.payment == Payment::Cash)
            EXPECT_EQ(delta.orders, 0);
    }

    const std::string name = caseName({GetParam(), 0});
    for (const auto& [key, value] : {std::pair{"sales", figures.sales},
                                     {"faults", figures.faults},
                                     {"lost", figures.lost},
                                     {"doubled", figures.doubled},
                                     {"charged_without_sale", figures.chargedWithoutSale},
                                     {"charged_twice", figures.chargedTwice},
                                     {"partial", figures.partial},
                                     {"unfinished", figures.unfinished}})
        RecordProperty(key, value);
    std::printf(
        "FAULT-SUMMARY network %s: %d faults injected in %d sales; lost %d, counted twice %d, charged "
        "without sale %d, charged twice %d, partial %d, unfinished %d\n",
        name.c_str(), figures.faults, figures.sales, figures.lost, figures.doubled,
        figures.chargedWithoutSale, figures.chargedTwice, figures.partial, figures.unfinished);
    std::fflush(stdout);
}

INSTANTIATE_TEST_SUITE_P(
    EveryRequestOfASale, NetworkFaults,
    ::testing::Values(FaultCase{Payment::Cash, "pcBarSearch"}, FaultCase{Payment::Cash, "pcIntegralQuery"},
                      FaultCase{Payment::Cash, "CouponInfo"}, FaultCase{Payment::Cash, "pcPayOutStock"},
                      FaultCase{Payment::Cash, "UseCoupon"}, FaultCase{Payment::WeChat, "pcBarSearch"},
                      FaultCase{Payment::WeChat, "pcIntegralQuery"}, FaultCase{Payment::WeChat, "CouponInfo"},
                      FaultCase{Payment::WeChat, "pcGoPay"}, FaultCase{Payment::WeChat, "pcQueryOrder"},
                      FaultCase{Payment::WeChat, "pcPayOutStock"}, FaultCase{Payment::WeChat, "UseCoupon"}),
    caseName);
