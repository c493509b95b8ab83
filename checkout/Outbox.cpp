#include "checkout/Outbox.h"

#include "app/Session.h"
#include "platform/Platform.h"
#include "services/Json.h"
#include "services/ServerReplies.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

namespace outbox {

namespace {

bool g_flushing = false;

// The table is part of the database schema; databases made before it existed get it here.
void ensureTable()
{
    ExecSql(DM->qry_pay,
            QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY "
                           "AUTOINCREMENT, phone TEXT NOT NULL, path TEXT NOT NULL, created TEXT)"));
}

struct Entry
{
    qint64 id;
    QString path;
};

QList<Entry> entries(const QString& phone)
{
    ensureTable();
    QSqlQuery q(DM->con_main);
    q.setForwardOnly(true);
    ExecSql(q, QStringLiteral("select id, path from outbox where phone = ? order by id"), {phone});
    QList<Entry> out;
    while (q.next())
        out.append(Entry{q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

} // namespace

QList<qint64> Add(const QString& phone, const QStringList& paths)
{
    ensureTable();
    DbTransaction transaction(DM->con_main);
    const QString created = DateTimeText(platform::clock().now());
    QList<qint64> ids;
    for (const QString& path : paths) {
        ExecSql(DM->qry_pay, QStringLiteral("insert into outbox (phone, path, created) values(?, ?, ?)"),
                {phone, path, created});
        ids.append(DM->qry_pay.lastInsertId().toLongLong());
    }
    transaction.commit();
    return ids;
}

bool AnyPending(const QList<qint64>& ids)
{
    ensureTable();
    QSqlQuery q(DM->con_main);
    for (const qint64 id : ids) {
        ExecSql(q, QStringLiteral("select 1 from outbox where id = ?"), {id});
        if (q.next())
            return true;
    }
    return false;
}

bool IsConfirmed(const QString& reply)
{
    if (reply.trimmed().isEmpty())
        return false;
    try {
        const Json json = Json::parseObject(reply);
        if (!json.raw().contains("status"))
            return true;
        return replies::Status(json) == u"200";
    } catch (const std::exception&) {
        return false;
    }
}

bool Flush(const QString& phone)
{
    if (g_flushing || RequestInFlight())
        return entries(phone).isEmpty();
    g_flushing = true;
    bool allSent = true;
    try {
        for (const Entry& entry : entries(phone)) {
            const QString reply = RequestText(entry.path);
            if (IsConfirmed(reply)) {
                ExecSql(DM->qry_pay, QStringLiteral("delete from outbox where id = ?"), {entry.id});
                continue;
            }
            allSent = false;
            // No reply: the server cannot be reached now, the rest waits for the next try. A reply
            // that refuses one request keeps that one and goes on with the others.
            if (reply.isEmpty())
                break;
        }
    } catch (...) {
        g_flushing = false;
        throw;
    }
    g_flushing = false;
    return allSent;
}

QStringList Pending(const QString& phone)
{
    QStringList paths;
    for (const Entry& entry : entries(phone))
        paths.append(entry.path);
    return paths;
}

void FlushTick()
{
    if (!DM || !DM->connected() || IsStandalone() || !IsPhoneUser() || RequestInFlight() || g_flushing)
        return;
    // The cashier's input waits while a request runs: re-sending in the background gives up
    // quickly on a server that cannot be reached, and tries again at the next tick.
    const RequestTimeouts saved = RequestTimeout;
    RequestTimeout.connectMs = std::min(saved.connectMs, 1500L);
    RequestTimeout.totalMs = std::min(saved.totalMs, 5000L);
    try {
        Flush(CurrentUser);
    } catch (...) {
        RequestTimeout = saved;
        throw;
    }
    RequestTimeout = saved;
}

void StartPeriodicFlush()
{
    static QPointer<QTimer> timer;
    if (!QCoreApplication::instance())
        return;
    const auto tick = [] {
        try {
            FlushTick();
        } catch (const std::exception&) {
            // A database or server that fails now is tried again at the next tick.
        }
    };
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setObjectName(QStringLiteral("outboxTimer"));
        timer->setInterval(FlushIntervalMs);
        QObject::connect(timer, &QTimer::timeout, timer, tick);
        timer->start();
    }
    QTimer::singleShot(0, timer, tick);
}

} // namespace outbox
