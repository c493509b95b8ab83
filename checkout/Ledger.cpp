/*
 * Keeps the ledger and code_shown tables in the main database and enforces the money rules on
 * them. Every read of ledger goes through select, which turns rows into Movement values in id
 * order. RecordPayment asks SaleOfOrder and SaleOfCode before it inserts. RecordRefund runs the
 * same check as CheckRefund, except that held refunds are not taken off. Amounts are stored as
 * text and compared as Currency values.
 */
#include "checkout/Ledger.h"

#include "checkout/Journal.h"
#include "checkout/Settlement.h"
#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace ledger {

namespace {

const QString kColumns = QStringLiteral(
    "select id, sale_no, kind, method, amount, order_no, return_no, cashier, at_ms, refund_due from ledger");

// The condition is appended straight after kColumns, so it must be empty or start with a blank.
// The value indices below follow the column order of kColumns.
QList<Movement> select(const QString& condition, const QVariantList& values)
{
    QSqlQuery q = SelectRows(kColumns + condition + QStringLiteral(" order by id"), values);
    QList<Movement> out;
    while (q.next()) {
        Movement m;
        m.id = q.value(0).toLongLong();
        m.saleNo = q.value(1).toString();
        m.kind = q.value(2).toString();
        m.method = q.value(3).toString();
        m.amount = Currency::fromText(q.value(4).toString());
        m.orderNo = q.value(5).toString();
        m.returnNo = q.value(6).toString();
        m.cashier = q.value(7).toString();
        m.atMs = q.value(8).toLongLong();
        m.refundDue = q.value(9).toInt() != 0;
        out.append(m);
    }
    return out;
}

// An empty order number or digest returns nothing without querying. Only payments are searched, so
// a refund carrying the same order number is not a match.
std::optional<QString> firstSale(const QString& condition, const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    QSqlQuery q = SelectRows(QStringLiteral("select sale_no from ledger where kind = ? and ") + condition +
                                 QStringLiteral(" = ? limit 1"),
                             {Payment, value});
    return q.next() ? std::optional(q.value(0).toString()) : std::nullopt;
}

// Sums in memory. An empty method takes every method; otherwise only movements of that method
// count.
Currency sumOf(const QString& saleNo, const QString& kind, const QString& method = {})
{
    Currency sum;
    for (const Movement& m : select(QStringLiteral(" where sale_no = ? and kind = ?"), {saleNo, kind}))
        if (method.isEmpty() || m.method == method)
            sum += m.amount;
    return sum;
}

void insert(const Movement& m, const QString& codeDigest)
{
    QSqlQuery q(DM->con_main);
    ExecSql(
        q,
        QStringLiteral("insert into ledger (sale_no, kind, method, amount, order_no, code_digest, return_no,"
                       " cashier, at_ms, refund_due) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {m.saleNo, m.kind, m.method, m.amount.toText(), cart::TextValue(m.orderNo),
         cart::TextValue(codeDigest), cart::TextValue(m.returnNo), cart::TextValue(m.cashier), m.atMs,
         m.refundDue ? 1 : 0});
}

qint64 nowMs()
{
    return platform::clock().now().toMSecsSinceEpoch();
}

} // namespace

