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
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <utility>

TDM* DM = nullptr;

namespace {

// The local schema, one numbered step per version: step i brings a file from user_version i to
// i + 1, in one transaction. A later version adds a step (a new table, an ALTER TABLE ... ADD
// COLUMN) at the end and never changes an earlier one. The first step uses IF NOT EXISTS, so files
// made before the schema carried a version (user_version 0) come up to date as well.
const QList<QStringList>& upgradeSteps()
{
    static const QList<QStringList> steps = {
        // 1: the four tables of the shop, the outbox and the indexes.
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS pay (bianma TEXT, mingcheng TEXT, shoujia REAL,"
                           " zhekoujia REAL, shuliang INTEGER, xiaoji REAL, huiyuan TEXT, vipxiaoji REAL)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS ruku (fenlei TEXT, mingcheng TEXT, bianma TEXT,"
                " shuliang INTEGER, danwei TEXT, jinjia REAL, shoujia REAL, zhekou REAL, riqi TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS chuku (mingcheng TEXT, bianma TEXT, huiyuan TEXT,"
                           " shuliang INTEGER, shoujia REAL, riqi TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS huiyuan (shoujihaoma TEXT, jifenzhi REAL)"),
            // Sale reports and coupon uses waiting for the server's confirmation, oldest first.
            QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " phone TEXT NOT NULL, path TEXT NOT NULL, created TEXT)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS pay_bianma ON pay (bianma)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS ruku_bianma ON ruku (bianma)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS chuku_bianma ON chuku (bianma)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS ruku_riqi ON ruku (riqi)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS chuku_riqi ON chuku (riqi)"),
            // Covering indexes of the statistics: the totals per product and the period sums are
            // read from the index alone, never from the rows.
            QStringLiteral("CREATE INDEX IF NOT EXISTS chuku_sold ON chuku (bianma, shuliang)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS chuku_riqi_amount ON chuku (riqi, shoujia, shuliang)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS ruku_riqi_amount ON ruku (riqi, jinjia, shuliang)"),
        },
        // 2: each waiting report keeps its cashier's credential and its refusals; the WeChat
        // payment of a sale whose outcome is not known yet is kept until the order is paid (the
        // sale is settled from it) or final without payment.
        {
            QStringLiteral("ALTER TABLE outbox ADD COLUMN credential TEXT"),
            QStringLiteral("ALTER TABLE outbox ADD COLUMN attempts INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE outbox ADD COLUMN next_try_ms INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE outbox ADD COLUMN last_answer TEXT"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS payment_order (sale_no TEXT PRIMARY KEY, auth_code TEXT NOT NULL,"
                " order_no TEXT, amount TEXT NOT NULL, cashier TEXT NOT NULL, credential TEXT,"
                " created_ms INTEGER NOT NULL, sale TEXT NOT NULL)"),
        },
        // 3: the sale journal with its lines and returns, held carts, and the shifts' opening
        // floats and summaries. Amounts are kept as their exact text form.
        {
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS sale_journal (sale_no TEXT PRIMARY KEY, sold_at TEXT NOT NULL,"
                " sold_ms INTEGER NOT NULL, cashier TEXT NOT NULL, member TEXT NOT NULL, coupon TEXT NOT "
                "NULL,"
                " payable TEXT NOT NULL, method TEXT NOT NULL, received TEXT NOT NULL, change TEXT NOT NULL,"
                " order_no TEXT NOT NULL, standalone INTEGER NOT NULL, report_id INTEGER NOT NULL DEFAULT 0,"
                " refunded TEXT NOT NULL DEFAULT '0')"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS sale_journal_sold_ms ON sale_journal (sold_ms)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS sale_journal_line (sale_no TEXT NOT NULL, line INTEGER NOT NULL,"
                " bianma TEXT NOT NULL, mingcheng TEXT NOT NULL, shoujia TEXT NOT NULL, zhekoujia TEXT NOT "
                "NULL,"
                " shuliang INTEGER NOT NULL, xiaoji TEXT NOT NULL, vipxiaoji TEXT NOT NULL,"
                " returned INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (sale_no, line))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS sale_return (return_no TEXT PRIMARY KEY,"
                           " sale_no TEXT NOT NULL, returned_at TEXT NOT NULL, returned_ms INTEGER NOT NULL,"
                           " cashier TEXT NOT NULL, method TEXT NOT NULL, refund TEXT NOT NULL,"
                           " lines TEXT NOT NULL, report_id INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS sale_return_ms ON sale_return (returned_ms)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS held_cart (number INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " held_at TEXT NOT NULL, cashier TEXT NOT NULL, note TEXT NOT NULL,"
                           " lines INTEGER NOT NULL, quantity INTEGER NOT NULL, total TEXT NOT NULL,"
                           " rows TEXT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS shift_float (cashier TEXT NOT NULL, set_ms INTEGER NOT NULL,"
                " amount TEXT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS shift_summary (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " cashier TEXT NOT NULL, from_ms INTEGER NOT NULL, to_ms INTEGER NOT NULL,"
                " sales INTEGER NOT NULL, returns INTEGER NOT NULL, cash_sales TEXT NOT NULL,"
                " wechat_sales TEXT NOT NULL, cash_refunds TEXT NOT NULL, wechat_refunds TEXT NOT NULL,"
                " member_discounts TEXT NOT NULL, coupons TEXT NOT NULL, opening_float TEXT NOT NULL,"
                " expected_cash TEXT NOT NULL, counted_cash TEXT NOT NULL, difference TEXT NOT NULL)"),
        },
        // 4: the ledger of money movements, each tied to its sale; a payment order or code pays
        // one sale only. Sales and returns kept before it enter it as they were. A return has a
        // state (pending until the server has taken it, refused with the server's reason, done);
        // a kept payment order remembers its code by digest and whether its sale was paid another
        // way meanwhile.
        {
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS ledger (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " sale_no TEXT NOT NULL, kind TEXT NOT NULL, method TEXT NOT NULL, amount TEXT NOT NULL,"
                " order_no TEXT NOT NULL DEFAULT '', code_digest TEXT NOT NULL DEFAULT '',"
                " return_no TEXT NOT NULL DEFAULT '', cashier TEXT NOT NULL DEFAULT '',"
                " at_ms INTEGER NOT NULL, refund_due INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ledger_order ON ledger (order_no)"
                           " WHERE kind = 'payment' AND order_no <> ''"),
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ledger_code ON ledger (code_digest)"
                           " WHERE kind = 'payment' AND code_digest <> ''"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS ledger_sale ON ledger (sale_no)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS ledger_at ON ledger (at_ms)"),
            QStringLiteral("INSERT INTO ledger (sale_no, kind, method, amount, order_no, cashier, at_ms)"
                           " SELECT sale_no, 'payment', method, payable,"
                           " CASE WHEN method = 'wechat' THEN order_no ELSE '' END, cashier, sold_ms"
                           " FROM sale_journal"),
            QStringLiteral("INSERT INTO ledger (sale_no, kind, method, amount, return_no, cashier, at_ms)"
                           " SELECT sale_no, 'refund', method, refund, return_no, cashier, returned_ms"
                           " FROM sale_return"),
            QStringLiteral("ALTER TABLE sale_return ADD COLUMN state TEXT NOT NULL DEFAULT 'done'"),
            QStringLiteral("ALTER TABLE sale_return ADD COLUMN reason TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE payment_order ADD COLUMN code_digest TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE payment_order ADD COLUMN superseded INTEGER NOT NULL DEFAULT 0"),
        },
        // 5: goods sold by weight, kept beside the shop's own tables (whose columns stay as they
        // are for every program that writes them). A weighed goods row has its PLU here, its prices
        // per kilogram in shoujia and zhekou and its stock in grams. A weighed cart line keeps
        // quantity 1 and its amounts in the columns every line has, and here its weight and prices
        // per kilogram; it goes when its cart row goes. Journal lines keep the weight too.
        {
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS ruku_weighed (bianma TEXT PRIMARY KEY, plu TEXT NOT NULL)"),
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ruku_weighed_plu ON ruku_weighed (plu)"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS pay_weighed (line INTEGER PRIMARY KEY, grams INTEGER NOT NULL,"
                " kgjia REAL NOT NULL, vipkgjia REAL NOT NULL)"),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS pay_weighed_gone AFTER DELETE ON pay"
                           " BEGIN DELETE FROM pay_weighed WHERE line = old.rowid; END"),
            // The stock-in sums read the barcode from the index as well.
            QStringLiteral(
                "CREATE INDEX IF NOT EXISTS ruku_riqi_code ON ruku (riqi, jinjia, shuliang, bianma)"),
            QStringLiteral("ALTER TABLE sale_journal_line ADD COLUMN zhongliang INTEGER NOT NULL DEFAULT 0"),
            QStringLiteral("ALTER TABLE sale_journal_line ADD COLUMN kgjia TEXT NOT NULL DEFAULT ''"),
        },
        // 6: the till's copy of its shop's goods (online mode), so scans are answered while the
        // server is away: the prices as the server writes them, the member price "no" for none,
        // and the version of the shop's goods the copy holds, with the server it came from.
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS goods_mirror (bianma TEXT PRIMARY KEY,"
                           " mingcheng TEXT NOT NULL, shoujia TEXT NOT NULL, zhekou TEXT NOT NULL,"
                           " danwei TEXT NOT NULL DEFAULT '', fenlei TEXT NOT NULL DEFAULT '',"
                           " stock INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID"),
            QStringLiteral(
                "CREATE TABLE IF NOT EXISTS goods_mirror_state (id INTEGER PRIMARY KEY CHECK (id = 1),"
                " server TEXT NOT NULL, version INTEGER NOT NULL)"),
        },
        // 7: the sale each payment code was first shown for (by digest), sent or not.
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS code_shown (code_digest TEXT PRIMARY KEY,"
                           " sale_no TEXT NOT NULL, shown_ms INTEGER NOT NULL) WITHOUT ROWID"),
        },
    };
    return steps;
}

