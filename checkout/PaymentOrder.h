#pragma once

#include "checkout/Sale.h"
#include "services/Currency.h"

#include <QList>
#include <QString>
#include <optional>

// The WeChat payment of a sale whose outcome is not known yet. It is stored before the payment
// code is sent and removed only when the sale is settled from it or the order is final without
// payment, so a customer who paid is never left without a recorded sale: not when replies are
// lost, not when the program ends in between.
namespace payorder {

struct Order
{
    QString saleNo;
    QString authCode;     // the customer's payment code while its order is not known; sending it
                          // again gives the same order. Forgotten once the order is known.
    QString codeDigest;   // the code as the ledger remembers it
    QString orderNo;      // empty while the server's reply to the payment request is not in
    QString amount;       // the amount charged, as sent
    QString cashier;      // who took the payment
    QString credential;   // the cashier's report credential, for settling the sale later
    qint64 createdMs = 0; // when the payment request was first sent, then when its order number
                          // arrived (ms since the epoch): the server's order is no older
    // The cashier took the sale's money another way while this payment was unknown: if it is
    // paid after all, its sale is kept and the payment flagged to be paid back.
    bool superseded = false;
    settlement::Sale sale;
};

// An order left unpaid longer than this is final: the server closes unpaid orders before it, so
// an answer "not paid" after it means the payment will never come.
constexpr qint64 FinalAfterMs = 35'000;

// The oldest kept order, every kept order (oldest first), the order of a sale.
std::optional<Order> Open();
QList<Order> All();
std::optional<Order> Find(const QString& saleNo);
void Save(const Order& order);
void Remove(const QString& saleNo);

// Whether an answer "not paid" at nowMs is final for this order.
bool IsFinal(const Order& order, qint64 nowMs);

// What is known of an order: paid, final without payment, or not known yet.
enum class Outcome { Paid, Final, Unknown };

// A toast for the cashier.
struct Notice
{
    QString caption, text;
};

inline const QString EmptySaleText = QStringLiteral("购物车没有商品,不能结算");

// Why a payment code may not be sent for the sale, checked in this order: no code, a user who is
// no online cashier (refused without a word), a cart without goods, nothing to pay. Nothing when
// the code may be sent.
std::optional<Notice> RefuseCode(const QString& code, bool phoneUser, bool cartEmpty, Currency payable);

// The server's reply to a payment request. Only a JSON reply with status "200" and the order
// number in its top-level "msg" is an order; the server's own refusal ("401") is final, nothing
// was charged, and its "msg" says why. Anything else (no reply, not JSON, another status such as
// a proxy's "403", no "msg") tells nothing: the order may exist, and is asked for again.
struct PayReply
{
    enum Kind { Unknown, Refused, Ordered } kind = Unknown;
    QString orderNo; // with Ordered
    QString reason;  // with Refused: the server's message
};
PayReply ReadPayReply(const QString& reply);

// What the reply to an order query says at nowMs: "200" paid; the server's own "not paid"
// ("401") final once the order is old enough (IsFinal); anything else (no reply, not JSON, no or
// another status) tells nothing of the order.
Outcome ReadQueryReply(const QString& reply, const Order& order, qint64 nowMs);

} // namespace payorder
