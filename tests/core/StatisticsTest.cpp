/*
 * Tests the standalone statistics against a database fixture: sold and stocked insert rows into
 * chuku and ruku, and fetch runs FetchStandaloneFigures on DM's qry_ruku and qry_chuku with a
 * fixed now. PeriodRange gives each period as a half-open pair of riqi texts. The figures give
 * money sums per period as decimal text, plus top and low rankings of products by total quantity
 * across all dates. One test has a second connection write to the same file between fetches,
 * checking that a fetch leaves no read open. The StaffRanking tests check the server path each
 * period word picks and how a reply becomes ranked rows or one tip.
 */
#include "reports/StaffRanking.h"
#include "reports/StandaloneStatistics.h"
#include "services/ServerApi.h"
#include "services/UDm.h"
#include "tests/support/DatabaseFixture.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

using testing_support::DatabaseTest;

namespace {

// A fixed clock in the second quarter keeps every period boundary in these tests the same whenever
// they run.
const QDateTime kNow(QDate(2026, 5, 20), QTime(10, 0, 0));

} // namespace

class Statistics : public DatabaseTest
{
protected:
    // Adds one sales row; shoujia is the unit price and riqi the sale time, in the same text form
    // as the period bounds.
    void sold(const QString& bianma, const QString& name, double price, int quantity, const QString& riqi)
    {
        exec(QStringLiteral("INSERT INTO chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi)"
                            " VALUES (?, ?, '', ?, ?, ?)"),
             {name, bianma, quantity, price, riqi});
    }
    // Adds one stock-in row; only jinjia, the quantity and riqi vary, and the purchase sums equal
    // jinjia × quantity, for example 1.2 × 10 = 12 for today.
    void stocked(const QString& bianma, double price, int quantity, const QString& riqi)
    {
        exec(QStringLiteral("INSERT INTO ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia,"
                            " zhekou, riqi) VALUES ('饮料', '货', ?, ?, '瓶', ?, 0, 0, ?)"),
             {bianma, quantity, price, riqi});
    }
    // now defaults to kNow; the figures are read through DM's qry_ruku and qry_chuku, the same
    // query objects the last test writes through.
    standalonestats::StandaloneFigures fetch(const QDateTime& now = kNow)
    {
        return standalonestats::FetchStandaloneFigures(DM->qry_ruku, DM->qry_chuku, now);
    }
};

// A range runs from the period's first second to the next period's first second, so to is
// exclusive. The cases cross a year end, end a quarter in March and end a leap-year February.
TEST_F(Statistics, PeriodsAreTheCalendarDayMonthAndQuarter)
{
    struct Case
    {
        QDateTime now;
        standalonestats::StatPeriod period;
        QString from, to;
    };
    const QList<Case> cases = {
        {kNow, standalonestats::StatPeriod::Day, u"2026/05/20 00:00:00"_s, u"2026/05/21 00:00:00"_s},
        {kNow, standalonestats::StatPeriod::Month, u"2026/05/01 00:00:00"_s, u"2026/06/01 00:00:00"_s},
        {kNow, standalonestats::StatPeriod::Quarter, u"2026/04/01 00:00:00"_s, u"2026/07/01 00:00:00"_s},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), standalonestats::StatPeriod::Day,
         u"2026/12/31 00:00:00"_s, u"2027/01/01 00:00:00"_s},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)), standalonestats::StatPeriod::Quarter,
         u"2026/10/01 00:00:00"_s, u"2027/01/01 00:00:00"_s},
        {QDateTime(QDate(2026, 3, 31), QTime(8, 0)), standalonestats::StatPeriod::Quarter,
         u"2026/01/01 00:00:00"_s, u"2026/04/01 00:00:00"_s},
        {QDateTime(QDate(2024, 2, 29), QTime(8, 0)), standalonestats::StatPeriod::Month,
         u"2024/02/01 00:00:00"_s, u"2024/03/01 00:00:00"_s},
    };
    for (const Case& c : cases) {
        const standalonestats::RiqiRange range = standalonestats::PeriodRange(c.period, c.now);
        EXPECT_EQ(range.from, c.from);
        EXPECT_EQ(range.to, c.to);
    }
}