struct TableColumns
{
    QString table;
    QStringList columns;
};

// The tables of the shop that a file must hold before the program touches it.
const QList<TableColumns>& shopTables()
{
    static const QList<TableColumns> tables = {
        {QStringLiteral("pay"),
         {QStringLiteral("bianma"), QStringLiteral("mingcheng"), QStringLiteral("shoujia"),
          QStringLiteral("zhekoujia"), QStringLiteral("shuliang"), QStringLiteral("xiaoji"),
          QStringLiteral("huiyuan"), QStringLiteral("vipxiaoji")}},
        {QStringLiteral("ruku"),
         {QStringLiteral("fenlei"), QStringLiteral("mingcheng"), QStringLiteral("bianma"),
          QStringLiteral("shuliang"), QStringLiteral("danwei"), QStringLiteral("jinjia"),
          QStringLiteral("shoujia"), QStringLiteral("zhekou"), QStringLiteral("riqi")}},
        {QStringLiteral("chuku"),
         {QStringLiteral("mingcheng"), QStringLiteral("bianma"), QStringLiteral("huiyuan"),
          QStringLiteral("shuliang"), QStringLiteral("shoujia"), QStringLiteral("riqi")}},
        {QStringLiteral("huiyuan"), {QStringLiteral("shoujihaoma"), QStringLiteral("jifenzhi")}},
    };
    return tables;
}

