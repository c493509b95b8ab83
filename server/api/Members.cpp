// Members, their points, and coupons.

#include "server/api/Context.h"

namespace kovora::server::api {

namespace {

// Gives no value when the shop has no such member, so a missing member is told apart from a member
// with 0 points.
std::optional<Amount> memberPoints(Context& c, std::string_view memberPhone)
{
    Query q = c.db.query("SELECT points FROM members WHERE shop_id = ? AND phone = ?");
    q.bindAll(c.caller.shopId, memberPhone);
    if (!q.step())
        return std::nullopt;
    return q.integer(0);
}

} // namespace

json integralQuery(Context& c)
{
    std::string_view member = c.get("viphone");
    // An empty "viphone" is treated as an unknown member without querying.
    auto points = member.empty() ? std::nullopt : memberPoints(c, member);
    if (!points)
        return reply("401", "会员不存在");
    return json{{"status", "200"}, {"msg", {{"inttegral", formatAmount(*points)}}}};
}

json setIntegral(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    const Amount points = c.amount("integral", "积分");
    Transaction transaction(c.db);
    // The current points are read inside the transaction, so the comparison and the update both
    // see the same row.
    auto current = memberPoints(c, member);
    if (!current)
        return reply("401", "会员不存在");
    // A cashier may redeem points (lower them); raising them is the owner's decision.
    if (points > *current && !c.caller.isAdmin())
        return reply("403", "权限不足:只有管理员可以增加积分");
    c.db.query("UPDATE members SET points = ? WHERE shop_id = ? AND phone = ?")
        .bindAll(points, c.caller.shopId, member)
        .run();
    // Kept for the member's points history, with who set them.
    if (points != *current) {
        c.db.query("INSERT INTO points_changes(shop_id, member_phone, before_points, after_points, phone, "
                   "created_ms) VALUES(?, ?, ?, ?, ?, ?)")
            .bindAll(c.caller.shopId, member, *current, points, c.caller.phone, c.now)
            .run();
    }
    transaction.commit();
    return reply("200", "积分已设置");
}

json addMember(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    Transaction transaction(c.db);
    // A new member starts at 0 points. A conflicting row leaves the count of changes at 0, which
    // is read as an existing member.
    c.db.query("INSERT INTO members(shop_id, phone, points, created_ms) VALUES(?, ?, 0, ?) ON CONFLICT DO "
               "NOTHING")
        .bindAll(c.caller.shopId, member, c.now)
        .run();
    if (c.db.changes() == 0)
        return reply("401", "会员已存在");
    transaction.commit();
    return reply("200", "会员添加成功");
}

json deleteMember(Context& c)
{
    std::string_view member = c.required("viphone", "会员手机号");
    Transaction transaction(c.db);
    // A count of 0 deleted rows means no such member in the caller's shop.
    c.db.query("DELETE FROM members WHERE shop_id = ? AND phone = ?").bindAll(c.caller.shopId, member).run();
    if (c.db.changes() == 0)
        return reply("401", "会员不存在");
    transaction.commit();
    return reply("200", "会员已删除");
}

namespace {

// couponInfo sends `threshold` as "coupon" and `amount` as "price".
struct Coupon
{
    Amount threshold;
    Amount amount;
};

// The coupon when it can be used now by this member; otherwise the reason it cannot.
std::optional<Coupon> usableCoupon(Context& c, std::string_view code, std::string_view member,
                                   std::string& why)
{
    // The checks run in a fixed order, and the first that fails sets `why`: existence, owner,
    // uses, expiry. A null member_phone lets any member use the coupon.
    Query q =
        c.db.query("SELECT threshold, amount, member_phone, max_uses, uses, valid_until_ms FROM coupons "
                   "WHERE shop_id = ? AND code = ?");
    q.bindAll(c.caller.shopId, code);
    if (!q.step()) {
        why = "优惠券不存在";
        return std::nullopt;
    }
    if (!q.isNull(2) && q.text(2) != member) {
        why = "优惠券不属于该会员";
        return std::nullopt;
    }
    // A max_uses of 0 or less means unlimited uses. For example, max_uses 1 with uses 1 means used
    // up, while max_uses 0 never does.
    if (q.integer(3) > 0 && q.integer(4) >= q.integer(3)) {
        why = "优惠券已使用";
        return std::nullopt;
    }
    // A null valid_until_ms never expires. Otherwise the coupon expires at that instant exactly,
    // because the comparison is `>=`.
    if (!q.isNull(5) && c.now >= q.integer(5)) {
        why = "优惠券已过期";
        return std::nullopt;
    }
    return Coupon{q.integer(0), q.integer(1)};
}

} // namespace

json couponInfo(Context& c)
{
    std::string_view code = c.required("couponcode", "优惠券号");
    std::string why;
    auto coupon = usableCoupon(c, code, c.get("viphone"), why);
    if (!coupon)
        return reply("401", why);
    return json{
        {"status", "200"},
        {"data", {{"coupon", formatAmount(coupon->threshold)}, {"price", formatAmount(coupon->amount)}}}};
}

json useCoupon(Context& c)
{
    std::string_view code = c.required("couponcode", "优惠券号");
    std::string_view member = c.get("viphone");
    const std::optional<std::string> orderNo = c.given("order_no", "订单号");
    // Uses run beside each other: two reports of one sale's use take turns on its number, and the
    // count of uses changes by a conditional update.
    Transaction transaction(c.db, Concurrency::Beside);
    // Without an order number there is no lock and no repeat check, so each such call counts
    // another use.
    if (orderNo)
        c.db.lockKey("coupon-use:" + std::to_string(c.caller.shopId) + ":" + *orderNo);
    // A repeated report of an order already recorded answers 200 without counting again. The lock
    // above makes a concurrent twin wait until this one ends.
    if (c.orderSeen("coupon_uses", orderNo))
        return reply("200", "已处理");
    std::string why;
    if (!usableCoupon(c, code, member, why))
        return reply("401", why);
    // The use is counted only while one is left, whatever another server process did meanwhile.
    c.db.query("UPDATE coupons SET uses = uses + 1 WHERE shop_id = ? AND code = ? AND (max_uses <= 0 OR "
               "uses < max_uses)")
        .bindAll(c.caller.shopId, code)
        .run();
    // Any count other than 1 means the last use was taken between the check above and this update,
    // for example by another server process.
    if (c.db.changes() != 1)
        return reply("401", "优惠券已使用");
    // An order number that was not given is stored as null.
    c.db.query("INSERT INTO coupon_uses(shop_id, code, member_phone, order_no, phone, created_ms) "
               "VALUES(?, ?, ?, ?, ?, ?)")
        .bindAll(c.caller.shopId, code, member, orderNo, c.caller.phone, c.now)
        .run();
    transaction.commit();
    return reply("200", "优惠券已使用");
}

} // namespace kovora::server::api
