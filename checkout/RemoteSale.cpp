/*
 * Turns the server's reply to a sale query into a journal entry and, through Find, into the till's
 * journal. ReadSaleReply wraps read, which checks the reply's envelope and the sale's fields and
 * passes each element of "lines" to readLine. Any missing, out-of-bounds or inconsistent value
 * makes the whole sale nothing, never a partial sale. Find looks in the local journal first. It
 * asks the server only when online and the journal has no such sale, then imports the result and
 * reads it back from the journal.
 */
#include "checkout/RemoteSale.h"

#include "checkout/ScaleCode.h"
#include "services/Bounds.h"
#include "services/Currency.h"
#include "services/Json.h"
#include "services/ServerApi.h"
#include "services/ServerReplies.h"
#include "services/uGetDataThread.h"

#include <QDateTime>
#include <QSet>
#include <exception>

namespace remotesale {

namespace {

// An amount in [0, max], or nothing.
std::optional<Currency> amount(const QString& text, Currency max)
{
    const std::optional<Currency> value = Currency::parse(text);
    // Currency() is zero, so a negative amount or one above max is refused just like text that
    // does not parse.
    if (!value || *value < Currency() || *value > max)
        return std::nullopt;
    return value;
}

// A whole number in [min, max], or nothing.
std::optional<qint64> count(const QString& text, qint64 min, qint64 max)
{
    const std::optional<qint64> value = ParseInteger(text);
    if (!value || *value < min || *value > max)
        return std::nullopt;
    return value;
}

std::optional<journal::Line> readLine(const Json& row)
{
    if (!row.isObject())
        return std::nullopt;
    journal::Line line;
    // Line numbers run from 1 to MaxLines; read refuses a second line with a number already seen.
    const auto number = count(row.text("line"), 1, MaxLines);
    const auto price = amount(row.text("price"), bounds::MaxUnitPrice);
    const auto vipPrice = amount(row.text("vip_price"), bounds::MaxUnitPrice);
    const auto quantity = count(row.text("quantity"), 1, bounds::MaxQuantity);
    if (!number || !price || !vipPrice || !quantity)
        return std::nullopt;
    // The returned quantity is bounded by this line's own quantity: with quantity 3, returned may
    // be 0 to 3, and 4 refuses the line.
    const auto returned = count(row.text("returned"), 0, *quantity);
    line.bianma = row.text("bar_code");
    if (!returned || line.bianma.isEmpty() || line.bianma.size() > 32)
        return std::nullopt;
    line.line = int(*number);
    line.mingcheng = row.text("name");
    line.shoujia = *price;
    line.zhekoujia = *vipPrice;
    line.quantity = *quantity;
    line.returned = *returned;
    // Each subtotal is unit price times quantity, so price 2.50 and quantity 4 give 10.00, for
    // both the regular and the member price.
    line.xiaoji = *price * *quantity;
    line.vipxiaoji = *vipPrice * *quantity;
    // A weighed line (newer servers): its grams; its price is then the line's amount.
    if (const QString weight = row.text("weight"); !weight.isEmpty() && weight != u"0") {
        const auto grams = count(weight, 1, scale::MaxGrams);
        if (!grams)
            return std::nullopt;
        line.grams = *grams;
    }
    return line;
}

std::optional<journal::Entry> read(const QString& reply)
{
    const replies::Answer answer = replies::Check(reply, replies::NotJson::NoAnswer);
    // A reply that did not arrive, or that the server did not confirm, carries no sale.
    if (!answer.received || !answer.confirms())
        return std::nullopt;
    const Json data = answer.json.value("data");
    if (!data.isObject())
        return std::nullopt;
    journal::Entry sale;
    sale.saleNo = data.text("order_no");
    if (sale.saleNo.isEmpty() || sale.saleNo.size() > 64)
        return std::nullopt;
    sale.soldAt = data.text("time");
    // A time this pattern does not parse refuses the sale. soldAt keeps the server's text and
    // soldMs holds the parsed instant.
    const QDateTime soldAt = QDateTime::fromString(sale.soldAt, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (!soldAt.isValid())
        return std::nullopt;
    sale.soldMs = soldAt.toMSecsSinceEpoch();
    sale.cashier = data.text("phone");
    sale.member = data.text("viphone");
    sale.coupon = data.text("coupon");
    const auto payable = amount(data.text("payable"), bounds::MaxSaleAmount);
    const auto refunded = amount(data.text("refunded"), bounds::MaxSaleAmount);
    // Refunds so far may never exceed the amount payable.
    if (!payable || !refunded || *refunded > *payable)
        return std::nullopt;
    sale.payable = *payable;
    sale.refunded = *refunded;
    const QString method = data.text("method");
    sale.orderNo = data.text("out_trade_no");
    // The method and the order number must agree: cash has none and WeChat must have one. Any
    // other method, or a mismatch, refuses the sale.
    if (method == journal::Cash && sale.orderNo.isEmpty())
        sale.method = journal::Cash;
    else if (method == journal::WeChat && !sale.orderNo.isEmpty())
        sale.method = journal::WeChat;
    else
        return std::nullopt;
    // The server does not keep what the customer handed over: the amount payable, no change.
    sale.received = sale.payable;
    sale.change = Currency();
    // A sale read from the server counts as not standalone and as already reported.
    sale.standalone = false;
    sale.reported = true;

    const Json lines = data.value("lines");
    if (!lines.isArray() || lines.count() < 1 || lines.count() > MaxLines)
        return std::nullopt;
    QSet<int> numbers;
    for (int i = 0; i < lines.count(); ++i) {
        const std::optional<journal::Line> line = readLine(lines.at(i));
        // A line that fails readLine, or that repeats a number already taken, refuses the whole
        // sale.
        if (!line || numbers.contains(line->line))
            return std::nullopt;
        numbers.insert(line->line);
        sale.lines.append(*line);
    }
    return sale;
}

} // namespace

std::optional<journal::Entry> ReadSaleReply(const QString& reply)
{
    try {
        return read(reply);
    } catch (const std::exception&) {
        // Whatever cannot be read is no sale.
        return std::nullopt;
    }
}

std::optional<journal::Entry> Find(const QString& saleNo, bool online)
{
    // A sale in the journal wins even when online. Offline, the journal's answer is final, found
    // or not.
    if (std::optional<journal::Entry> sale = journal::Find(saleNo); sale || !online)
        return sale;
    const std::optional<journal::Entry> remote =
        ReadSaleReply(RequestText(api::pcSaleQuery(saleNo.trimmed())));
    if (!remote)
        return std::nullopt;
    journal::Import(*remote);
    // The sale is read back by the server's number, so the caller gets the entry as the journal
    // keeps it after Import.
    return journal::Find(remote->saleNo);
}

} // namespace remotesale
