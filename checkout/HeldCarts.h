#pragma once

#include "checkout/Cart.h"
#include "services/Currency.h"

#include <QList>
#include <QString>
#include <functional>

// Carts put aside: the live cart's rows moved whole into the local table held_cart under a
// number (and a note), so the till is free for the next customer; a held cart comes back into an
// empty cart at the prices of the day it comes back. They are kept in the database until
// recalled, across restarts.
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

// What the goods of a barcode are now, for a held cart coming back.
struct Current
{
    enum class State {
        Found,  // goods: as a scan would add them now
        Gone,   // no such goods any more
        Unknown // no answer to tell (the server could not be asked or gave no usable answer)
    };
    State state = State::Unknown;
    cart::Goods goods;
};
using GoodsLookup = std::function<Current(const QString& bianma)>;

// The goods of a barcode now, where a scan finds them: standalone in the stock table, online on
// the server (pcBarSearch). Gone when the stock table has no row or the server answers that it
// knows none ("401").
Current CurrentGoods(const QString& bianma);

// A line that comes back at another price than it was held at.
struct PriceChange
{
    QString name;
    Currency oldPrice, newPrice;
    Currency oldMemberPrice, newMemberPrice;
};

// A line left out because its goods no longer exist.
struct GoneLine
{
    QString name;
    QString bianma;
    qint64 quantity = 0;
};

enum class RecallResult {
    Recalled,
    CartNotEmpty,
    NotFound,
    Unchecked // a line's goods could not be looked up: nothing changed
};

struct Recalled
{
    RecallResult result = RecallResult::NotFound;
    QList<PriceChange> changes;
    QList<GoneLine> gone;
    QString unchecked; // Unchecked: the barcode that could not be looked up
};

// Puts a held cart back into the live cart (which must be empty) and forgets it, in one
// transaction. Every line with a barcode is looked up first and comes back as a scan would add it
// now (name, price and member price) at its held quantity; a line whose goods are gone is left
// out. No-barcode lines come back as they were typed. When a line cannot be looked up, nothing
// changes.
Recalled Recall(qint64 number, const GoodsLookup& lookup);

// What the cashier is told after a recall: each line whose price changed (old -> new) and each
// line left out. Empty when every line came back at its held price.
QString RecallNotice(const Recalled& recalled);

} // namespace held
