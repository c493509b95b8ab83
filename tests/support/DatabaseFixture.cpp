/*
 * Shared setup for tests that need the application's globals and database. PrepareShop creates a
 * fresh database and config file inside a temporary folder and resets the session, checkout and
 * server-link globals. OpenDataModule and CloseDataModule tie the global DM to a data module owned
 * by the caller. The query helpers run SQL on DM's main connection, so DM must be open first.
 */
#include "tests/support/DatabaseFixture.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "services/ConfigFile.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QDir>
#include <QSqlQuery>

namespace testing_support {

namespace {

// argc and argv are kept in static storage because QCoreApplication keeps referring to them for as
// long as it exists.
int g_argc = 1;
char g_name[] = "kovora_tests";
char* g_argv[] = {g_name, nullptr};

} // namespace

CoreApplicationScope::CoreApplicationScope()
{
    // An application that already exists is reused; only an application created here is owned by
    // m_app and destroyed with the scope.
    if (!QCoreApplication::instance())
        m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
}

CoreApplicationScope::~CoreApplicationScope() = default;

QString PrepareShop(const QTemporaryDir& dir, const QString& serverUrl)
{
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    const QString dbPath = dir.filePath(QStringLiteral("src/sql.db"));
    const QString error = InitDatabase(dbPath);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ResetSession();
    ResetCheckoutValues();
    // The checkout key is reset to enabled and any pending cart clear is dropped, so state from
    // one test cannot reach the next.
    CheckoutKeyEnabled = 1;
    ClearCartPending = 0;
    ConfigPath = ConfigPathFor(dir.path());
    config::EnsureFileExists(ConfigPath);
    ServerBaseUrl = serverUrl;
    SessionToken.clear();
    ReportKey.clear();
    serverlink::HoldAway(false);
    serverlink::SetAway(false);
    return dbPath;
}

std::unique_ptr<TDM> OpenDataModule(const QString& dbPath)
{
    auto dataModule = std::make_unique<TDM>(dbPath);
    // The global DM points at the data module, while the returned unique_ptr owns it.
    DM = dataModule.get();
    return dataModule;
}

void CloseDataModule(std::unique_ptr<TDM>& dataModule)
{
    // DM is cleared before the module is destroyed, so it never points at a freed module.
    DM = nullptr;
    dataModule.reset();
}

QStringList QueryColumn(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
    QStringList out;
    // Collects the first column of every row as text; with no rows, the list is empty.
    while (query.next())
        out.append(query.value(0).toString());
    return out;
}

QVariant QueryScalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
    // Gives the first column of the first row, or a null QVariant when the query returns no rows.
    return query.next() ? query.value(0) : QVariant();
}

void QueryExec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
}

void SignInStandalone()
{
    CurrentUser = StandaloneUser;
    CurrentRole = QStringLiteral("boss");
}

void SignInOnline(const QString& phone, const QString& role)
{
    CurrentUser = phone;
    CurrentRole = role;
}

} // namespace testing_support
