#pragma once

#include "server/Clock.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace faults {

// What the reference shop recorded, read straight from its SQLite file: sales, coupon uses and
// sandbox payment orders that were charged. Counts are taken as differences from a mark, so one
// shop serves many runs.
class ShopRecords
{
public:
    ShopRecords(QString dbPath, const kovora::server::Clock& clock)
        : m_dbPath(std::move(dbPath)), m_clock(clock)
    {
    }

    struct Mark
    {
        qint64 saleId = 0;
        qint64 couponUseId = 0;
        qint64 orderRowId = 0;
    };
    struct Delta
    {
        int sales = 0;
        int couponUses = 0;
        int orders = 0;        // payment orders created
        int chargedOrders = 0; // of them, paid (charged to the customer)
        // The last new sale: its lines (barcode x quantity, in order), total and member.
        QStringList lastSaleLines;
        QString lastSaleTotal;
        QString lastSaleMember;
    };

    Mark mark() const;
    // The refunds the shop recorded for the returns of a sale (by its sale number), in yuan.
    QString refundedOf(const QString& saleNo) const;
    // Charged means paid by now on the shop's clock (the sandbox pays and closes orders by it).
    Delta since(const Mark& mark) const;

private:
    QString m_dbPath;
    const kovora::server::Clock& m_clock;
};

} // namespace faults
