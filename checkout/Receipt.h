#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace journal {
struct Entry;
}
namespace returns {
struct Kept;
}

// The customer receipt's content, and the slip of a return, written line by line to a text device.
namespace receipt {

// The device the receipt is written to: a font whose name and size can change, lines from the
// top of the page down, and the QR picture of the receipt settings.
class Writer
{
public:
    virtual ~Writer() = default;
    virtual void setFontSize(int points) = 0;
    virtual int textWidth(const QString& text) = 0;
    // The printable width of a line, in the units of textWidth.
    virtual int lineWidth() = 0;
    virtual void writeLine(const QString& text) = 0;
    // Columns of the normal font on a line (rules are this long): 32 on a 58 mm roll.
    virtual int columns() { return 32; }
    // A line centred on the paper.
    virtual void writeCentred(const QString& text) { writeLine(text); }
    // Draws the QR picture into the top-left corner, over the room left for it.
    virtual void drawPicture() = 0;
    // Writes a sale number as a Code 128 barcode on a line of its own (a device without
    // pictures leaves it out).
    virtual void drawBarcode(const QString& text) { (void)text; }
};

// One goods line: name, quantity, unit price and amount as printed.
struct Line
{
    QString name;
    QString quantity;
    QString price;
    QString amount;
};

// A return as printed: on its own slip, or under the sale on a reprint.
struct ReturnSlip
{
    QString returnNo;
    QString dateText;
    std::optional<QString> operatorLine; // none = no operator line
    QString saleNo;                      // the sale the goods came from
    QList<Line> lines;                   // the goods returned at the unit price paid
    QString totalQuantity;
    QString refund;
    QString method;   // "现金" or "微信原路退回"
    bool done = true; // the refund has been made (a reprint marks one that is still waiting)
};

struct Content
{
    bool picture = false; // print the QR block
    QString title;        // empty = the default title
    QString tip;          // closing line
    QString dateText;
    std::optional<QString> operatorLine; // none = no operator line
    QList<Line> lines;
    bool member = false;
    bool couponApplies = false;
    QString couponAmount;
    QString regularTotal;
    QString memberTotal;
    QString discounted; // regular total less the coupon amount
    QString payable;    // the amount payable as shown in the payment window
    QString totalQuantity;
    QString saleNo;       // printed as text and as a barcode; empty: none
    bool reprint = false; // a copy printed again from the sale journal
    // A reprint of a sale with returns: each return under the sale, and what is left paid.
    QList<ReturnSlip> returns;
    QString otherRefunds; // refunded at other tills of the shop, empty for none
    QString paidLeft;
};

// The mark of a receipt printed again.
inline const QString ReprintMark = QStringLiteral("****** 重打小票 ******");

// The operator line for a user: masked phone, "****" for the standalone user, none otherwise.
std::optional<QString> OperatorLine(const QString& user, bool standalone);

// The lines of one goods row. Quantity, price and amount are never shortened: a value wider than
// its column pushes the next one along, and the name gives up its room (shortened with an
// ellipsis and always followed by a blank). When not even a short name fits, the name has a line
// of its own and the numbers follow on the next.
QStringList GoodsRow(Writer& writer, const Line& line);

// A text broken into lines no wider than the writer's line, in the current font: after a blank
// where there is one, else between characters.
QStringList Wrap(Writer& writer, const QString& text);

// Writes the whole receipt, from the QR room at the top to the closing line and the picture.
void Write(Writer& writer, const Content& content);

// How a refund went back, as printed: "现金" for cash, "微信原路退回" for a WeChat payment.
QString RefundMethodText(const QString& method);

// A kept return's slip: its number and moment, the cashier, the original sale, the goods returned
// with their quantities at the unit price paid (the regular price where a coupon was taken off
// the sale), the refund and how it goes back.
ReturnSlip ReturnSlipOf(const journal::Entry& sale, const returns::Kept& kept);

// Writes a return slip: heading, numbers, the goods, the refund and its method.
void WriteReturnSlip(Writer& writer, const ReturnSlip& slip);

} // namespace receipt
