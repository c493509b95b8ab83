// Clocking in and out, and the attendance log.

#include "server/api/Context.h"

namespace kovora::server::api {

// Answers whether the caller has clocked in today. "is_sign" is "1" when a row exists for the
// caller's shop, phone and the local date text of `now`, and "0" otherwise. Clocking out does not
// change this answer.
json clockStatus(Context& c)
{
    Query q = c.db.query("SELECT 1 FROM attendance WHERE shop_id = ? AND phone = ? AND day = ?");
    q.bindAll(c.caller.shopId, c.caller.phone, localDateText(c.clock, c.now));
    return json{{"status", "200"}, {"is_sign", q.step() ? "1" : "0"}};
}

json clockIn(Context& c)
{
    Transaction transaction(c.db);
    // The conflict clause turns a second clock-in into a no-op instead of an error, so the row
    // count below is the only sign of it.
    c.db.query("INSERT INTO attendance(shop_id, phone, day, in_ms) VALUES(?, ?, ?, ?) ON CONFLICT DO NOTHING")
        .bindAll(c.caller.shopId, c.caller.phone, localDateText(c.clock, c.now), c.now)
        .run();
    // No row changed means the insert met an existing row, taken as today's clock-in. The reply
    // returns before the commit.
    if (c.db.changes() == 0)
        return reply("401", "今天已经上班打卡");
    transaction.commit();
    return reply("200", "上班打卡成功");
}

json clockOut(Context& c)
{
    Transaction transaction(c.db);
    Query q = c.db.query("SELECT out_ms FROM attendance WHERE shop_id = ? AND phone = ? AND day = ?");
    // The day text is computed once, so the check and the update below name the same day even if
    // `now` lies near midnight.
    const std::string today = localDateText(c.clock, c.now);
    q.bindAll(c.caller.shopId, c.caller.phone, today);
    if (!q.step())
        return reply("401", "今天还没有上班打卡");
    if (!q.isNull(0))
        return reply("401", "今天已经下班打卡");
    c.db.query("UPDATE attendance SET out_ms = ? WHERE shop_id = ? AND phone = ? AND day = ?")
        .bindAll(c.now, c.caller.shopId, c.caller.phone, today)
        .run();
    // The clock-out ends the shift, and with it every session of this person; the report keys
    // last only as long as a till's outbox may still need them for the shift's sales.
    c.db.query("UPDATE sessions SET revoked = 1 WHERE phone = ?").bindAll(c.caller.phone).run();
    // Only keys that would outlive the new limit are cut. For example, a key expiring later than
    // now + kReportKeyAfterSignInEndsMs is set to that limit, while a key already expiring sooner
    // keeps its time.
    c.db.query("UPDATE report_keys SET expires_ms = ?1 WHERE phone = ?2 AND expires_ms > ?1")
        .bindAll(c.now + kReportKeyAfterSignInEndsMs, c.caller.phone)
        .run();
    transaction.commit();
    return reply("200", "下班打卡成功");
}

// Defaults to the caller's own log. A "queryphone" naming someone else needs the admin right, and
// it is still limited to the caller's shop by the query.
json attendanceLog(Context& c)
{
    std::string phone = c.caller.phone;
    std::string_view asked = c.get("queryphone");
    if (!asked.empty() && asked != phone) {
        if (!c.caller.isAdmin())
            return reply("403", "权限不足:只有管理员可以查看他人的打卡记录");
        phone = std::string(asked);
    }
    // Returns at most the 400 newest days.
    Query q = c.db.query("SELECT day, in_ms, out_ms FROM attendance WHERE shop_id = ? AND phone = ? "
                         "ORDER BY day DESC LIMIT 400");
    q.bindAll(c.caller.shopId, phone);
    json rows = json::array();
    while (q.step()) {
        rows.push_back(
            {{"date", q.text(0)},
             {"login_time", localTimeText(c.clock, q.integer(1))},
             {"login_out_time", q.isNull(2) ? std::string() : localTimeText(c.clock, q.integer(2))}});
    }
    // An empty log still carries the empty "phone" array beside status 401.
    if (rows.empty())
        return json{{"status", "401"}, {"msg", "无打卡记录"}, {"phone", std::move(rows)}};
    return json{{"status", "200"}, {"phone", std::move(rows)}};
}

// Lists every account phone of the caller's shop in phone order. An empty list gives status 401
// with the empty "data" array.
json staffPhones(Context& c)
{
    Query q = c.db.query("SELECT phone FROM accounts WHERE shop_id = ? ORDER BY phone");
    q.bindAll(c.caller.shopId);
    json data = json::array();
    while (q.step())
        data.push_back({{"phone", q.text(0)}});
    if (data.empty())
        return json{{"status", "401"}, {"msg", "无记录"}, {"data", std::move(data)}};
    return json{{"status", "200"}, {"data", std::move(data)}};
}

} // namespace kovora::server::api
