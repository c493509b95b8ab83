#include "app/Session.h"
#include "checkout/Outbox.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/e2e/ServerE2E.h"
#include "tests/faults/CrashSale.h"
#include "tests/faults/CrashVfs.h"
#include "tests/faults/OutboxDrain.h"
#include "tests/faults/ShopRecords.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// One run of the child: how it ended and what it printed.
struct ChildRun
{
    bool crashed = false;
    bool finished = false;
    QString output;
};

ChildRun runChild(const QStringList& arguments, long crashAt, bool resume = false,
                  const QString& paymentCode = crashsale::kPaymentCode)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(crashsale::kCrashAtVariable), QString::number(crashAt));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(crashsale::kResumeVariable), resume ? u"1"_s : u"0"_s);
    environment.insert(QString::fromLatin1(crashsale::kPaymentCodeVariable), paymentCode);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(KOVORA_CRASH_CHILD), arguments);
    ChildRun run;
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        run.output = QStringLiteral("the child did not end within 30 s");
        return run;
    }
    run.output = QString::fromUtf8(child.readAll());
    run.crashed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == crashvfs::CrashExitCode;
    run.finished = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

// A cart line as the crash checks compare it: barcode x quantity.
QString lineText(const QString& code, qint64 quantity)
{
    return code + u'x' + QString::number(quantity);
}

// What a killed run left in its local database, read through a connection of its own (the file is
// reopened as the next start of the program would, recovering the write-ahead log).
struct LocalState
{
    QString integrity;
    QStringList cart;        // barcode x quantity, in the table's order
    QStringList badCartRows; // rows whose line amounts do not match quantity x price
    QStringList soldLines;   // chuku: barcode x quantity @ price
    QStringList outbox;      // stored requests
};

LocalState readLocalState(const QString& dbPath)
{
    static int counter = 0;
    const QString name = QStringLiteral("crash_check_%1").arg(++counter);
    LocalState state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (!db.open()) {
            state.integrity = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA integrity_check"));
            state.integrity = q.next() ? q.value(0).toString() : q.lastError().text();
            q.exec(QStringLiteral("select bianma, shuliang, shoujia, zhekoujia, xiaoji, vipxiaoji from pay "
                                  "order by rowid"));
            while (q.next()) {
                const qint64 quantity = q.value(1).toLongLong();
                const QString line = lineText(q.value(0).toString(), quantity);
                state.cart.append(line);
                const bool amountsMatch =
                    std::abs(q.value(4).toDouble() - double(quantity) * q.value(2).toDouble()) < 1e-6 &&
                    std::abs(q.value(5).toDouble() - double(quantity) * q.value(3).toDouble()) < 1e-6;
                if (!amountsMatch)
                    state.badCartRows.append(line);
            }
            q.exec(QStringLiteral("select bianma, shuliang, shoujia from chuku order by rowid"));
            while (q.next())
                state.soldLines.append(lineText(q.value(0).toString(), q.value(1).toLongLong()) + u'@' +
                                       QString::number(q.value(2).toDouble()));
            q.exec(QStringLiteral("select path from outbox order by id"));
            while (q.next())
                state.outbox.append(q.value(0).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return state;
}

bool fileContainsLine(const QString& path, const QString& line)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QString::fromUtf8(file.readAll()).split(u'\n').contains(line);
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to + QStringLiteral("/src"));
    for (const QString& file : QDir(from + QStringLiteral("/src")).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + QStringLiteral("/src/") + file, to + QStringLiteral("/src/") + file));
}

