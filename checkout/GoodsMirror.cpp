/*
 * Keeps the local goods_mirror table and its one-row goods_mirror_state record in step with the
 * server's goods. Sync asks for pages of changes since the held version and passes each page to
 * Apply, which writes or deletes rows and then stores the page's version, all in one transaction.
 * The state row also holds ServerBaseUrl, so after a switch to another server HeldVersion reports
 * no copy and Sync starts again from an empty table. Find and FindWeighed answer look-ups from the
 * copy, Refresh folds a server look-up into it, and StartPolling runs Sync on a timer and whenever
 * the server link comes back.
 */
#include "checkout/GoodsMirror.h"

#include "app/Session.h"
#include "checkout/Cart.h"
#include "services/Errors.h"
#include "services/ServerApi.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <utility>

namespace mirror {

namespace {

// Upserts the single state row (id 1) with the current server and version; Apply calls it only
// after every row of its page is written, just before commit.
void holdVersion(qint64 version)
{
    ExecSql(
        DM->qry_ruku,
        QStringLiteral("insert into goods_mirror_state (id, server, version) values(1, ?, ?) "
                       "on conflict(id) do update set server = excluded.server, version = excluded.version"),
        {ServerBaseUrl, version});
}

} // namespace

std::optional<qint64> HeldVersion()
{
    QSqlQuery q = SelectRows(QStringLiteral("select server, version from goods_mirror_state where id = 1"));
    // A state row written for another server counts as no copy, which makes Sync clear the table
    // and load everything again.
    if (!q.next() || q.value(0).toString() != ServerBaseUrl)
        return std::nullopt;
    return q.value(1).toLongLong();
}

qint64 Count()
{
    QSqlQuery q = SelectRows(QStringLiteral("select count(*) from goods_mirror"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

void Apply(const replies::GoodsChanges& page)
{
    // A DbError thrown from any row leaves commit unreached.
    DbTransaction transaction(DM->con_main);
    QSqlQuery put(DM->con_main);
    // Keyed on bianma (Refresh relies on its uniqueness), so a changed goods replaces its earlier
    // row instead of adding a second one.
    put.prepare(
        QStringLiteral("insert or replace into goods_mirror (bianma, mingcheng, shoujia, zhekou, danwei, "
                       "fenlei, stock, weighed, plu) values(?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery drop(DM->con_main);
    drop.prepare(QStringLiteral("delete from goods_mirror where bianma = ?"));
    // Rows are applied in page order, so a page that deletes and then re-adds the same barcode
    // ends with the row present.
    for (const replies::ChangedGoods& row : page.rows) {
        if (row.deleted) {
            drop.addBindValue(row.barcode);
            if (!drop.exec())
                throw DbError(drop.lastError().text());
            continue;
        }
        // Counted goods store an empty plu; only weighed goods keep the scale code.
        for (const QVariant& value :
             {QVariant(row.barcode), QVariant(cart::TextValue(row.goods.name)),
              QVariant(cart::TextValue(row.goods.price)), QVariant(cart::TextValue(row.goods.vipPrice)),
              QVariant(cart::TextValue(row.goods.unit)), QVariant(cart::TextValue(row.typeId)),
              QVariant(row.goods.stock.toLongLong()), QVariant(row.goods.weighed ? 1 : 0),
              QVariant(cart::TextValue(row.goods.weighed ? row.goods.plu : QStringLiteral("")))})
            put.addBindValue(value);
        if (!put.exec())
            throw DbError(put.lastError().text());
    }
    holdVersion(page.version);
    transaction.commit();
}

void Clear()
{
    DbTransaction transaction(DM->con_main);
    ExecSql(DM->qry_ruku, QStringLiteral("delete from goods_mirror"));
    ExecSql(DM->qry_ruku, QStringLiteral("delete from goods_mirror_state"));
    transaction.commit();
}

bool Sync(const std::function<void(qint64, qint64, qint64)>& progress)
{
    // A session resumed without the server sells from the copy as it is.
    if (serverlink::Held())
        return false;
    // With no usable copy, leftover rows (for example those of another server) are dropped and the
    // load starts at version 0.
    std::optional<qint64> held = HeldVersion();
    if (!held) {
        Clear();
        held = 0;
    }
    qint64 since = *held;
    qint64 taken = 0;
    bool startAgain = false;
    for (;;) {
        const replies::Answer answer =
            replies::Check(RequestText(api::pcGoodsChanges(since, PageSize)), replies::NotJson::NoAnswer);
        // Pages applied before this one stay committed; the next Sync goes on from their version.
        if (!answer.confirms())
            return false;
        const replies::GoodsChanges page = replies::ReadGoodsChanges(answer.json);
        if (page.latest < since) {
            // The server holds fewer changes than the copy has seen (its file was restored): the copy
            // is taken again from nothing, once its first page has come. A server that holds fewer
            // than none makes no sense.
            if (since == 0)
                return false;
            since = 0;
            startAgain = true;
            continue;
        }
        // A page that says there is more without moving on would be asked for again forever.
        if (page.more && !page.rows.isEmpty() && page.version <= since)
            return false;
        // std::exchange resets the flag, so the old copy is cleared only once, just before the
        // first page of the fresh load is applied.
        if (std::exchange(startAgain, false))
            Clear();
        Apply(page);
        taken += page.rows.size();
        // Example: since 100, a page of 2000 rows at version 2100 with latest 5000 and more set
        // reports (2000, 2100, 5000), and the next request asks for changes since 2100.
        since = page.version;
        if (progress)
            progress(taken, since, page.latest);
        if (!page.more || page.rows.isEmpty())
            return true;
    }
}

namespace {

std::optional<replies::Goods> findWhere(const QString& condition, const QString& value)
{
    // Uses the shared qry_ruku; the condition is appended after "where" and must hold exactly one
    // placeholder for value.
    QSqlQuery& q = DM->qry_ruku;
    ExecSql(q,
            QStringLiteral("select mingcheng, shoujia, zhekou, stock, danwei, weighed, plu, bianma from "
                           "goods_mirror where ") +
                condition,
            {value});
    std::optional<replies::Goods> goods;
    // Only the first matching row is read; the fourth member is left empty because the copy has no
    // column for it.
    if (q.next())
        goods = replies::Goods{
            q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),   QString(),
            q.value(3).toString(), q.value(4).toString(), q.value(5).toInt() == 1, q.value(6).toString(),
            q.value(7).toString()};
    // Releases the shared query so other code can reuse it.
    q.finish();
    return goods;
}

} // namespace

std::optional<replies::Goods> Find(const QString& barcode)
{
    return findWhere(QStringLiteral("bianma = ?"), barcode);
}

std::optional<replies::Goods> FindWeighed(const QString& plu)
{
    // Several weighed goods can share a PLU; the lowest barcode is taken so the same scale code
    // always finds the same goods.
    return findWhere(QStringLiteral("weighed = 1 and plu = ? order by bianma limit 1"), plu);
}

void Refresh(const replies::Goods& goods)
{
    // Without a held copy nothing is stored, so single look-ups never start a partial copy; an
    // empty barcode cannot key a row. On update fenlei keeps its value, since the look-up does not
    // give one.
    if (!HeldVersion() || goods.barcode.isEmpty())
        return;
    ExecSql(DM->qry_ruku,
            QStringLiteral(
                "insert into goods_mirror (bianma, mingcheng, shoujia, zhekou, danwei, stock, weighed, "
                "plu) values(?, ?, ?, ?, ?, ?, ?, ?) on conflict(bianma) do update set mingcheng = "
                "excluded.mingcheng, shoujia = excluded.shoujia, zhekou = excluded.zhekou, "
                "danwei = excluded.danwei, stock = excluded.stock, weighed = excluded.weighed, "
                "plu = excluded.plu"),
            {goods.barcode, cart::TextValue(goods.name), cart::TextValue(goods.price),
             cart::TextValue(goods.vipPrice), cart::TextValue(goods.unit), goods.stock.toLongLong(),
             goods.weighed ? 1 : 0, cart::TextValue(goods.weighed ? goods.plu : QStringLiteral(""))});
}

namespace {

void pollTick()
{
    // Every condition must hold for a look; a look that is skipped simply waits for the next tick.
    if (!DM || !DM->connected() || IsStandalone() || CurrentUser.isEmpty() || RequestInFlight() ||
        serverlink::Away() || !HeldVersion())
        return;
    // Any exception stops only this look; pages committed before it keep their version.
    try {
        Sync();
    } catch (const std::exception&) {
        // A change the copy cannot take now is asked for again at the next look.
    }
}

// Becomes null once the timer is destroyed with the application object.
QPointer<QTimer> g_timer;

} // namespace

void StartPolling()
{
    // A second call does nothing; without an application object there is no parent and no event
    // loop for the timer.
    if (g_timer || !QCoreApplication::instance())
        return;
    g_timer = new QTimer(QCoreApplication::instance());
    g_timer->setObjectName(QStringLiteral("mirrorTimer"));
    g_timer->setInterval(PollIntervalMs);
    QObject::connect(g_timer, &QTimer::timeout, g_timer, pollTick);
    // The back signal queues a tick with a zero delay instead of syncing inside the signal
    // handler; with g_timer as context, the connection goes away with the timer.
    QObject::connect(&serverlink::notifier(), &serverlink::Notifier::back, g_timer,
                     [] { QTimer::singleShot(0, g_timer, pollTick); });
    g_timer->start();
}

} // namespace mirror
