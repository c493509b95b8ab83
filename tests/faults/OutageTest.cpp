// Two tills of a shop keep selling for cash through an outage of the server (one of them started
// again meanwhile, its cashier resuming with his PIN), then deliver everything: no sale lost or counted
// twice, the server's stock exact, every sale recorded at the moment it was made, and no till waiting for the
// dead link more than once.
#include "app/OfflineResume.h"
#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/GoodsMirror.h"
#include "checkout/Journal.h"
#include "checkout/Outbox.h"
#include "checkout/OutboxFlush.h"
#include "checkout/Scan.h"
#include "checkout/Settlement.h"
#include "checkout/UnitToVip.h"
#include "services/HttpWorker.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/faults/OutboxDrain.h"
#include "tests/support/FaultProxy.h"
#include "tests/support/Fixture.h"

#include <QDir>
#include <QMap>
#include <QSqlQuery>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using testing_support::Fault;

namespace {

constexpr int kSales = 200;
constexpr int kOutageFrom = 50;   // sales before the server goes away
constexpr int kOutageTo = 150;    // the server is back before this sale
constexpr int kRestartAt = 100;   // the second till is started again, still offline
constexpr qint64 kPaceMs = 6'000; // a sale every six seconds: the outage lasts ten minutes
const QString kPin = QStringLiteral("2468");

// What a till's program knows of its cashier and of the link: each till is a program of its own.
struct TillState
{
    QString user, role, session, reportKey;
    int admin = 0, sell = 0, inPrice = 0;
    bool away = false, held = false;

    static TillState now()
    {
        return {CurrentUser, CurrentRole, SessionToken,       ReportKey,         PermAdmin,
                PermSell,    PermInPrice, serverlink::Away(), serverlink::Held()};
    }
    void restore() const
    {
        CurrentUser = user;
        CurrentRole = role;
        SessionToken = session;
        ReportKey = reportKey;
        PermAdmin = admin;
        PermSell = sell;
        PermInPrice = inPrice;
        serverlink::HoldAway(held);
        serverlink::SetAway(away);
    }
};

class Outage : public testing_support::KovoraTest, public ReferenceShop
{
protected:
    Outage() : ReferenceShop(dir.path()), proxy("127.0.0.1", otherServerPort())
    {
        platform.clock.onAdvance = [this](qint64 ms) { serverClock.advanceMs(ms); };
        // A cashier's sign-in hands out a session and a report key.
        signInAs("sell", u"pay"_s);
        PermSell = 1;
        ReportKey = QString::fromStdString(shop.server().api().createReportKey(CurrentUser.toStdString()));
        states[0] = states[1] = TillState::now();
        ServerBaseUrl = proxy.baseUrl();
        saved = RequestTimeout;
        RequestTimeout.connectMs = 500;
        RequestTimeout.totalMs = 1000;
        paths = {dbPath, dir.filePath(u"till2.db"_s)};
        EXPECT_TRUE(InitDatabase(paths[1]).isEmpty());
        dms.push_back(std::move(dataModule));
        dms.push_back(std::make_unique<TDM>(paths[1]));
        for (int till = 0; till < 2; ++till) {
            use(till);
            EXPECT_TRUE(mirror::Sync());
        }
        // The cashier of the second till set his PIN as he signed in.
        resume::Keep(DM->con_main, resume::SignedIn(platform.clock.now().toMSecsSinceEpoch()), kPin,
                     resume::HashCost::Minimal);
        // Goods to sell, with the stock the server counts now.
        QSqlQuery q = SelectRows(u"select bianma, stock from goods_mirror order by bianma limit 4"_s);
        while (q.next()) {
            goods.append(q.value(0).toString());
            initialStock[goods.last()] = q.value(1).toLongLong();
        }
    }
    ~Outage() override
    {
        RequestTimeout = saved;
        DM = nullptr;
        dms.clear();
    }

    // The cashier turns to a till: its database, and its own idea of whether the server is away
    // (each till is a program of its own).
    void use(int till)
    {
        states[current] = TillState::now();
        current = till;
        DM = dms[till].get();
        states[till].restore();
    }

    // The till's program starts again while the server is away; its cashier resumes with his PIN.
    void restartAndResume(int till)
    {
        use(till);
        const QString cashier = CurrentUser;
        DM = nullptr;
        dms[till].reset();
        dms[till] = std::make_unique<TDM>(paths[till]);
        DM = dms[till].get();
        TillState().restore(); // a new start knows nobody and nothing of the link
        const resume::Attempt attempt = resume::TryPin(DM->con_main, cashier, kPin, platform.clock.now());
        ASSERT_EQ(attempt.outcome, resume::Outcome::Resumed);
        resume::Begin(attempt.cashier);
    }

