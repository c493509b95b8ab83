#pragma once

#include "checkout/Settlement.h"
#include "services/Currency.h"

#include <QString>
#include <optional>

// The WeChat payment of a sale whose outcome is not known yet. It is stored before the payment
// code is sent and removed only when the sale is settled from it or the order is final without
// payment, so a customer who paid is never left without a recorded sale: not when replies are
// lost, not when the program ends in between. A till has at most one at a time.
namespace payorder {

struct Order
{
    QString saleNo;
    QString authCode;     // the customer's payment code; sending it again gives the same order
    QString orderNo;      // empty while the server's reply to the payment request is not in
    QString amount;       // the amount charged, as sent
    QString cashier;      // who took the payment
    QString credential;   // the cashier's report credential, for settling the sale later
    qint64 createdMs = 0; // when the payment request was first sent (ms since the epoch)
    settlement::Sale sale;
};

// An order left unpaid longer than this is final: the server closes unpaid orders before it, so
// an answer "not paid" after it means the payment will never come.
constexpr qint64 FinalAfterMs = 35'000;

std::optional<Order> Open();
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

// The server's reply to a payment request. Its top-level "msg" is the order number; its status
// is not read. An empty number means the code was refused and nothing was charged.
struct PayReply
{
    enum Kind { NoReply, NotJson, Refused, Ordered } kind = NoReply;
    QString orderNo; // with Ordered
};
PayReply ReadPayReply(const QString& reply);

// What the reply to an order query says at nowMs: "200" paid; the server's own "not paid"
// ("401") final once the order is old enough (IsFinal); anything else (no reply, not JSON, no or
// another status) tells nothing of the order.
Outcome ReadQueryReply(const QString& reply, const Order& order, qint64 nowMs);

} // namespace payorder
