#include "goods/LabelFill.h"
#include "goods/StockIn.h"
#include "platform/LabelReport.h"
#include "services/UDm.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Standalone barcode lookup in a goods table of 100,000 rows.
void BM_LookupIn100kGoods(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sql.db"));
    if (!InitDatabase(path).isEmpty()) {
        state.SkipWithError("database");
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        {
            DbTransaction transaction(db);
            query.prepare(
                QStringLiteral("insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, "
                               "shoujia, zhekou, riqi) values ('食品', ?, ?, ?, '个', 1.5, 2.5, 2.5, "
                               "'2026/05/20 10:00:00')"));
            for (int i = 0; i < 100000; ++i) {
                query.addBindValue(QStringLiteral("商品%1").arg(i));
                query.addBindValue(QStringLiteral("69%1").arg(i, 11, 10, QLatin1Char('0')));
                query.addBindValue(i % 50);
                query.exec();
            }
            transaction.commit();
        }
        int i = 0;
        for (auto _ : state) {
            const QString barcode =
                QStringLiteral("69%1").arg((i++ * 7919) % 100000, 11, 10, QLatin1Char('0'));
            auto row = FindGoods(query, barcode);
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
    if (!report.loadFromFile(LabelTemplatePath(QStringLiteral(KOVORA_SOURCE_DIR), Template9030))) {
        state.SkipWithError("template");
        return;
    }
    LabelFields fields;
    fields.designChecked = true;
    fields.title = QStringLiteral("鲜果超市");
    fields.retailPrice = QStringLiteral("12.8");
    fields.labelBarcode = QStringLiteral("6901234567892");
    for (int i = 1; i <= 11; ++i)
        fields.lines.append(QStringLiteral("第%1行: 红富士苹果").arg(i));
    report.setBeforePrint([&](platform::LabelObject& o) {
        const auto kind =
            o.kind == platform::LabelObject::Kind::Barcode ? LabelObjectKind::Barcode : LabelObjectKind::Memo;
        if (auto text = LabelFillText(fields, kind, o.name))
            o.text = *text;
    });
    for (auto _ : state) {
        report.prepare();
        QImage image = report.renderToImage(300);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_Render9030At300Dpi)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
