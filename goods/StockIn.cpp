/*
 * Reads and writes the local goods table ruku and its companion ruku_weighed, checks the numbers
 * of a stock-in entry, and decodes the server's look-up and category replies. The query-taking
 * functions share one QSqlQuery and finish it after each read so it can run the next statement.
 * StoreArrival opens its own transaction and writes the goods row and, through storeKind, its
 * weighed kind together, committing only when a row was written. Each check and decode returns a
 * plain struct the window turns into fields and messages.
 */
#include "goods/StockIn.h"

#include "services/Bounds.h"
#include "services/Errors.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"

#include <QVariant>

namespace stockin {

namespace {

const QString kSelect = QStringLiteral("select * from ruku where bianma= ?");

// Whether the goods are sold by weight, and their PLU.
void storeKind(QSqlQuery& query, const NewGoods& g)
{
    // Weighed goods get or replace their PLU row; other goods lose any such row, so the kind given
    // at stock-in replaces the stored one. It runs inside the caller's transaction.
    if (g.weighed)
        ExecSql(query, QStringLiteral("insert or replace into ruku_weighed (bianma, plu) values (?, ?)"),
                {g.barcode, g.plu});
    else
        ExecSql(query, QStringLiteral("delete from ruku_weighed where bianma = ?"), {g.barcode});
}

} // namespace

QString StoredNumberText(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Doubles go through Currency to get the amount's shortest form; integer and text columns come
    // back through toString.
    if (value.typeId() == QMetaType::Double)
        return Currency::fromDouble(value.toDouble()).toText();
    return value.toString();
}

std::optional<GoodsRow> FindGoods(QSqlQuery& query, const QString& barcode)
{
    ExecSql(query, kSelect, {barcode});
    if (!query.next())
        return std::nullopt;
    auto text = [&](const char* column) {
        return StoredNumberText(query.value(QString::fromLatin1(column)));
    };
    GoodsRow row;
    row.fenlei = text("fenlei");
    row.mingcheng = text("mingcheng");
    row.bianma = text("bianma");
    row.shuliang = text("shuliang");
    row.danwei = text("danwei");
    row.jinjia = text("jinjia");
    row.shoujia = text("shoujia");
    row.zhekou = text("zhekou");
    row.riqi = text("riqi");
    // The first select is finished before the same query object runs the PLU select.
    query.finish();
    ExecSql(query, QStringLiteral("select plu from ruku_weighed where bianma = ?"), {barcode});
    // The kind is the presence of a ruku_weighed row: no row means not weighed and an empty PLU.
    row.weighed = query.next();
    row.plu = row.weighed ? query.value(0).toString() : QString();
    query.finish();
    return row;
}

std::optional<QString> PluTakenBy(QSqlQuery& query, const QString& plu, const QString& barcode)
{
    // The goods' own barcode is excluded, so storing goods again with their own PLU finds no
    // owner; with several owners only the first row returned is given.
    ExecSql(query, QStringLiteral("select bianma from ruku_weighed where plu = ? and bianma <> ?"),
            {plu, barcode});
    std::optional<QString> owner;
    if (query.next())
        owner = query.value(0).toString();
    query.finish();
    return owner;
}

bool GoodsExist(QSqlQuery& query, const QString& barcode)
{
    ExecSql(query, QStringLiteral("select 1 from ruku where bianma= ? limit 1"), {barcode});
    const bool found = query.next();
    query.finish();
    return found;
}

ArrivalStored StoreArrival(QSqlDatabase db, const NewGoods& g, bool lookedUp)
{
    DbTransaction transaction(db);
    QSqlQuery query(db);
    if (lookedUp) {
        // The sum is made by the database on the row as stored. Being the transaction's first
        // statement, the update takes the write lock whether or not a row matches, so the insert
        // below cannot race another writer's insert of the same goods either.
        ExecSql(query,
                QStringLiteral("update ruku set shuliang = ifnull(shuliang, 0) + ? where bianma= ?"
                               " and ifnull(shuliang, 0) <= ?"),
                {g.quantity, g.barcode, bounds::MaxStock - g.quantity});
        // The guard ifnull(shuliang, 0) <= MaxStock minus quantity keeps the sum within the bound:
        // a row already above that limit matches nothing, and the code falls to the insert, which
        // also writes nothing because the row exists, ending in OverBounds.
        if (query.numRowsAffected() > 0) {
            storeKind(query, g);
            transaction.commit();
            return ArrivalStored::Added;
        }
    }
    // The insert writes only when no row has this barcode. Prices are stored as doubles and,
    // without a member price, zhekou takes the sale price.
    ExecSql(query,
            QStringLiteral("insert into ruku ([fenlei],[mingcheng],[bianma],[shuliang],[danwei],[jinjia],"
                           "[shoujia],[zhekou],[riqi]) select ?,?,?,?,?,?,?,?,?"
                           " where not exists (select 1 from ruku where bianma= ?)"),
            {g.category, g.name, g.barcode, g.quantity, g.unit, g.inPrice.toDouble(), g.price.toDouble(),
             g.memberPrice.value_or(g.price).toDouble(), DateTimeText(g.moment), g.barcode});
    if (query.numRowsAffected() > 0) {
        storeKind(query, g);
        transaction.commit();
        return ArrivalStored::Inserted;
    }
    // Reached with nothing written and no commit: a row exists that was either not looked up or
    // would pass the bound.
    return lookedUp ? ArrivalStored::OverBounds : ArrivalStored::LookUpFirst;
}

QString BadNumberText(const QString& field)
{
    return field + QStringLiteral("填写有误,请填写有效的数字");
}

QString OutOfBoundsText(const QString& field, const QString& max)
{
    return field + QStringLiteral("超出上限,最多为") + max;
}

EntryNumbers CheckEntryNumbers(const QString& quantity, const QString& inPrice, const QString& price,
                               bool hasMemberPrice, const QString& memberPrice)
{
    EntryNumbers n;
    // Quantity is checked first, then in price, sale price and member price; the first failure
    // sets error and returns, leaving the fields checked after it at their defaults.
    const auto q = ParseInteger(quantity);
    if (!q || *q < 0) {
        n.error = BadNumberText(QStringLiteral("新增入库"));
        return n;
    }
    if (*q > bounds::MaxStock) {
        n.error = OutOfBoundsText(QStringLiteral("新增入库"), QString::number(bounds::MaxStock));
        return n;
    }
    n.quantity = *q;
    auto amount = [&](const QString& text, const QString& field, Currency& out) {
        const auto value = Currency::parse(text);
        if (!value || *value < Currency()) {
            n.error = BadNumberText(field);
            return false;
        }
        if (*value > bounds::MaxUnitPrice) {
            n.error = OutOfBoundsText(field, bounds::MaxUnitPrice.toText());
            return false;
        }
        out = *value;
        return true;
    };
    if (!amount(inPrice, QStringLiteral("商品进价"), n.inPrice) ||
        !amount(price, QStringLiteral("商品售价"), n.price))
        return n;
    if (hasMemberPrice) {
        Currency member;
        if (!amount(memberPrice, QStringLiteral("会员折后价"), member))
            return n;
        // CheckMemberPrice refuses by throwing BoundsError; its text becomes the error and
        // memberPrice stays empty.
        try {
            n.memberPrice = bounds::CheckMemberPrice(member, n.price);
        } catch (const BoundsError& refused) {
            n.error = refused.text();
        }
    }
    return n;
}

PrintCount ParsePrintCount(const QString& text)
{
    const auto copies = ParseInteger(text);
    // Traced: "abc" or "100001" give NotANumber, "-3" gives Missing, "0" passes with zero copies.
    if (!copies || *copies > 100000)
        return {0, PrintCount::Problem::NotANumber};
    if (*copies < 0)
        return {0, PrintCount::Problem::Missing};
    return {int(*copies), PrintCount::Problem::None};
}

OnlineLookup ReadOnlineLookup(const QString& reply)
{
    OnlineLookup lookup;
    const replies::Answer answer = replies::Check(reply);
    // When Check reports nothing received, the outcome stays NoReply.
    if (!answer.received)
        return lookup;
    // A reply that does not confirm is read as the server having no such goods.
    if (!answer.confirms()) {
        lookup.outcome = OnlineLookup::Outcome::NotFound;
        return lookup;
    }
    const replies::Goods found = replies::ReadGoods(answer.json);
    lookup.outcome = OnlineLookup::Outcome::Found;
    lookup.name = found.name;
    lookup.price = found.price;
    lookup.inPrice = found.inPrice;
    lookup.stock = found.stock;
    lookup.unit = found.unit;
    // NoMemberPrice marks goods without a member price; memberPrice is left empty for them.
    if (found.vipPrice != replies::NoMemberPrice)
        lookup.memberPrice = found.vipPrice;
    lookup.weighed = found.weighed;
    lookup.plu = found.plu;
    return lookup;
}

OnlineCategories ReadOnlineCategories(const QString& reply)
{
    OnlineCategories result;
    const replies::Answer answer = replies::Check(reply);
    if (!answer.received)
        return result;
    // A reply that does not confirm becomes Refused, and the window shows a server tip for it.
    if (!answer.confirms()) {
        result.outcome = OnlineCategories::Outcome::Refused;
        return result;
    }
    const replies::GoodsCategories found = replies::ReadGoodsCategories(answer.json);
    result.outcome = OnlineCategories::Outcome::Found;
    result.firstName = found.firstName;
    result.firstId = found.firstId;
    result.secondName = found.secondName;
    result.secondId = found.secondId;
    return result;
}

} // namespace stockin
