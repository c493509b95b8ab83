#pragma once

#include "services/Currency.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class Json;
namespace replies {
struct Goods;
}
namespace scale {
struct WeighedLine;
}

// The cart: table pay of the local database, in both modes. Rows are read and written through
// the data module's shared queries; values are always bound, never spliced into statements.
namespace cart {

inline const QString NoBarcode = QStringLiteral("0000000000000");
inline const QString NoBarcodeName = QStringLiteral("无码商品");
inline const QString Marker = QStringLiteral("vip"); // huiyuan of every cart row

// One cart row as stored, every value in its text form (numbers in their shortest decimal form,
// never with an exponent).
struct Row
{
    QString bianma;
    QString mingcheng;
    QString shoujia;
    QString zhekoujia;
    QString shuliang;
    QString xiaoji;
    QString vipxiaoji;
    qint64 quantity = 0;
    Currency amount; // xiaoji as an amount
    // A weighed line: its weight in grams (0 for counted goods) and prices per kilogram.
    qint64 grams = 0;
    Currency perKg;
    Currency memberPerKg;
    qint64 rowId = 0;
    bool weighed() const { return grams > 0; }
};

// What the cart list shows of a row, as stored (numbers unconverted).
struct ViewRow
{
    QString bianma;
    QString mingcheng;
    double shoujia = 0;
    qint64 shuliang = 0;
    double xiaoji = 0;
    qint64 grams = 0; // a weighed line's weight; 0 for counted goods
    double kgjia = 0; // a weighed line's price per kilogram
    qint64 rowId = 0;
    bool weighed() const { return grams > 0; }
    bool operator==(const ViewRow&) const = default;
};

// Goods as found for a barcode: name, regular and member unit price.
// Goods sold by weight carry prices per kilogram and are sold from scale codes only.
struct Goods
{
    QString name;
    Currency price;
    Currency memberPrice;
    bool weighed = false;
    QString bianma; // the goods' own barcode (set for goods found by PLU)
};

// A text as a statement value: an empty text stays an empty text, never NULL.
inline QString TextValue(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Line amount: quantity times unit price in its shortest text (3 x 2.1 gives 6.3). The product is
// exact: within the bounds of a price and a quantity it has at most 15 significant digits, so it
// is the text a floating-point product of at most 15 digits gives, without its rounding.
QString LineAmount(qint64 quantity, Currency unitPrice);

// Every row in the table's natural order.
QList<Row> LoadRows();
// The list's part of every row, in the table's natural order.
QList<ViewRow> LoadViewRows();
// Text of a stored amount or price as the database writes it (at most 15 significant digits).
QString NumberText(double value);
// Changes as the connection sees them: rows it changed and commits of other connections.
// Equal stamps mean that no table has changed in between.
QPair<qint64, qint64> ChangeStamp();

// The counted line of a barcode, if the cart has one (weighed lines are never merged).
std::optional<Row> FindLine(const QString& bianma);
// Goods of the local stock table for a barcode (standalone mode).
std::optional<Goods> FindStockGoods(const QString& bianma);
// Weighed goods of the local stock table for a PLU (standalone mode).
std::optional<Goods> FindWeighedGoods(const QString& plu);

// Goods of a pcBarSearch reply that confirms, as a scan takes them: "name", "price" and
// "vip_price" (the text "no": no member price, the price is taken), each price checked against its
// bounds. Throws ConvertError or BoundsError.
Goods GoodsOfReply(const Json& reply);
// The same of goods already read from a reply (or from the till's copy of the server's goods).
Goods GoodsOf(const replies::Goods& goods);

// Adds a row with quantity 1.
void InsertLine(const QString& bianma, const QString& name, Currency price, Currency memberPrice);
// Adds a weighed line of its own: quantity 1, its amounts as line and unit prices, its weight and
// prices per kilogram beside them.
void InsertWeighedLine(const QString& bianma, const QString& name, const scale::WeighedLine& line);
// Keeps the weight of the cart row just inserted (inside the caller's transaction).
void AddLineWeight(qint64 rowId, qint64 grams, Currency perKg, Currency memberPerKg);
// Deletes one line by its row (a weighed line).
void DeleteRow(qint64 rowId);
// Sets a barcode's quantity and both line amounts, in one transaction; a quantity below 1
// deletes the row instead.
void SetQuantity(const QString& bianma, qint64 quantity);
// Raises the quantity of a barcode that is in the cart by one.
void RaiseQuantity(const QString& bianma);
void DeleteLine(const QString& bianma);
// Deletes every no-barcode row with this name, unit price, quantity and amount.
void DeleteSameNoBarcodeLines(const QString& name, const QString& price, const QString& quantity,
                              const QString& amount);
// Empties the cart (every row with the cart marker).
void DeleteAll();

// Sum of a column expression over the cart rows, as an amount (an empty cart gives 0).
Currency Sum(const QString& expression);
// Sum of the quantities as text (empty for an empty cart).
QString QuantitySumText();

} // namespace cart
