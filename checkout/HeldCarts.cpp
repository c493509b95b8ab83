/*
 * Moves the live pay cart into held_cart and back. Hold reads every pay row together with its
 * pay_weighed weight, stores them as one compact JSON array of arrays in kHeldColumns order along
 * with summary columns, and empties pay, all in one transaction. Recall works the other way in two
 * phases: it first decodes the JSON and checks the bounds of every row, and asks the GoodsLookup
 * for each barcode line's current goods, without writing anything. Only then, in a transaction,
 * does it check again that the cart is empty, delete the held cart and insert the rows and
 * weights. CurrentGoods is the look-up a scan would use, and RecallNotice turns the outcome into
 * text.
 */
#include "checkout/HeldCarts.h"

#include "app/Session.h"
#include "checkout/Scan.h"
#include "platform/Platform.h"
#include "services/Bounds.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace held {

namespace {

// The cart's columns, as stored.
const QString kPayColumns =
    QStringLiteral("bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, vipxiaoji");
// With a weighed line's weight and prices per kilogram (0 for counted lines).
const QString kHeldColumns =
    kPayColumns + QStringLiteral(", ifnull(w.grams, 0), ifnull(w.kgjia, 0), ifnull(w.vipkgjia, 0)");
// The 8 pay columns plus the 3 weight columns of kHeldColumns; heldRow reads cells 0 to 10 by
// these positions.
constexpr int kPayColumnCount = 11;

QString text(const QString& value)
{
    // A null QString is passed on as an empty string.
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

qint64 Hold(const QString& note, const QString& cashier)
{
    // Reading, inserting the held cart and emptying pay happen together, so a cart is never both
    // live and held.
    DbTransaction transaction(DM->con_main);
    // The left join keeps counted lines, which have no weight row; ordering by rowid brings the
    // lines back in the order they were scanned.
    QSqlQuery q = SelectRows(
        QStringLiteral("select ") + kHeldColumns +
        QStringLiteral(" from pay left join pay_weighed w on w.line = pay.rowid order by pay.rowid"));
    // Every value is kept with its stored type, so the rows come back exactly as they were.
    QJsonArray rows;
    qint64 quantity = 0;
    Currency total;
    while (q.next()) {
        QJsonArray row;
        for (int i = 0; i < kPayColumnCount; ++i)
            row.append(QJsonValue::fromVariant(q.value(i)));
        // Column 4 is shuliang and column 5 is xiaoji, the regular subtotal, so the summary total
        // is the regular amount.
        quantity += q.value(4).toLongLong();
        total += Currency::fromDouble(q.value(5).toDouble());
        rows.append(row);
    }
    q.finish();
    // An empty cart inserts nothing and returns before commit.
    if (rows.isEmpty())
        return 0;
    ExecSql(q,
            QStringLiteral("insert into held_cart (held_at, cashier, note, lines, quantity, total, rows)"
                           " values (?, ?, ?, ?, ?, ?, ?)"),
            {DateTimeText(platform::clock().now()), text(cashier), text(note.trimmed()), int(rows.size()),
             quantity, total.toText(),
             QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
    // The new row's id is the number List shows and Recall takes.
    const qint64 number = q.lastInsertId().toLongLong();
    // pay is emptied only after the held cart has been stored.
    ExecSql(q, QStringLiteral("delete from pay"));
    transaction.commit();
    return number;
}

QList<Cart> List()
{
    QSqlQuery q = SelectRows(
        QStringLiteral("select number, held_at, cashier, note, lines, quantity, total from held_cart"
                       " order by number"));
    QList<Cart> out;
    while (q.next()) {
        Cart c;
        c.number = q.value(0).toLongLong();
        c.heldAt = q.value(1).toString();
        c.cashier = q.value(2).toString();
        c.note = q.value(3).toString();
        c.lines = q.value(4).toInt();
        c.quantity = q.value(5).toLongLong();
        c.total = Currency::fromText(q.value(6).toString());
        out.append(c);
    }
    return out;
}

int Count()
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("select count(*) from held_cart"));
    return q.next() ? q.value(0).toInt() : 0;
}

Current CurrentGoods(const QString& bianma)
{
    // Standalone tills look in the stock table, and a missing row there means Gone.
    if (IsStandalone()) {
        if (const std::optional<cart::Goods> goods = cart::FindStockGoods(bianma))
            return {Current::State::Found, *goods};
        return {Current::State::Gone, {}};
    }
    // Other online users get the default Unknown, so Recall with this look-up stops at the first
    // barcode line with Unchecked.
    if (!IsPhoneUser())
        return {};
    const scan::Lookup found = scan::LookUpOnline(bianma);
    switch (found.outcome) {
    case scan::Outcome::Found:
        return {Current::State::Found, found.goods};
    case scan::Outcome::Unknown:
        return {Current::State::Gone, {}};
    // No answer from the server falls through to Unknown, never to Gone.
    case scan::Outcome::NoAnswer:
        break;
    }
    return {};
}

namespace {

// A held row, as Hold kept it: the cart's columns in kPayColumns order.
struct HeldRow
{
    QString bianma;
    QString name;
    Currency price;
    Currency memberPrice;
    qint64 quantity = 0;
    QString marker;
    // A weighed line keeps its bag's weight and amounts as they were weighed.
    qint64 grams = 0;
    Currency perKg;
    Currency memberPerKg;
};

// A number cell of a held row: kept as a JSON number (its stored type), or as text.
Currency amountCell(const QJsonValue& cell, const QString& field)
{
    // Numbers stored in number columns come back as JSON doubles, text cells are parsed; both go
    // through the bounds checks under the given field name.
    if (cell.isDouble())
        return bounds::CheckPrice(Currency::fromDouble(cell.toDouble()), field);
    return bounds::ParsePrice(cell.toString(), field);
}

HeldRow heldRow(const QJsonArray& cells)
{
    HeldRow row;
    row.bianma = cells.at(0).toString();
    row.name = cells.at(1).toString();
    row.price = amountCell(cells.at(2), QStringLiteral("售价"));
    row.memberPrice = amountCell(cells.at(3), QStringLiteral("会员价"));
    const QJsonValue quantity = cells.at(4);
    // The quantity may be a JSON number or text; text that is no integer raises ConvertError.
    const std::optional<qint64> count =
        quantity.isDouble() ? std::optional<qint64>(quantity.toInteger()) : ParseInteger(quantity.toString());
    if (!count)
        throw ConvertError(QStringLiteral("数量 '%1' 不是有效的整数").arg(quantity.toString()));
    row.quantity = bounds::CheckQuantity(*count);
    // Cells 5 and 7, the stored subtotals, are not read: Recall works them out again from price
    // and quantity.
    row.marker = cells.at(6).toString();
    // Carts held before weighed lines existed have no more cells.
    if (cells.size() > 8 && cells.at(8).toInteger() > 0) {
        row.grams = cells.at(8).toInteger();
        row.perKg = amountCell(cells.at(9), QStringLiteral("每千克售价"));
        row.memberPerKg = amountCell(cells.at(10), QStringLiteral("每千克会员价"));
    }
    return row;
}

bool cartIsEmpty(QSqlQuery& q)
{
    ExecSql(q, QStringLiteral("select count(*) from pay"));
    const bool empty = !q.next() || q.value(0).toInt() == 0;
    // Finishing leaves q free for the caller's next statement.
    q.finish();
    return empty;
}

} // namespace

Recalled Recall(qint64 number, const GoodsLookup& lookup)
{
    Recalled out;
    QSqlQuery q(DM->con_main);
    // Checked before any look-up, so the server is never asked about a cart that cannot come back.
    if (!cartIsEmpty(q)) {
        out.result = RecallResult::CartNotEmpty;
        return out;
    }
    ExecSql(q, QStringLiteral("select rows from held_cart where number = ?"), {number});
    // An unknown number returns the default result, NotFound.
    if (!q.next())
        return out;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(q.value(0).toString().toUtf8(), &error);
    q.finish();
    // A held cart that cannot be read stays held: nothing of it is lost.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw JsonError(QStringLiteral("挂单 %1 无法读取").arg(number));
    const QJsonArray held = document.array();

    // Every line is looked up before anything changes: a line that cannot be looked up leaves
    // the held cart as it is.
    QList<HeldRow> rows;
    for (const QJsonValue& value : held) {
        HeldRow row = heldRow(value.toArray());
        // No-barcode lines and weighed lines skip the look-up and keep their held name and prices.
        if (row.bianma != cart::NoBarcode && row.grams == 0) {
            const Current now = lookup(row.bianma);
            // The first line that cannot be checked stops the recall before anything is written,
            // and its barcode is reported.
            if (now.state == Current::State::Unknown) {
                out.result = RecallResult::Unchecked;
                out.unchecked = row.bianma;
                return out;
            }
            if (now.state == Current::State::Gone) {
                // Gone lines are only reported; they are not put into rows, so they never reach
                // the cart.
                out.gone.append({row.name, row.bianma, row.quantity});
                continue;
            }
            // Example: held at 5.00 and now 5.50 records a change from 5.00 to 5.50; the name is
            // taken from the look-up even when neither price changed.
            if (now.goods.price != row.price || now.goods.memberPrice != row.memberPrice)
                out.changes.append(
                    {now.goods.name, row.price, now.goods.price, row.memberPrice, now.goods.memberPrice});
            row.name = now.goods.name;
            row.price = now.goods.price;
            row.memberPrice = now.goods.memberPrice;
        }
        rows.append(row);
    }

    DbTransaction transaction(DM->con_main);
    // The cart and the held cart as they are now (the look-ups let the window repaint meanwhile).
    if (!cartIsEmpty(q)) {
        // Changes and gone lines found so far are dropped along with the result.
        out = {RecallResult::CartNotEmpty, {}, {}, {}};
        return out;
    }
    ExecSql(q, QStringLiteral("delete from held_cart where number = ?"), {number});
    // When the held cart no longer exists (for example it was recalled elsewhere meanwhile),
    // NotFound is returned before commit.
    if (q.numRowsAffected() != 1)
        return Recalled{};
    for (const HeldRow& row : rows) {
        // Subtotals are worked out again from the price taken, e.g. 3.50 × 4 gives a xiaoji of
        // 14.00.
        ExecSql(q,
                QStringLiteral("insert into pay (") + kPayColumns +
                    QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?, ?)"),
                {row.bianma, row.name, row.price.toDouble(), row.memberPrice.toDouble(), row.quantity,
                 (row.price * row.quantity).toDouble(), row.marker,
                 (row.memberPrice * row.quantity).toDouble()});
        if (row.grams > 0)
            cart::AddLineWeight(q.lastInsertId().toLongLong(), row.grams, row.perKg, row.memberPerKg);
    }
    transaction.commit();
    out.result = RecallResult::Recalled;
    return out;
}

QString RecallNotice(const Recalled& recalled)
{
    QStringList lines;
    if (!recalled.changes.isEmpty()) {
        lines.append(QStringLiteral("以下商品价格已变动,已按现价取回:"));
        for (const PriceChange& change : recalled.changes) {
            QString line = change.name;
            // Each part appears only when that price differs, so a change of the member price
            // alone shows only the member part.
            if (change.oldPrice != change.newPrice)
                line +=
                    QStringLiteral("  售价 %1 → %2").arg(change.oldPrice.toText(), change.newPrice.toText());
            if (change.oldMemberPrice != change.newMemberPrice)
                line += QStringLiteral("  会员价 %1 → %2")
                            .arg(change.oldMemberPrice.toText(), change.newMemberPrice.toText());
            lines.append(line);
        }
    }
    if (!recalled.gone.isEmpty()) {
        lines.append(QStringLiteral("以下商品已不存在,未取回:"));
        for (const GoneLine& line : recalled.gone)
            lines.append(QStringLiteral("%1  %2  数量 %3").arg(line.name, line.bianma).arg(line.quantity));
    }
    // With neither list filled the result is the empty string.
    return lines.join(u'\n');
}

} // namespace held