// The first 32 hex characters of the SHA-256 of the UTF-8 code. An empty code gives an empty
// digest, which the lookups and NoteCodeShown treat as no code at all.
QString CodeDigest(const QString& code)
{
    if (code.isEmpty())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(code.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

std::optional<QString> SaleOfOrder(const QString& orderNo)
{
    return firstSale(QStringLiteral("order_no"), orderNo);
}

std::optional<QString> SaleOfCode(const QString& codeDigest)
{
    return firstSale(QStringLiteral("code_digest"), codeDigest);
}

void NoteCodeShown(const QString& codeDigest, const QString& saleNo)
{
    if (codeDigest.isEmpty())
        return;
    QSqlQuery q(DM->con_main);
    // The conflict clause keeps the first sale a digest was shown for, so a later call naming
    // another sale changes nothing.
    ExecSql(q,
            QStringLiteral("insert into code_shown (code_digest, sale_no, shown_ms) values (?, ?, ?)"
                           " on conflict (code_digest) do nothing"),
            {codeDigest, saleNo, nowMs()});
}

std::optional<QString> SaleCodeShownFor(const QString& codeDigest)
{
    if (codeDigest.isEmpty())
        return std::nullopt;
    QSqlQuery q =
        SelectRows(QStringLiteral("select sale_no from code_shown where code_digest = ?"), {codeDigest});
    return q.next() ? std::optional(q.value(0).toString()) : std::nullopt;
}

void RecordPayment(const settlement::Sale& sale)
{
    const bool weChat = sale.method == journal::WeChat;
    // Only WeChat payments are checked. A row already tied to this same sale number is not a
    // conflict.
    if (weChat) {
        for (const std::optional<QString>& other : {SaleOfOrder(sale.orderNo), SaleOfCode(sale.codeDigest)})
            if (other && *other != sale.saleNo)
                throw KovoraError(ReusedCodeText);
    }
    Movement m;
    m.saleNo = sale.saleNo;
    m.kind = Payment;
    m.method = weChat ? journal::WeChat : journal::Cash;
    m.amount = sale.payable;
    m.orderNo = weChat ? sale.orderNo : QString();
    m.cashier = sale.cashier;
    m.atMs = nowMs();
    m.refundDue = sale.refundDue;
    // Cash payments store neither an order number nor a digest, so they never match the order or
    // code lookups.
    insert(m, weChat ? sale.codeDigest : QString());
}

Currency Paid(const QString& saleNo)
{
    return sumOf(saleNo, Payment);
}

Currency Refunded(const QString& saleNo)
{
    return sumOf(saleNo, Refund);
}

namespace {

// What is left to refund of a sale before the refunds its returns still hold.
Currency leftOf(const journal::Entry& sale)
{
    // A zero paid amount marks a sale with no payment here. Otherwise the larger of the ledger's
    // refunds and the journal's refunded total is taken off. For example, paid 50 with ledger
    // refunds 10 and journal 15 leaves 35.
    const Currency paid = Paid(sale.saleNo);
    if (paid == Currency())
        return sale.payable - sale.refunded; // a sale of another till
    return paid - std::max(Refunded(sale.saleNo), sale.refunded);
}

QString check(const journal::Entry& sale, const QString& method, Currency amount, Currency held)
{
    if (amount < Currency())
        return QStringLiteral("退款金额不能为负数");
    // held is refundHeld for CheckRefund and zero for RecordRefund. For example, with 35 left and
    // 5 held, an amount of 31 is refused, and the message shows 30 (never less than 0).
    const Currency left = leftOf(sale) - held;
    if (amount > left)
        return QStringLiteral("退款 %1 元超过销售 %2 可退的 %3 元")
            .arg(amount.toText(), sale.saleNo, std::max(left, Currency()).toText());
    if (method == journal::WeChat) {
        if (sale.method != journal::WeChat)
            return QStringLiteral("销售 %1 不是微信支付,不能原路退款").arg(sale.saleNo);
        const Currency paidByOrder = sumOf(sale.saleNo, Payment, journal::WeChat);
        // The WeChat cap applies only when this ledger holds a WeChat payment. For a sale of
        // another till paidByOrder is zero, so only the amount left limits the refund.
        if (paidByOrder > Currency() && amount > paidByOrder - sumOf(sale.saleNo, Refund, journal::WeChat))
            return QStringLiteral("微信退款超过该笔微信支付的金额");
    }
    return {};
}

} // namespace

QString CheckRefund(const journal::Entry& sale, const QString& method, Currency amount)
{
    return check(sale, method, amount, sale.refundHeld);
}

void RecordRefund(const journal::Entry& sale, const QString& returnNo, const QString& method, Currency amount,
                  const QString& cashier)
{
    if (const QString problem = check(sale, method, amount, Currency()); !problem.isEmpty())
        throw KovoraError(problem);
    Movement m;
    m.saleNo = sale.saleNo;
    m.kind = Refund;
    m.method = method;
    m.amount = amount;
    m.returnNo = returnNo;
    m.cashier = cashier;
    m.atMs = nowMs();
    if (method == journal::WeChat)
        m.orderNo = sale.orderNo;
    insert(m, {});
}

QList<Movement> Between(qint64 fromMs, qint64 toMs, const QString& cashier)
{
    if (cashier.isEmpty())
        return select(QStringLiteral(" where at_ms >= ? and at_ms < ?"), {fromMs, toMs});
    return select(QStringLiteral(" where at_ms >= ? and at_ms < ? and cashier = ?"), {fromMs, toMs, cashier});
}

QList<Movement> RefundsDue()
{
    return select(QStringLiteral(" where refund_due = 1"), {});
}

Totals Sum(const QList<Movement>& movements)
{
    Totals t;
    for (const Movement& m : movements) {
        // Any method other than WeChat counts as cash. A flagged payment still counts as money in
        // and is also added to dueBack.
        const bool cash = m.method != journal::WeChat;
        if (m.kind == Payment)
            (cash ? t.cashIn : t.wechatIn) += m.amount;
        else
            (cash ? t.cashOut : t.wechatOut) += m.amount;
        if (m.refundDue)
            t.dueBack += m.amount;
    }
    return t;
}

} // namespace ledger
