/*
 * Keeps the till's record of finished sales in sale_journal and sale_journal_line. Record writes a
 * sale from its settlement, and Import copies in a sale only when its number is not yet present.
 * Find, Last and Between read sales back through kColumns and readEntry; findOne also loads the
 * lines and the refunds held by open returns, while Between reads only the headers. AddReturned
 * and ReleaseReturned move the returned count of each line. Money is stored as text and read back
 * with Currency::fromText.
 */
#include "checkout/Journal.h"

#include "checkout/Sale.h"
#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/UDm.h"

#include <QSqlQuery>

namespace journal {

namespace {

// The last column marks a sale as reported when it has no report (report_id 0) or when its outbox
// row no longer exists. readEntry reads by position and skips report_id at index 12.
const QString kColumns = QStringLiteral(
    "select sale_no, sold_at, sold_ms, cashier, member, coupon, payable, method, received, change,"
    " order_no, standalone, report_id, refunded,"
    " (report_id = 0 or not exists (select 1 from outbox where outbox.id = report_id))"
    " from sale_journal");

Currency amount(const QVariant& value)
{
    return Currency::fromText(value.toString());
}

Entry readEntry(const QSqlQuery& q)
{
    Entry e;
    e.saleNo = q.value(0).toString();
    e.soldAt = q.value(1).toString();
    e.soldMs = q.value(2).toLongLong();
    e.cashier = q.value(3).toString();
    e.member = q.value(4).toString();
    e.coupon = q.value(5).toString();
    e.payable = amount(q.value(6));
    e.method = q.value(7).toString();
    e.received = amount(q.value(8));
    e.change = amount(q.value(9));
    e.orderNo = q.value(10).toString();
    e.standalone = q.value(11).toInt() != 0;
    e.refunded = amount(q.value(13));
    e.reported = q.value(14).toInt() != 0;
    return e;
}

void loadLines(Entry& entry)
{
    QSqlQuery q = SelectRows(
        QStringLiteral("select line, bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, vipxiaoji, "
                       "returned, zhongliang, kgjia from sale_journal_line where sale_no = ? order by line"),
        {entry.saleNo});
    while (q.next()) {
        Line l;
        l.line = q.value(0).toInt();
        l.bianma = q.value(1).toString();
        l.mingcheng = q.value(2).toString();
        l.shoujia = amount(q.value(3));
        l.zhekoujia = amount(q.value(4));
        l.quantity = q.value(5).toLongLong();
        l.xiaoji = amount(q.value(6));
        l.vipxiaoji = amount(q.value(7));
        l.returned = q.value(8).toLongLong();
        l.grams = q.value(9).toLongLong();
        // Counted lines store an empty kgjia, which fails to parse and reads as a zero amount.
        l.perKg = Currency::parse(q.value(10).toString()).value_or(Currency());
        entry.lines.append(l);
    }
}

std::optional<Entry> findOne(const QString& condition, const QVariantList& values)
{
    // The condition is appended right after "from sale_journal", so it must start with a blank.
    QSqlQuery q = SelectRows(kColumns + condition, values);
    if (!q.next())
        return std::nullopt;
    Entry entry = readEntry(q);
    // The header query is finished before loadLines and the refund query run their own queries.
    q.finish();
    loadLines(entry);
    // Refunds of returns in any of the three listed states count toward refundHeld.
    QSqlQuery held = SelectRows(QStringLiteral("select refund from sale_return where sale_no = ? and state "
                                               "in ('pending', 'accepted', 'refused')"),
                                {entry.saleNo});
    while (held.next())
        entry.refundHeld += amount(held.value(0));
    return entry;
}

} // namespace

Currency Entry::regularTotal() const
{
    Currency sum;
    for (const Line& l : lines)
        sum += l.xiaoji;
    return sum;
}

Currency Entry::memberTotal() const
{
    Currency sum;
    for (const Line& l : lines)
        sum += l.vipxiaoji;
    return sum;
}

Currency Entry::linesTotal() const
{
    return isMember() ? memberTotal() : regularTotal();
}

Currency Entry::couponAmount() const
{
    if (coupon.isEmpty())
        return Currency();
    // A coupon is taken off the regular total.
    const Currency off = regularTotal() - payable;
    // Example: a regular total of 100.00 with 85.00 payable gives 15.00; a payable above the
    // regular total gives 0.
    return off > Currency() ? off : Currency();
}

void Record(const settlement::Sale& sale, bool standalone, qint64 reportId)
{
    // Read once, so the text and the milliseconds stored name the same moment.
    const QDateTime now = platform::clock().now();
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    // Every method other than WeChat is stored as Cash; a WeChat sale stores received as payable
    // and change as 0.
    const bool cash = sale.method != WeChat;
    const auto text = [](const QString& value) { return cart::TextValue(value); };
    ExecSql(q,
            QStringLiteral(
                "insert into sale_journal (sale_no, sold_at, sold_ms, cashier, member, coupon, payable,"
                " method, received, change, order_no, standalone, report_id)"
                " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {sale.saleNo, DateTimeText(now), now.toMSecsSinceEpoch(), text(sale.cashier),
             text(sale.memberPhone), text(sale.couponCode), sale.payable.toText(), cash ? Cash : WeChat,
             (cash ? sale.received : sale.payable).toText(), (cash ? sale.change : Currency()).toText(),
             text(sale.orderNo), standalone ? 1 : 0, reportId});
    // Lines are numbered from 1 in cart order; AddReturned and ReleaseReturned address them by
    // this number.
    int number = 0;
    for (const cart::Row& row : sale.rows) {
        // Values as the cart table gives them; a number in exponent form is read as a number, so
        // the journal never refuses a sale the sold lines accept.
        const auto money = [](const QString& text) {
            // Example: "1.5e1" does not parse as an amount, so it is read as the number 15.
            return Currency::parse(text).value_or(Currency::fromDouble(text.toDouble())).toText();
        };
        ExecSql(q,
                QStringLiteral("insert into sale_journal_line (sale_no, line, bianma, mingcheng, shoujia,"
                               " zhekoujia, shuliang, xiaoji, vipxiaoji, zhongliang, kgjia)"
                               " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {sale.saleNo, ++number, text(row.bianma), text(row.mingcheng), money(row.shoujia),
                 money(row.zhekoujia), row.quantity, money(row.xiaoji), money(row.vipxiaoji), row.grams,
                 row.weighed() ? row.perKg.toText() : QStringLiteral("")});
    }
    transaction.commit();
}

std::optional<Entry> Find(const QString& saleNo)
{
    // A number as scanned or typed: blanks around it are no part of it, and the letters of older
    // numbers may come in either case.
    const QString number = saleNo.trimmed();
    if (number.isEmpty())
        return std::nullopt;
    // An exact match is tried first; the case-blind search runs only when it fails.
    if (std::optional<Entry> exact = findOne(QStringLiteral(" where sale_no = ?"), {number}))
        return exact;
    QSqlQuery q = SelectRows(
        QStringLiteral("select sale_no from sale_journal where sale_no = ? collate nocase limit 2"),
        {number});
    QStringList found;
    while (q.next())
        found.append(q.value(0).toString());
    // Two older numbers that differ only in case: the typed one names neither.
    if (found.size() != 1)
        return std::nullopt;
    return findOne(QStringLiteral(" where sale_no = ?"), {found.constFirst()});
}

void Import(const Entry& sale)
{
    // A sale already in the journal is left as it is and nothing is written.
    if (findOne(QStringLiteral(" where sale_no = ?"), {sale.saleNo}))
        return;
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    const auto text = [](const QString& value) { return cart::TextValue(value); };
    ExecSql(q,
            QStringLiteral(
                "insert into sale_journal (sale_no, sold_at, sold_ms, cashier, member, coupon, payable,"
                " method, received, change, order_no, standalone, report_id, refunded)"
                " values (?, ?, ?, ?, ?, ?, ?, ?, ?, '0', ?, 0, 0, ?)"),
            {sale.saleNo, text(sale.soldAt), sale.soldMs, text(sale.cashier), text(sale.member),
             text(sale.coupon), sale.payable.toText(), sale.method == WeChat ? WeChat : Cash,
             sale.payable.toText(), text(sale.orderNo), sale.refunded.toText()});
    for (const Line& l : sale.lines)
        ExecSql(q,
                QStringLiteral(
                    "insert into sale_journal_line (sale_no, line, bianma, mingcheng, shoujia,"
                    " zhekoujia, shuliang, xiaoji, vipxiaoji, returned, zhongliang, kgjia) values (?, ?, ?, "
                    "?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {sale.saleNo, l.line, text(l.bianma), text(l.mingcheng), l.shoujia.toText(),
                 l.zhekoujia.toText(), l.quantity, l.xiaoji.toText(), l.vipxiaoji.toText(), l.returned,
                 l.grams, l.weighed() ? l.perKg.toText() : QStringLiteral("")});
    transaction.commit();
}

std::optional<Entry> Last()
{
    // The newest sale by sold_ms; rowid breaks ties between sales stored in the same millisecond.
    return findOne(QStringLiteral(" order by sold_ms desc, rowid desc limit 1"), {});
}

QList<Entry> Between(const QDateTime& from, const QDateTime& to, int limit)
{
    // Half-open range from ≤ sold_ms < to, newest first; lines and refundHeld stay empty here.
    QSqlQuery q = SelectRows(
        kColumns + QStringLiteral(" where sold_ms >= ? and sold_ms < ? order by sold_ms desc limit ?"),
        {from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch(), limit});
    QList<Entry> out;
    while (q.next())
        out.append(readEntry(q));
    return out;
}

void AddReturned(const QString& saleNo, const QList<QPair<int, qint64>>& lineQuantities, Currency refund)
{
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    for (const auto& [line, quantity] : lineQuantities) {
        // The update applies only while the new count stays within shuliang. Example: shuliang 3
        // with 2 returned, returning 2 more would make 4, so no row changes and the call throws
        // before commit.
        ExecSql(q,
                QStringLiteral("update sale_journal_line set returned = returned + ? where sale_no = ? and "
                               "line = ? and returned + ? <= shuliang"),
                {quantity, saleNo, line, quantity});
        if (q.numRowsAffected() != 1)
            throw KovoraError(QStringLiteral("销售 %1 第 %2 行的退货数量超过可退数量").arg(saleNo).arg(line));
    }
    // Read again to add the refund to the refunded amount currently stored.
    const std::optional<Entry> entry = findOne(QStringLiteral(" where sale_no = ?"), {saleNo});
    if (!entry)
        throw KovoraError(QStringLiteral("找不到销售 %1").arg(saleNo));
    ExecSql(q, QStringLiteral("update sale_journal set refunded = ? where sale_no = ?"),
            {(entry->refunded + refund).toText(), saleNo});
    transaction.commit();
}

void ReleaseReturned(const QString& saleNo, const QList<QPair<int, qint64>>& lineQuantities)
{
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    // Counts are clamped at 0, and lines that do not exist are passed over without error; refunded
    // is not changed here.
    for (const auto& [line, quantity] : lineQuantities)
        ExecSql(
            q,
            QStringLiteral("update sale_journal_line set returned = max(0, returned - ?) where sale_no = ? "
                           "and line = ?"),
            {quantity, saleNo, line});
    transaction.commit();
}

} // namespace journal
