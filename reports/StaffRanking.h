#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The staff sales ranking of the owner's ranking window, without the window.
namespace staffranking {

// The request path of the ranking of a period chosen as "日", "月" or "季"; empty for any other text.
QString StaffRankingPath(const QString& period);

// What a ranking reply shows: the rows (position, phone, sales) or, when there are none to show,
// the tip to give instead.
struct StaffRanking
{
    QList<QStringList> rows;
    QString tipCaption, tipText; // empty when the rows are shown
};
StaffRanking ReadStaffRanking(const QString& reply);

} // namespace staffranking
