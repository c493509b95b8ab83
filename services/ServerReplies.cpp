/*
 * Turns parsed replies of the back-office server into plain structures whose fields are text or
 * flags. Check wraps a reply into an Answer holding its status and msg. Each Read function picks
 * its endpoint's keys, most of them under "data", and rows maps a JSON array into a list element
 * by element. Every flag is true only for the exact text "1".
 */
#include "services/ServerReplies.h"

namespace replies {

namespace {

// Calls read once per element, in index order, after reserving the list to the array's count.
template <class Row, class Read> QList<Row> rows(const Json& array, Read read)
{
    QList<Row> out;
    out.reserve(array.count());
    for (int i = 0; i < array.count(); ++i)
        out.append(read(array.at(i)));
    return out;
}

} // namespace

QString Status(const Json& reply)
{
    return reply.text("status");
}

QString Message(const Json& reply)
{
    return reply.text("msg");
}

Answer Check(const Json& reply)
{
    // Any parsed reply counts as received, whatever its status says.
    return Answer{true, Status(reply), Message(reply), reply};
}

Answer Check(const QString& reply, NotJson notJson)
{
    // An empty text gives the default Answer: not received, with an empty status and message.
    if (reply.isEmpty())
        return {};
    if (notJson == NotJson::Throws)
        return Check(Json::parseObject(reply));
    // Only exceptions derived from std::exception become no answer; the parse itself is the same
    // as in the Throws branch.
    try {
        return Check(Json::parseObject(reply));
    } catch (const std::exception&) {
        return {};
    }
}

SignIn ReadSignIn(const Json& reply)
{
    const Json data = reply.value("data");
    return {data.text("phone"), data.text("session"), data.text("report")};
}

TokenState ReadTokenState(const Answer& answer)
{
    // A reply that never came leaves the token not bound.
    if (!answer.received)
        return TokenState::NotBound;
    // Checked first and by exact match, so one of these messages means Dead even when the status
    // is "400".
    for (const char16_t* dead : {u"二维码已失效", u"二维码已过期", u"二维码已使用"}) {
        if (answer.message == dead)
            return TokenState::Dead;
    }
    // A busy message, matched by its prefix, or status "400" means not bound. Any other status,
    // "401" included, means the token is still waiting.
    if (answer.message.startsWith(u"服务器繁忙") || answer.status == u"400")
        return TokenState::NotBound;
    return TokenState::Waiting;
}

Rights ReadRights(const Json& reply)
{
    const Json data = reply.value("data");
    return {data.text("admin"), data.text("purchase"), data.text("sell")};
}

std::optional<QString> ReadNotice(const Json& reply)
{
    const Json data = reply.value("data");
    // Only the first element is read; an empty or missing data gives no notice.
    if (data.count() < 1)
        return std::nullopt;
    return data.at(0).text("text");
}

Goods ReadGoods(const Json& reply)
{
    const Json data = reply.value("data");
    return {data.text("name"),    data.text("price"), data.text("vip_price"),       data.text("in_price"),
            data.text("stock"),   data.text("unit"),  data.text("weighed") == u"1", data.text("plu"),
            data.text("bar_code")};
}

GoodsChanges ReadGoodsChanges(const Json& reply)
{
    GoodsChanges changes;
    // A missing or non-numeric version or latest reads as 0 through toLongLong.
    changes.version = reply.text("version").toLongLong();
    changes.latest = reply.text("latest").toLongLong();
    changes.more = reply.text("more") == u"1";
    changes.rows = rows<ChangedGoods>(reply.value("data"), [](const Json& row) {
        // The barcode is read twice, once as the row's key and once inside the goods; inPrice is
        // left empty.
        return ChangedGoods{row.text("bar_code"),
                            {row.text("name"), row.text("price"), row.text("vip_price"), QString(),
                             row.text("stock"), row.text("unit"), row.text("weighed") == u"1",
                             row.text("plu"), row.text("bar_code")},
                            row.text("type_id"),
                            row.text("deleted") == u"1"};
    });
    return changes;
}

GoodsCategories ReadGoodsCategories(const Json& reply)
{
    // onelist and twolist are each read as one object, not as arrays.
    const Json first = reply.value("onelist");
    const Json second = reply.value("twolist");
    return {first.text("name"), first.text("id"), second.text("name"), second.text("pid")};
}

QString ReadBarCode(const Json& reply)
{
    return reply.text("bar_code");
}

QList<Category> ReadCategories(const Json& reply)
{
    return rows<Category>(reply.value("data"), [](const Json& row) {
        return Category{row.text("name"), row.text("id")};
    });
}

QString ReadPoints(const Json& reply)
{
    // The points are read from inside "msg", under the key "inttegral".
    return reply.value("msg").text("inttegral");
}

Coupon ReadCoupon(const Json& reply)
{
    const Json data = reply.value("data");
    return {data.text("coupon"), data.text("price")};
}

QList<Ranked> ReadRanking(const Json& reply, const char* key)
{
    return rows<Ranked>(reply.value(key), [](const Json& row) {
        return Ranked{row.text("bar_code"), row.text("name"), row.text("num")};
    });
}

Figures ReadFigures(const Json& reply, const char* salesKey)
{
    // The purchases always come from "inprice", whatever salesKey names.
    return {reply.text(salesKey), reply.text("inprice")};
}

QList<StaffSales> ReadStaffSales(const Json& reply)
{
    return rows<StaffSales>(reply.value("data"), [](const Json& row) {
        return StaffSales{row.text("user_id"), row.text("allprice")};
    });
}

QString ReadSignedToday(const Json& reply)
{
    return reply.text("is_sign");
}

QList<AttendanceRecord> ReadAttendance(const Json& reply)
{
    // The records are read from the array under "phone", not from "data".
    return rows<AttendanceRecord>(reply.value("phone"), [](const Json& row) {
        return AttendanceRecord{row.text("date"), row.text("login_time"), row.text("login_out_time")};
    });
}

QStringList ReadStaffPhones(const Json& reply)
{
    QStringList phones;
    // Walks the array the same way rows does, but collects only each element's "phone".
    const Json data = reply.value("data");
    for (int i = 0; i < data.count(); ++i)
        phones.append(data.at(i).text("phone"));
    return phones;
}

} // namespace replies