TEST_F(Statistics, SumsCountEachRowInTheRightPeriodsExactly)
{
    // Today, its last second, later this month, earlier this quarter, the quarter before,
    // the same day a year ago and the next quarter.
    sold(u"1"_s, u"可乐"_s, 0.1, 3, u"2026/05/20 08:00:00"_s);
    sold(u"1"_s, u"可乐"_s, 2.5, 1, u"2026/05/20 23:59:59"_s);
    sold(u"2"_s, u"面包"_s, 4.35, 2, u"2026/05/21 00:00:00"_s);
    sold(u"3"_s, u"牛奶"_s, 6, 5, u"2026/04/01 00:00:00"_s);
    sold(u"3"_s, u"牛奶"_s, 100, 1, u"2026/03/31 23:59:59"_s);
    sold(u"3"_s, u"牛奶"_s, 100, 1, u"2025/05/20 10:00:00"_s);
    sold(u"3"_s, u"牛奶"_s, 100, 1, u"2026/07/01 00:00:00"_s);
    stocked(u"1"_s, 1.2, 10, u"2026/05/20 09:00:00"_s);
    stocked(u"2"_s, 3.3, 3, u"2026/05/02 09:00:00"_s);
    stocked(u"3"_s, 4, 5, u"2025/06/01 09:00:00"_s);

    // The bounds sit exactly on period edges: 23:59:59 today is in the day, the 21st's midnight
    // only in the month, and 04/01 00:00:00 is the quarter's first second. 03/31 23:59:59, a year
    // ago and 07/01 00:00:00 fall outside. The 2025 stock-in row counts in no period.
    const standalonestats::StandaloneFigures f = fetch();
    EXPECT_TRUE(f.hasPurchases);
    EXPECT_TRUE(f.hasSales);
    EXPECT_EQ(f.dayOut, u"2.8"_s);      // 0.3 + 2.5, without floating-point noise
    EXPECT_EQ(f.monthOut, u"11.5"_s);   // + 8.7
    EXPECT_EQ(f.quarterOut, u"41.5"_s); // + 30
    EXPECT_EQ(f.dayIn, u"12"_s);
    EXPECT_EQ(f.monthIn, u"21.9"_s);
    EXPECT_EQ(f.quarterIn, u"21.9"_s);
}

TEST_F(Statistics, PeriodsWithoutRowsGiveEmptyTexts)
{
    sold(u"1"_s, u"可乐"_s, 3, 1, u"2025/05/20 10:00:00"_s);
    stocked(u"1"_s, 2, 1, u"2025/05/20 10:00:00"_s);
    // No row falls in any period, so each sum is an empty text rather than "0". hasPurchases and
    // hasSales stay true, and the year-old sale still ranks because rankings span all dates.
    const standalonestats::StandaloneFigures f = fetch();
    EXPECT_TRUE(f.hasPurchases);
    EXPECT_TRUE(f.hasSales);
    for (const QString& sum : {f.dayIn, f.monthIn, f.quarterIn, f.dayOut, f.monthOut, f.quarterOut})
        EXPECT_EQ(sum, u""_s);
    EXPECT_EQ(f.top.size(), 1);

    DM->qry_chuku.finish();
    exec(QStringLiteral("DELETE FROM chuku"));
    exec(QStringLiteral("DELETE FROM ruku"));
    // With both tables empty the has flags turn false and the ranking is empty.
    const standalonestats::StandaloneFigures empty = fetch();
    EXPECT_FALSE(empty.hasPurchases);
    EXPECT_FALSE(empty.hasSales);
    EXPECT_TRUE(empty.top.isEmpty());
}