// The program's own tables, which the upgrade steps create in a file that holds the shop's.
const QList<TableColumns>& ownTables()
{
    static const QList<TableColumns> tables = {
        {QStringLiteral("outbox"),
         {QStringLiteral("id"), QStringLiteral("phone"), QStringLiteral("path"), QStringLiteral("created"),
          QStringLiteral("credential"), QStringLiteral("attempts"), QStringLiteral("next_try_ms"),
          QStringLiteral("last_answer")}},
        {QStringLiteral("payment_order"),
         {QStringLiteral("sale_no"), QStringLiteral("auth_code"), QStringLiteral("order_no"),
          QStringLiteral("amount"), QStringLiteral("cashier"), QStringLiteral("credential"),
          QStringLiteral("created_ms"), QStringLiteral("sale")}},
    };
    return tables;
}

// What the file lacks of the given tables ("表 pay", "pay.riqi"), empty when nothing; reads only.
QStringList missingOf(QSqlDatabase& db, const QList<TableColumns>& tables)
{
    QStringList missing;
    QSqlQuery q(db);
    for (const TableColumns& wanted : tables) {
        QStringList present;
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(wanted.table)))
            while (q.next())
                present.append(q.value(1).toString().toLower());
        q.finish();
        if (present.isEmpty()) {
            missing.append(QStringLiteral("表 %1").arg(wanted.table));
            continue;
        }
        for (const QString& column : wanted.columns)
            if (!present.contains(column))
                missing.append(wanted.table + u'.' + column);
    }
    return missing;
}

