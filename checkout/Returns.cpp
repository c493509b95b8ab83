/*
 * Makes returns against a sale and follows each one until its refund is made. Check and Refund
 * validate the asked quantities and price them. Keep writes a return in one database transaction:
 * the held quantities in the journal, the sale_return row, and either the outbox request (online)
 * or the chuku rows and ledger refund (standalone). Make chains NewReturnNumber, Refund and Keep,
 * then sends at once. The sale_return row's state is the shared record: Reconcile moves pending
 * rows on from what the outbox shows, PayOut finishes accepted cash returns, and Resend or Cancel
 * settle refused ones.
 */
#include "checkout/Returns.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "checkout/Ledger.h"
#include "checkout/Outbox.h"
#include "platform/Platform.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QMap>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace returns {

namespace {

// What one unit of a line was paid at before any coupon: a coupon is taken off the regular
// prices, a member pays member prices.
Currency unitPrice(const journal::Entry& sale, const journal::Line& line)
{
    // With a coupon every line is priced at shoujia, and the coupon's saving is then shared by
    // Refund's proportion rather than line by line.
    return sale.coupon.isEmpty() ? line.unitPaid(sale.isMember()) : line.shoujia;
}

const journal::Line* findLine(const journal::Entry& sale, int number)
{
    // Gives the first line with this number, or nullptr when the sale has none.
    for (const journal::Line& line : sale.lines)
        if (line.line == number)
            return &line;
    return nullptr;
}

} // namespace

QString Check(const journal::Entry& sale, const QList<Item>& items)
{
    QMap<int, qint64> wanted;
    for (const Item& item : items) {
        if (item.quantity < 0)
            return QStringLiteral("退货数量不能为负数");
        wanted[item.line] += item.quantity;
    }
    qint64 total = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        const journal::Line* line = findLine(sale, it.key());
        if (!line)
            return QStringLiteral("销售单 %1 没有第 %2 行").arg(sale.saleNo).arg(it.key());
        const qint64 left = line->quantity - line->returned;
        if (it.value() > left)
            return QStringLiteral("%1 最多还能退 %2 件").arg(line->mingcheng).arg(left);
        total += it.value();
    }
    // Items that are all zero, or no items at all, ask for nothing and are refused.
    if (total == 0)
        return QStringLiteral("请输入退货数量");
    return {};
}

Currency Refund(const journal::Entry& sale, const QList<Item>& items)
{
    Currency base;
    bool everything = true;
    QMap<int, qint64> wanted;
    for (const Item& item : items)
        wanted[item.line] += item.quantity;
    Currency gross;
    // base is what the whole sale cost at unitPrice, and gross is what the asked units cost. Items
    // naming lines the sale lacks add nothing.
    for (const journal::Line& line : sale.lines) {
        base += unitPrice(sale, line) * line.quantity;
        const qint64 q = wanted.value(line.line);
        gross += unitPrice(sale, line) * q;
        // everything stays true only if every line of the sale is fully returned once this return
        // is counted.
        everything = everything && line.returned + q == line.quantity;
    }
    // What is still refundable: the amount paid, less refunds made and refunds held by pending
    // returns. It is clamped at zero below.
    const Currency left = sale.payable - sale.refunded - sale.refundHeld;
    if (everything || base <= Currency())
        return left > Currency() ? left : Currency();
    // The paid amount shared out in proportion, to the cent.
    const long double share = (long double)gross.raw() * sale.payable.raw() / base.raw();
    const qint64 cents = qint64(share / 100.0L + 0.5L);
    const Currency refund = Currency::fromRaw(cents * 100);
    // Even a proportional refund is capped at what is left.
    return std::min(refund, left > Currency() ? left : Currency());
}

QString NewReturnNumber()
{
    // As a sale number: digits only, the moment to the second and eight random digits.
    return platform::clock().now().toString(QStringLiteral("yyMMddHHmmss")) +
           QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(100'000'000), 8, 10,
                                    QLatin1Char('0'));
}

