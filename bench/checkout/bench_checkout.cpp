// Checkout at scanner speed, standalone: a stock of 100,000 goods, a cart of 200 lines, driven
// through the cart window's own key handling offscreen.
#include "app/Session.h"
#include "bench/support/BenchSupport.h"
#include "checkout/Cart.h"
#include "checkout/CheckoutValues.h"
#include "checkout/ScaleCode.h"
#include "checkout/UnitPay.h"
#include "checkout/UnitToPay.h"
#include "platform/Modal.h"
#include "platform/Platform.h"
#include "printing/TextPrinter.h"
#include "services/ConfigFile.h"
#include "services/UDm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kGoods = 100000;
constexpr int kCartLines = 200;

class SilentMessages final : public platform::MessageBoxes
{
public:
    void show(const QString& caption, const QString& text) override
    {
        qFatal("unexpected message box %s: %s", qPrintable(caption), qPrintable(text));
    }
    bool ask(const QString& caption, const QString& text) override
    {
        qFatal("unexpected question %s: %s", qPrintable(caption), qPrintable(text));
    }
};

class RejectingModal final : public platform::ModalRunner
{
public:
    int run(QDialog*) override { return 0; }
};

// Records nothing but measures like a printer: two units for a Chinese character, one otherwise.
class CountingPrinter final : public printing::TextPrinter
{
public:
    void begin() override { lines = 0; }
    void setFontName(const QString&) override {}
    void setFontSize(int points) override { m_size = points; }
    int textWidth(const QString& text) override
    {
        int units = 0;
        for (const QChar c : text)
            units += c.unicode() >= 0x2E80 ? 2 : 1;
        return units * m_size;
    }
    int pageWidth() override { return 272; }
    void writeLine(const QString&) override { ++lines; }
    void drawImage(const QRect&, const QImage&) override {}
    void end() override {}
    void abort() override {}
    int lines = 0;

private:
    int m_size = 10;
};

QString goodsCode(int i)
{
    return QStringLiteral("69%1").arg(i, 11, 10, QLatin1Char('0'));
}

struct World
{
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFormPay> pay;
    CountingPrinter printer;
    bool indexed = true;
};

World* g_world = nullptr;

void exec(const QString& sql, const QVariantList& values = {})
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, sql, values);
}

void setIndexed(bool indexed)
{
    if (g_world->indexed == indexed)
        return;
    if (indexed) {
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ruku_bianma ON ruku (bianma)"));
        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS pay_bianma ON pay (bianma)"));
    } else {
        exec(QStringLiteral("DROP INDEX IF EXISTS ruku_bianma"));
        exec(QStringLiteral("DROP INDEX IF EXISTS pay_bianma"));
    }
    g_world->indexed = indexed;
}

// The cart: the first `lines` goods, one of each.
void fillCart(int lines)
{
    cart::DeleteAll();
    DbTransaction transaction(DM->con_main);
    for (int i = 0; i < lines; ++i)
        exec(QStringLiteral("insert into pay values(?, ?, 3.5, 3, 1, 3.5, 'vip', 3)"),
             {goodsCode(i), QStringLiteral("商品%1").arg(i)});
    transaction.commit();
    g_world->pay->Pay_Refresh();
}

void typeCode(QLineEdit* field, const QString& code)
{
    for (const QChar c : code) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field, &enter);
}

// A barcode already in the cart: its quantity goes up (three updates in one transaction).
void BM_ScanRepeated(benchmark::State& state)
{
    setIndexed(state.range(0) == 1);
    fillCart(kCartLines);
    int i = 0;
    for (auto _ : state)
        typeCode(g_world->pay->edt_tiaoma, goodsCode(i++ % kCartLines));
    state.SetLabel(state.range(0) ? "bianma index" : "no index");
}

// A barcode of the stock that is not in the cart yet: looked up in ruku and inserted.
void BM_ScanNew(benchmark::State& state)
{
    setIndexed(state.range(0) == 1);
    fillCart(kCartLines);
    int i = kGoods / 2;
    for (auto _ : state) {
        const QString code = goodsCode(i++);
        typeCode(g_world->pay->edt_tiaoma, code);
        state.PauseTiming();
        cart::DeleteLine(code);
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "bianma index" : "no index");
}

// The last thousand goods of the stock are sold by weight, with their number as PLU.
constexpr int kWeighedGoods = 1000;

// A scale's code (amount 6.8, default format) for weighed goods: read, looked up by PLU (after
// the barcode itself), priced and added as a line of its own.
void BM_ScanScaleCode(benchmark::State& state)
{
    setIndexed(true);
    fillCart(kCartLines);
    int i = 0;
    for (auto _ : state) {
        QString code =
            QStringLiteral("2%1").arg(kGoods - kWeighedGoods + i++ % kWeighedGoods, 6, 10, QLatin1Char('0')) +
            QStringLiteral("00680");
        code += scale::CheckDigit(code);
        typeCode(g_world->pay->edt_tiaoma, code);
        state.PauseTiming();
        exec(QStringLiteral("delete from pay where rowid = (select max(rowid) from pay)"));
        state.ResumeTiming();
    }
}

