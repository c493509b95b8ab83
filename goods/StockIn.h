#pragma once

#include "services/Currency.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

namespace stockin {

// One goods row of the local goods table, every column read as text.
struct GoodsRow
{
    QString fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi;
    bool weighed = false; // sold by weight: prices per kilogram, shuliang in grams
    QString plu;
};

// The first goods row with this barcode.
std::optional<GoodsRow> FindGoods(QSqlQuery& query, const QString& barcode);

// True when a goods row with this barcode exists.
bool GoodsExist(QSqlQuery& query, const QString& barcode);

// One arrival of goods as the stock-in window submits it. Goods not yet in the table become a new
// row; without a member price, zhekou holds the sale price.
struct NewGoods
{
    QString category, name, barcode, unit;
    qint64 quantity = 0;
    Currency inPrice, price;
    std::optional<Currency> memberPrice;
    QDateTime moment;
    // Sold by weight: quantity in grams, prices per kilogram, the PLU of the scales' codes. Goods
    // already stored take the kind and PLU given here.
    bool weighed = false;
    QString plu;
};

// The barcode of other weighed goods that have this PLU, if any.
std::optional<QString> PluTakenBy(QSqlQuery& query, const QString& plu, const QString& barcode);

// What storing an arrival did.
enum class ArrivalStored {
    Added,       // added to the stored stock of goods already in the table
    Inserted,    // the goods were new: a row with the arrived quantity
    LookUpFirst, // the goods are in the table but were not looked up: nothing written
    OverBounds,  // the stock would pass its bound: nothing written
};

// Stores an arrival in one transaction. Goods already in the table get the quantity added to the
// stock as stored at this moment (never to a number read earlier), so an arrival another program
// or till stored since the look-up is kept; nothing else of their row changes. They are only added
// to when the clerk looked them up (`lookedUp`). Goods not in the table are inserted.
ArrivalStored StoreArrival(QSqlDatabase db, const NewGoods& goods, bool lookedUp);

// A stored number as the window shows it: whole numbers without a fraction, amounts in their
// shortest form (12.5, 30).
QString StoredNumberText(const QVariant& value);

// The numbers of one stock-in entry, checked before anything is written or sent.
struct EntryNumbers
{
    qint64 quantity = 0;
    Currency inPrice, price;
    std::optional<Currency> memberPrice;
    QString error; // the message naming the first field that is not a valid number; empty = all valid
};
EntryNumbers CheckEntryNumbers(const QString& quantity, const QString& inPrice, const QString& price,
                               bool hasMemberPrice, const QString& memberPrice);

// The message for a field that does not hold a valid number.
QString BadNumberText(const QString& field);
// The message for a field whose number is above its bound.
QString OutOfBoundsText(const QString& field, const QString& max);

// ---------------------------------------------------------------- rules of the stock-in window

// A label print count as typed: the number of copies, or why nothing can be printed.
struct PrintCount
{
    enum class Problem { None, NotANumber, Missing };
    int copies = 0;
    Problem problem = Problem::None;
};
// Up to 100000 copies; a text that is no whole number (or a larger one) is NotANumber, a negative
// count Missing.
PrintCount ParsePrintCount(const QString& text);

// The online look-up of a barcode (the pcBarSearch reply): the goods to show, or that the server
// has none. An empty reply (no answer) changes nothing.
struct OnlineLookup
{
    enum class Outcome { NoReply, Found, NotFound };
    Outcome outcome = Outcome::NoReply;
    QString name, price, inPrice, stock, unit;
    std::optional<QString> memberPrice; // none when the goods have no member price
    bool weighed = false;
    QString plu;
};
OnlineLookup ReadOnlineLookup(const QString& reply);

// The goods' categories of the online look-up (the pcList reply).
struct OnlineCategories
{
    enum class Outcome { NoReply, Refused, Found };
    Outcome outcome = Outcome::NoReply;
    QString firstName, firstId, secondName, secondId;
};
OnlineCategories ReadOnlineCategories(const QString& reply);

} // namespace stockin