QString RequestPath(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items,
                    Currency refund, const QString& method, const QString& cashier)
{
    QString lines;
    QString lineNumbers; // the lines by number too, for a sale with weighed lines (bags of one goods differ)
    bool weighed = false;
    for (const Item& item : items) {
        // Zero or negative quantities, and lines the sale does not have, are left out of the
        // request.
        if (item.quantity <= 0)
            continue;
        if (const journal::Line* line = findLine(sale, item.line)) {
            lines += line->bianma + u'x' + QString::number(item.quantity) + u'*';
            lineNumbers += QStringLiteral("%1x%2*").arg(item.line).arg(item.quantity);
            weighed = weighed || line->weighed();
        }
    }
    lines.chop(1);
    lineNumbers.chop(1);
    QString path = QStringLiteral("pcReturn?phone=") + api::Enc(cashier) +
                   QStringLiteral("&shop_id=1&order_no=") + api::Enc(sale.saleNo) +
                   QStringLiteral("&return_no=") + api::Enc(returnNo) + QStringLiteral("&lines=") +
                   api::Enc(lines) + QStringLiteral("&amount=") + api::Enc(refund.toText()) +
                   QStringLiteral("&refund=") + api::Enc(method);
    // out_trade_no is sent only with a WeChat refund, and line_nos only when a returned line is
    // weighed.
    if (method == journal::WeChat)
        path += QStringLiteral("&out_trade_no=") + api::Enc(sale.orderNo);
    if (weighed)
        path += QStringLiteral("&line_nos=") + api::Enc(lineNumbers);
    return path;
}

namespace {

// The eleventh column is the reported flag: true when the return has no outbox id or that outbox
// row is gone. selectReturns reads columns by these positions, so the two must change together.
// Callers append a where or order clause.
const QString kReturnColumns = QStringLiteral(
    "select return_no, returned_at, returned_ms, sale_no, cashier, method, refund, lines, state,"
    " reason, (report_id = 0 or not exists (select 1 from outbox where outbox.id = report_id)),"
    " report_id from sale_return");

// Carries a kept return together with its outbox id, which Reconcile needs to look up the outbox's
// last answer.
struct Row
{
    Kept kept;
    qint64 reportId = 0;
};

QList<Row> selectReturns(const QString& condition, const QVariantList& values)
{
    // condition is appended to kReturnColumns, and its placeholders are bound from values in
    // order.
    QSqlQuery q = SelectRows(kReturnColumns + condition, values);
    QList<Row> out;
    while (q.next()) {
        Row r;
        Kept& k = r.kept;
        k.returnNo = q.value(0).toString();
        k.returnedAt = q.value(1).toString();
        k.returnedMs = q.value(2).toLongLong();
        k.saleNo = q.value(3).toString();
        k.cashier = q.value(4).toString();
        k.method = q.value(5).toString();
        k.refund = Currency::fromText(q.value(6).toString());
        k.lines = q.value(7).toString();
        k.state = q.value(8).toString();
        k.reason = q.value(9).toString();
        k.reported = q.value(10).toInt() != 0;
        r.reportId = q.value(11).toLongLong();
        out.append(r);
    }
    return out;
}

QList<Kept> kept(const QList<Row>& rows)
{
    QList<Kept> out;
    for (const Row& r : rows)
        out.append(r.kept);
    return out;
}

// The lines of a kept return: journal line and quantity.
QList<QPair<int, qint64>> lineQuantities(const QString& lines)
{
    QList<QPair<int, qint64>> out;
    // Empty pieces are skipped, and pieces without exactly one 'x' are dropped, so "1x2*3x1" gives
    // (1, 2) and (3, 1).
    for (const QString& item : lines.split(u'*', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u'x');
        if (parts.size() == 2)
            out.append({parts[0].toInt(), parts[1].toLongLong()});
    }
    return out;
}

void setState(const QString& returnNo, const QString& state, const QString& reason = {})
{
    // An unknown return number matches no row, so nothing changes.
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("update sale_return set state = ?, reason = ? where return_no = ?"),
            {state, cart::TextValue(reason), returnNo});
}

// The refund of a return is made, by this cashier: it enters the ledger and the sale's refunded
// sum.
void complete(const Kept& k, const QString& cashier)
{
    // A missing sale throws before the transaction starts, so nothing is written.
    const std::optional<journal::Entry> sale = journal::Find(k.saleNo);
    if (!sale)
        throw KovoraError(QStringLiteral("找不到销售 %1").arg(k.saleNo));
    DbTransaction transaction(DM->con_main);
    // The ledger entry, the sale's refunded sum and the done state are written inside one
    // transaction and committed after all three.
    ledger::RecordRefund(*sale, k.returnNo, k.method, k.refund, cashier);
    // The empty list adds no quantities, because Keep already held them; only the refund is added.
    journal::AddReturned(k.saleNo, {}, k.refund);
    setState(k.returnNo, Done);
    transaction.commit();
}

// A server's answer that refuses a request for good: a JSON status 4xx, as the outbox noted it.
bool refusedForGood(const QString& lastAnswer)
{
    // Answers such as "404 ..." or "422" count as refused for good. "500", "40" or an empty answer
    // do not, so those requests stay in the outbox.
    return lastAnswer.size() >= 3 && lastAnswer.at(0) == u'4' && lastAnswer.at(1).isDigit() &&
           lastAnswer.at(2).isDigit();
}

} // namespace