int userVersion(QSqlDatabase& db)
{
    QSqlQuery q(db);
    const int version = q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return version;
}

QString openFile()
{
    return DM ? DM->con_main.databaseName() : QString();
}

// The one way a refused statement reaches the user: what happened, in Chinese, naming the file. The
// statement goes to the log only.
[[noreturn]] void refuse(const QSqlError& error, const QString& file, const QString& sql = {})
{
    if (!sql.isEmpty())
        qWarning().noquote() << "statement refused:" << error.text() << sql;
    throw DbError(DbErrorText(error, file));
}

bool hasAnyTable(QSqlDatabase& db)
{
    QSqlQuery q(db);
    const bool any =
        q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1")) && q.next();
    q.finish();
    return any;
}

// Brings the schema to the current version, each step in one transaction. Returns the error text.
QString upgrade(QSqlDatabase& db)
{
    const QList<QStringList>& steps = upgradeSteps();
    QSqlQuery q(db);
    for (int version = userVersion(db); version < steps.size(); ++version) {
        if (!db.transaction())
            return DbErrorText(db.lastError(), db.databaseName());
        QStringList statements = steps[version];
        statements.append(QStringLiteral("PRAGMA user_version = %1").arg(version + 1));
        for (const QString& statement : statements) {
            if (!q.exec(statement)) {
                qWarning().noquote() << "schema step refused:" << q.lastError().text() << statement;
                const QString error = DbErrorText(q.lastError(), db.databaseName());
                q.finish();
                db.rollback();
                return error;
            }
        }
        q.finish();
        if (!db.commit())
            return DbErrorText(db.lastError(), db.databaseName());
    }
    return {};
}

// Durable commits: the write-ahead log with a full sync at every commit.
void applyPragmas(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    q.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
}

// Checks an open file and brings it up to date. A file that lacks the shop's tables is left exactly
// as it was; `create` lets a file without any table (a new one) get them. Returns the error text,
// which names the file and what it lacks.
QString prepare(QSqlDatabase& db, const QString& path, bool create)
{
    const QString file = QDir::toNativeSeparators(path);
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return DbErrorText(probe.lastError(), path);
    probe.finish();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
    if (!(create && !hasAnyTable(db))) {
        const QStringList missing = missingOf(db, shopTables());
        if (!missing.isEmpty())
            return QStringLiteral("数据库文件 %1 不能使用,缺少: %2")
                .arg(file, missing.join(QStringLiteral(", ")));
    }
    // A file written by a newer program may hold what this one does not know: it is not touched.
    if (const int version = userVersion(db); version > upgradeSteps().size())
        return QStringLiteral("数据库文件 %1 的版本为 %2,本程序只支持到版本 %3,请使用新版程序打开")
            .arg(file)
            .arg(version)
            .arg(upgradeSteps().size());
    if (const QString error = upgrade(db); !error.isEmpty())
        return QStringLiteral("数据库文件 %1 无法升级到本程序的版本: %2").arg(file, error);
    if (const QStringList missing = missingOf(db, ownTables()); !missing.isEmpty())
        return QStringLiteral("数据库文件 %1 不能使用,缺少: %2")
            .arg(file, missing.join(QStringLiteral(", ")));
    applyPragmas(db);
    return {};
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
        error = DbErrorText(con_main.lastError(), dbPath);
    } else {
        error = prepare(con_main, dbPath, false);
    }
    if (!error.isEmpty()) {
        con_main.close();
        platform::showError(error);
        return;
    }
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
    // The file keeps the report key and the outbox's credentials: readable by its owner only,
    // from the moment it exists.
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return file.errorString();
    }
    const QString name = uniqueConnectionName();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            error = DbErrorText(db.lastError(), path);
        else
            error = prepare(db, path, true);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

