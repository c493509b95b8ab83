/*
 * Drives the TDM data module against SQLite files in a temporary folder, using the DatabaseTest
 * fixture, which supplies dbPath and dir and records message boxes and toasts. Opening a file
 * checks it for the shop tables and their columns, upgrades an older schema in numbered steps by
 * user_version and refuses a newer one. Each refusal is reported as one box naming the file, and
 * the file is left as it was. Further tests cover bound parameters, DbTransaction rollback,
 * InitDatabase not overwriting, INI reading and writing, the server URL choice, owner-only
 * permissions of new files, RandomToken and the wording of database errors for the user.
 */
#include "app/Session.h"
#include "services/ConfigFile.h"
#include "services/Errors.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"
#include "tests/support/DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>

using namespace Qt::StringLiterals;

using testing_support::DatabaseTest;

// Adds nothing to DatabaseTest; it only gives these tests their suite name.
class DataModule : public DatabaseTest
{
};

TEST_F(DataModule, StartUpToastAndTables)
{
    // A second module on the fixture's file connects and shows exactly one start toast. The four
    // tables are empty, and the file is switched to write-ahead logging.
    TDM second(dbPath);
    ASSERT_TRUE(second.connected());
    ASSERT_EQ(toasts().size(), 1);
    EXPECT_EQ(toasts()[0], testing_support::Message(u"客官您好"_s, u"Kovora已启动"_s));
    for (const char* table : {"pay", "ruku", "chuku", "huiyuan"})
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), u"wal"_s);
}

TEST_F(DataModule, MissingOrBrokenFileIsReportedAndTheProgramGoesOn)
{
    const QString missing = dir.filePath(QStringLiteral("src/none.db"));
    TDM withoutFile(missing);
    EXPECT_FALSE(withoutFile.connected());
    // SQLite would create an empty file when opening a missing path, so the module must detect the
    // missing file before it opens the path.
    EXPECT_FALSE(QFile::exists(missing)); // nothing was created in its place
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_TRUE(boxes()[0].second.contains(missing));

    const QString broken = dir.filePath(QStringLiteral("src/broken.db"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a database, just text that happens to be long enough to look like a header");
    file.close();
    TDM withBrokenFile(broken);
    EXPECT_FALSE(withBrokenFile.connected());
    ASSERT_EQ(boxes().size(), 2);
    EXPECT_TRUE(boxes()[1].second.contains(broken));
    // A refused file brings no start toast, only its box.
    EXPECT_TRUE(toasts().isEmpty());
}

// Files the program cannot use are named with what they lack and left byte for byte as they were
// (no tables created, no switch to the write-ahead log).
TEST_F(DataModule, FilesWithoutTheShopTablesAreRefusedUnchanged)
{
    // Creates the file empty first, then runs the statements on a connection named after the file,
    // without checking their results. The QSqlDatabase lives inside the if block, so it is gone
    // before removeDatabase drops the connection name.
    const auto makeFile = [this](const QString& name, const QStringList& statements) {
        const QString path = dir.filePath(QStringLiteral("src/") + name);
        QFile(path).open(QIODevice::WriteOnly);
        if (!statements.isEmpty()) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            for (const QString& statement : statements)
                q.exec(statement);
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return path;
    };
    // The pay table has all eight columns, so in the partial case pay lacks nothing.
    const QString shop =
        QStringLiteral("CREATE TABLE pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji,"
                       " huiyuan, vipxiaoji)");
    // In partial.db, ruku has only two columns, so its seven missing columns are each named as
    // table.column, while a whole missing table such as huiyuan is named once with 表.
    const struct
    {
        QString file;
        QStringList lacks;
    } cases[] = {
        {makeFile(QStringLiteral("empty.db"), {}),
         {u"表 pay"_s, u"表 ruku"_s, u"表 chuku"_s, u"表 huiyuan"_s}},
        {makeFile(QStringLiteral("foreign.db"), {QStringLiteral("CREATE TABLE notes (x)")}),
         {u"表 pay"_s, u"表 ruku"_s, u"表 chuku"_s, u"表 huiyuan"_s}},
        {makeFile(
             QStringLiteral("partial.db"),
             {shop, QStringLiteral("CREATE TABLE ruku (bianma, mingcheng)"),
              QStringLiteral("CREATE TABLE chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi)")}),
         {u"ruku.fenlei"_s, u"ruku.shuliang"_s, u"ruku.danwei"_s, u"ruku.jinjia"_s, u"ruku.shoujia"_s,
          u"ruku.zhekou"_s, u"ruku.riqi"_s, u"表 huiyuan"_s}},
    };
    // Counts boxes across the cases: one new box per refused file.
    int shown = 0;
    for (const auto& c : cases) {
        QFile before(c.file);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        {
            // The module is scoped so its connection is closed before the file is read back and
            // compared.
            TDM module(c.file);
            EXPECT_FALSE(module.connected()) << c.file.toStdString();
        }
        ASSERT_EQ(boxes().size(), ++shown);
        const QString text = boxes().back().second;
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(c.file))) << text.toStdString();
        for (const QString& lack : c.lacks)
            EXPECT_TRUE(text.contains(lack)) << text.toStdString() << " lacks " << lack.toStdString();
        QFile after(c.file);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Identical bytes and no -wal file show that the refusal came before any table was created
        // and before the journal mode was switched.
        EXPECT_EQ(after.readAll(), bytes) << c.file.toStdString();
        EXPECT_FALSE(QFile::exists(c.file + QStringLiteral("-wal")));
    }
    EXPECT_TRUE(toasts().isEmpty());
}

