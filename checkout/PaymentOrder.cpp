/*
 * Keeps pending WeChat payment orders in the payment_order table and reads the server's replies
 * about them. Save inserts or replaces a row, and select returns rows oldest first, so Open gives
 * the oldest order. RefuseCode, ReadPayReply and ReadQueryReply only inspect their arguments and
 * reply text. IsFinal decides when a refusal of a known order is trusted.
 */
#include "checkout/PaymentOrder.h"

#include "services/ServerReplies.h"
#include "services/UDm.h"

#include <QSqlQuery>

namespace payorder {

namespace {

QList<Order> select(const QString& condition, const QVariantList& values)
{
    QSqlQuery q = SelectRows(
        QStringLiteral("select sale_no, auth_code, order_no, amount, cashier, credential, created_ms, sale,"
                       " code_digest, superseded from payment_order") +
            condition + QStringLiteral(" order by created_ms, rowid"),
        values);
    QList<Order> out;
    while (q.next()) {
        Order order;
        order.saleNo = q.value(0).toString();
        order.authCode = q.value(1).toString();
        order.orderNo = q.value(2).toString();
        order.amount = q.value(3).toString();
        order.cashier = q.value(4).toString();
        order.credential = q.value(5).toString();
        order.createdMs = q.value(6).toLongLong();
        order.sale = settlement::SaleFromText(q.value(7).toString());
        order.codeDigest = q.value(8).toString();
        order.superseded = q.value(9).toInt() != 0;
        out.append(order);
    }
    return out;
}

} // namespace

std::optional<Order> Open()
{
    const QList<Order> orders = All();
    return orders.isEmpty() ? std::nullopt : std::optional(orders.constFirst());
}

QList<Order> All()
{
    return select({}, {});
}

std::optional<Order> Find(const QString& saleNo)
{
    const QList<Order> orders = select(QStringLiteral(" where sale_no = ?"), {saleNo});
    return orders.isEmpty() ? std::nullopt : std::optional(orders.constFirst());
}

void Save(const Order& order)
{
    QSqlQuery q(DM->con_main);
    // Once the order is known, the customer's code is not needed again and is not kept.
    ExecSql(
        q,
        QStringLiteral("insert or replace into payment_order (sale_no, auth_code, order_no, amount, cashier, "
                       "credential, created_ms, sale, code_digest, superseded) "
                       "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {order.saleNo, order.orderNo.isEmpty() ? order.authCode : QStringLiteral(""), order.orderNo,
         order.amount, order.cashier, order.credential, order.createdMs, settlement::SaleText(order.sale),
         order.codeDigest, order.superseded ? 1 : 0});
}

void Remove(const QString& saleNo)
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("delete from payment_order where sale_no = ?"), {saleNo});
}

bool IsFinal(const Order& order, qint64 nowMs)
{
    // An order without a number is never final. One with a number becomes final FinalAfterMs after
    // createdMs, with the boundary itself counting as final.
    return !order.orderNo.isEmpty() && nowMs - order.createdMs >= FinalAfterMs;
}

std::optional<Notice> RefuseCode(const QString& code, bool phoneUser, bool cartEmpty, Currency payable)
{
    if (code.isEmpty())
        return Notice{QStringLiteral("支付提示"), QStringLiteral("您的微信支付码为空!")};
    // Past the empty-code check, a user who is not a phone user gets an empty Notice rather than
    // nullopt: a refusal with no title or text.
    if (!phoneUser)
        return Notice{};
    if (cartEmpty)
        return Notice{QStringLiteral("收银提示"), EmptySaleText};
    if (payable == Currency())
        return Notice{QStringLiteral("支付提示"), QStringLiteral("应付金额为0,请直接点击确认收款")};
    // nullopt means the code may be sent. The checks run in order, so an empty code is reported
    // before the cart or the amount.
    return std::nullopt;
}

PayReply ReadPayReply(const QString& reply)
{
    const replies::Answer answer = replies::Check(reply, replies::NotJson::NoAnswer);
    // A confirmation counts as an order only when its message, taken as the order number, is
    // present. A confirmation without one falls through to a default PayReply.
    if (answer.confirms() && !answer.message.isEmpty())
        return {PayReply::Ordered, answer.message, {}};
    if (answer.refuses())
        return {PayReply::Refused, {}, answer.message};
    return {};
}

Outcome ReadQueryReply(const QString& reply, const Order& order, qint64 nowMs)
{
    const replies::Answer answer = replies::Check(reply, replies::NotJson::NoAnswer);
    if (answer.confirms())
        return Outcome::Paid;
    // A refusal is trusted only for an order IsFinal accepts. An earlier refusal, no reply, or any
    // other answer stays Unknown.
    if (answer.refuses() && IsFinal(order, nowMs))
        return Outcome::Final;
    return Outcome::Unknown;
}

} // namespace payorder
