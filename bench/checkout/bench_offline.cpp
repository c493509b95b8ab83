// Selling while the server is away, against the reference server on loopback with 100,000 goods:
// the full load of the till's copy of the goods, a look for changes with none and with 1,000, and
// a scan while the server is away (a goods barcode, and a scale's code found by its PLU), the first
// scan after the link drops and a scan online. A scan is measured as the till makes it: the
// look-up (server or copy) and the cart row it writes.
#include "app/Session.h"
#include "bench/server/BenchShop.h"
#include "bench/support/BenchSupport.h"
#include "checkout/Cart.h"
#include "checkout/GoodsMirror.h"
#include "checkout/ScaleCode.h"
#include "checkout/Scan.h"
#include "platform/Platform.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kGoods = 100000;
// A port nothing listens on: the link to it is down.
const QString kDeadServer = QStringLiteral("http://127.0.0.1:9/");

kovora::server::bench::DemoShop* g_shop = nullptr;
QString g_liveServer;

// The till's copy held for the live server and the cart emptied now and then.
void onLiveServer()
{
    ServerBaseUrl = g_liveServer;
    serverlink::SetAway(false);
}

void holdCopyFor(const QString& server)
{
    // The copy is loaded from the live server first when a run starts here.
    if (server != g_liveServer) {
        onLiveServer();
        if (!mirror::HeldVersion())
            mirror::Sync();
    }
    ExecSql(DM->qry_ruku, QStringLiteral("update goods_mirror_state set server = ?"), {server});
    ServerBaseUrl = server;
}

// One scan as the cart takes it.
void scanOnce(const QString& code)
{
    const scan::Lookup found = scan::LookUpOnline(code);
    if (found.outcome != scan::Outcome::Found)
        qFatal("scan of %s found nothing", qPrintable(code));
    if (cart::FindLine(code))
        cart::RaiseQuantity(code);
    else
        cart::InsertLine(code, found.goods.name, found.goods.price, found.goods.memberPrice);
}

// Every 200 scans the cart is emptied, outside the timing, so it stays the size of a real one.
void emptyCartNow(benchmark::State& state, size_t scans)
{
    if (scans % 200 != 0)
        return;
    state.PauseTiming();
    cart::DeleteAll();
    state.ResumeTiming();
}

QString codeAt(size_t i)
{
    const auto& codes = g_shop->codes();
    return QString::fromStdString(codes[(i * 7919) % codes.size()]);
}

void BM_FullLoadOfTheCopy(benchmark::State& state)
{
    onLiveServer();
    for (auto _ : state) {
        mirror::Clear();
        if (!mirror::Sync())
            state.SkipWithError("the server did not answer");
    }
    state.counters["goods"] = double(mirror::Count());
}
BENCHMARK(BM_FullLoadOfTheCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LookForChanges(benchmark::State& state)
{
    onLiveServer();
    if (!mirror::HeldVersion())
        mirror::Sync();
    const int changes = int(state.range(0));
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Stock counts change on the server, as stock-ins and other tills make them.
            auto db = g_shop->server().server().database().acquire();
            kovora::server::Transaction transaction(*db);
            for (int i = 0; i < changes; ++i)
                db->query("UPDATE goods SET stock = stock + 1 WHERE shop_id = 1 AND bar_code = ?")
                    .bindAll(g_shop->codes()[(size_t(round) * 1000 + size_t(i)) % g_shop->codes().size()])
                    .run();
            transaction.commit();
        }
        ++round;
        state.ResumeTiming();
        if (!mirror::Sync())
            state.SkipWithError("the server did not answer");
    }
}
BENCHMARK(BM_LookForChanges)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ScanWhileAway(benchmark::State& state)
{
    ServerBaseUrl = kDeadServer;
    holdCopyFor(kDeadServer);
    serverlink::SetAway(true);
    size_t i = 0;
    for (auto _ : state) {
        scanOnce(codeAt(i++));
        emptyCartNow(state, i);
    }
    cart::DeleteAll();
    holdCopyFor(g_liveServer);
}
BENCHMARK(BM_ScanWhileAway)->Unit(benchmark::kMicrosecond);

