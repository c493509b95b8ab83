/*
 * Keeps the cart in table pay, with each weighed line's weight and prices per kilogram in
 * pay_weighed beside it, through the data module's main connection and shared queries. Every read
 * goes through one select that left-joins pay_weighed, so a counted line reads as 0 grams. Writers
 * insert a counted line with quantity 1, or a weighed line and its weight in one transaction;
 * quantity changes and barcode deletes touch counted lines only. Stock lookups read ruku and
 * ruku_weighed into Goods, and stored numbers come back as text through NumberText.
 */
#include "checkout/Cart.h"

#include "checkout/ScaleCode.h"
#include "services/Bounds.h"
#include "services/Errors.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cmath>

namespace cart {

namespace {

QString text(const QSqlQuery& query, int column)
{
    return query.value(column).toString();
}

// A value of a number column as text: a stored floating-point number in its shortest decimal form
// (never an exponent: the variant's own text gives 1e+05 for 100000); text stays as it is.
QString numberText(const QVariant& value)
{
    // Only a Double goes through NumberText; a value of any other type keeps the variant's own
    // text.
    return value.typeId() == QMetaType::Double ? NumberText(value.toDouble()) : value.toString();
}

// Needs a query positioned on a row of kSelectColumns: ifnull turns a counted line's missing
// weight row into 0 in columns 7 to 9, so weighed() is false for it.
Row readRow(const QSqlQuery& q)
{
    // Column order of: select bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, vipxiaoji
    Row row;
    row.bianma = text(q, 0);
    row.mingcheng = text(q, 1);
    row.shoujia = numberText(q.value(2));
    row.zhekoujia = numberText(q.value(3));
    row.shuliang = numberText(q.value(4));
    row.xiaoji = numberText(q.value(5));
    row.vipxiaoji = numberText(q.value(6));
    row.quantity = q.value(4).toLongLong();
    row.amount = Currency::fromDouble(q.value(5).toDouble());
    row.grams = q.value(7).toLongLong();
    row.perKg = Currency::fromDouble(q.value(8).toDouble());
    row.memberPerKg = Currency::fromDouble(q.value(9).toDouble());
    row.rowId = q.value(10).toLongLong();
    return row;
}

// pay.rowid comes last, in column 10, so DeleteRow can address a single weighed line; the
// statement ends with the join so that FindLine can append its where clause.
const QString kSelectColumns = QStringLiteral(
    "select bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, vipxiaoji, ifnull(w.grams, 0), "
    "ifnull(w.kgjia, 0), ifnull(w.vipkgjia, 0), pay.rowid from pay left join pay_weighed w on w.line = "
    "pay.rowid");
// Counted lines only: a weighed line is never raised, merged or found by its barcode.
const QString kCounted =
    QStringLiteral(" and not exists (select 1 from pay_weighed w where w.line = pay.rowid)");

// The field name in what labels the value in ParsePrice's error.
Currency priceOf(const QString& value, const QString& what)
{
    return bounds::ParsePrice(value, what);
}

// The first goods row of a select of mingcheng, shoujia, zhekou, chengzhong, bianma.
std::optional<Goods> stockGoods(QSqlQuery& q)
{
    // finish() runs on both paths, and values are copied into locals before it, because it ends
    // the result set of the shared query.
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    const QString name = text(q, 0);
    const QString price = numberText(q.value(1));
    const QString memberPrice = numberText(q.value(2));
    // Column 3 is 1 for a weighed good: FindStockGoods selects whether a ruku_weighed row joined,
    // and FindWeighedGoods selects a literal 1.
    const bool weighed = q.value(3).toInt() == 1;
    const QString bianma = text(q, 4);
    q.finish();
    // Prices are parsed from their text form, so a stored 2.1 is read as the decimal "2.1" rather
    // than as its binary double.
    return Goods{name, priceOf(price, QStringLiteral("售价")), priceOf(memberPrice, QStringLiteral("会员价")),
                 weighed, bianma};
}

} // namespace

QString LineAmount(qint64 quantity, Currency unitPrice)
{
    return (unitPrice * quantity).toText();
}

QList<Row> LoadRows()
{
    QSqlQuery query(DM->con_main);
    // Forward-only, as the rows are read once, in order.
    query.setForwardOnly(true);
    ExecSql(query, kSelectColumns);
    QList<Row> rows;
    while (query.next())
        rows.append(readRow(query));
    return rows;
}

QList<ViewRow> LoadViewRows()
{
    QSqlQuery query(DM->con_main);
    query.setForwardOnly(true);
    // Low-precision doubles: the list gets the stored numbers unconverted, with no text built for
    // each cell.
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    ExecSql(query,
            QStringLiteral(
                "select bianma, mingcheng, shoujia, shuliang, xiaoji, ifnull(w.grams, 0), "
                "ifnull(w.kgjia, 0), pay.rowid from pay left join pay_weighed w on w.line = pay.rowid"));
    QList<ViewRow> rows;
    while (query.next())
        rows.append(ViewRow{query.value(0).toString(), query.value(1).toString(), query.value(2).toDouble(),
                            query.value(3).toLongLong(), query.value(4).toDouble(),
                            query.value(5).toLongLong(), query.value(6).toDouble(),
                            query.value(7).toLongLong()});
    return rows;
}

QString NumberText(double value)
{
    // Prices and amounts are nearly always whole ten-thousandths: the double nearest to such a
    // decimal of at most 15 digits prints as that decimal, which the amount's own text form gives
    // without a costly float conversion.
    if (std::abs(value) < 1e10) {
        // This path is taken only when the ten-thousandths convert back to the very same double.
        // Taking Scale as 10000, as the four fraction digits assume, 2.1 gives raw 21000 and
        // passes, while 1/3 fails and goes to FloatText.
        const Currency amount = Currency::fromDouble(value);
        if (amount.toDouble() == value) {
            // The amount's shortest text, written straight into one buffer (this runs for every
            // cell of the cart list).
            char16_t buffer[32];
            int end = 32;
            std::int64_t raw = amount.raw();
            const bool negative = raw < 0;
            // The bound above keeps raw far from the int64 limits, so negating it stays in range.
            std::uint64_t magnitude = negative ? std::uint64_t(-raw) : std::uint64_t(raw);
            std::uint64_t fraction = magnitude % Currency::Scale;
            magnitude /= Currency::Scale;
            if (fraction != 0) {
                // Trailing zeros are dropped, and leading zeros of the fraction are kept by
                // writing exactly digits digits. For example, 21000 has fraction 1000, which
                // becomes 1 with one digit, giving "2.1"; 0.0125 has fraction 125 with four
                // digits, giving ".0125".
                int digits = 4;
                while (fraction % 10 == 0) {
                    fraction /= 10;
                    --digits;
                }
                for (int i = 0; i < digits; ++i, fraction /= 10)
                    buffer[--end] = char16_t(u'0' + fraction % 10);
                buffer[--end] = u'.';
            }
            // The do-while writes at least one digit, so 0.5 becomes "0.5".
            do {
                buffer[--end] = char16_t(u'0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude != 0);
            if (negative)
                buffer[--end] = u'-';
            // Digits are written backwards from the end of the buffer. Thirty-two places hold the
            // sign, ten whole digits, the point and four fraction digits.
            return QString(reinterpret_cast<const QChar*>(buffer + end), 32 - end);
        }
    }
    return FloatText(value);
}

// total_changes() counts rows changed by this connection, and data_version moves when another
// connection commits. Either value is -1 if its statement returns no row.
QPair<qint64, qint64> ChangeStamp()
{
    QSqlQuery query(DM->con_main);
    query.setForwardOnly(true);
    ExecSql(query, QStringLiteral("select total_changes()"));
    const qint64 own = query.next() ? query.value(0).toLongLong() : -1;
    ExecSql(query, QStringLiteral("PRAGMA data_version"));
    const qint64 others = query.next() ? query.value(0).toLongLong() : -1;
    return {own, others};
}

std::optional<Row> FindLine(const QString& bianma)
{
    // Only the first match is read. "w.line is null" keeps weighed lines out, even when one has
    // this barcode.
    QSqlQuery& q = DM->qry_pay;
    ExecSql(q, kSelectColumns + QStringLiteral(" where bianma= ? and w.line is null"), {bianma});
    std::optional<Row> row;
    if (q.next())
        row = readRow(q);
    q.finish();
    return row;
}

std::optional<Goods> FindStockGoods(const QString& bianma)
{
    // The left join finds counted goods too; only weighed goods have a ruku_weighed row.
    QSqlQuery& q = DM->qry_ruku;
    ExecSql(q,
            QStringLiteral(
                "select mingcheng, shoujia, zhekou, w.bianma is not null, ruku.bianma from ruku left join "
                "ruku_weighed w on w.bianma = ruku.bianma where ruku.bianma= ?"),
            {bianma});
    return stockGoods(q);
}

std::optional<Goods> FindWeighedGoods(const QString& plu)
{
    // The inner join reaches ruku from the PLU, and ruku.bianma gives the goods' own barcode.
    QSqlQuery& q = DM->qry_ruku;
    ExecSql(
        q,
        QStringLiteral("select mingcheng, shoujia, zhekou, 1, ruku.bianma from ruku_weighed w join ruku on "
                       "ruku.bianma = w.bianma where w.plu = ?"),
        {plu});
    return stockGoods(q);
}

Goods GoodsOfReply(const Json& reply)
{
    return GoodsOf(replies::ReadGoods(reply));
}

Goods GoodsOf(const replies::Goods& goods)
{
    // The "no member price" marker makes the regular price serve as the member price too.
    const QString memberPrice = goods.vipPrice == replies::NoMemberPrice ? goods.price : goods.vipPrice;
    return Goods{goods.name, priceOf(goods.price, QStringLiteral("售价")),
                 priceOf(memberPrice, QStringLiteral("会员价")), goods.weighed, goods.barcode};
}

void InsertLine(const QString& bianma, const QString& name, Currency price, Currency memberPrice)
{
    // Prices are checked before anything is written. A new line stores the unit prices as its
    // amounts, because its quantity is 1, and Marker as huiyuan, which DeleteAll and the sums
    // select by.
    bounds::CheckPrice(price, QStringLiteral("售价"));
    bounds::CheckPrice(memberPrice, QStringLiteral("会员价"));
    ExecSql(
        DM->qry_pay,
        QStringLiteral("insert into pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, "
                       "vipxiaoji) values(?, ?, ?, ?, 1, ?, ?, ?)"),
        {TextValue(bianma), TextValue(name), price.toDouble(), memberPrice.toDouble(), price.toDouble(),
         Marker, memberPrice.toDouble()});
}

void InsertWeighedLine(const QString& bianma, const QString& name, const scale::WeighedLine& line)
{
    bounds::CheckPrice(line.amount, QStringLiteral("金额"));
    bounds::CheckPrice(line.memberAmount, QStringLiteral("会员金额"));
    // The pay row and its pay_weighed row are written together. lastInsertId is read from the same
    // query right after its insert, before any other statement reuses it.
    DbTransaction transaction(DM->con_main);
    QSqlQuery& q = DM->qry_pay;
    ExecSql(
        q,
        QStringLiteral("insert into pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, "
                       "vipxiaoji) values(?, ?, ?, ?, 1, ?, ?, ?)"),
        {TextValue(bianma), TextValue(name), line.amount.toDouble(), line.memberAmount.toDouble(),
         line.amount.toDouble(), Marker, line.memberAmount.toDouble()});
    AddLineWeight(q.lastInsertId().toLongLong(), line.grams, line.perKg, line.memberPerKg);
    transaction.commit();
}

void AddLineWeight(qint64 rowId, qint64 grams, Currency perKg, Currency memberPerKg)
{
    ExecSql(DM->qry_pay,
            QStringLiteral("insert into pay_weighed (line, grams, kgjia, vipkgjia) values(?, ?, ?, ?)"),
            {rowId, grams, perKg.toDouble(), memberPerKg.toDouble()});
}

void DeleteRow(qint64 rowId)
{
    ExecSql(DM->qry_pay, QStringLiteral("delete from pay where rowid = ?"), {rowId});
}

void SetQuantity(const QString& bianma, qint64 quantity)
{
    // A quantity of 0 or below removes the counted line, and CheckQuantity limits the rest. A
    // barcode that is not in the cart is left as it is.
    if (quantity < 1) {
        DeleteLine(bianma);
        return;
    }
    bounds::CheckQuantity(quantity);
    const std::optional<Row> row = FindLine(bianma);
    if (!row)
        return;
    const Currency price = priceOf(row->shoujia, QStringLiteral("售价"));
    const Currency memberPrice = priceOf(row->zhekoujia, QStringLiteral("会员价"));
    DbTransaction transaction(DM->con_main);
    QSqlQuery& q = DM->qry_pay;
    // Each update carries kCounted, so a weighed line with the same barcode is untouched. At price
    // 2.1 and quantity 3, xiaoji becomes 6.3.
    ExecSql(q, QStringLiteral("update pay set shuliang = ? where bianma= ?") + kCounted, {quantity, bianma});
    ExecSql(q, QStringLiteral("update pay set xiaoji = ? where bianma= ?") + kCounted,
            {(price * quantity).toDouble(), bianma});
    ExecSql(q, QStringLiteral("update pay set vipxiaoji = ? where bianma= ?") + kCounted,
            {(memberPrice * quantity).toDouble(), bianma});
    transaction.commit();
}

void RaiseQuantity(const QString& bianma)
{
    // Does nothing for a barcode without a counted line; SetQuantity looks the line up again to
    // get its prices.
    if (const std::optional<Row> row = FindLine(bianma))
        SetQuantity(bianma, row->quantity + 1);
}

void DeleteLine(const QString& bianma)
{
    // kCounted keeps weighed lines with this barcode.
    ExecSql(DM->qry_pay, QStringLiteral("delete from pay where bianma= ?") + kCounted, {bianma});
}

void DeleteSameNoBarcodeLines(const QString& name, const QString& price, const QString& quantity,
                              const QString& amount)
{
    // The texts are parsed so that they compare with the stored numbers as bound values. A
    // quantity that is not a whole number throws ConvertError before anything is deleted.
    const Currency priceValue = priceOf(price, QStringLiteral("售价"));
    const Currency amountValue = priceOf(amount, QStringLiteral("小计"));
    const std::optional<qint64> quantityValue = ParseInteger(quantity);
    if (!quantityValue)
        throw ConvertError(QStringLiteral("数量 '%1' 不是有效的整数").arg(quantity));
    // Every row matching all four values is deleted, not just one.
    ExecSql(DM->qry_pay,
            QStringLiteral("delete from pay where mingcheng= ? and shoujia= ? and shuliang= ? and xiaoji= ?"),
            {name, priceValue.toDouble(), *quantityValue, amountValue.toDouble()});
}

void DeleteAll()
{
    // Removes the rows with Marker, which every insert above sets.
    ExecSql(DM->qry_pay, QStringLiteral("delete from pay where huiyuan= ?"), {Marker});
}

Currency Sum(const QString& expression)
{
    QSqlQuery& q = DM->qry_pay;
    // The expression becomes part of the statement text; only Marker is bound. A sum over no rows
    // is NULL and leaves the amount at its default.
    ExecSql(q, QStringLiteral("select sum (%1) as sale from pay where huiyuan = ?").arg(expression),
            {Marker});
    Currency sum;
    if (q.next() && !q.value(0).isNull())
        sum = Currency::fromDouble(q.value(0).toDouble());
    q.finish();
    return sum;
}

QString QuantitySumText()
{
    QSqlQuery& q = DM->qry_pay;
    ExecSql(q, QStringLiteral("select sum (shuliang) as jieguo from pay where huiyuan= ?"), {Marker});
    // A cart with no rows sums to NULL, whose text is empty.
    const QString sum = q.next() ? numberText(q.value(0)) : QString();
    q.finish();
    return sum;
}

} // namespace cart
