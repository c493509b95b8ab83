/*
 * Keeps, checks and ends offline resumption for cashiers in the SQLite table offline_resume, read
 * only for rows of the current ServerBaseUrl. At an online sign-in Keep stores the cashier's
 * rights, report key and a libsodium hash of his PIN. At the login window Resumable lists who may
 * go on, TryPin checks a PIN and counts wrong ones, and Begin writes the session globals from the
 * chosen row. FileConnection gives each caller its own named connection to the file, so the login
 * window can read it before the data module opens it.
 */
#include "app/OfflineResume.h"

#include "app/Session.h"
#include "services/Errors.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSqlQuery>
#include <algorithm>

#include <sodium.h>

namespace resume {

QString DatabaseFile;

namespace {

void ensureSodium()
{
    // The function-local static runs sodium_init once, on the first call; a failure is remembered,
    // and every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw KovoraError(QStringLiteral("密码库无法初始化"));
}

// True only for a sign-in that is not in the future and falls on today's local date; a clock set
// back before the sign-in ends resumption.
bool sameDay(qint64 signedInMs, const QDateTime& now)
{
    return signedInMs <= now.toMSecsSinceEpoch() &&
           QDateTime::fromMSecsSinceEpoch(signedInMs).date() == now.toLocalTime().date();
}

// Shared column order: readCashier reads indexes 0 to 6, and TryPin reads pin_hash at 7.
const QString kColumns = QStringLiteral(
    "select phone, perm_admin, perm_sell, perm_in_price, report_key, signed_in_ms, wrong_tries, pin_hash "
    "from offline_resume where server = ?");

Cashier readCashier(const QSqlQuery& q)
{
    return {q.value(0).toString(), q.value(1).toInt(),      q.value(2).toInt(), q.value(3).toInt(),
            q.value(4).toString(), q.value(5).toLongLong(), q.value(6).toInt()};
}

bool hasTable(QSqlDatabase db)
{
    // A closed connection (the file was absent when FileConnection opened it) and a file without
    // the table both hold nobody.
    return db.isOpen() && db.tables().contains(QStringLiteral("offline_resume"));
}

} // namespace

QString CheckNewPin(const QString& pin, const QString& again)
{
    // all_of is true for an empty PIN, so the length check is what rejects it; only ASCII 0 to 9
    // count, so full-width digits fail. For example "1234" typed twice gives an empty string,
    // while "123" is too short.
    const bool digits = std::all_of(pin.begin(), pin.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!digits || pin.size() < PinMinDigits || pin.size() > PinMaxDigits)
        return QStringLiteral("离线收银密码应为%1到%2位数字").arg(PinMinDigits).arg(PinMaxDigits);
    if (pin != again)
        return QStringLiteral("两次输入的密码不一致");
    return {};
}

bool MaySetPin()
{
    // Standalone users, accounts that are not 11-character phones, stock clerks and sessions
    // without a report key may not set a PIN, nor may any session while serverlink::Held() is
    // true.
    return !IsStandalone() && IsPhoneUser() && (IsCashier() || IsOwner()) && !ReportKey.isEmpty() &&
           !serverlink::Held();
}

Cashier SignedIn(qint64 nowMs)
{
    // The wrong tries start at 0 for a fresh online sign-in.
    return {CurrentUser, PermAdmin, PermSell, PermInPrice, ReportKey, nowMs, 0};
}

void Keep(QSqlDatabase db, const Cashier& cashier, const QString& pin, HashCost cost)
{
    ensureSodium();
    const QByteArray bytes = pin.toUtf8();
    // crypto_pwhash_str writes a NUL-terminated ASCII string into this buffer, stored below
    // through fromLatin1.
    char hash[crypto_pwhash_STRBYTES];
    const bool interactive = cost == HashCost::Interactive;
    // A nonzero result means the hash was not computed; nothing is written then and the error says
    // memory ran short.
    if (crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()),
                          interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN,
                          interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN) != 0)
        throw KovoraError(QStringLiteral("内存不足,离线收银密码没有保存"));
    QSqlQuery q(db);
    // insert or replace overwrites a row that clashes on the table's unique key, and wrong_tries
    // is always written as 0.
    ExecSql(q,
            QStringLiteral("insert or replace into offline_resume (phone, server, perm_admin, perm_sell, "
                           "perm_in_price, report_key, pin_hash, signed_in_ms, wrong_tries) "
                           "values(?, ?, ?, ?, ?, ?, ?, ?, 0)"),
            {cashier.phone, ServerBaseUrl, cashier.permAdmin, cashier.permSell, cashier.permInPrice,
             cashier.reportKey, QString::fromLatin1(hash), cashier.signedInMs});
}

