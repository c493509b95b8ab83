#include "services/UDm.h"

#include "platform/Platform.h"
#include "services/Errors.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlError>
#include <QSqlRecord>

TDM* DM = nullptr;

namespace {

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS pay (bianma TEXT, mingcheng TEXT, shoujia REAL, zhekoujia REAL,"
    " shuliang INTEGER, xiaoji REAL, huiyuan TEXT, vipxiaoji REAL)",
    "CREATE TABLE IF NOT EXISTS ruku (fenlei TEXT, mingcheng TEXT, bianma TEXT, shuliang INTEGER,"
    " danwei TEXT, jinjia REAL, shoujia REAL, zhekou REAL, riqi TEXT)",
    "CREATE TABLE IF NOT EXISTS chuku (mingcheng TEXT, bianma TEXT, huiyuan TEXT, shuliang INTEGER,"
    " shoujia REAL, riqi TEXT)",
    "CREATE TABLE IF NOT EXISTS huiyuan (shoujihaoma TEXT, jifenzhi REAL)",
    // Sale reports and coupon uses waiting for the server's confirmation, oldest first.
    "CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, phone TEXT NOT NULL,"
    " path TEXT NOT NULL, created TEXT, credential TEXT, attempts INTEGER NOT NULL DEFAULT 0,"
    " next_try_ms INTEGER NOT NULL DEFAULT 0, last_answer TEXT)",
    // The WeChat payment of a sale whose outcome is not known yet: kept until the order is paid
    // (the sale is settled from it) or final without payment.
    "CREATE TABLE IF NOT EXISTS payment_order (sale_no TEXT PRIMARY KEY, auth_code TEXT NOT NULL,"
    " order_no TEXT, amount TEXT NOT NULL, cashier TEXT NOT NULL, credential TEXT, created_ms INTEGER"
    " NOT NULL, sale TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS pay_bianma ON pay (bianma)",
    "CREATE INDEX IF NOT EXISTS ruku_bianma ON ruku (bianma)",
    "CREATE INDEX IF NOT EXISTS chuku_bianma ON chuku (bianma)",
    "CREATE INDEX IF NOT EXISTS ruku_riqi ON ruku (riqi)",
    "CREATE INDEX IF NOT EXISTS chuku_riqi ON chuku (riqi)",
    // Covering indexes of the statistics: the totals per product and the period sums are read
    // from the index alone, never from the rows.
    "CREATE INDEX IF NOT EXISTS chuku_sold ON chuku (bianma, shuliang)",
    "CREATE INDEX IF NOT EXISTS chuku_riqi_amount ON chuku (riqi, shoujia, shuliang)",
    "CREATE INDEX IF NOT EXISTS ruku_riqi_amount ON ruku (riqi, jinjia, shuliang)",
};

// Durable commits: the write-ahead log with a full sync at every commit.
void applyPragmas(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
}

QString uniqueConnectionName()
{
    static int counter = 0;
    return QStringLiteral("kovora_%1").arg(++counter);
}

} // namespace

TDM::TDM(const QString& dbPath, QObject* parent) : QObject(parent), m_connectionName(uniqueConnectionName())
{
    con_main = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    con_main.setDatabaseName(dbPath);
    QString error;
    if (!QFileInfo::exists(dbPath)) {
        error = QStringLiteral("数据库文件不存在: %1").arg(QDir::toNativeSeparators(dbPath));
    } else if (!con_main.open()) {
        error = QStringLiteral("无法打开数据库 %1: %2").arg(dbPath, con_main.lastError().text());
    } else {
        QSqlQuery probe(con_main);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            error = QStringLiteral("无法打开数据库 %1: %2").arg(dbPath, probe.lastError().text());
    }
    if (!error.isEmpty()) {
        con_main.close();
        platform::showError(error);
        return;
    }
    applyPragmas(con_main);
    qry_pay = QSqlQuery(con_main);
    qry_ruku = QSqlQuery(con_main);
    qry_chuku = QSqlQuery(con_main);
    qry_huiyuan = QSqlQuery(con_main);
    m_connected = true;
    Tip(QStringLiteral("客官您好"), QStringLiteral("Kovora已启动"));
}

TDM::~TDM()
{
    qry_pay = QSqlQuery();
    qry_ruku = QSqlQuery();
    qry_chuku = QSqlQuery();
    qry_huiyuan = QSqlQuery();
    con_main.close();
    con_main = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TDM::Tip(const QString& caption, const QString& text) const
{
    platform::get<platform::Toaster>().show(caption, text);
}

QString DatabasePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/src/sql.db");
}

QString InitDatabase(const QString& path)
{
    const QString name = uniqueConnectionName();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            applyPragmas(db);
            QSqlQuery q(db);
            for (const char* statement : kSchema) {
                if (!q.exec(QString::fromLatin1(statement))) {
                    error = q.lastError().text();
                    break;
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

void ExecSql(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    query.finish();
    if (!query.prepare(sql))
        throw DbError(query.lastError().text() + QStringLiteral("\n") + sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(query.lastError().text() + QStringLiteral("\n") + sql);
}

namespace {
// Transactions opened inside another one join it: the outermost one commits or rolls back all.
int g_transactionDepth = 0;
} // namespace

DbTransaction::DbTransaction(QSqlDatabase db) : m_db(std::move(db))
{
    if (g_transactionDepth == 0 && !m_db.transaction())
        throw DbError(m_db.lastError().text());
    ++g_transactionDepth;
    m_open = true;
}

DbTransaction::~DbTransaction()
{
    if (!m_open)
        return;
    if (--g_transactionDepth == 0)
        m_db.rollback();
}

void DbTransaction::commit()
{
    if (g_transactionDepth == 1 && !m_db.commit())
        throw DbError(m_db.lastError().text());
    --g_transactionDepth;
    m_open = false;
}

QString DateTimeText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString ReadIniValue(const QString& path, const QString& section, const QString& key)
{
    QSettings ini(path, QSettings::IniFormat);
    const QVariant value = ini.value(section + u'/' + key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void WriteIniValue(const QString& path, const QString& section, const QString& key, const QString& value)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue(section + u'/' + key, value);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw KovoraError(QStringLiteral("无法写入配置文件: %1").arg(path));
}

void EnsureFileExists(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    qDebug() << "文件不存在,开始创建文件";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw KovoraError(QStringLiteral("无法创建文件 %1: %2").arg(path, file.errorString()));
}

QString RandomToken(int length)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString token;
    token.reserve(length);
    for (int i = 0; i < length; ++i)
        token += alphabet[int(QRandomGenerator::system()->bounded(62))];
    return token;
}