TEST_F(Statistics, RankingsRankProductsByTotalQuantity)
{
    // The same product sold in 9 and 7 is one product with 16, ahead of a single line of 10.
    sold(u"A"_s, u"可乐"_s, 3, 9, u"2026/05/20 08:00:00"_s);
    sold(u"B"_s, u"面包"_s, 3, 10, u"2026/05/20 08:00:00"_s);
    sold(u"A"_s, u"可乐"_s, 3, 7, u"2025/01/01 08:00:00"_s);
    for (int i = 0; i < 6; ++i)
        sold(QStringLiteral("C%1").arg(i), QStringLiteral("货%1").arg(i), 1, i + 1, u"2026/05/20 08:00:00"_s);
    sold(u"C0"_s, u"货0"_s, 1, 1, u"2026/05/20 09:00:00"_s); // C0: 2, ties with C1

    // A's 16 joins its 2026 and 2025 rows. top takes the five largest totals and low the five
    // smallest; C0 and C1 tie at 2 and come in bianma order here.
    const standalonestats::StandaloneFigures f = fetch();
    auto codes = [](const QList<standalonestats::SalesRankRow>& rows) {
        QStringList out;
        for (const standalonestats::SalesRankRow& row : rows)
            out.append(row.bianma + u':' + row.shuliang);
        return out;
    };
    EXPECT_EQ(codes(f.top), (QStringList{u"A:16"_s, u"B:10"_s, u"C5:6"_s, u"C4:5"_s, u"C3:4"_s}));
    EXPECT_EQ(codes(f.low), (QStringList{u"C0:2"_s, u"C1:2"_s, u"C2:3"_s, u"C3:4"_s, u"C4:5"_s}));
    EXPECT_EQ(f.top[0].mingcheng, u"可乐"_s);
}

// Three products give three rows in each list, with top led by C's 3 and low by A's 1.
TEST_F(Statistics, ShortTablesGiveShortRankings)
{
    sold(u"A"_s, u"可乐"_s, 3, 1, u"2026/05/20 08:00:00"_s);
    sold(u"B"_s, u"面包"_s, 3, 2, u"2026/05/20 08:00:00"_s);
    sold(u"C"_s, u"牛奶"_s, 3, 3, u"2026/05/20 08:00:00"_s);
    const standalonestats::StandaloneFigures f = fetch();
    EXPECT_EQ(f.top.size(), 3);
    EXPECT_EQ(f.low.size(), 3);
    EXPECT_EQ(f.top[0].bianma, u"C"_s);
    EXPECT_EQ(f.low[0].bianma, u"A"_s);
}

TEST_F(Statistics, LinesWithoutBarcodeAreNoProduct)
{
    sold(u"0000000000000"_s, u"无码商品"_s, 2, 50, u"2026/05/20 08:00:00"_s);
    sold(u"0000000000000"_s, u"无码商品"_s, 5, 1, u"2026/05/20 08:00:00"_s);
    sold(u""_s, u"无码商品"_s, 1, 1, u"2026/05/20 08:00:00"_s);
    sold(u"A"_s, u"可乐"_s, 3, 2, u"2026/05/20 08:00:00"_s);
    // The all-zero bar code and the empty one are left out of both rankings but still summed: 2 ×
    // 50 + 5 × 1 + 1 × 1 + 3 × 2 = 112.
    const standalonestats::StandaloneFigures f = fetch();
    ASSERT_EQ(f.top.size(), 1);
    ASSERT_EQ(f.low.size(), 1);
    EXPECT_EQ(f.top[0].bianma, u"A"_s);
    EXPECT_EQ(f.low[0].bianma, u"A"_s);
    // They are still sales: the sums count them.
    EXPECT_EQ(f.dayOut, u"112"_s);
}