qint64 Keep(const journal::Entry& sale, const QString& returnNo, const QList<Item>& items, Currency refund,
            const QString& method, bool standalone, const QString& cashier, const QString& credential)
{
    // Both checks run before the transaction, so an invalid return throws without writing
    // anything.
    if (const QString problem = Check(sale, items); !problem.isEmpty())
        throw KovoraError(problem);
    if (const QString problem = ledger::CheckRefund(sale, method, refund); !problem.isEmpty())
        throw KovoraError(problem);
    const QDateTime now = platform::clock().now();
    DbTransaction transaction(DM->con_main);
    QSqlQuery q(DM->con_main);
    QList<QPair<int, qint64>> returned;
    QString lineText;
    // lineText builds the same "linexquantity*" form that lineQuantities later reads back.
    for (const Item& item : items) {
        if (item.quantity <= 0)
            continue;
        returned.append({item.line, item.quantity});
        lineText += QStringLiteral("%1x%2*").arg(item.line).arg(item.quantity);
        // Only standalone returns write chuku rows, with shuliang set to minus the returned
        // quantity.
        if (standalone) {
            // A negative sold line: the statistics and the ranking count the return as a
            // negative sale of the goods, at the regular price the sale was written with.
            const journal::Line* line = findLine(sale, item.line);
            ExecSql(q,
                    QStringLiteral("insert into chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi) "
                                   "values(?, ?, ?, ?, ?, ?)"),
                    {cart::TextValue(line->mingcheng), cart::TextValue(line->bianma),
                     cart::TextValue(sale.member), -item.quantity, line->shoujia.toDouble(),
                     DateTimeText(now)});
        }
    }
    lineText.chop(1);
    // Holds the quantities with a zero refund, so a later Check counts them as returned while this
    // return is pending or refused.
    journal::AddReturned(sale.saleNo, returned, Currency());
    qint64 reportId = 0;
    if (!standalone) {
        // One request path gives one outbox entry. Its id is stored so Reconcile can follow it; it
        // is 0 when no id came back.
        const QList<qint64> ids =
            outbox::Add(cashier, {RequestPath(sale, returnNo, items, refund, method, cashier)}, credential);
        reportId = ids.isEmpty() ? 0 : ids.constFirst();
    }
    ExecSql(q,
            QStringLiteral(
                "insert into sale_return (return_no, sale_no, returned_at, returned_ms, cashier, method,"
                " refund, lines, report_id, state) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {returnNo, sale.saleNo, DateTimeText(now), now.toMSecsSinceEpoch(), cart::TextValue(cashier),
             method, refund.toText(), lineText, reportId, standalone ? Done : Pending});
    // Standalone, the refund is made at once, inside the same transaction as the return's row.
    if (standalone) {
        ledger::RecordRefund(sale, returnNo, method, refund, cashier);
        journal::AddReturned(sale.saleNo, {}, refund);
    }
    transaction.commit();
    return reportId;
}

std::optional<Kept> Find(const QString& returnNo)
{
    const QList<Row> rows = selectReturns(QStringLiteral(" where return_no = ?"), {returnNo});
    // Gives the first row with this return number, or nothing.
    return rows.isEmpty() ? std::nullopt : std::optional(rows.constFirst().kept);
}

QList<Kept> Between(qint64 fromMs, qint64 toMs)
{
    return kept(selectReturns(
        QStringLiteral(" where returned_ms >= ? and returned_ms < ? order by returned_ms"), {fromMs, toMs}));
}

QList<Kept> OfSale(const QString& saleNo)
{
    // rowid orders returns kept within the same millisecond by insertion.
    return kept(selectReturns(QStringLiteral(" where sale_no = ? order by returned_ms, rowid"), {saleNo}));
}

QList<Kept> RefusedReturns()
{
    return kept(selectReturns(QStringLiteral(" where state = ? order by returned_ms"), {Refused}));
}