namespace {

// SQLite's primary result code of an error (the low byte of an extended one); -1 when unknown.
// Qt gives no code for a failed commit or begin, only SQLite's own text, which names it as well.
int sqliteCode(const QSqlError& error)
{
    bool isNumber = false;
    const int code = error.nativeErrorCode().toInt(&isNumber);
    if (isNumber)
        return code & 0xFF;
    static const std::pair<int, const char*> texts[] = {
        {13, "database or disk is full"}, {8, "attempt to write a readonly database"},
        {5, "database is locked"},        {6, "database table is locked"},
        {10, "disk I/O error"},           {11, "database disk image is malformed"},
        {26, "file is not a database"},   {14, "unable to open database file"},
    };
    const QString text = error.databaseText();
    for (const auto& [known, english] : texts)
        if (text.contains(QLatin1String(english)))
            return known;
    return -1;
}

} // namespace

QString DbErrorText(const QSqlError& error, const QString& file)
{
    const QString name = QDir::toNativeSeparators(file);
    switch (sqliteCode(error)) {
    case 13: // SQLITE_FULL
        return QStringLiteral("磁盘空间已满,本地数据库 %1 无法写入,这次操作没有保存。请清理磁盘空间后重试。")
            .arg(name);
    case 8: // SQLITE_READONLY
        return QStringLiteral("本地数据库 %1 是只读的,无法写入,这次操作没有保存。请检查文件的权限。")
            .arg(name);
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("本地数据库 %1 正被其他程序占用,这次操作没有保存。请稍后重试。").arg(name);
    case 10: // SQLITE_IOERR
        return QStringLiteral("读写本地数据库 %1 时出错(磁盘已满或磁盘、文件故障),这次操作没有保存。")
            .arg(name);
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return QStringLiteral("本地数据库 %1 已损坏或不是本程序的数据库文件。").arg(name);
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("无法打开本地数据库 %1(文件不存在,或文件及其所在文件夹是只读的)。").arg(name);
    default:
        return QStringLiteral("本地数据库 %1 出错: %2").arg(name, error.databaseText());
    }
}

void ExecSql(QSqlQuery& query, const QString& sql, const QVariantList& values)
{
    if (DM && !DM->connected() && (!query.driver() || !query.driver()->isOpen()))
        throw DbError(QStringLiteral("本地数据库没有打开: %1")
                          .arg(QDir::toNativeSeparators(DM->con_main.databaseName())));
    query.finish();
    if (!query.prepare(sql))
        refuse(query.lastError(), openFile(), sql);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        refuse(query.lastError(), openFile(), sql);
}

QSqlQuery SelectRows(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(DM->con_main);
    q.setForwardOnly(true);
    ExecSql(q, sql, values);
    return q;
}

namespace {
// Transactions opened inside another one join it: the outermost one commits or rolls back all.
int g_transactionDepth = 0;
} // namespace

DbTransaction::DbTransaction(QSqlDatabase db) : m_db(std::move(db))
{
    if (g_transactionDepth == 0 && !m_db.transaction())
        refuse(m_db.lastError(), m_db.databaseName());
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
        refuse(m_db.lastError(), m_db.databaseName());
    --g_transactionDepth;
    m_open = false;
}

QString DateTimeText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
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
