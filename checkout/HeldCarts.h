#pragma once

#include "services/Currency.h"

#include <QList>
#include <QString>

// Carts put aside: the live cart's rows moved whole into the local table held_cart under a
// number (and a note), so the till is free for the next customer; a held cart comes back whole
// into an empty cart. They are kept in the database until recalled, across restarts.
namespace held {

struct Cart
{
    qint64 number = 0;
    QString heldAt; // "YYYY/MM/DD HH:MM:SS"
    QString cashier;
    QString note;
    int lines = 0;
    qint64 quantity = 0;
    Currency total; // regular amount of the rows
};

// Moves the live cart into a held cart, in one transaction. Returns its number; 0 when the cart
// is empty (nothing is held).
qint64 Hold(const QString& note, const QString& cashier);

// Every held cart, oldest first.
QList<Cart> List();
int Count();

enum class RecallResult { Recalled, CartNotEmpty, NotFound };
// Puts a held cart back into the live cart (which must be empty) and forgets it, in one
// transaction.
RecallResult Recall(qint64 number);

} // namespace held
