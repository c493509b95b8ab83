#include "app/UserData.h"
#include "services/UDm.h"
#include "tests/support/DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Group and others may do nothing with the shop's files.
bool privateToOwner(const QString& path)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo info(path);
    return info.exists() && info.isReadable() && info.isWritable() && !(info.permissions() & others);
}

int goodsRows(const QString& path)
{
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"first-run-check"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        if (q.exec(u"SELECT COUNT(*) FROM ruku"_s) && q.next())
            rows = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(u"first-run-check"_s);
    return rows;
}

void addGoods(const QString& path)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"first-run-write"_s);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery(db).exec(u"INSERT INTO ruku (bianma, mingcheng) VALUES ('6901234567892', '可乐')"_s);
    }
    QSqlDatabase::removeDatabase(u"first-run-write"_s);
}

// The Qt SQLite driver needs an application object for the test's time.
class FirstRun : public ::testing::Test
{
    testing_support::CoreApplicationScope m_application;
};

} // namespace

// A build folder (or a copy unpacked by hand) has its database beside the program: it stays there,
// and the user's data folder is not touched.
TEST_F(FirstRun, ACopyWithItsOwnDatabaseKeepsIt)
{
    QTemporaryDir root;
    const QString program = root.filePath(u"build"_s);
    QDir().mkpath(program + u"/src"_s);
    ASSERT_EQ(InitDatabase(program + u"/src/sql.db"_s), QString());
    const QString data = root.filePath(u"home/.local/share/Kovora"_s);

    const userdata::RunPlace place = userdata::PrepareRunPlace(program, data);
    EXPECT_EQ(place.error, QString());
    EXPECT_EQ(place.databasePath, program + u"/src/sql.db"_s);
    EXPECT_EQ(place.workingDirectory, QString());
    EXPECT_FALSE(QFileInfo::exists(data));
}

// An installed program (nothing writable beside it) makes the user's folder, database and
// configuration at its first run, readable by the user only, and finds them again unchanged.
TEST_F(FirstRun, AnInstalledProgramKeepsTheShopInTheUsersDataFolder)
{
    QTemporaryDir root;
    const QString program = root.filePath(u"usr/lib/kovora"_s);
    QDir().mkpath(program + u"/src"_s);
    QFile(program + u"/src/U2515.fr3"_s).open(QIODevice::WriteOnly);
    const QString data = root.filePath(u"home/.local/share/Kovora"_s);

    const userdata::RunPlace first = userdata::PrepareRunPlace(program, data);
    ASSERT_EQ(first.error, QString());
    EXPECT_EQ(first.databasePath, data + u"/src/sql.db"_s);
    EXPECT_EQ(first.workingDirectory, data);
    for (const QString& path : {data, data + u"/src/sql.db"_s, data + u"/src/cofing.ini"_s})
        EXPECT_TRUE(privateToOwner(path)) << path.toStdString();
    EXPECT_EQ(goodsRows(first.databasePath), 0);
    EXPECT_EQ(QDir(program + u"/src"_s).entryList(QDir::Files), QStringList({u"U2515.fr3"_s}));

    addGoods(first.databasePath);
    QFile config(data + u"/src/cofing.ini"_s);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[url]\nnow=http://192.168.1.10:8080/\n");
    config.close();

    const userdata::RunPlace again = userdata::PrepareRunPlace(program, data);
    EXPECT_EQ(again.error, QString());
    EXPECT_EQ(again.databasePath, first.databasePath);
    EXPECT_EQ(goodsRows(again.databasePath), 1);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), QByteArray("[url]\nnow=http://192.168.1.10:8080/\n"));
}

TEST_F(FirstRun, AFolderThatCannotBeMadeIsNamed)
{
    QTemporaryDir root;
    const QString program = root.filePath(u"usr/lib/kovora"_s);
    QDir().mkpath(program);
    // A file stands where the data folder should be.
    const QString data = root.filePath(u"Kovora"_s);
    QFile(data).open(QIODevice::WriteOnly);

    const userdata::RunPlace place = userdata::PrepareRunPlace(program, data);
    EXPECT_TRUE(place.error.contains(QDir::toNativeSeparators(data))) << place.error.toStdString();
}

TEST_F(FirstRun, TheDataFolderFollowsXdgDataHome)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", root.path().toUtf8());
    EXPECT_EQ(userdata::UserDataFolder(), root.path() + u"/Kovora"_s);
    qunsetenv("XDG_DATA_HOME");
}
