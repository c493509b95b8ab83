#include "checkout/HeldCarts.h"

#include "platform/Platform.h"
#include "services/UDm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace held {

namespace {

// The cart's columns, as stored.
const QString kPayColumns =
    QStringLiteral("bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, vipxiaoji");
constexpr int kPayColumnCount = 8;

QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

qint64 Hold(const QString& note, const QString& cashier)
{
    DbTransaction transaction(DM->con_main);
    QSqlQuery q =
        SelectRows(QStringLiteral("select ") + kPayColumns + QStringLiteral(" from pay order by rowid"));
    // Every value is kept with its stored type, so the rows come back exactly as they were.
    QJsonArray rows;
    qint64 quantity = 0;
    Currency total;
    while (q.next()) {
        QJsonArray row;
        for (int i = 0; i < kPayColumnCount; ++i)
            row.append(QJsonValue::fromVariant(q.value(i)));
        quantity += q.value(4).toLongLong();
        total += Currency::fromDouble(q.value(5).toDouble());
        rows.append(row);
    }
    q.finish();
    if (rows.isEmpty())
        return 0;
    ExecSql(q,
            QStringLiteral("insert into held_cart (held_at, cashier, note, lines, quantity, total, rows)"
                           " values (?, ?, ?, ?, ?, ?, ?)"),
            {DateTimeText(platform::clock().now()), text(cashier), text(note.trimmed()), int(rows.size()),
             quantity, total.toText(),
             QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
    const qint64 number = q.lastInsertId().toLongLong();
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

RecallResult Recall(qint64 number)
{
    DbTransaction transaction(DM->con_main);
    QSqlQuery q = SelectRows(QStringLiteral("select count(*) from pay"));
    if (q.next() && q.value(0).toInt() > 0)
        return RecallResult::CartNotEmpty;
    ExecSql(q, QStringLiteral("select rows from held_cart where number = ?"), {number});
    if (!q.next())
        return RecallResult::NotFound;
    const QJsonArray rows = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array();
    q.finish();
    for (const QJsonValue& value : rows) {
        QVariantList values;
        for (const QJsonValue& cell : value.toArray())
            values.append(cell.isString() ? QVariant(cell.toString()) : cell.toVariant());
        ExecSql(q,
                QStringLiteral("insert into pay (") + kPayColumns +
                    QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?, ?)"),
                values);
    }
    ExecSql(q, QStringLiteral("delete from held_cart where number = ?"), {number});
    transaction.commit();
    return RecallResult::Recalled;
}

} // namespace held
