#include "tests/support/Fixture.h"

#include "app/Session.h"
#include "checkout/CheckoutValues.h"
#include "services/ConfigFile.h"
#include "services/ServerLink.h"
#include "services/UDm.h"
#include "services/uGetDataThread.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QSqlQuery>
#include <QWidget>

namespace testing_support {

KovoraTest::KovoraTest()
{
    QDir(dir.path()).mkpath(QStringLiteral("src"));
    dbPath = dir.filePath(QStringLiteral("src/sql.db"));
    const QString error = InitDatabase(dbPath);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ResetSession();
    ResetCheckoutValues();
    CheckoutKeyEnabled = 1;
    ClearCartPending = 0;
    ConfigPath = ConfigPathFor(dir.path());
    config::EnsureFileExists(ConfigPath);
    ServerBaseUrl = server.baseUrl();
    SessionToken.clear();
    ReportKey.clear();
    serverlink::HoldAway(false);
    serverlink::SetAway(false);
    dataModule = std::make_unique<TDM>(dbPath);
    DM = dataModule.get();
    platform.toaster.toasts.clear(); // the start-up toast is not part of any test
}

KovoraTest::~KovoraTest()
{
    DM = nullptr;
    dataModule.reset();
}

void KovoraTest::signInStandalone()
{
    CurrentUser = StandaloneUser;
    CurrentRole = QStringLiteral("boss");
}

void KovoraTest::signInOnline(const QString& phone, const QString& role)
{
    CurrentUser = phone;
    CurrentRole = role;
}

QStringList KovoraTest::column(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
    QStringList out;
    while (query.next())
        out.append(query.value(0).toString());
    return out;
}

QVariant KovoraTest::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void KovoraTest::exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(DM->con_main);
    ExecSql(query, sql, values);
}

void x11Key(QWidget* target, Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

} // namespace testing_support
