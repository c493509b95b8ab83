#pragma once

#include "checkout/PaymentOrder.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The WeChat payment of a sale, from the customer's code to the settled sale. The order is kept
// with its sale before the code is sent, asked for again while its outcome is unknown, and its
// sale is settled once it is paid, so a customer who paid always has a recorded sale. The ledger
// sees to it that one code or order pays one sale only. Windows read their fields, call these
// functions and show the outcome.
namespace wechatpay {

using Outcome = payorder::Outcome;

// Polls of an order before its outcome is left unknown, one pause apart.
constexpr int PollAttempts = 36;
constexpr int PollPauseMs = 1000;

// Shows which poll is running; may be empty.
using Progress = std::function<void(int attempt, int attempts)>;

// What came of a payment code offered for a sale, or of asking again about its order.
struct Result
{
    enum Kind {
        Paid,    // the sale is settled
        NotPaid, // final without payment: nothing was charged
        Unknown, // not known yet: the order is kept and asked for again
        Refused, // the code was refused before anything was charged (message says why)
        Settled, // paid, but the sale could not be kept (message says why)
    } kind = Unknown;
    QString message;
};

// Why this code may not be offered for the sale now: no code, a user who is no online cashier
// (no words), an empty cart, nothing to pay, or a code that already paid another sale or was
// shown for another sale first.
std::optional<payorder::Notice> RefuseCode(const QString& code, bool phoneUser, const settlement::Sale& sale);

// Offers the customer's code for the sale: keeps the order, sends the code with the sale's
// number, polls the order and settles the sale once paid.
Result Offer(const settlement::Sale& sale, const QString& code, const QString& credential,
             const Progress& progress);

// Asks again about the kept order of this sale, at most `attempts` polls; settles it when paid.
Result Resume(const QString& saleNo, int attempts, const Progress& progress);

// Asks about an order: sends its code again while its number is not known, then polls.
Outcome Poll(payorder::Order& order, int attempts, const Progress& progress);

// Keeps the sale of a paid order. Empty when kept; otherwise why not (its order or code paid
// another sale already, in which case the order is dropped: this sale was not charged).
QString Settle(const payorder::Order& order);

// The orders of earlier sales, each asked about once: settled when paid (flagged for paying back
// when their sale was then paid another way), dropped when final.
struct Earlier
{
    QList<payorder::Order> settled;
    QList<payorder::Order> unknown; // still unknown and not yet set aside by the cashier
    QList<payorder::Order> setAside;
};
Earlier ResolveEarlier(const QString& currentSaleNo);

// Clears the way for paying a sale another way (cash, or a new payment code): with `ownOrder`,
// the sale's own kept order is asked about once first (paid, it settles the sale); then every
// earlier sale's order is resolved. Each order whose outcome is still unknown is set aside only
// when `confirm` (the cashier's answer to SetAsideQuestion) says the customer did not pay it; the
// sale's own order set aside keeps its number, and the sale is paid under a new one.
struct Clearance
{
    enum Kind {
        Clear,    // the sale may be paid another way, under saleNo
        Paid,     // its own order paid it: the sale is settled
        Declined, // the cashier did not confirm: nothing may be taken now
    } kind = Clear;
    QString saleNo;
    QList<payorder::Order> settledEarlier;
};
Clearance ClearOtherPayment(const QString& saleNo, bool ownOrder,
                            const std::function<bool(const payorder::Order&)>& confirm);

// The cashier takes the sale's money another way while its payment is unknown: if it is paid
// after all, its sale is still kept, flagged so the customer is paid back.
void SetAside(const QString& saleNo);

// The question the cashier must answer before another payment is taken while one is unknown.
QString SetAsideQuestion(const payorder::Order& order);

} // namespace wechatpay
