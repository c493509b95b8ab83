/*
 * Stores outgoing server requests in the outbox table and sends them in id order. Add writes a
 * batch together with the credential to send it under. SendDue sends each due row through
 * RequestTextAs, deletes the rows the server confirms and postpones refused ones by a growing
 * pause. The remaining functions read, count or delete rows for the status bar and the owner's
 * list.
 */
#include "checkout/Outbox.h"

#include "app/Session.h"
#include "platform/Platform.h"
#include "services/ServerLink.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QDateTime>
#include <QSqlQuery>
#include <algorithm>

namespace outbox {

namespace {

// Set for the span of a round and cleared even when the round throws. Sending reports it, and
// SendDue refuses to start a second round while it is set.
bool g_flushing = false;

qint64 nowMs()
{
    return platform::clock().now().toMSecsSinceEpoch();
}

const QString kColumns = QStringLiteral(
    "select id, phone, path, created, attempts, last_answer, next_try_ms, credential from outbox");

struct Stored
{
    Entry entry;
    QString credential;
};

QList<Stored> stored(const QString& condition = {}, const QVariantList& values = {})
{
    QSqlQuery q = SelectRows(kColumns + condition + QStringLiteral(" order by id"), values);
    QList<Stored> out;
    while (q.next()) {
        Stored s;
        s.entry.id = q.value(0).toLongLong();
        s.entry.phone = q.value(1).toString();
        s.entry.path = q.value(2).toString();
        s.entry.created = q.value(3).toString();
        s.entry.attempts = q.value(4).toInt();
        s.entry.lastAnswer = q.value(5).toString();
        s.entry.nextTryMs = q.value(6).toLongLong();
        s.credential = q.value(7).toString();
        s.entry.hasCredential = !s.credential.isEmpty();
        out.append(s);
    }
    return out;
}

int count(const QString& condition, const QVariantList& values)
{
    QSqlQuery q(DM->con_main);
    ExecSql(q, QStringLiteral("select count(*) from outbox") + condition, values);
    return q.next() ? q.value(0).toInt() : 0;
}

// What the server said, short enough for the owner's list.
QString answerText(const QString& reply)
{
    const replies::Answer answer = replies::Check(reply, replies::NotJson::NoAnswer);
    if (!answer.received)
        return QStringLiteral("应答无效");
    return answer.status.isEmpty()
               ? QStringLiteral("应答无状态")
               : answer.status + (answer.message.isEmpty() ? QString() : u' ' + answer.message);
}

} // namespace

QList<qint64> Add(const QString& phone, const QStringList& paths, const QString& credential)
{
    // The credential is chosen in order: the one given, then ReportKey, then SessionToken. It is
    // stored with every path, so a later round sends the rows as this account whoever is signed
    // in.
    const QString key = !credential.isEmpty() ? credential : !ReportKey.isEmpty() ? ReportKey : SessionToken;
    // The rows of the batch are committed together and share one created time.
    DbTransaction transaction(DM->con_main);
    const QString created = DateTimeText(platform::clock().now());
    QList<qint64> ids;
    for (const QString& path : paths) {
        ExecSql(DM->qry_pay,
                QStringLiteral("insert into outbox (phone, path, created, credential) values(?, ?, ?, ?)"),
                {phone, path, created, key});
        ids.append(DM->qry_pay.lastInsertId().toLongLong());
    }
    transaction.commit();
    return ids;
}

bool AnyPending(const QList<qint64>& ids)
{
    QSqlQuery q(DM->con_main);
    for (const qint64 id : ids) {
        ExecSql(q, QStringLiteral("select 1 from outbox where id = ?"), {id});
        if (q.next())
            return true;
    }
    return false;
}

QString OfflineStatusText(int waiting)
{
    return QStringLiteral("离线销售中 · %1 笔待上传").arg(waiting);
}

bool IsConfirmed(const QString& reply)
{
    return replies::Check(reply, replies::NotJson::NoAnswer).confirms();
}

qint64 RetryPauseMs(int refusals)
{
    constexpr qint64 minute = 60'000;
    // The pause doubles from one minute with each refusal: 1 refusal waits 1 min, 2 wait 2 min, 4
    // wait 8 min. The shift stops at 6 (64 min), which the cap cuts to 60 min. Zero or negative
    // counts clamp to one minute.
    return std::min<qint64>(minute << std::clamp(refusals - 1, 0, 6), 60 * minute);
}

QString PathAsSent(const QString& path, const QString& created, qint64 nowMs)
{
    // Only sale reports get an age. A path that already carries one is left as it is, so the age
    // is never appended twice.
    if (!path.startsWith(QStringLiteral("pcPayOutStock?")) || path.contains(QStringLiteral("&age_ms=")))
        return path;
    const QDateTime made = QDateTime::fromString(created, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    // An unreadable created time, or a report younger than LateReportMs, goes out unchanged. A
    // report created 90 s ago gets age_ms=90000 appended.
    if (!made.isValid() || nowMs - made.toMSecsSinceEpoch() < LateReportMs)
        return path;
    return path + QStringLiteral("&age_ms=") + QString::number(nowMs - made.toMSecsSinceEpoch());
}

bool SendDue()
{
    // While the server is away nothing waits for it: the probe sends the reports once it is back.
    if (g_flushing || RequestInFlight() || !serverlink::Reachable())
        return false;
    g_flushing = true;
    try {
        // The due rows are read once at the start, so rows added or rescheduled during the round
        // wait for the next round.
        for (const Stored& s : stored(QStringLiteral(" where next_try_ms <= ?"), {nowMs()})) {
            // A request kept by an older version has no credential: only its own cashier's
            // session can send it.
            if (s.credential.isEmpty() && s.entry.phone != CurrentUser)
                continue;
            // A stored credential wins. A row without one falls back to the current SessionToken,
            // which the check above allows only for that row's own cashier.
            const QString credential = s.credential.isEmpty() ? SessionToken : s.credential;
            // A session held away from the server sends nothing without a credential of its own.
            if (credential.isEmpty() && serverlink::Held())
                continue;
            const QString reply =
                RequestTextAs(PathAsSent(s.entry.path, s.entry.created, nowMs()), credential);
            if (IsConfirmed(reply)) {
                ExecSql(DM->qry_pay, QStringLiteral("delete from outbox where id = ?"), {s.entry.id});
                continue;
            }
            // No reply: the server cannot be reached now, the rest waits for the next try.
            if (reply.isEmpty())
                break;
            // A refusal keeps this request for a later try and goes on with the others.
            const int attempts = s.entry.attempts + 1;
            // attempts counts refusals including this one, so the first refusal waits one minute.
            // The row stays in the table with the server's short answer for the owner's list.
            ExecSql(DM->qry_pay,
                    QStringLiteral(
                        "update outbox set attempts = ?, last_answer = ?, next_try_ms = ? where id = ?"),
                    {attempts, answerText(reply), nowMs() + RetryPauseMs(attempts), s.entry.id});
        }
    } catch (...) {
        g_flushing = false;
        throw;
    }
    g_flushing = false;
    // True means a round ran, even one cut short by a missing reply.
    return true;
}

bool Sending()
{
    return g_flushing;
}

QStringList Pending(const QString& phone)
{
    QStringList paths;
    for (const Stored& s : stored(QStringLiteral(" where phone = ?"), {phone}))
        paths.append(s.entry.path);
    return paths;
}

QList<Entry> Entries()
{
    QList<Entry> out;
    for (const Stored& s : stored())
        out.append(s.entry);
    return out;
}

int WaitingCount()
{
    return count({}, {});
}

int WaitingCountOfOthers(const QString& phone)
{
    return count(QStringLiteral(" where phone <> ?"), {phone});
}

void Drop(qint64 id)
{
    ExecSql(DM->qry_pay, QStringLiteral("delete from outbox where id = ?"), {id});
}

} // namespace outbox