// Another program writes to the file between two of ours: a fetch holds no read open, so neither
// our next write nor the next fetch meets "database is locked" or an old snapshot.
TEST_F(Statistics, FetchLeavesTheDatabaseFreeForWriters)
{
    sold(u"A"_s, u"可乐"_s, 3, 2, u"2026/05/20 08:00:00"_s);
    stocked(u"A"_s, 2, 5, u"2026/05/20 08:00:00"_s);
    const QString other = QStringLiteral("other_process");
    // Two rounds, so the second also checks that the first round's fetch and writes left nothing
    // open.
    for (int round = 0; round < 2; ++round) {
        const standalonestats::StandaloneFigures before = fetch();
        ASSERT_FALSE(before.top.isEmpty());
        {
            // A second named connection to dbPath writes a sale of 9 B, which outranks A's 2, and
            // one stock-in row.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
            db.setDatabaseName(dbPath);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(
                q.exec(QStringLiteral("INSERT INTO chuku (mingcheng, bianma, huiyuan, shuliang, shoujia,"
                                      " riqi) VALUES ('面包', 'B', '', 9, 1, '2026/05/20 09:00:00')")));
            ASSERT_TRUE(
                q.exec(QStringLiteral("INSERT INTO ruku (fenlei, mingcheng, bianma, shuliang, danwei,"
                                      " jinjia, shoujia, zhekou, riqi) VALUES ('x', 'y', 'Z', 1, 'z', 1,"
                                      " 1, 1, '2026/05/20 09:00:00')")));
        }
        // removeDatabase runs after the block so that db and q are already destroyed; Qt warns
        // when a connection is removed while still in use.
        QSqlDatabase::removeDatabase(other);
        // Each write goes through one of DM's own queries, and qry_chuku and qry_ruku are the ones
        // fetch used.
        EXPECT_NO_THROW(
            ExecSql(DM->qry_pay, QStringLiteral("INSERT INTO pay (bianma, huiyuan) VALUES ('1', 'vip')")));
        EXPECT_NO_THROW(ExecSql(DM->qry_ruku, QStringLiteral("UPDATE ruku SET shuliang = shuliang + 1")));
        EXPECT_NO_THROW(ExecSql(DM->qry_chuku, QStringLiteral("DELETE FROM chuku WHERE bianma = 'none'")));
        const standalonestats::StandaloneFigures after = fetch();
        // B leads only if this fetch sees the other connection's insert rather than an older
        // snapshot.
        EXPECT_EQ(after.top[0].bianma, u"B"_s);
    }
}

TEST(StaffRanking, PeriodsPickTheirPathOthersNone)
{
    // Only the exact words 日, 月 and 季 pick a path; an empty string, another word, or 日 with a
    // trailing space gives an empty path.
    EXPECT_EQ(staffranking::StaffRankingPath(QStringLiteral("日")), api::pcGetDorder());
    EXPECT_EQ(staffranking::StaffRankingPath(QStringLiteral("月")), api::pcGetMorder());
    EXPECT_EQ(staffranking::StaffRankingPath(QStringLiteral("季")), api::pcGetQorder());
    for (const QString& other : {QString(), QStringLiteral("年"), QStringLiteral("日 ")})
        EXPECT_TRUE(staffranking::StaffRankingPath(other).isEmpty()) << other.toStdString();
}

TEST(StaffRanking, RepliesGiveRankedRowsOrOneTip)
{
    // Rows are numbered from 1 and carry user_id and allprice, with the numeric 7 becoming "7".
    const staffranking::StaffRanking ranked = staffranking::ReadStaffRanking(QStringLiteral(
        R"({"status":"200","data":[{"user_id":"13800000001","allprice":"120.5"},{"user_id":"13800000002","allprice":7}]})"));
    EXPECT_TRUE(ranked.tipText.isEmpty());
    EXPECT_EQ(ranked.rows, (QList<QStringList>{{u"1"_s, u"13800000001"_s, u"120.5"_s},
                                               {u"2"_s, u"13800000002"_s, u"7"_s}}));

    // Each failure gives no rows and one tip: empty text, non-JSON, a 200 with empty data, a 401
    // whose message becomes the tip text, and a 403 whose message is not used.
    const struct
    {
        QString reply, caption, text;
    } tips[] = {
        {QString(), QStringLiteral("连接异常"), QStringLiteral("异常状态")},
        {QStringLiteral("<html>502</html>"), QStringLiteral("连接异常"), QStringLiteral("打卡状态查询失败")},
        {QStringLiteral(R"({"status":"200","data":[]})"), QStringLiteral("服务器异常"),
         QStringLiteral("用户查询为空")},
        {QStringLiteral(R"({"status":"401","msg":"无相关记录","data":[]})"), QStringLiteral("记录提示"),
         QStringLiteral("无相关记录")},
        {QStringLiteral(R"({"status":"403","msg":"权限不足"})"), QStringLiteral("记录提示"),
         QStringLiteral("无记录")},
    };
    for (const auto& c : tips) {
        const staffranking::StaffRanking ranking = staffranking::ReadStaffRanking(c.reply);
        EXPECT_TRUE(ranking.rows.isEmpty()) << c.reply.toStdString();
        EXPECT_EQ(ranking.tipCaption, c.caption) << c.reply.toStdString();
        EXPECT_EQ(ranking.tipText, c.text) << c.reply.toStdString();
    }
}
