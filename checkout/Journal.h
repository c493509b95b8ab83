#pragma once

#include "services/Currency.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace settlement {
struct Sale;
}

// The sale journal: every settled sale kept whole (lines, member, coupon, payment, cash and
// change, the report's way to the server), in both modes, beside the tables the other windows
// read. Returned quantities are kept per line, so a line is never returned twice.
namespace journal {

inline const QString Cash = QStringLiteral("cash");
inline const QString WeChat = QStringLiteral("wechat");

struct Line
{
    int line = 0; // 1, 2, ... in the cart's order
    QString bianma;
    QString mingcheng;
    Currency shoujia;
    Currency zhekoujia;
    qint64 quantity = 0;
    Currency xiaoji;
    Currency vipxiaoji;
    qint64 returned = 0;
    // A weighed line (quantity 1): its weight in grams and regular price per kilogram.
    qint64 grams = 0;
    Currency perKg;
    bool weighed() const { return grams > 0; }

    // What the customer paid for one unit: the member price for a member's sale.
    Currency unitPaid(bool member) const { return member ? zhekoujia : shoujia; }
    Currency amountPaid(bool member) const { return member ? vipxiaoji : xiaoji; }
};

struct Entry
{
    QString saleNo;
    QString soldAt; // "YYYY/MM/DD HH:MM:SS"
    qint64 soldMs = 0;
    QString cashier;
    QString member;
    QString coupon;
    Currency payable;
    QString method; // Cash or WeChat
    Currency received;
    Currency change;
    QString orderNo; // the WeChat payment order
    bool standalone = false;
    bool reported = true; // online: the sale report has been confirmed by the server
    Currency refunded;    // sum of the refunds made so far
    Currency refundHeld;  // refunds of returns the server has not taken yet, or refused
    QList<Line> lines;

    bool isMember() const { return !member.isEmpty(); }
    Currency regularTotal() const;
    Currency memberTotal() const;
    // Sum of what the lines cost as paid (member prices for a member), before a coupon.
    Currency linesTotal() const;
    // The coupon's share: lines total less the amount payable (0 without a coupon).
    Currency couponAmount() const;
};

// Writes a settled sale (inside the settlement's transaction). reportId: the outbox entry of its
// online report, 0 for none.
void Record(const settlement::Sale& sale, bool standalone, qint64 reportId);

// The sale of a number as typed or scanned: blanks around it ignored, letters in either case.
std::optional<Entry> Find(const QString& saleNo);
// Keeps a sale made at another till of the shop, as the server recorded it, so that its goods can
// be returned here. Nothing when the journal has the sale already.
void Import(const Entry& sale);
// The most recent sale.
std::optional<Entry> Last();
// Sales made in [from, to), newest first, at most limit of them (lines not loaded).
QList<Entry> Between(const QDateTime& from, const QDateTime& to, int limit = 200);

// Adds returned quantities to lines of a sale and the refund to its total (inside the caller's
// transaction). Throws KovoraError when a line would be returned beyond what was sold.
void AddReturned(const QString& saleNo, const QList<QPair<int, qint64>>& lineQuantities, Currency refund);
// Takes returned quantities back from lines of a sale (a return that was cancelled).
void ReleaseReturned(const QString& saleNo, const QList<QPair<int, qint64>>& lineQuantities);

} // namespace journal
