#pragma once

#include "checkout/Journal.h"

#include <QList>
#include <QString>
#include <optional>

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

// What has become of a return: online it is pending until the server has taken it or refused it
// (with the server's reason; the owner may send it again or cancel it). Taken, a WeChat refund is
// done (the server pays it back); a cash refund is accepted until the cash is handed out at the
// till, which makes it done. Standalone a return is done when it is kept.
inline const QString Pending = QStringLiteral("pending");
inline const QString Accepted = QStringLiteral("accepted");
inline const QString Refused = QStringLiteral("refused");
inline const QString Done = QStringLiteral("done");
inline const QString Cancelled = QStringLiteral("cancelled");

// Keeps a return, all of it or nothing: the returned quantities in the journal (held while the
// return is pending or refused, so no line is returned twice), the return itself, and standalone
// the negative sold lines in chuku and the refund in the ledger; online its request goes into the
// outbox under the cashier's credential and the refund waits for the server. Throws KovoraError
// when the quantities or the refund are more than is left. Returns the outbox id (0 standalone).
qint64 Keep(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items, Currency refund,
            const QString& method, bool standalone, const QString& cashier, const QString& credential = {});

// A kept return.
struct Kept
{
    QString returnNo;
    QString returnedAt;
    qint64 returnedMs = 0;
    QString saleNo;
    QString cashier;
    QString method;
    Currency refund;
    QString lines;  // "line x quantity" joined by "*"
    QString state;  // Pending, Accepted, Refused, Done or Cancelled
    QString reason; // the server's answer to a refused return
    bool reported = true;
};

std::optional<Kept> Find(const QString& returnNo);
// Returns kept in [fromMs, toMs), oldest first.
QList<Kept> Between(qint64 fromMs, qint64 toMs);
// Returns of a sale, oldest first.
QList<Kept> OfSale(const QString& saleNo);
// Returns the server refused, waiting for the owner, oldest first.
QList<Kept> RefusedReturns();

// Brings pending returns up to date with the outbox: a request the server confirmed makes its
// return done (a WeChat refund enters the ledger) or accepted (cash); one the server refused (a status 4xx)
// leaves the outbox and its return is refused with the server's answer. Returns the returns whose state
// changed.
QList<Kept> Reconcile();

// A return made at the till: kept, and online sent to the server at once. Its state says what
// happened: accepted (cash to hand out now, then PayOut), done (the WeChat refund is made),
// refused (the server's reason; nothing refunded), or pending (the server did not answer; the
// return is sent again and refunds nothing until the server takes it).
struct Made
{
    QString returnNo;
    Currency refund;
    QString method;
    QString state;
    QString reason;
};
Made Make(const journal::Entry& sale, const QList<Item>& items, const QString& method, bool standalone,
          const QString& cashier, const QString& credential = {});

// Whether the server records returns: false only when it answers that it does not know the
// request (an older server), so nothing is kept.
bool ServerTakesReturns(const QString& cashier);

// The question a return asks before it refunds.
QString ConfirmQuestion(Currency refund, const QString& method);

// The cash of an accepted return is handed out (the drawer has opened) by this cashier, from
// whose drawer and shift it goes: the refund is done.
void PayOut(const QString& returnNo, const QString& cashier);
// Accepted cash returns of a sale, waiting to be paid out.
QList<Kept> ToPayOut(const QString& saleNo);

// The owner's decisions on a refused return: send it again under the owner's credential, or
// cancel it, which frees its quantities for another return.
void Resend(const QString& returnNo, const QString& owner, const QString& credential);
void Cancel(const QString& returnNo);

} // namespace returns
