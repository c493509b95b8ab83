#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The data module: the local database connection, one reusable query per table and the toast
// service. One process-wide instance, DM, created after the sign-in.
class TDM final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDM)

public:
    // DataModuleCreate: opens the database at dbPath, checks that it holds the shop's tables, brings
    // its schema up to date and shows the start-up toast. A missing or broken file, or one without
    // the tables, is reported through the error display naming the file and what it lacks, and left
    // unchanged; the program goes on without a database.
    explicit TDM(const QString& dbPath, QObject* parent = nullptr);
    // DataModuleDestroy: closes the connection.
    ~TDM() override;

    bool connected() const { return m_connected; }
    // Shows one toast with a caption and a text.
    void Tip(const QString& caption, const QString& text) const;

    QSqlDatabase con_main;
    QSqlQuery qry_pay;
    QSqlQuery qry_ruku;
    QSqlQuery qry_chuku;
    QSqlQuery qry_huiyuan;

private:
    QString m_connectionName;
    bool m_connected = false;
};

extern TDM* DM;

// Path of the local database below the program's own folder.
QString DatabasePath();

// Creates the file and the tables, indexes and journal settings where missing, and brings an older
// file's schema (PRAGMA user_version) up to date; never drops or overwrites anything. A file that
// holds other tables but not the shop's is refused unchanged. Returns an empty string on success,
// else the error text.
QString InitDatabase(const QString& path);

// What a database error means for the user, in Chinese, naming the database file: a full disk, a
// read-only file, a file another program holds, a damaged file, or (for other faults) the
// database's own text.
QString DbErrorText(const class QSqlError& error, const QString& file);

// Runs one statement on a query: the statement text with its values bound in order ("?"
// placeholders). Throws DbError with DbErrorText when it fails.
void ExecSql(QSqlQuery& query, const QString& sql, const QVariantList& values = {});

// Runs a select on the local database (DM's connection) and gives its rows to read forward.
// Throws DbError as ExecSql does.
QSqlQuery SelectRows(const QString& sql, const QVariantList& values = {});

// Groups the statements of one user action: all are kept or none. A transaction begun inside
// another joins it.
class DbTransaction
{
    Q_DISABLE_COPY_MOVE(DbTransaction)
public:
    explicit DbTransaction(QSqlDatabase db);
    ~DbTransaction();
    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

// Text of a moment as stored in date columns: "YYYY/MM/DD HH:MM:SS".
QString DateTimeText(const class QDateTime& moment);

// Random text of the given length from A-Z, a-z, 0-9, drawn from the system's secure generator.
QString RandomToken(int length);
