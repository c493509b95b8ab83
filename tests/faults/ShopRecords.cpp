#include "tests/faults/ShopRecords.h"

#include "server/Amount.h"
#include "server/Api.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>

namespace faults {

namespace {

// A short-lived read connection of its own on the shop's file (write-ahead log: it sees every
// committed write and blocks none).
void withShopDb(const QString& path, const std::function<void(QSqlQuery&)>& read)
{
    static int counter = 0;
    const QString name = QStringLiteral("shop_records_%1").arg(++counter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            read(q);
        } else {
            ADD_FAILURE() << "shop database: " << db.lastError().text().toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

qint64 single(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql)) {
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return 0;
    }
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

ShopRecords::Mark ShopRecords::mark() const
{
    Mark m;
    withShopDb(m_dbPath, [&m](QSqlQuery& q) {
        m.saleId = single(q, QStringLiteral("select ifnull(max(id), 0) from sales"));
        m.couponUseId = single(q, QStringLiteral("select ifnull(max(id), 0) from coupon_uses"));
        m.orderRowId = single(q, QStringLiteral("select ifnull(max(rowid), 0) from pay_orders"));
    });
    return m;
}

ShopRecords::Delta ShopRecords::since(const Mark& mark) const
{
    Delta d;
    const qint64 now = m_clock.nowMs();
    withShopDb(m_dbPath, [&](QSqlQuery& q) {
        d.sales = int(single(q, QStringLiteral("select count(*) from sales where id > %1").arg(mark.saleId)));
        d.couponUses = int(single(
            q, QStringLiteral("select count(*) from coupon_uses where id > %1").arg(mark.couponUseId)));
        d.orders = int(single(
            q, QStringLiteral("select count(*) from pay_orders where rowid > %1").arg(mark.orderRowId)));
        d.chargedOrders =
            int(single(q, QStringLiteral("select count(*) from pay_orders where rowid > %1 and "
                                         "pay_at_ms is not null and pay_at_ms < created_ms + %2 and "
                                         "pay_at_ms <= %3")
                              .arg(mark.orderRowId)
                              .arg(kovora::server::kPayOrderClosesAfterMs)
                              .arg(now)));
        q.exec(QStringLiteral(
                   "select id, total, ifnull(member_phone, '') from sales where id > %1 order by id desc "
                   "limit 1")
                   .arg(mark.saleId));
        if (!q.next())
            return;
        const qint64 id = q.value(0).toLongLong();
        d.lastSaleTotal = QString::fromStdString(kovora::server::formatAmount(q.value(1).toLongLong()));
        d.lastSaleMember = q.value(2).toString();
        q.exec(
            QStringLiteral("select bar_code, quantity from sale_lines where sale_id = %1 order by position")
                .arg(id));
        while (q.next())
            d.lastSaleLines.append(q.value(0).toString() + u'x' + q.value(1).toString());
    });
    return d;
}

QString ShopRecords::refundedOf(const QString& saleNo) const
{
    qint64 refunded = 0;
    withShopDb(m_dbPath, [&](QSqlQuery& q) {
        q.prepare(QStringLiteral("select ifnull(sum(r.amount), 0) from sale_returns r join sales s on s.id = "
                                 "r.sale_id where s.order_no = ?"));
        q.addBindValue(saleNo);
        if (q.exec() && q.next())
            refunded = q.value(0).toLongLong();
    });
    return QString::fromStdString(kovora::server::formatAmount(refunded));
}

} // namespace faults
