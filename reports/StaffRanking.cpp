/*
 * Maps the ranking window's period choice to a server request path, and turns that request's reply
 * text into either numbered rows or a tip caption and text. The two functions keep no state, and
 * ReadStaffRanking takes the reply of whatever path was requested.
 */
#include "reports/StaffRanking.h"

#include "services/ServerApi.h"
#include "services/ServerReplies.h"

namespace staffranking {

QString StaffRankingPath(const QString& period)
{
    if (period == u"日")
        return api::pcGetDorder();
    if (period == u"月")
        return api::pcGetMorder();
    if (period == u"季")
        return api::pcGetQorder();
    return {};
}

StaffRanking ReadStaffRanking(const QString& reply)
{
    StaffRanking ranking;
    // Each early exit returns the ranking with only the tip set; rows are appended only after
    // every check has passed, so a tip and rows never come together.
    const auto tip = [&ranking](const QString& caption, const QString& text) {
        ranking.tipCaption = caption;
        ranking.tipText = text;
        return ranking;
    };
    if (reply.isEmpty())
        return tip(QStringLiteral("连接异常"), QStringLiteral("异常状态"));
    // A text that is not a JSON object is no answer of the server either.
    const replies::Answer answer = replies::Check(reply, replies::NotJson::NoAnswer);
    if (!answer.stated())
        return tip(QStringLiteral("连接异常"), QStringLiteral("打卡状态查询失败"));
    if (answer.refuses())
        return tip(QStringLiteral("记录提示"), QStringLiteral("无相关记录"));
    if (!answer.confirms())
        return tip(QStringLiteral("记录提示"), QStringLiteral("无记录"));
    const QList<replies::StaffSales> rows = replies::ReadStaffSales(answer.json);
    if (rows.isEmpty())
        return tip(QStringLiteral("服务器异常"), QStringLiteral("用户查询为空"));
    // Positions count from 1 in the order the server sent the rows; nothing is re-sorted here.
    int position = 0;
    for (const replies::StaffSales& row : rows)
        ranking.rows.append({QString::number(++position), row.phone, row.total});
    return ranking;
}

} // namespace staffranking
