#include "reports/StandaloneStatistics.h"

#include "services/Currency.h"
#include "services/UDm.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace standalonestats {

namespace {

QDate periodStart(StatPeriod period, QDate today)
{
    switch (period) {
    case StatPeriod::Day:
        return today;
    case StatPeriod::Month:
        return QDate(today.year(), today.month(), 1);
    case StatPeriod::Quarter:
        return QDate(today.year(), (today.month() - 1) / 3 * 3 + 1, 1);
    }
    return today;
}

QDate periodEnd(StatPeriod period, QDate start)
{
    switch (period) {
    case StatPeriod::Day:
        return start.addDays(1);
    case StatPeriod::Month:
        return start.addMonths(1);
    case StatPeriod::Quarter:
        return start.addMonths(3);
    }
    return start.addDays(1);
}

QString dayText(QDate day)
{
    return DateTimeText(QDateTime(day, QTime(0, 0)));
}

// A sum of ten-thousandths as shown in the window; NULL (no row in the period) gives "".
QString sumText(const QVariant& raw)
{
    if (raw.isNull())
        return {};
    if (raw.typeId() == QMetaType::Double)
        return Currency::fromRaw(std::llround(raw.toDouble())).toText();
    return Currency::fromRaw(raw.toLongLong()).toText();
}

bool hasRows(QSqlQuery& query, const QString& table)
{
    ExecSql(query, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table));
    const bool found = query.next();
    query.finish();
    return found;
}

// The three period sums of price × shuliang in one pass over this quarter's rows: the day and
// the month lie inside the quarter, so the quarter's range bounds the index scan.
void periodSums(QSqlQuery& query, const QString& table, const QString& price, const QDateTime& now,
                QString& day, QString& month, QString& quarter)
{
    const RiqiRange d = PeriodRange(StatPeriod::Day, now);
    const RiqiRange m = PeriodRange(StatPeriod::Month, now);
    const RiqiRange q = PeriodRange(StatPeriod::Quarter, now);
    // Weighed goods are stocked in grams at a price per kilogram.
    const QString amount =
        table == u"ruku" ? QStringLiteral("(CASE WHEN bianma IN (SELECT bianma FROM ruku_weighed) THEN "
                                          "(CAST(round(%1 * 10000) AS INTEGER) * shuliang + 500) / "
                                          "1000 ELSE CAST(round(%1 * 10000) AS INTEGER) * shuliang END)")
                               .arg(price)
                         : QStringLiteral("CAST(round(%1 * 10000) AS INTEGER) * shuliang").arg(price);
    const QString sql = QStringLiteral("SELECT sum(CASE WHEN riqi >= ? AND riqi < ? THEN %1 END),"
                                       " sum(CASE WHEN riqi >= ? AND riqi < ? THEN %1 END),"
                                       " sum(%1) FROM %2 WHERE riqi >= ? AND riqi < ?")
                            .arg(amount, table);
    ExecSql(query, sql, {d.from, d.to, m.from, m.to, q.from, q.to});
    if (query.next()) {
        day = sumText(query.value(0));
        month = sumText(query.value(1));
        quarter = sumText(query.value(2));
    }
    query.finish();
}

struct ProductTotal
{
    QString bianma;
    qint64 total = 0;
};

// Total quantity sold per product (one row per barcode), in barcode order. Lines sold without a
// barcode (thirteen zeros, or none at all) are no product and stay out of the rankings.
QList<ProductTotal> productTotals(QSqlQuery& query)
{
    ExecSql(query,
            QStringLiteral("SELECT bianma, sum(shuliang) FROM chuku WHERE bianma <> ? AND bianma <> ''"
                           " GROUP BY bianma ORDER BY bianma"),
            {QStringLiteral("0000000000000")});
    QList<ProductTotal> totals;
    while (query.next())
        totals.append({query.value(0).toString(), query.value(1).toLongLong()});
    query.finish();
    return totals;
}

// A product's name as it was last sold.
QString productName(QSqlQuery& query, const QString& bianma)
{
    ExecSql(query,
            QStringLiteral(
                "SELECT mingcheng FROM chuku WHERE rowid = (SELECT max(rowid) FROM chuku WHERE bianma = ?)"),
            {bianma});
    const QString name = query.next() ? query.value(0).toString() : QString();
    query.finish();
    return name;
}

QList<SalesRankRow> firstPlaces(QSqlQuery& query, QList<ProductTotal> totals, bool bestFirst)
{
    const auto places = std::min<qsizetype>(RankingPlaces, totals.size());
    // Equal totals stay in barcode order, so the ranking does not change from fetch to fetch.
    std::partial_sort(totals.begin(), totals.begin() + places, totals.end(),
                      [bestFirst](const ProductTotal& a, const ProductTotal& b) {
                          if (a.total != b.total)
                              return bestFirst ? a.total > b.total : a.total < b.total;
                          return a.bianma < b.bianma;
                      });
    QList<SalesRankRow> rows;
    for (qsizetype i = 0; i < places; ++i)
        rows.append(
            {totals[i].bianma, productName(query, totals[i].bianma), QString::number(totals[i].total)});
    return rows;
}

} // namespace

RiqiRange PeriodRange(StatPeriod period, const QDateTime& now)
{
    const QDate start = periodStart(period, now.date());
    return {dayText(start), dayText(periodEnd(period, start))};
}

StandaloneFigures FetchStandaloneFigures(QSqlQuery& ruku, QSqlQuery& chuku, const QDateTime& now)
{
    StandaloneFigures figures;
    figures.hasPurchases = hasRows(ruku, QStringLiteral("ruku"));
    if (figures.hasPurchases)
        periodSums(ruku, QStringLiteral("ruku"), QStringLiteral("jinjia"), now, figures.dayIn,
                   figures.monthIn, figures.quarterIn);
    figures.hasSales = hasRows(chuku, QStringLiteral("chuku"));
    if (!figures.hasSales)
        return figures;
    periodSums(chuku, QStringLiteral("chuku"), QStringLiteral("shoujia"), now, figures.dayOut,
               figures.monthOut, figures.quarterOut);
    const QList<ProductTotal> totals = productTotals(chuku);
    figures.top = firstPlaces(chuku, totals, true);
    figures.low = firstPlaces(chuku, totals, false);
    return figures;
}

} // namespace standalonestats
