#pragma once

#include "checkout/Journal.h"

#include <QList>
#include <QString>

// Returns of goods against a sale of the journal: quantities per line (never more than were sold
// less what was already returned), the refund they give, and keeping the return whole.
namespace returns {

struct Item
{
    int line = 0; // the journal line
    qint64 quantity = 0;
};

// Why these quantities cannot be returned, or an empty text.
QString Check(const journal::Entry& sale, const QList<Item>& items);

// The refund for returning these quantities: what the customer paid for them, the coupon shared
// out over the sale's lines. The last return of a sale refunds what is left of the amount paid,
// and no return refunds more than that.
Currency Refund(const journal::Entry& sale, const QList<Item>& items);

// A return number no other return gets: 20 digits, the moment (yyMMddHHmmss) and 8 random digits.
QString NewReturnNumber();

// The server request that records a return online (idempotent by its return number).
QString RequestPath(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items,
                    Currency refund, const QString& method, const QString& cashier);

// Keeps a return, all of it or nothing: the returned quantities and the refund in the journal,
// the return itself, and standalone the negative sold lines in chuku; online its request goes
// into the outbox under the cashier's credential. Returns the outbox id (0 standalone).
qint64 Keep(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items, Currency refund,
            const QString& method, bool standalone, const QString& cashier, const QString& credential = {});

// The returns kept so far of a sale: return number, refund, method.
struct Kept
{
    QString returnNo;
    QString returnedAt;
    qint64 returnedMs = 0;
    QString saleNo;
    QString cashier;
    QString method;
    Currency refund;
    bool reported = true;
};
QList<Kept> Between(qint64 fromMs, qint64 toMs);

} // namespace returns
