// The sale journal at a busy shop's size: finding a sale by its number (as the reprint and
// returns windows do with a scanned receipt) among 1,000,000 kept sales of three lines each.
#include "bench/support/BenchSupport.h"
#include "checkout/Journal.h"
#include "platform/Platform.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// With three lines per sale the journal holds 3,000,000 line rows.
constexpr int kSales = 1000000;

QString saleNumber(int i)
{
    // A fixed prefix followed by i zero-padded to 12 digits, so numbers are distinct and all of
    // one length.
    return QStringLiteral("S20260520%1").arg(i, 12, 10, QLatin1Char('0'));
}

// Holds the temporary folder, the toaster and the data module for as long as the filled journal is
// used.
struct World
{
    QTemporaryDir dir;
    bench_support::SilentToaster toaster;
    std::unique_ptr<TDM> dm;

    World()
    {
        platform::install<platform::Toaster>(&toaster);
        const QString path = dir.filePath(QStringLiteral("sql.db"));
        InitDatabase(path);
        dm = std::make_unique<TDM>(path);
        DM = dm.get();
        QSqlQuery q(DM->con_main);
        // Synchronous writes are off only for the bulk fill and set back to FULL afterwards, so
        // the timed lookups run with the normal setting.
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        DbTransaction transaction(DM->con_main);
        QSqlQuery sale(DM->con_main);
        sale.prepare(
            QStringLiteral("insert into sale_journal (sale_no, sold_at, sold_ms, cashier, member, coupon,"
                           " payable, method, received, change, order_no, standalone) values"
                           " (?, '2026/05/20 10:00:00', ?, '13800000001', '', '', '12.5', 'cash', '20',"
                           " '7.5', '', 0)"));
        QSqlQuery line(DM->con_main);
        line.prepare(
            QStringLiteral("insert into sale_journal_line (sale_no, line, bianma, mingcheng, shoujia,"
                           " zhekoujia, shuliang, xiaoji, vipxiaoji) values (?, ?, '6901234567892',"
                           " '可口可乐', '3', '2.5', 1, '3', '2.5')"));
        for (int i = 0; i < kSales; ++i) {
            const QString number = saleNumber(i);
            sale.addBindValue(number);
            // sold_ms rises by one per sale from a fixed start.
            sale.addBindValue(qint64(1779242400000) + i);
            sale.exec();
            for (int l = 1; l <= 3; ++l) {
                line.addBindValue(number);
                line.addBindValue(l);
                line.exec();
            }
        }
        transaction.commit();
        q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }
    ~World()
    {
        // DM is cleared before the data module it points to is destroyed.
        DM = nullptr;
        dm.reset();
    }
};

World& world()
{
    // Built on the first call, which comes before the timing loop, so the million-sale fill is
    // never timed; it is torn down at program exit.
    static World w;
    return w;
}

void BM_FindSaleByNumber(benchmark::State& state)
{
    world();
    int i = 0;
    for (auto _ : state) {
        // i steps by 7919 modulo 1,000,000, so lookups go 7919, 15838, ... and skip about the
        // journal instead of reading it in order.
        const std::optional<journal::Entry> sale = journal::Find(saleNumber((i = (i + 7919) % kSales)));
        // Every sale was written with exactly three lines, so any other count is treated as a
        // failed find.
        if (!sale || sale->lines.size() != 3)
            state.SkipWithError("sale not found");
        benchmark::DoNotOptimize(sale);
    }
}
BENCHMARK(BM_FindSaleByNumber)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::RunBenchmarks<QCoreApplication>(argc, argv);
}