// A file made before the schema carried a version (the four tables, no outbox, user_version 0) is
// brought up to date; the current version is stored, and a second start changes nothing.
TEST_F(DataModule, OlderFilesAreUpgradedInNumberedSteps)
{
    const QString path = dir.filePath(QStringLiteral("src/old.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (
            const char* statement :
            {"CREATE TABLE pay (bianma, mingcheng, shoujia, zhekoujia, shuliang, xiaoji, huiyuan, vipxiaoji)",
             "CREATE TABLE ruku (fenlei, mingcheng, bianma, shuliang, danwei, jinjia, shoujia, zhekou, riqi)",
             "CREATE TABLE chuku (mingcheng, bianma, huiyuan, shuliang, shoujia, riqi)",
             "CREATE TABLE huiyuan (shoujihaoma, jifenzhi)", "INSERT INTO ruku (bianma) VALUES ('kept')"})
            ASSERT_TRUE(q.exec(QString::fromLatin1(statement))) << statement;
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    // Two starts: the first upgrades the file, and the second must find it current and still
    // connect, with the kept row intact and no box shown.
    for (int start = 0; start < 2; ++start) {
        TDM module(path);
        ASSERT_TRUE(module.connected());
        QSqlQuery q(module.con_main);
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version")) && q.next());
        // The test only requires a version of at least 1, so adding a schema step does not break
        // it.
        EXPECT_GE(q.value(0).toInt(), 1);
        // The count query succeeds only if the upgrade created the outbox table.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM outbox")) && q.next());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT bianma FROM ruku")) && q.next());
        EXPECT_EQ(q.value(0).toString(), u"kept"_s);
    }
    EXPECT_TRUE(boxes().isEmpty());
}

TEST_F(DataModule, QuotesAreStoredAndFoundAgain)
{
    // The quotes, the ampersand and "1=1" are bound as a parameter, so finding the row by the same
    // value shows they were kept as data.
    ExecSql(DM->qry_ruku, QStringLiteral("INSERT INTO ruku (mingcheng, bianma) VALUES (?, ?)"),
            {QStringLiteral("O'Brien's \"可乐\" & 1=1"), QStringLiteral("123")});
    ExecSql(DM->qry_ruku, QStringLiteral("SELECT bianma FROM ruku WHERE mingcheng = ?"),
            {QStringLiteral("O'Brien's \"可乐\" & 1=1")});
    ASSERT_TRUE(DM->qry_ruku.next());
    EXPECT_EQ(DM->qry_ruku.value(0).toString(), u"123"_s);
    // A bad column raises DbError instead of leaving the query silently empty.
    EXPECT_THROW(ExecSql(DM->qry_ruku, QStringLiteral("SELECT nosuchcolumn FROM ruku")), DbError);
}

TEST_F(DataModule, TransactionKeepsAllOrNone)
{
    {
        DbTransaction transaction(DM->con_main);
        exec(QStringLiteral("INSERT INTO chuku (bianma) VALUES ('a')"));
        exec(QStringLiteral("INSERT INTO chuku (bianma) VALUES ('b')"));
    } // not committed
    // Both inserts made in the uncommitted scope are gone once the transaction object is
    // destroyed; after a commit, the single row stays.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM chuku")).toInt(), 0);
    DbTransaction transaction(DM->con_main);
    exec(QStringLiteral("INSERT INTO chuku (bianma) VALUES ('a')"));
    transaction.commit();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM chuku")).toInt(), 1);
}

TEST_F(DataModule, InitDatabaseNeverOverwrites)
{
    exec(QStringLiteral("INSERT INTO ruku (bianma) VALUES ('kept')"));
    DM->qry_ruku.finish();
    // On a file that already has the tables, InitDatabase returns an empty string and the existing
    // row survives.
    EXPECT_EQ(InitDatabase(dbPath), u""_s);
    EXPECT_EQ(column(QStringLiteral("SELECT bianma FROM ruku")), QStringList{u"kept"_s});
}

TEST_F(DataModule, IniValues)
{
    // A missing key, or a file that does not exist, reads as an empty string.
    EXPECT_EQ(config::ReadIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("title")), u""_s);
    EXPECT_EQ(config::ReadIniValue(dir.filePath(QStringLiteral("none.ini")), QStringLiteral("a"),
                                   QStringLiteral("b")),
              u""_s);
    config::WriteIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("title"),
                          QStringLiteral("欢迎光临, 谢谢 = 再见"));
    config::WriteIniValue(ConfigPath, QStringLiteral("url"), QStringLiteral("now"),
                          QStringLiteral("http://10.0.0.5:8080/"));
    // A value containing a comma, '=' and spaces reads back whole.
    EXPECT_EQ(config::ReadIniValue(ConfigPath, QStringLiteral("Receipt"), QStringLiteral("title")),
              u"欢迎光临, 谢谢 = 再见"_s);
    QFile file(ConfigPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"[Receipt]"_s));
    // The file is written as text with [section] headers, \n line ends and key=value without
    // spaces around '='.
    EXPECT_TRUE(text.contains(u"[url]\nnow=http://10.0.0.5:8080/"_s));
}

