#pragma once

#include "services/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The keys of the back-office server's replies, read in one place. Every value is read as text
// (a missing key gives the empty string); callers convert what they need.
namespace replies {

// "status" of any reply: "200" success, "401" the endpoint's negative outcome.
QString Status(const Json& reply);
// Top-level "msg" as text: the server's reason for a refusal, or pcGoPay's order number.
QString Message(const Json& reply);

// What a reply says of the request it answers: whether one came, its "status" and its "msg".
struct Answer
{
    bool received = false; // a JSON object came back
    QString status;
    QString message;
    Json json; // the reply, for reading its data (an empty view without one)

    // "200": the server did what was asked.
    bool confirms() const { return status == u"200"; }
    // "401": the endpoint's own negative outcome (no such member, not paid, already clocked in).
    bool refuses() const { return status == u"401"; }
    // Whether the reply names this key (with any value but null).
    bool has(const char* key) const { return !json.value(key).isNull(); }
    // Whether the reply states a status at all: an answer of the server, whatever it says.
    bool stated() const { return has("status"); }
};

// How a reply text that is not a JSON object is taken: as an error (JsonError, shown to the
// cashier), or as no reply at all, where such a text tells nothing (the outbox, payment polls).
enum class NotJson { Throws, NoAnswer };

// Reads a reply text; no reply (the empty text) is not received.
Answer Check(const QString& reply, NotJson notJson = NotJson::Throws);
// Reads a reply already parsed.
Answer Check(const Json& reply);

// pcIsLogin
struct SignIn
{
    QString phone;
    QString session; // empty with a server that keeps no sessions
    QString report;  // credential for this account's sale reports only; may be empty
};
SignIn ReadSignIn(const Json& reply);
// What a pcIsLogin answer that does not confirm says about the token: bound to the till's secret
// and waiting for the phone (also any answer of a server that binds nothing), dead (voided by a
// poll with another secret, expired or used: the till needs a new token), or not bound because the
// server refused to bind it now.
enum class TokenState { Waiting, Dead, NotBound };
TokenState ReadTokenState(const Answer& answer);

// pcGetAccess
struct Rights
{
    QString admin, purchase, sell;
};
Rights ReadRights(const Json& reply);

// pcNotice: the newest notice's text, none when the list is empty.
std::optional<QString> ReadNotice(const Json& reply);

// pcBarSearch
// Goods sold by weight (newer servers) also carry "weighed" ("1"), "plu" and "bar_code"; their
// prices are per kilogram and their stock is in grams.
struct Goods
{
    QString name, price, vipPrice, inPrice, stock, unit;
    bool weighed = false;
    QString plu, barcode;
};
Goods ReadGoods(const Json& reply);
// The member price of goods that have none.
inline const QString NoMemberPrice = QStringLiteral("no");

// pcGoodsChanges: goods changed since a version, oldest change first. A deleted barcode comes as
// a tombstone (only its code); `latest` is the shop's newest version, `version` the last one of
// this page, `more` whether another page follows. Weighed goods carry their PLU, as in pcBarSearch.
struct ChangedGoods
{
    QString barcode;
    Goods goods; // inPrice is not sent
    QString typeId;
    bool deleted = false;
};
struct GoodsChanges
{
    qint64 version = 0;
    qint64 latest = 0;
    bool more = false;
    QList<ChangedGoods> rows;
};
GoodsChanges ReadGoodsChanges(const Json& reply);

// pcList: the goods' categories; the second level's id is delivered as "pid".
struct GoodsCategories
{
    QString firstName, firstId, secondName, secondId;
};
GoodsCategories ReadGoodsCategories(const Json& reply);

// pcGetBarCode
QString ReadBarCode(const Json& reply);

// pconeList, pctwoList
struct Category
{
    QString name, id;
};
QList<Category> ReadCategories(const Json& reply);

// pcIntegralQuery: the member's points.
QString ReadPoints(const Json& reply);

// CouponInfo
struct Coupon
{
    QString threshold, amount;
};
Coupon ReadCoupon(const Json& reply);

// pcTopsale ("top"), pcLowsale ("low")
struct Ranked
{
    QString barcode, name, quantity;
};
QList<Ranked> ReadRanking(const Json& reply, const char* key);

// pcDsale ("dsale"), pcMsale ("msale"), pcqsale ("qsale"); "no" stands for nothing.
struct Figures
{
    QString sales, purchases;
};
Figures ReadFigures(const Json& reply, const char* salesKey);

// pcGetDorder, pcGetMorder, pcGetQorder
struct StaffSales
{
    QString phone, total;
};
QList<StaffSales> ReadStaffSales(const Json& reply);

// pcSaleClick: "1" when the user has clocked in today.
QString ReadSignedToday(const Json& reply);

// pcQueryLog: the records come under "phone".
struct AttendanceRecord
{
    QString date, clockIn, clockOut;
};
QList<AttendanceRecord> ReadAttendance(const Json& reply);

// pcGetSalePhone
QStringList ReadStaffPhones(const Json& reply);

} // namespace replies