// Prints a figure line the closing note can quote, and records it in the test's XML output.
void reportCrashPoints(const std::string& sale, long points, std::optional<long> soldAgain = {})
{
    ::testing::Test::RecordProperty("crash_points", int(points));
    std::printf("FAULT-SUMMARY crash %s: crash_points=%ld", sale.c_str(), points);
    if (soldAgain) {
        ::testing::Test::RecordProperty("sold_again", int(*soldAgain));
        std::printf(" sold_again=%ld", *soldAgain);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Upper bound on the runs of one sale, so a child that never finishes cannot loop the test.
constexpr long kMaxCrashPoints = 200;

} // namespace

// A standalone sale (three scans, a no-barcode item, cash, receipt, the cart emptied), killed at
// each database sync in turn. After every kill the file is intact, the cart is one the cashier
// saw, and the sale is in chuku wholly or not at all; once the sale was settled it is there.
class StandaloneCrash : public testing_support::KovoraTest
{
protected:
    StandaloneCrash()
    {
        const auto stock = [this](const crashsale::StockGoods& goods) {
            exec(QStringLiteral(
                     "insert into ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, "
                     "zhekou, riqi) values('饮料', ?, ?, 100, '件', 1, ?, ?, '2026/05/01 09:00:00')"),
                 {QString::fromUtf8(goods.name), QString::fromLatin1(goods.code),
                  QString::fromLatin1(goods.price).toDouble(),
                  QString::fromLatin1(goods.memberPrice).toDouble()});
        };
        stock(crashsale::kCola);
        stock(crashsale::kChips);
        // The template folder is closed before it is copied.
        DM = nullptr;
        dataModule.reset();
    }
};

TEST_F(StandaloneCrash, EverySyncLeavesTheSaleWholeOrAbsent)
{
    const QString cola = QString::fromLatin1(crashsale::kCola.code);
    const QString chips = QString::fromLatin1(crashsale::kChips.code);
    const QString none = QStringLiteral("0000000000000");
    // The carts the cashier sees, one scan after another.
    const QList<QStringList> carts = {{},
                                      {lineText(cola, 1)},
                                      {lineText(cola, 2)},
                                      {lineText(cola, 2), lineText(chips, 1)},
                                      {lineText(cola, 2), lineText(chips, 1), lineText(none, 1)}};
    const QStringList sale = {lineText(cola, 2) + u"@3"_s, lineText(chips, 1) + u"@6.5"_s,
                              lineText(none, 1) + u"@12.5"_s};

    long points = 0;
    for (long n = 1; n <= kMaxCrashPoints; ++n) {
        const QString folder = dir.filePath(QStringLiteral("run%1").arg(n));
        copyFolder(dir.path(), folder);
        const ChildRun run = runChild({QStringLiteral("standalone"), folder}, n);
        if (run.finished) {
            // The sale ran to its end: the last check is that it is recorded once.
            EXPECT_EQ(readLocalState(folder + u"/src/sql.db"_s).soldLines, sale);
            break;
        }
        ASSERT_TRUE(run.crashed) << "run " << n << ": " << run.output.toStdString();
        ++points;
        const LocalState state = readLocalState(folder + QStringLiteral("/src/sql.db"));
        const bool settled = fileContainsLine(folder + u"/progress.txt"_s, crashsale::kSettledToast);
        SCOPED_TRACE(QStringLiteral("crash at sync %1: cart [%2], sold [%3]")
                         .arg(n)
                         .arg(state.cart.join(u' '), state.soldLines.join(u' '))
                         .toStdString());
        EXPECT_EQ(state.integrity, u"ok"_s);
        EXPECT_TRUE(state.badCartRows.isEmpty());
        EXPECT_TRUE(carts.contains(state.cart));
        EXPECT_TRUE(state.soldLines.isEmpty() || state.soldLines == sale);
        if (settled) {
            EXPECT_EQ(state.soldLines, sale);
        }
        // Once sold, the cart is either still the whole sale (not yet emptied) or empty.
        if (!state.soldLines.isEmpty()) {
            EXPECT_TRUE(state.cart == carts.back() || state.cart.isEmpty());
        }
    }
    EXPECT_GE(points, 3);
    reportCrashPoints("standalone", points);
}

// Online sales with member and coupon, killed at each database sync; the server runs in this
// process. After every kill the program starts again on the file and sends what its outbox holds:
// a settled sale is then on the server. A sale the server does not have is sold again by the
// cashier (same goods, same payment code). In the end the server has the sale exactly once, whole,
// with one coupon use, and a payment code was charged exactly once.
class OnlineCrash : public testing_support::KovoraTest, public ReferenceShop
{
protected:
    OnlineCrash() : ReferenceShop(dir.path(), instantPayment())
    {
        signInAs("admin", u"boss"_s);
        phone = CurrentUser;
        session = SessionToken;
        EXPECT_TRUE(crashsale::AddOnlineGoods(firstSubcategory()));
        DM = nullptr;
        dataModule.reset();
    }

    // The program starts again on a run's file: the same account signs in and the outbox is sent
    // until it is empty, with the pauses between rounds passing on the clock.
    void restartAndDrain(const QString& dbPath)
    {
        TDM restarted(dbPath);
        DM = &restarted;
        CurrentUser = phone;
        SessionToken = session;
        EXPECT_TRUE(faults::DrainOutbox(platform.clock, phone))
            << outbox::Pending(phone).join(u'\n').toStdString();
        DM = nullptr;
    }

    void crashEverySync(const QString& mode);

    // The child's clock is not the server's: the sandbox pays an accepted code at once.
    static kovora::server::ApiOptions instantPayment()
    {
        kovora::server::ApiOptions options;
        options.payDelayMs = 0;
        return options;
    }

    QString phone;
    QString session;
};

void OnlineCrash::crashEverySync(const QString& mode)
{
    using crashsale::kRice;
    using crashsale::kSoy;
    const QList<QStringList> carts = {
        {}, {lineText(kRice, 1)}, {lineText(kRice, 2)}, {lineText(kRice, 2), lineText(kSoy, 1)}};
    faults::ShopRecords records(shop.server().database(), serverClock);
    long points = 0;
    long soldAgain = 0; // crash points after which the cashier had to sell again
    for (long n = 1; n <= kMaxCrashPoints; ++n) {
        const QString folder = dir.filePath(QStringLiteral("%1%2").arg(mode).arg(n));
        copyFolder(dir.path(), folder);
        const faults::ShopRecords::Mark before = records.mark();
        // The customer of this crash point: one payment code, whoever tries the sale again.
        const QString code = QStringLiteral("1345678901234") + QString::number(n).rightJustified(5, u'0');
        const ChildRun run = runChild({mode, folder, ServerBaseUrl, phone, session}, n, false, code);
        const QString dbPath = folder + QStringLiteral("/src/sql.db");
        const LocalState state = readLocalState(dbPath);
        const bool settled = fileContainsLine(folder + u"/progress.txt"_s, crashsale::kSettledToast);
        if (!run.finished) {
            ASSERT_TRUE(run.crashed) << "run " << n << ": " << run.output.toStdString();
        }
        SCOPED_TRACE(QStringLiteral("%1 sale, crash at sync %2: cart [%3], outbox %4, settled %5")
                         .arg(mode)
                         .arg(n)
                         .arg(state.cart.join(u' '))
                         .arg(state.outbox.size())
                         .arg(settled)
                         .toStdString());
        EXPECT_EQ(state.integrity, u"ok"_s);
        EXPECT_TRUE(state.badCartRows.isEmpty());
        EXPECT_TRUE(carts.contains(state.cart));

        // The program starts again: what the outbox kept goes out.
        restartAndDrain(dbPath);
        const faults::ShopRecords::Delta afterRestart = records.since(before);
        if (settled || run.finished) {
            EXPECT_EQ(afterRestart.sales, 1) << "a settled sale was lost";
        }
        // The cashier scans the goods again and starts checkout: whatever the program settles by
        // itself before a new sale (a payment left open) goes out. A sale the shop still does not
        // have is then sold again, paid the same way with the same payment code.
        if (!run.finished && afterRestart.sales == 0) {
            const QStringList arguments = {mode, folder, ServerBaseUrl, phone, session};
            const ChildRun resumed = runChild(arguments, 0, true, code);
            EXPECT_TRUE(resumed.finished) << resumed.output.toStdString();
            restartAndDrain(dbPath);
            if (records.since(before).sales == 0) {
                const ChildRun again = runChild(arguments, 0, false, code);
                EXPECT_TRUE(again.finished) << again.output.toStdString();
                restartAndDrain(dbPath);
                ++soldAgain;
            }
        }
        const faults::ShopRecords::Delta delta = records.since(before);
        EXPECT_EQ(delta.sales, 1) << "recorded " << delta.sales << " times";
        EXPECT_EQ(delta.couponUses, 1) << "coupon used " << delta.couponUses << " times";
        EXPECT_EQ(delta.chargedOrders, mode == u"wechat" ? 1 : 0)
            << "charged " << delta.chargedOrders << " times in " << delta.orders << " payment orders";
        EXPECT_EQ(delta.lastSaleLines, QStringList({lineText(kRice, 2), lineText(kSoy, 1)}));
        EXPECT_EQ(delta.lastSaleTotal, crashsale::kPayable);
        EXPECT_EQ(delta.lastSaleMember, crashsale::kMember);
        if (run.finished)
            break;
        ++points;
    }
    EXPECT_GE(points, 3);
    reportCrashPoints("online-" + mode.toStdString(), points, soldAgain);
}

TEST_F(OnlineCrash, CashSaleEverySyncEndsRecordedOnce)
{
    crashEverySync(QStringLiteral("cash"));
}

TEST_F(OnlineCrash, PaymentCodeSaleEverySyncChargedOnceRecordedOnce)
{
    crashEverySync(QStringLiteral("wechat"));
}