QList<Kept> Reconcile()
{
    QList<Kept> changed;
    // report_id <> 0 leaves out returns with no outbox entry, such as standalone ones.
    for (const Row& r : selectReturns(QStringLiteral(" where state = ? and report_id <> 0"), {Pending})) {
        // reported means the outbox entry is gone, and that is taken as the server having accepted
        // the request. A WeChat return becomes done at once under its own cashier; a cash return
        // becomes accepted and waits for PayOut.
        if (r.kept.reported) {
            if (r.kept.method == journal::WeChat)
                complete(r.kept, r.kept.cashier);
            else
                setState(r.kept.returnNo, Accepted);
            changed.append(*Find(r.kept.returnNo));
            continue;
        }
        QSqlQuery q = SelectRows(QStringLiteral("select last_answer from outbox where id = ?"), {r.reportId});
        const QString answer = q.next() ? q.value(0).toString() : QString();
        // Releases the outbox query before the writes below.
        q.finish();
        // Any answer that is not a 4xx, including no answer yet, leaves the return pending for a
        // later pass.
        if (!refusedForGood(answer))
            continue;
        DbTransaction transaction(DM->con_main);
        // Dropping the outbox entry and marking the return refused happen in one transaction. The
        // server's answer is kept as the reason.
        outbox::Drop(r.reportId);
        setState(r.kept.returnNo, Refused, answer);
        transaction.commit();
        changed.append(*Find(r.kept.returnNo));
    }
    return changed;
}

Made Make(const journal::Entry& sale, const QList<Item>& items, const QString& method, bool standalone,
          const QString& cashier, const QString& credential)
{
    Made made;
    made.returnNo = NewReturnNumber();
    // The refund is computed once here, and that same value is kept with the return and sent to
    // the server.
    made.refund = Refund(sale, items);
    made.method = method;
    Keep(sale, made.returnNo, items, made.refund, method, standalone, cashier, credential);
    // The return's state follows the server's answer at once.
    if (!standalone && outbox::SendDue())
        Reconcile();
    const std::optional<Kept> kept = Find(made.returnNo);
    // A return that cannot be found reads as pending with no reason.
    made.state = kept ? kept->state : Pending;
    made.reason = kept ? kept->reason : QString();
    return made;
}

bool ServerTakesReturns(const QString& cashier)
{
    const QString probe =
        RequestText(QStringLiteral("pcReturn?phone=") + api::Enc(cashier) + QStringLiteral("&shop_id=1"));
    // Only an empty reply together with HTTP status 404 means no. Any other reply or status counts
    // as the server taking returns.
    return !(probe.isEmpty() && LastHttpStatus() == 404);
}

QString ConfirmQuestion(Currency refund, const QString& method)
{
    return QStringLiteral("退款 %1 元,%2?")
        .arg(refund.toText(),
             method == journal::WeChat ? QStringLiteral("微信原路退回") : QStringLiteral("现金退回"));
}

void PayOut(const QString& returnNo, const QString& cashier)
{
    // Only an accepted return pays out. The cashier given here, not the return's own, is the one
    // recorded for the refund.
    if (const std::optional<Kept> k = Find(returnNo); k && k->state == Accepted)
        complete(*k, cashier);
}

QList<Kept> ToPayOut(const QString& saleNo)
{
    return kept(selectReturns(QStringLiteral(" where sale_no = ? and state = ? order by returned_ms"),
                              {saleNo, Accepted}));
}

void Resend(const QString& returnNo, const QString& owner, const QString& credential)
{
    const std::optional<Kept> k = Find(returnNo);
    // The sale is looked up only when the return exists.
    const std::optional<journal::Entry> sale = k ? journal::Find(k->saleNo) : std::nullopt;
    if (!k || k->state != Refused || !sale)
        return;
    QList<Item> items;
    // The items are rebuilt from the kept lines text, and the kept refund and method are sent
    // again unchanged.
    for (const auto& [line, quantity] : lineQuantities(k->lines))
        items.append({line, quantity});
    DbTransaction transaction(DM->con_main);
    // The new request goes out under the owner, as both the phone and the credential.
    const QList<qint64> ids =
        outbox::Add(owner, {RequestPath(*sale, returnNo, items, k->refund, k->method, owner)}, credential);
    QSqlQuery q(DM->con_main);
    // Returns the row to pending with the new outbox id and clears the old reason, in the same
    // transaction as the new outbox entry.
    ExecSql(
        q, QStringLiteral("update sale_return set state = ?, reason = '', report_id = ? where return_no = ?"),
        {Pending, ids.constFirst(), returnNo});
    transaction.commit();
}

void Cancel(const QString& returnNo)
{
    const std::optional<Kept> k = Find(returnNo);
    // Only refused returns can be cancelled; a return in any other state is left as it is.
    if (!k || k->state != Refused)
        return;
    DbTransaction transaction(DM->con_main);
    // Releases the quantities Keep held, so they can be returned again. The refusal reason is
    // kept.
    journal::ReleaseReturned(k->saleNo, lineQuantities(k->lines));
    setState(returnNo, Cancelled, k->reason);
    transaction.commit();
}

} // namespace returns
