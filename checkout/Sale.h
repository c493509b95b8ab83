#pragma once

#include "checkout/Cart.h"

#include <QList>
#include <QString>

namespace settlement {

// A sale as it is settled: its number, its lines and the checkout values it was paid with.
struct Sale
{
    QString saleNo;
    QList<cart::Row> rows;
    QString memberPhone;
    QString couponCode; // set only when the coupon applies
    Currency payable;   // the amount payable, never below 0
    QString cashier;    // CurrentUser at settlement
    // How it was paid: journal::Cash (received and change) or journal::WeChat (its order).
    QString method = QStringLiteral("cash");
    Currency received;
    Currency change;
    QString orderNo;
    QString codeDigest;     // the payment code that made orderNo, by digest
    bool refundDue = false; // paid by WeChat after the sale had been paid another way
};

// The sale as text (JSON) for keeping it with a payment whose outcome is not known yet, and back.
QString SaleText(const Sale& sale);
Sale SaleFromText(const QString& text);

} // namespace settlement
