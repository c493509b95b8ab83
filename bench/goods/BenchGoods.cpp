/*
 * Measures three goods-side jobs: the stock-in window's barcode lookup and the bare lookup
 * statement, each against 100,000 goods in a local SQLite file, and drawing one filled 90*30 label
 * at 300 dpi. The two lookup benchmarks each build their own database with makeGoodsDatabase in a
 * temporary folder before timing starts, so each run pays its own fill outside the loop. The
 * window benchmark must set the toaster, the session globals and DM before it constructs the
 * window, and must clear DM and the toaster before the objects they point to go away.
 */
#include "app/Session.h"
#include "bench/support/BenchSupport.h"
#include "goods/LabelFill.h"
#include "goods/StockIn.h"
#include "goods/UnitEnter.h"
#include "platform/LabelReport.h"
#include "platform/Platform.h"
#include "services/UDm.h"

#include <QApplication>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QString goodsBarcode(int i)
{
    // "69" followed by i zero-padded to 11 digits, giving 13 characters; i=42 gives
    // "6900000000042", so every i from 0 to 99,999 gets its own code.
    return QStringLiteral("69%1").arg(i, 11, 10, QLatin1Char('0'));
}

// A local database with 100,000 goods; empty string on failure.
QString makeGoodsDatabase(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("sql.db"));
    // InitDatabase returns an error text that is empty on success; any error makes this return an
    // empty path, which callers take as a reason to skip.
    if (!InitDatabase(path).isEmpty())
        return {};
    {
        // A separately named connection keeps the fill off the default connection; the inner
        // braces end db and query before removeDatabase below, which Qt wants out of use first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        DbTransaction transaction(db);
        // One prepared insert is reused for all rows; only name, barcode and quantity are bound,
        // and every other column is fixed text in the statement.
        query.prepare(QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, "
                                     "shoujia, zhekou, riqi) values ('食品', ?, ?, ?, '个', 1.5, 2.5, 2.5, "
                                     "'2026/05/20 10:00:00')"));
        for (int i = 0; i < 100000; ++i) {
            query.addBindValue(QStringLiteral("商品%1").arg(i));
            query.addBindValue(goodsBarcode(i));
            // Quantities cycle 0..49, so every fiftieth goods (i=0, 50, ...) has none in stock.
            query.addBindValue(i % 50);
            query.exec();
        }
        transaction.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return path;
}

// The stock-in window's standalone lookup (Enter in the barcode field) among 100,000 goods.
void BM_WindowLookupIn100kGoods(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeGoodsDatabase(dir);
    if (path.isEmpty()) {
        state.SkipWithError("database");
        return;
    }
    bench_support::SilentToaster toaster;
    platform::install<platform::Toaster>(&toaster);
    CurrentUser = StandaloneUser;
    CurrentRole = QStringLiteral("boss");
    {
        // DM is cleared at the end of this block before dataModule is destroyed; window is
        // declared after dataModule, so it is destroyed first.
        TDM dataModule(path);
        DM = &dataModule;
        TFormEnter window;
        int i = 0;
        for (auto _ : state) {
            // The stride visits codes out of order: i=0, 1, 2 pick goods 0, 7919, 15838.
            window.edt_tiaoma->setText(goodsBarcode((i++ * 7919) % 100000));
            window.lookup();
            // An empty name field after the lookup counts as not found.
            if (window.edt_mingcheng->text().isEmpty())
                state.SkipWithError("not found");
        }
        DM = nullptr;
    }
    // Uninstalled before the local toaster goes out of scope.
    platform::install<platform::Toaster>(nullptr);
}
BENCHMARK(BM_WindowLookupIn100kGoods)->Unit(benchmark::kMicrosecond);

// The lookup statement alone among 100,000 goods.
void BM_LookupIn100kGoods(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeGoodsDatabase(dir);
    if (path.isEmpty()) {
        state.SkipWithError("database");
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        int i = 0;
        for (auto _ : state) {
            auto row = stockin::FindGoods(query, goodsBarcode((i++ * 7919) % 100000));
            benchmark::DoNotOptimize(row);
            if (!row)
                state.SkipWithError("not found");
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
}
BENCHMARK(BM_LookupIn100kGoods)->Unit(benchmark::kMicrosecond);

// One filled 90*30 label drawn at 300 dpi (template loaded once, as the report is reused).
void BM_Render9030At300Dpi(benchmark::State& state)
{
    platform::LabelReport report;
    // The template is loaded once, outside the loop; a load failure skips the benchmark.
    if (!report.loadFromFile(
            labelfill::LabelTemplatePath(QStringLiteral(KOVORA_SOURCE_DIR), labelfill::Template9030))) {
        state.SkipWithError("template");
        return;
    }
    labelfill::LabelFields fields;
    fields.designChecked = true;
    fields.title = QStringLiteral("鲜果超市");
    fields.retailPrice = QStringLiteral("12.8");
    fields.labelBarcode = QStringLiteral("6901234567892");
    for (int i = 1; i <= 11; ++i)
        fields.lines.append(QStringLiteral("第%1行: 红富士苹果").arg(i));
    // Runs for each object as it prints: Barcode objects map to the Barcode kind and all others to
    // Memo, and an object for which LabelFillText gives no text keeps its template text.
    report.setBeforePrint([&](platform::LabelObject& o) {
        const auto kind = o.kind == platform::LabelObject::Kind::Barcode ? labelfill::LabelObjectKind::Barcode
                                                                         : labelfill::LabelObjectKind::Memo;
        if (auto text = labelfill::LabelFillText(fields, kind, o.name))
            o.text = *text;
    });
    for (auto _ : state) {
        // Prepared again on each iteration, so the timing covers filling as well as drawing.
        report.prepare();
        QImage image = report.renderToImage(300);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Render9030At300Dpi)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QApplication rather than QCoreApplication, because the window's widgets need one.
    return bench_support::RunBenchmarks<QApplication>(argc, argv);
}
