#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class QSqlQuery;

namespace standalonestats {

// The three statistics periods: the current calendar day, month and quarter.
enum class StatPeriod { Day, Month, Quarter };

// A period as a half-open range of riqi texts ("yyyy/MM/dd HH:mm:ss"): from <= riqi < to.
// The stored text sorts like the moment it names, so the range selects exactly the period
// and the riqi index can serve it.
struct RiqiRange
{
    QString from;
    QString to;
};
RiqiRange PeriodRange(StatPeriod period, const QDateTime& now);

// One product of a sales ranking: its barcode, name and the total quantity sold.
struct SalesRankRow
{
    QString bianma;
    QString mingcheng;
    QString shuliang;
};

// Everything the statistics window shows in standalone mode, from the local tables.
struct StandaloneFigures
{
    bool hasPurchases = false; // ruku has rows
    bool hasSales = false;     // chuku has rows
    // Sums in the shortest currency text; empty when no row falls into the period.
    QString dayIn, monthIn, quarterIn;
    QString dayOut, monthOut, quarterOut;
    // Products by total quantity sold: best first and worst first, five places each.
    QList<SalesRankRow> top, low;
};

// Purchases (jinjia × shuliang of ruku) and sales (shoujia × shuliang of chuku) of today, this
// month and this quarter, and the best and worst sellers over all of chuku. Each line amount is
// taken to the ten-thousandth before summing, so the sums are exact. Throws DbError.
StandaloneFigures FetchStandaloneFigures(QSqlQuery& ruku, QSqlQuery& chuku, const QDateTime& now);

// How many places each ranking shows.
inline constexpr int RankingPlaces = 5;

} // namespace standalonestats
