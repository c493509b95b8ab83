/*
 * Converts a settled sale to compact JSON and back, so it can be stored as text while its payment
 * outcome is unknown. Each cart row is written as a ten-cell array in a fixed order and read back
 * by position. Money goes through Currency text, and on reading each row's quantity and amount are
 * recomputed from its texts.
 */
#include "checkout/Sale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace settlement {

QString SaleText(const Sale& sale)
{
    QJsonArray rows;
    // Cell order matters: SaleFromText reads cell 0 as bianma through cell 9 as memberPerKg, so
    // any new cell must go at the end.
    for (const cart::Row& row : sale.rows)
        rows.append(QJsonArray{row.bianma, row.mingcheng, row.shoujia, row.zhekoujia, row.shuliang,
                               row.xiaoji, row.vipxiaoji, row.grams, row.perKg.toText(),
                               row.memberPerKg.toText()});
    const QJsonObject object{{QStringLiteral("sale_no"), sale.saleNo},
                             {QStringLiteral("rows"), rows},
                             {QStringLiteral("member"), sale.memberPhone},
                             {QStringLiteral("coupon"), sale.couponCode},
                             {QStringLiteral("payable"), sale.payable.toText()},
                             {QStringLiteral("cashier"), sale.cashier},
                             {QStringLiteral("method"), sale.method},
                             {QStringLiteral("received"), sale.received.toText()},
                             {QStringLiteral("change"), sale.change.toText()},
                             {QStringLiteral("order_no"), sale.orderNo}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Sale SaleFromText(const QString& text)
{
    // Text that is not a JSON object yields an empty object, and so a sale with empty fields, no
    // rows and the default cash method.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    Sale sale;
    sale.saleNo = object.value(QStringLiteral("sale_no")).toString();
    sale.memberPhone = object.value(QStringLiteral("member")).toString();
    sale.couponCode = object.value(QStringLiteral("coupon")).toString();
    sale.payable = Currency::fromText(object.value(QStringLiteral("payable")).toString());
    sale.cashier = object.value(QStringLiteral("cashier")).toString();
    // Texts kept before the payment fields existed read as a cash sale without change.
    if (const QString method = object.value(QStringLiteral("method")).toString(); !method.isEmpty())
        sale.method = method;
    // A missing or unparsable amount reads as zero.
    sale.received = Currency::parse(object.value(QStringLiteral("received")).toString()).value_or(Currency());
    sale.change = Currency::parse(object.value(QStringLiteral("change")).toString()).value_or(Currency());
    sale.orderNo = object.value(QStringLiteral("order_no")).toString();
    for (const QJsonValue& value : object.value(QStringLiteral("rows")).toArray()) {
        const QJsonArray cells = value.toArray();
        cart::Row row;
        row.bianma = cells.at(0).toString();
        row.mingcheng = cells.at(1).toString();
        row.shoujia = cells.at(2).toString();
        row.zhekoujia = cells.at(3).toString();
        row.shuliang = cells.at(4).toString();
        row.xiaoji = cells.at(5).toString();
        row.vipxiaoji = cells.at(6).toString();
        // quantity and amount are derived from the shuliang and xiaoji texts; non-numeric text
        // gives 0.
        row.quantity = row.shuliang.toLongLong();
        row.amount = Currency::parse(row.xiaoji).value_or(Currency());
        // A weighed line's weight and prices per kilogram (texts kept before them have none).
        row.grams = cells.at(7).toInteger();
        row.perKg = Currency::parse(cells.at(8).toString()).value_or(Currency());
        row.memberPerKg = Currency::parse(cells.at(9).toString()).value_or(Currency());
        sale.rows.append(row);
    }
    return sale;
}

} // namespace settlement
