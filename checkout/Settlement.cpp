#include "checkout/Settlement.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "checkout/Journal.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "checkout/PaymentOrder.h"
#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/UDm.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <utility>

namespace settlement {

Sale CurrentSale(const QString& saleNo)
{
    Sale sale;
    sale.saleNo = saleNo;
    sale.rows = cart::LoadRows();
    sale.memberPhone = MemberPhone;
    sale.couponCode = CouponApplies() ? CouponCode : QString();
    sale.payable = AmountPayable();
    sale.cashier = CurrentUser;
    return sale;
}

QStringList Reports(const Sale& sale, bool standalone)
{
    // The paths name the cashier who made the sale, who may no longer be the one signed in.
    const QString signedIn = std::exchange(CurrentUser, sale.cashier);
    const auto restore = qScopeGuard([&] { CurrentUser = signedIn; });
    QStringList reports;
    if (!standalone)
        reports.append(api::pcPayOutStock(OrderDescription(sale.rows), sale.payable.toText(),
                                          sale.memberPhone, sale.saleNo,
                                          sale.method == journal::WeChat ? sale.orderNo : QString(),
                                          sale.couponCode, LineWeights(sale.rows)));
    if (!sale.couponCode.isEmpty())
        reports.append(api::UseCoupon(sale.couponCode, sale.memberPhone, sale.saleNo));
    return reports;
}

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

QList<qint64> Keep(const Sale& sale, bool standalone, const QString& credential)
{
    if (sale.rows.isEmpty())
        throw KovoraError(QStringLiteral("销售 %1 没有商品,不能结算").arg(sale.saleNo));
    DbTransaction transaction(DM->con_main);
    if (standalone)
        WriteSoldLines(sale.rows, sale.memberPhone);
    QList<qint64> ids;
    const QStringList reports = Reports(sale, standalone);
    if (!reports.isEmpty())
        ids = outbox::Add(sale.cashier, reports, credential);
    journal::Record(sale, standalone, standalone || ids.isEmpty() ? 0 : ids.constFirst());
    ledger::RecordPayment(sale);
    payorder::Remove(sale.saleNo);
    transaction.commit();
    return ids;
}

QString OrderDescription(const QList<cart::Row>& rows)
{
    QString text;
    for (const cart::Row& row : rows)
        text += row.bianma + u'x' + row.shuliang + u'*';
    text.chop(1);
    return text;
}

QString LineWeights(const QList<cart::Row>& rows)
{
    if (std::none_of(rows.begin(), rows.end(), [](const cart::Row& row) { return row.weighed(); }))
        return {};
    QStringList weights;
    for (const cart::Row& row : rows)
        weights.append(!row.weighed() ? QStringLiteral("0")
                                      : QStringLiteral("%1:%2:%3")
                                            .arg(row.grams)
                                            .arg(Currency::fromText(row.xiaoji).toText(),
                                                 Currency::fromText(row.vipxiaoji).toText()));
    return weights.join(u'*');
}

QString NewSaleNumber()
{
    // Digits only: nothing to mistake on the receipt (no I, l and 1, no O and 0), one case for the
    // look-up, and a Code 128 barcode that packs two digits a symbol, wide enough to scan on a
    // 58 mm roll. The moment to the second keeps numbers in order for a reader; eight random
    // digits make two sales of the same second (or of two tills) different.
    return platform::clock().now().toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100'000'000), 8, 10,
                                    QLatin1Char('0'));
}

} // namespace settlement