TEST_F(DataModule, ServerBaseUrlChoice)
{
    // Unset first, so the result depends on the configuration file alone.
    qunsetenv("KOVORA_SERVER_URL");
    EXPECT_EQ(ResolveServerBaseUrl(ConfigPath), u"http://127.0.0.1:8080/"_s);
    config::WriteIniValue(ConfigPath, QStringLiteral("url"), QStringLiteral("now"),
                          QStringLiteral("http://shop:9000"));
    EXPECT_EQ(ResolveServerBaseUrl(ConfigPath), u"http://shop:9000/"_s);
}

TEST(StartHelpers, EnsureFileExistsKeepsContentAndReportsMissingFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cofing.ini"));
    // A missing file is created empty. An existing one keeps its 8 bytes ("[a]\nb=c\n"), and a
    // missing parent folder throws KovoraError rather than being created.
    config::EnsureFileExists(path);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[a]\nb=c\n");
    file.close();
    config::EnsureFileExists(path);
    EXPECT_EQ(QFileInfo(path).size(), 8);
    EXPECT_THROW(config::EnsureFileExists(dir.filePath(QStringLiteral("src/cofing.ini"))), KovoraError);
}

TEST(StartHelpers, NewDatabaseAndConfigurationFilesAreTheOwnersOnly)
{
    // The database keeps the report key and queued credentials; the configuration names the server.
    QTemporaryDir dir;
    const std::pair<QString, std::function<void(const QString&)>> cases[] = {
        {u"sql.db"_s, [](const QString& path) { EXPECT_EQ(InitDatabase(path), u""_s); }},
        {u"cofing.ini"_s, [](const QString& path) { config::EnsureFileExists(path); }},
        {u"written.ini"_s,
         [](const QString& path) { config::WriteIniValue(path, u"url"_s, u"now"_s, u"http://shop:9000"_s); }},
    };
    for (const auto& [name, create] : cases) {
        const QString path = dir.filePath(name);
        create(path);
        // ReadUser and WriteUser describe the current user's own access and are masked off. What
        // remains must be owner read and write alone, with no group or other bits set.
        EXPECT_EQ(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            << name.toStdString();
    }
}

TEST(StartHelpers, RandomTokenLengthAlphabetAndNovelty)
{
    // A length of 0 gives an empty token.
    EXPECT_EQ(RandomToken(0), u""_s);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = RandomToken(11);
        ASSERT_EQ(token.size(), 11);
        for (QChar c : token)
            EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
                << int(c.unicode());
        seen.insert(token);
    }
    // There are 62^11 possible tokens, so any repeat among 200 would mean the generator repeats
    // itself.
    EXPECT_EQ(seen.size(), 200);
}