// A refresh of 200 lines after one of them changed (as after a scan): the whole cart is read
// again, the changed row is rewritten.
void BM_PayRefresh(benchmark::State& state)
{
    setIndexed(true);
    fillCart(kCartLines);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        exec(QStringLiteral("update pay set shuliang = shuliang + 1 where bianma = ?"),
             {goodsCode(i++ % kCartLines)});
        state.ResumeTiming();
        g_world->pay->Pay_Refresh();
    }
}

// A refresh when nothing has changed (every digit key of a scan).
void BM_PayRefreshUnchanged(benchmark::State& state)
{
    setIndexed(true);
    fillCart(kCartLines);
    for (auto _ : state)
        g_world->pay->Pay_Refresh();
}

// The same into an empty list (the first refresh after the list was cleared).
void BM_PayRefreshEmptyList(benchmark::State& state)
{
    setIndexed(true);
    fillCart(kCartLines);
    for (auto _ : state) {
        state.PauseTiming();
        g_world->pay->lv_old_date->clear();
        state.ResumeTiming();
        g_world->pay->Pay_Refresh();
    }
}

// Settlement of a 50-line standalone sale (sold lines in one durable transaction) and the
// receipt's composition on a printer that only measures.
void BM_SettleAndReceipt50(benchmark::State& state)
{
    setIndexed(true);
    fillCart(50);
    ResetCheckoutValues();
    RegularTotal = cart::Sum(QStringLiteral("xiaoji"));
    MemberTotal = cart::Sum(QStringLiteral("vipxiaoji"));
    for (auto _ : state) {
        // Each sale has a number of its own: a window per sale, as at the till.
        state.PauseTiming();
        TFormToPay window;
        window.scGPEdit_sale->setText(RegularTotal.toText());
        state.ResumeTiming();
        window.pay_pay();
        if (!window.pay_new_print())
            state.SkipWithError("printing failed");
    }
    state.counters["receipt_lines"] = g_world->printer.lines;
}

BENCHMARK(BM_PayRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PayRefreshUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PayRefreshEmptyList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanRepeated)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ScanNew)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ScanScaleCode)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_SettleAndReceipt50)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ScanRepeated)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_ScanNew)->Arg(0)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench_support::SilentToaster toaster;
    SilentMessages messages;
    bench_support::SystemClock clock;
    RejectingModal modal;
    platform::install<platform::Toaster>(&toaster);
    platform::install<platform::MessageBoxes>(&messages);
    platform::install<platform::Clock>(&clock);
    platform::install<platform::ModalRunner>(&modal);

    World world;
    g_world = &world;
    // KOVORA_BENCH_DIR puts the database on another disk (the default is the system's temp folder).
    const QString base = qEnvironmentVariableIsSet("KOVORA_BENCH_DIR")
                             ? qEnvironmentVariable("KOVORA_BENCH_DIR")
                             : world.dir.path();
    QDir(base).mkpath(QStringLiteral("src"));
    const QString dbPath = base + QStringLiteral("/src/bench-checkout.db");
    QFile::remove(dbPath);
    if (const QString error = InitDatabase(dbPath); !error.isEmpty())
        qFatal("%s", qPrintable(error));
    world.dm = std::make_unique<TDM>(dbPath);
    DM = world.dm.get();
    platform::install<printing::TextPrinter>(&world.printer);
    CurrentUser = StandaloneUser;
    CurrentRole = QStringLiteral("boss");
    ConfigPath = base + QStringLiteral("/src/cofing.ini");
    config::EnsureFileExists(ConfigPath);
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("imgpath"),
                          QStringLiteral("/none.png"));
    {
        DbTransaction transaction(DM->con_main);
        for (int i = 0; i < kGoods; ++i)
            exec(QStringLiteral(
                     "insert into ruku values('饮料', ?, ?, 100, '瓶', 2, 3.5, 3, '2026/05/01 09:00:00')"),
                 {QStringLiteral("商品%1").arg(i), goodsCode(i)});
        for (int i = kGoods - kWeighedGoods; i < kGoods; ++i)
            exec(QStringLiteral("insert into ruku_weighed (bianma, plu) values (?, ?)"),
                 {goodsCode(i), QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'))});
        transaction.commit();
    }
    world.pay = std::make_unique<TFormPay>();
    world.pay->resize(1000, 640);
    world.pay->show();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world.pay.reset();
    DM = nullptr;
    world.dm.reset();
    QFile::remove(dbPath);
    return 0;
}