// Every hundredth goods of the shop is weighed, with PLU 100000 + its number.
constexpr int kWeighedEvery = 100;

void BM_ScaleCodeWhileAway(benchmark::State& state)
{
    ServerBaseUrl = kDeadServer;
    holdCopyFor(kDeadServer);
    serverlink::SetAway(true);
    const QList<scale::Format> formats = scale::ParseFormats(scale::DefaultFormatsText()).formats;
    size_t i = 0;
    for (auto _ : state) {
        // A bag of 6.80 yuan of the next weighed goods, in the 13-digit format.
        QString code = QStringLiteral("2%1%2")
                           .arg(100000 + (i++ * 37) % (kGoods / kWeighedEvery))
                           .arg(680, 5, 10, QLatin1Char('0'));
        code += scale::CheckDigit(code);
        const scale::Reading reading = scale::Read(code, formats);
        const scan::Lookup found = scan::LookUpOnline(code, reading.plu);
        if (found.outcome != scan::Outcome::Found || !found.goods.weighed)
            qFatal("scale code %s found no weighed goods", qPrintable(code));
        cart::InsertWeighedLine(found.goods.bianma, found.goods.name,
                                scale::PriceReading(reading, found.goods.price, found.goods.memberPrice));
        emptyCartNow(state, i);
    }
    cart::DeleteAll();
    holdCopyFor(g_liveServer);
}
BENCHMARK(BM_ScaleCodeWhileAway)->Unit(benchmark::kMicrosecond);

// The link has just dropped (here: refused at once; a link that swallows requests costs one
// request time-out instead, once), and the scan is answered from the copy.
void BM_FirstScanAfterTheLinkDrops(benchmark::State& state)
{
    ServerBaseUrl = kDeadServer;
    holdCopyFor(kDeadServer);
    size_t i = 0;
    for (auto _ : state) {
        serverlink::SetAway(false);
        scanOnce(codeAt(i++));
        if (!serverlink::Away())
            state.SkipWithError("the dead link was not noticed");
        emptyCartNow(state, i);
    }
    cart::DeleteAll();
    holdCopyFor(g_liveServer);
    onLiveServer();
}
BENCHMARK(BM_FirstScanAfterTheLinkDrops)->Unit(benchmark::kMicrosecond);

void BM_ScanOnline(benchmark::State& state)
{
    onLiveServer();
    size_t i = 0;
    for (auto _ : state) {
        scanOnce(codeAt(i++));
        emptyCartNow(state, i);
    }
    cart::DeleteAll();
}
BENCHMARK(BM_ScanOnline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    bench_support::SilentToaster toaster;
    bench_support::SystemClock clock;
    platform::install<platform::Toaster>(&toaster);
    platform::install<platform::Clock>(&clock);

    kovora::server::bench::DemoShop shop("bench-offline", kGoods);
    g_shop = &shop;
    {
        auto db = shop.server().server().database().acquire();
        for (int n = 0; n < kGoods / kWeighedEvery; ++n)
            db->query("UPDATE goods SET weighed = 1, plu = ? WHERE shop_id = 1 AND bar_code = ?")
                .bindAll(std::to_string(100000 + n), shop.codes()[size_t(n) * kWeighedEvery])
                .run();
    }
    g_liveServer = QStringLiteral("http://127.0.0.1:%1/").arg(shop.port());
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("sql.db"));
    if (const QString error = InitDatabase(dbPath); !error.isEmpty())
        qFatal("%s", qPrintable(error));
    auto dm = std::make_unique<TDM>(dbPath);
    DM = dm.get();
    CurrentUser = QString::fromLatin1(kovora::server::bench::kCashier);
    CurrentRole = QStringLiteral("pay");
    SessionToken = QString::fromStdString(shop.session());
    ServerBaseUrl = g_liveServer;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DM = nullptr;
    dm.reset();
    return 0;
}
