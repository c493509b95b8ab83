#pragma once

#include "services/Currency.h"

#include <QList>
#include <QString>
#include <optional>

namespace settlement {
struct Sale;
}
namespace journal {
struct Entry;
}

// The till's ledger: every movement of money, each tied to the sale it belongs to. A payment is
// written when a sale is settled (cash taken less change, or the WeChat payment order that paid
// it); a refund only when it has been made (cash handed out, or a WeChat refund the server has
// confirmed). The rules about money are checked here and nowhere else:
// - a payment order, and the payment code that made it, settle at most one sale, ever;
// - the refunds of a sale never exceed what was paid for it, nor a WeChat order's amount;
// - a payment that arrived after the sale was paid another way is kept, flagged as due back.
namespace ledger {

inline const QString Payment = QStringLiteral("payment");
inline const QString Refund = QStringLiteral("refund");

inline const QString ReusedCodeText = QStringLiteral("该付款码已用于其他销售");

struct Movement
{
    qint64 id = 0;
    QString saleNo;
    QString kind;   // Payment or Refund
    QString method; // journal::Cash or journal::WeChat
    Currency amount;
    QString orderNo;  // the WeChat payment order paid or refunded
    QString returnNo; // a refund's return
    QString cashier;
    qint64 atMs = 0;
    bool refundDue = false; // a payment the customer made twice: to be paid back
};

// The digest a payment code is remembered by: the till never keeps a customer's code itself
// once its order is known.
QString CodeDigest(const QString& code);

// The sale an order or a payment code has already settled, if any.
std::optional<QString> SaleOfOrder(const QString& orderNo);
std::optional<QString> SaleOfCode(const QString& codeDigest);

// A payment code belongs to the sale it was first shown for, also when it was never sent (refused
// while the server was away): the same code scanned again for the next customer would charge the
// first customer's wallet. Notes the sale of a code shown (the first one stays), and tells it.
void NoteCodeShown(const QString& codeDigest, const QString& saleNo);
std::optional<QString> SaleCodeShownFor(const QString& codeDigest);

// Writes the payment of a settled sale (inside the settlement's transaction). Throws
// KovoraError(ReusedCodeText) when its order or code already settled another sale.
void RecordPayment(const settlement::Sale& sale);

// What was paid for a sale, and refunded of it so far.
Currency Paid(const QString& saleNo);
Currency Refunded(const QString& saleNo);

// Why this refund of a sale may not be made: more than is left of what was paid for it once the
// refunds made and those still held by returns the server has not taken are taken off, or a
// WeChat refund of a sale not paid by WeChat. A sale made at another till of the shop has no
// payment in this ledger: its amount payable and its refunds as the journal has them stand in
// (the server checks it against the payment itself). Empty when the refund may be made.
QString CheckRefund(const journal::Entry& sale, const QString& method, Currency amount);

// Writes a refund that has been made (its return held no more). Throws KovoraError when it is
// more than is left of the sale's payments.
void RecordRefund(const journal::Entry& sale, const QString& returnNo, const QString& method, Currency amount,
                  const QString& cashier);

// Movements of [fromMs, toMs), of one cashier (empty: every cashier), oldest first.
QList<Movement> Between(qint64 fromMs, qint64 toMs, const QString& cashier = {});

// Payments flagged as due back to the customer, oldest first.
QList<Movement> RefundsDue();

// Money in the till's hands: payments less refunds, by method, of the movements given.
struct Totals
{
    Currency cashIn, wechatIn, cashOut, wechatOut, dueBack;
    Currency net() const { return cashIn + wechatIn - cashOut - wechatOut; }
};
Totals Sum(const QList<Movement>& movements);

} // namespace ledger
