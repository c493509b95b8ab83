// The standalone statistics fetch (six period sums and both sales rankings) on a shop's worth
// of local data: 1,000,000 sold lines and 100,000 stock-in rows spread over two years.
#include "reports/StandaloneStatistics.h"
#include "services/UDm.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int kSoldLines = 1'000'000;
constexpr int kStockRows = 100'000;
constexpr int kProducts = 5'000;
// Two years of 365 days in seconds: 63,072,000.
constexpr qint64 kSpanSeconds = 2LL * 365 * 24 * 3600;
// A fixed moment serves as now, so the period sums are the same on every run.
const QDateTime kNow(QDate(2026, 5, 20), QTime(18, 0, 0));

// The queries are shared across iterations and created only after the tables are filled.
struct Shop
{
    QTemporaryDir dir;
    QSqlDatabase db;
    std::unique_ptr<QSqlQuery> ruku;
    std::unique_ptr<QSqlQuery> chuku;
};

QString barcode(int product)
{
    return QStringLiteral("69%1").arg(product, 11, 10, QLatin1Char('0'));
}

// Fills a table in one transaction through one prepared insert.
void fill(QSqlDatabase& db, const QString& sql, int rows,
          const std::function<QVariantList(QRandomGenerator&)>& row)
{
    // A fixed seed makes every fill write the same rows.
    QRandomGenerator random(20260520);
    QSqlQuery insert(db);
    // All rows of a table go in one transaction, committed once at the end.
    db.transaction();
    insert.prepare(sql);
    for (int i = 0; i < rows; ++i) {
        const QVariantList values = row(random);
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values[v]);
        insert.exec();
    }
    db.commit();
}

QString randomMoment(QRandomGenerator& random)
{
    // Subtracts a random offset in [0, span) seconds from kNow, so every row falls within the two
    // years before it.
    return DateTimeText(kNow.addSecs(-qint64(random.bounded(quint64(kSpanSeconds)))));
}

Shop& shop()
{
    // Runs once on first use; the Shop is heap-allocated and kept for the whole process.
    static Shop* instance = [] {
        auto* s = new Shop;
        const QString path = s->dir.filePath(QStringLiteral("sql.db"));
        const QString error = InitDatabase(path);
        // An init error is printed, but the filling continues.
        if (!error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(error));
        s->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        s->db.setDatabaseName(path);
        s->db.open();
        fill(s->db,
             QStringLiteral("INSERT INTO chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi)"
                            " VALUES (?, ?, '', ?, ?, ?)"),
             kSoldLines, [](QRandomGenerator& random) {
                 // Sold lines cover products 0..4,999; quantity is 1..10 and the price 1.00..99.99
                 // (bounded gives 100..9,999 cents).
                 const int product = int(random.bounded(kProducts));
                 return QVariantList{QStringLiteral("商品%1").arg(product), barcode(product),
                                     int(random.bounded(1, 11)), double(random.bounded(100, 10000)) / 100,
                                     randomMoment(random)};
             });
        fill(s->db,
             QStringLiteral(
                 "INSERT INTO ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou,"
                 " riqi) VALUES ('日用', ?, ?, ?, '件', ?, 0, 0, ?)"),
             kStockRows, [](QRandomGenerator& random) {
                 // Stock-in rows draw from twenty times as many products (0..99,999), so most
                 // stocked goods are never sold; quantity is 1..199, cost 0.50..79.99.
                 const int product = int(random.bounded(kProducts * 20));
                 return QVariantList{QStringLiteral("商品%1").arg(product), barcode(product),
                                     int(random.bounded(1, 200)), double(random.bounded(50, 8000)) / 100,
                                     randomMoment(random)};
             });
        s->ruku = std::make_unique<QSqlQuery>(s->db);
        s->chuku = std::make_unique<QSqlQuery>(s->db);
        return s;
    }();
    return *instance;
}

void BM_StandaloneStatisticsFetch(benchmark::State& state)
{
    Shop& s = shop();
    for (auto _ : state) {
        standalonestats::StandaloneFigures figures =
            standalonestats::FetchStandaloneFigures(*s.ruku, *s.chuku, kNow);
        benchmark::DoNotOptimize(figures);
    }
    // One more untimed fetch supplies the figures for the label.
    const standalonestats::StandaloneFigures f =
        standalonestats::FetchStandaloneFigures(*s.ruku, *s.chuku, kNow);
    state.SetLabel(
        QStringLiteral("day %1 / month %2 / quarter %3, best %4 (%5)")
            .arg(f.dayOut, f.monthOut, f.quarterOut, f.top.value(0).bianma, f.top.value(0).shuliang)
            .toStdString());
}
// Runs for at least two seconds, since a single fetch takes milliseconds.
BENCHMARK(BM_StandaloneStatisticsFetch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Any argument the library does not know ends the run with exit code 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
