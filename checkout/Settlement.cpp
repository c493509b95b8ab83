#include "checkout/Settlement.h"

#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/UDm.h"

namespace settlement {

void WriteSoldLines(const QList<cart::Row>& rows, const QString& memberPhone)
{
    // Every row's values are checked before anything is written.
    QList<double> prices;
    prices.reserve(rows.size());
    for (const cart::Row& row : rows) {
        const std::optional<Currency> price = Currency::parse(row.shoujia);
        if (!price)
            throw ConvertError(QStringLiteral("售价 '%1' 不是有效的金额").arg(row.shoujia));
        prices.append(price->toDouble());
    }
    DbTransaction transaction(DM->con_main);
    QSqlQuery& q = DM->qry_chuku;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const cart::Row& row = rows[i];
        ExecSql(q,
                QStringLiteral("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) "
                               "values(?, ?, ?, ?, ?, ?)"),
                {cart::TextValue(row.mingcheng), cart::TextValue(row.bianma), cart::TextValue(memberPhone),
                 row.quantity, prices[i], DateTimeText(platform::clock().now())});
    }
    transaction.commit();
}

QString OrderDescription(const QList<cart::Row>& rows)
{
    QString text;
    for (const cart::Row& row : rows)
        text += row.bianma + u'x' + row.shuliang + u'*';
    text.chop(1);
    return text;
}

QString NewSaleNumber()
{
    // The moment to the second keeps numbers in order for a reader; the random part makes two
    // sales of the same second (or of two tills) different.
    return QStringLiteral("S") + platform::clock().now().toString(QStringLiteral("yyyyMMddHHmmss")) +
           RandomToken(12);
}

} // namespace settlement