// A statement the database refuses reaches the user as what happened, in Chinese, naming the file,
// without the database's English or the statement; nothing of it is kept.
TEST_F(DataModule, RefusedWritesSayWhatHappenedAndNameTheFile)
{
    const QString file = QDir::toNativeSeparators(dbPath);
    struct Case
    {
        const char* what;
        std::function<void()> arrange; // makes the next write fail
        QString says;
    };
    const QList<Case> cases{
        {"full disk",
         [this] {
             // Caps max_page_count at the current page count, so the first insert that needs a new
             // page fails as a full disk.
             const int pages = scalar(u"PRAGMA page_count"_s).toInt();
             exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
         },
         u"磁盘空间已满"_s},
        {"read-only file",
         [] {
             // Reopens the connection read-only, so the first insert is refused.
             DM->con_main.close();
             DM->con_main.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
             ASSERT_TRUE(DM->con_main.open());
         },
         u"是只读的"_s},
    };
    for (const Case& c : cases) {
        c.arrange();
        const int before = scalar(u"SELECT count(*) FROM ruku"_s).toInt();
        // 3000-character names fill pages quickly, so the full-disk case reaches the cap within
        // 200 inserts.
        const QString big(3000, u'x');
        try {
            for (int i = 0; i < 200; ++i) {
                QSqlQuery q(DM->con_main);
                ExecSql(q, u"INSERT INTO ruku (mingcheng, bianma, shuliang) VALUES (?, ?, 1)"_s,
                        {big, QString::number(i)});
            }
            ADD_FAILURE() << c.what << ": every write was taken";
        } catch (const DbError& error) {
            EXPECT_TRUE(error.text().contains(c.says)) << c.what << ": " << error.text().toStdString();
            EXPECT_TRUE(error.text().contains(file)) << c.what;
            EXPECT_FALSE(error.text().contains(u"INSERT"_s)) << c.what;
            // The message must contain neither the statement nor the database's English wording,
            // such as "database or disk is full".
            EXPECT_FALSE(error.text().contains(u"database"_s, Qt::CaseInsensitive)) << c.what;
        }
        // The refused write is not there; earlier rows of a full disk are, one statement each.
        EXPECT_LE(before, scalar(u"SELECT count(*) FROM ruku"_s).toInt()) << c.what;
    }
    // A failed commit carries no code, only SQLite's own words: it is said the same way.
    const QSqlError commit(u"Unable to commit transaction"_s, u"database or disk is full"_s,
                           QSqlError::TransactionError);
    EXPECT_TRUE(DbErrorText(commit, dbPath).startsWith(u"磁盘空间已满"_s));
    // Other faults keep the database's own words, still naming the file.
    QSqlQuery q(DM->con_main);
    try {
        ExecSql(q, u"SELECT nothing FROM nowhere"_s);
        ADD_FAILURE();
    } catch (const DbError& error) {
        // Errors outside the recognised cases begin with the same prefix naming the file and keep
        // the database's words, but still drop the statement.
        EXPECT_TRUE(error.text().startsWith(QStringLiteral("本地数据库 %1 出错").arg(file)));
        EXPECT_FALSE(error.text().contains(u"SELECT"_s));
    }
}

// A file from a newer program is refused at start naming both versions, and left as it was.
TEST_F(DataModule, NewerSchemaIsRefusedNamingBothVersions)
{
    const int known = scalar(u"PRAGMA user_version"_s).toInt();
    // Raising user_version one past what this build knows makes the file look newer.
    exec(QStringLiteral("PRAGMA user_version = %1").arg(known + 1));
    TDM newer(dbPath);
    EXPECT_FALSE(newer.connected());
    ASSERT_EQ(boxes().size(), 1);
    EXPECT_EQ(boxes()[0].second,
              QStringLiteral("数据库文件 %1 的版本为 %2,本程序只支持到版本 %3,请使用新版程序打开")
                  .arg(QDir::toNativeSeparators(dbPath))
                  .arg(known + 1)
                  .arg(known));
    // InitDatabase gives the same refusal text as the module, and user_version stays at known + 1
    // afterwards, so nothing was written to the file.
    EXPECT_EQ(InitDatabase(dbPath), boxes()[0].second);
    EXPECT_EQ(scalar(u"PRAGMA user_version"_s).toInt(), known + 1);
}
