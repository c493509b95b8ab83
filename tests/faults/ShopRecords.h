#pragma once

#include "server/Clock.h"
#include "server/Database.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <set>
#include <string>

namespace faults {

// What the reference shop recorded, read straight from its store (a connection of the server's own,
// SQLite or PostgreSQL): sales, coupon uses and sandbox payment orders that were charged. Counts are
// taken as differences from a mark, so one shop serves many runs.
class ShopRecords
{
public:
    ShopRecords(kovora::server::Database& db, const kovora::server::Clock& clock) : m_db(db), m_clock(clock)
    {
    }

    struct Mark
    {
        qint64 saleId = 0;
        qint64 couponUseId = 0;
        // Payment orders are known by number: their table has no running id.
        std::set<std::string> orders;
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
    kovora::server::Database& m_db;
    const kovora::server::Clock& m_clock;
};

} // namespace faults
