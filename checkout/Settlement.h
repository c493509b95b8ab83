#pragma once

#include "checkout/Cart.h"
#include "checkout/Sale.h"

#include <QList>
#include <QString>

// Settling a sale: the sold lines of a standalone sale, and the texts of an online sale's report.
namespace settlement {

// The sale the cart and the checkout values describe now.
Sale CurrentSale(const QString& saleNo);

// Writes one sold line per cart row into chuku, all of them or none: name, barcode, the member
// marker, quantity, regular unit price and the moment of each row.
void WriteSoldLines(const QList<cart::Row>& rows, const QString& memberPhone);

// The sale's lines for the server: barcode + "x" + quantity per row, joined by "*".
QString OrderDescription(const QList<cart::Row>& rows);
// Each line's weight in the same order, joined by "*": a weighed line as grams, amount and member
// amount ("532:6.81:5.27"), a counted line as "0"; empty for a sale without weighed lines.
QString LineWeights(const QList<cart::Row>& rows);

// The server requests that report a sale online: the sale report, and the coupon use when a coupon
// applies (standalone: the coupon use only).
QStringList Reports(const Sale& sale, bool standalone);

// Keeps a settled sale, all of it or nothing: its sold lines (standalone), its reports in the
// outbox with the credential (empty: the signed-in account's), and the removal of its payment
// order, and the sale whole in the sale journal. Returns the ids of the stored reports.
QList<qint64> Keep(const Sale& sale, bool standalone, const QString& credential = {});

// A sale number no other sale gets: 20 digits, the moment (yyMMddHHmmss) and 8 random digits.
QString NewSaleNumber();

} // namespace settlement
