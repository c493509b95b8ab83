#pragma once

#include "checkout/Cart.h"

#include <QList>
#include <QString>

// Settling a sale: the sold lines of a standalone sale, and the texts of an online sale's report.
namespace settlement {

// Writes one sold line per cart row into chuku, all of them or none: name, barcode, the member
// marker, quantity, regular unit price and the moment of each row.
void WriteSoldLines(const QList<cart::Row>& rows, const QString& memberPhone);

// The sale's lines for the server: barcode + "x" + quantity per row, joined by "*".
QString OrderDescription(const QList<cart::Row>& rows);

// A sale number no other sale gets: letters and digits, at most 32 characters.
QString NewSaleNumber();

} // namespace settlement