    // One customer: two or three scans, paid in cash. False when no scan reached the cart.
    bool sell(int n)
    {
        cart::DeleteAll();
        const QList<QPair<QString, int>> scans = {{goods[n % goods.size()], 1 + n % 3},
                                                  {goods[(n + 1) % goods.size()], 1}};
        for (const auto& [code, times] : scans) {
            for (int i = 0; i < times; ++i) {
                const scan::Lookup found = scan::LookUpOnline(code);
                if (found.outcome != scan::Outcome::Found)
                    continue;
                if (cart::FindLine(code))
                    cart::RaiseQuantity(code);
                else
                    cart::InsertLine(code, found.goods.name, found.goods.price, found.goods.memberPrice);
            }
        }
        if (cart::LoadRows().isEmpty())
            return false;
        ResetCheckoutValues();
        ComputeTotalsFromLineAmounts();
        settlement::Sale sale = settlement::CurrentSale(settlement::NewSaleNumber());
        sale.received = sale.payable;
        settlement::Keep(sale, false);
        outbox::Flush();
        cart::DeleteAll();
        return true;
    }

    QList<journal::Entry> journalSales()
    {
        QList<journal::Entry> out;
        QSqlQuery q = SelectRows(u"select sale_no from sale_journal"_s);
        while (q.next())
            if (const std::optional<journal::Entry> e = journal::Find(q.value(0).toString()))
                out.append(*e);
        return out;
    }

    testing_support::FaultProxy proxy;
    RequestTimeouts saved;
    QStringList paths;
    std::vector<std::unique_ptr<TDM>> dms;
    TillState states[2];
    int current = 0;
    QStringList goods;
    QMap<QString, qint64> initialStock;
};

TEST_F(Outage, TwoTillsSellThroughAnOutageAndARestartAndDeliverEverySaleOnceAtItsMoment)
{
    ASSERT_EQ(goods.size(), 4);
    int unfinished = 0;
    size_t seenAtOutage = 0;
    size_t seenDuringOutage = 0;
    for (int n = 0; n < kSales; ++n) {
        if (n == kOutageFrom) {
            proxy.setScript([](const std::string&, int) { return Fault::Refuse; });
            seenAtOutage = proxy.seen().size();
        }
        if (n == kRestartAt)
            restartAndResume(1);
        if (n == kOutageTo) {
            seenDuringOutage = proxy.seen().size() - seenAtOutage;
            proxy.passAll();
            // Within ten seconds each till's probe finds the server back.
            for (int till = 0; till < 2; ++till) {
                use(till);
                EXPECT_TRUE(serverlink::Probe());
            }
        }
        use(n % 2);
        if (!sell(n))
            ++unfinished;
        platform.clock.advance(kPaceMs);
    }
    for (int till = 0; till < 2; ++till) {
        use(till);
        EXPECT_TRUE(faults::DrainOutbox(platform.clock, CurrentUser));
    }

    // What the tills sold, and what the server recorded.
    QMap<QString, journal::Entry> sold;
    QMap<QString, qint64> expectedStock = initialStock;
    for (int till = 0; till < 2; ++till) {
        use(till);
        for (const journal::Entry& sale : journalSales()) {
            sold.insert(sale.saleNo, sale);
            for (const journal::Line& line : sale.lines)
                expectedStock[line.bianma] -= line.quantity;
        }
    }
    QMap<QString, int> recorded;
    QMap<QString, qint64> recordedAt;
    QMap<QString, qint64> stock;
    {
        auto db = shop.server().database().acquire();
        kovora::server::Query sales =
            db->query("select order_no, created_ms from sales where order_no is not null");
        while (sales.step()) {
            const QString saleNo = QString::fromStdString(sales.text(0));
            ++recorded[saleNo];
            recordedAt[saleNo] = sales.integer(1);
        }
        kovora::server::Query goods = db->query("select bar_code, stock from goods");
        while (goods.step())
            stock[QString::fromStdString(goods.text(0))] = goods.integer(1);
    }

    int lost = 0, doubled = 0, strangers = 0, misdated = 0, stockWrong = 0;
    const qint64 clockOffset = serverClock.nowMs() - platform.clock.now().toMSecsSinceEpoch();
    for (const journal::Entry& sale : sold) {
        if (!recorded.contains(sale.saleNo)) {
            ++lost;
            continue;
        }
        doubled += recorded[sale.saleNo] > 1;
        const qint64 late = recordedAt[sale.saleNo] - clockOffset - sale.soldMs;
        misdated += late < -1000 || late >= outbox::LateReportMs;
    }
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it)
        strangers += !sold.contains(it.key());
    for (auto it = expectedStock.cbegin(); it != expectedStock.cend(); ++it)
        stockWrong += stock.value(it.key()) != it.value();

    std::printf("FAULT-SUMMARY outage: sales=%d unfinished=%d lost=%d counted_twice=%d unknown_on_server=%d "
                "misdated=%d stock_wrong=%d requests_during_outage=%zu\n",
                int(sold.size()), unfinished, lost, doubled, strangers, misdated, stockWrong,
                seenDuringOutage);
    std::fflush(stdout);
    EXPECT_EQ(unfinished, 0);
    EXPECT_EQ(int(sold.size()), kSales);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(strangers, 0);
    EXPECT_EQ(misdated, 0);
    EXPECT_EQ(stockWrong, 0);
    // Each till waited for the dead link once; the resumed session asks the server nothing: every
    // other scan and every report waited for nothing.
    EXPECT_EQ(seenDuringOutage, 2u);
}

} // namespace
