#pragma once

#include "services/Currency.h"

#include <QString>
#include <QStringList>
#include <optional>

// The shift summary: what a shift sold and refunded, by payment method, from the sale journal,
// and the cash that should be in the drawer (the opening float, plus cash sales, minus cash
// refunds) against the cash counted. Standalone the shift runs from the last summary; online a
// cashier's shift runs from that cashier's last summary and counts that cashier's sales, refunds
// and opening float only.
namespace shift {

struct Summary
{
    QString cashier;
    qint64 fromMs = 0; // the shift's start (0: the first sale ever)
    qint64 toMs = 0;
    QString firstAt; // time of the shift's first sale or return, empty without any
    QString lastAt;
    int sales = 0;
    int returns = 0;     // returns done
    int returnsOpen = 0; // returns the server has not taken yet, or refused: nothing refunded
    Currency cashSales;
    Currency wechatSales;
    Currency cashRefunds;
    Currency wechatRefunds;
    Currency memberDiscounts; // regular less member prices of member sales without a coupon
    Currency coupons;         // amounts taken off by coupons
    Currency dueBack;         // WeChat payments that came after the sale was paid another way
    Currency openingFloat;
    Currency expectedCash() const { return openingFloat + cashSales - cashRefunds; }
    bool empty() const { return sales == 0 && returns == 0; }
};

// Whose shift: the standalone user's covers every sale of the till.
Summary Compute(const QString& cashier, bool standalone, qint64 nowMs);

// Whether the current shift still needs its opening float: none has been put into the till's
// drawer since the shift began.
bool NeedsOpeningFloat(const QString& cashier, bool standalone);
void SetOpeningFloat(const QString& cashier, Currency amount, qint64 nowMs);

// A small shop's drawer holds no more than this at the start of a shift: a larger float is kept
// only when the cashier confirms it.
constexpr Currency PlausibleFloat = Currency::fromUnits(10000);
// Floats above this are no amount at all.
constexpr Currency MaxFloat = Currency::fromUnits(100000000);
// The opening float typed by the cashier, or nothing when the text is no amount from 0 to MaxFloat.
std::optional<Currency> ParseOpeningFloat(const QString& text);

// Keeps a summary with the counted cash and the difference; the next shift starts here.
void Keep(const Summary& summary, Currency counted);

// The summary as printed, one text per line.
QStringList Lines(const Summary& summary, const std::optional<Currency>& counted);

} // namespace shift