void Forget(QSqlDatabase db, const QString& phone)
{
    if (!hasTable(db))
        return;
    QSqlQuery q(db);
    // Deletes by phone alone, whatever server the row was kept for.
    ExecSql(q, QStringLiteral("delete from offline_resume where phone = ?"), {phone});
}

QList<Cashier> Resumable(QSqlDatabase db, const QDateTime& now)
{
    QList<Cashier> cashiers;
    if (!hasTable(db))
        return cashiers;
    QSqlQuery q(db);
    // Newest sign-in first. Rows from another day, or with MaxWrongTries (5) or more wrong tries,
    // are left out.
    ExecSql(q, kColumns + QStringLiteral(" order by signed_in_ms desc"), {ServerBaseUrl});
    while (q.next()) {
        const Cashier cashier = readCashier(q);
        if (sameDay(cashier.signedInMs, now) && cashier.wrongTries < MaxWrongTries)
            cashiers.append(cashier);
    }
    return cashiers;
}

Attempt TryPin(QSqlDatabase db, const QString& phone, const QString& pin, const QDateTime& now)
{
    ensureSodium();
    // No table, or no row for this phone and server, gives the default Attempt: NotResumable.
    if (!hasTable(db))
        return {};
    QSqlQuery q(db);
    ExecSql(q, kColumns + QStringLiteral(" and phone = ?"), {ServerBaseUrl, phone});
    if (!q.next())
        return {};
    Attempt attempt{Outcome::NotResumable, 0, readCashier(q)};
    const QByteArray hash = q.value(7).toString().toLatin1();
    // The select is released before the same query object runs an update.
    q.finish();
    // A stale or locked row is refused without checking the PIN and without counting a try.
    if (!sameDay(attempt.cashier.signedInMs, now) || attempt.cashier.wrongTries >= MaxWrongTries)
        return attempt;
    const QByteArray bytes = pin.toUtf8();
    if (crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) == 0) {
        ExecSql(q, QStringLiteral("update offline_resume set wrong_tries = 0 where phone = ?"), {phone});
        attempt.outcome = Outcome::Resumed;
        return attempt;
    }
    // Example: with 3 wrong tries kept, a wrong PIN stores 4 and leaves 1 try; the next wrong PIN
    // reaches 5, deletes the row and returns Ended.
    const int tries = attempt.cashier.wrongTries + 1;
    if (tries >= MaxWrongTries) {
        Forget(db, phone);
        attempt.outcome = Outcome::Ended;
        return attempt;
    }
    ExecSql(q, QStringLiteral("update offline_resume set wrong_tries = ? where phone = ?"), {tries, phone});
    attempt.outcome = Outcome::Wrong;
    attempt.triesLeft = MaxWrongTries - tries;
    return attempt;
}

QString RefusalText(const Attempt& attempt)
{
    switch (attempt.outcome) {
    case Outcome::Wrong:
        return QStringLiteral("离线收银密码错误,还可以再试%1次").arg(attempt.triesLeft);
    case Outcome::Ended:
        return QStringLiteral("离线收银密码连续错误%1次,请等服务器恢复后扫码登录").arg(MaxWrongTries);
    case Outcome::NotResumable:
        return QStringLiteral("本机没有该收银员今天的登录记录,请等服务器恢复后扫码登录");
    case Outcome::Resumed:
        break;
    }
    return {};
}

QString ServerBackText(int waiting)
{
    return QStringLiteral("服务器已恢复,重新扫码登录后可用全部功能 · %1 笔待上传").arg(waiting);
}

void Begin(const Cashier& cashier)
{
    CurrentUser = cashier.phone;
    PermAdmin = cashier.permAdmin;
    PermSell = cashier.permSell;
    PermInPrice = cashier.permInPrice;
    CurrentRole = RoleFromPermissions(PermAdmin, PermSell, PermInPrice);
    // No session token is kept, so no request of the resumed session carries an earlier session.
    SessionToken.clear();
    ReportKey = cashier.reportKey;
    serverlink::HoldAway(true);
}

FileConnection::FileConnection(const QString& path)
{
    static QAtomicInteger<int> counter;
    // The atomic counter gives each instance a distinct connection name, so two FileConnections
    // never share or remove each other's connection.
    m_name = QStringLiteral("offline-resume-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    // A file that is not there (or does not open) holds nobody who may resume.
    if (QFileInfo::exists(path))
        db.open();
}

FileConnection::~FileConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase FileConnection::db() const
{
    // false: no open is attempted here, so a connection left closed by the constructor stays
    // closed.
    return QSqlDatabase::database(m_name, false);
}

} // namespace resume
