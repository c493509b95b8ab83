#pragma once

#include "services/UDm.h"
#include "tests/support/RecordingServices.h"
#include "tests/support/TestServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

namespace testing_support {

// The application object the Qt SQLite driver needs to load, made for the life of a test when the
// executable has none (the core's tests run without one; the windows' tests have the program's own).
class CoreApplicationScope
{
public:
    CoreApplicationScope();
    ~CoreApplicationScope();
    Q_DISABLE_COPY_MOVE(CoreApplicationScope)

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Lays out one test's shop in `dir`: src/sql.db (created by the program's own schema code) and
// src/cofing.ini, a fresh session and checkout values, the server link at `serverUrl`. Returns the
// database's path.
QString PrepareShop(const QTemporaryDir& dir, const QString& serverUrl);
// Opens the data module on the shop's database and makes it the program's DM.
std::unique_ptr<TDM> OpenDataModule(const QString& dbPath);
void CloseDataModule(std::unique_ptr<TDM>& dataModule);
// First column of every row a query on DM gives, as text.
QStringList QueryColumn(const QString& sql, const QVariantList& values);
// The single value a query on DM gives.
QVariant QueryScalar(const QString& sql, const QVariantList& values);
void QueryExec(const QString& sql, const QVariantList& values);
// The boss of a standalone till, or a cashier of an online one, signed in.
void SignInStandalone();
void SignInOnline(const QString& phone, const QString& role);

// One test's world: the shop's files in a temporary folder, the recording doubles (`Doubles`: the
// core's RecordingServices, or the whole RecordingPlatform for windows), a scripted HTTP server on
// loopback that ServerBaseUrl points at, a fresh session, and the data module DM on that database.
template <class Doubles> class ShopTest : public ::testing::Test
{
protected:
    ShopTest()
    {
        dbPath = PrepareShop(dir, server.baseUrl());
        dataModule = OpenDataModule(dbPath);
        platform.toaster.toasts.clear(); // the start-up toast is not part of any test
    }
    ~ShopTest() override { CloseDataModule(dataModule); }

    // Session helpers.
    void signInStandalone() { SignInStandalone(); }
    void signInOnline(const QString& phone = QStringLiteral("13812345678"),
                      const QString& role = QStringLiteral("boss"))
    {
        SignInOnline(phone, role);
    }

    QStringList column(const QString& sql, const QVariantList& values = {})
    {
        return QueryColumn(sql, values);
    }
    QVariant scalar(const QString& sql, const QVariantList& values = {}) { return QueryScalar(sql, values); }
    void exec(const QString& sql, const QVariantList& values = {}) { QueryExec(sql, values); }

    const QList<Message>& toasts() const { return platform.toaster.toasts; }
    const QList<Message>& boxes() const { return platform.messages.boxes; }

    CoreApplicationScope application;
    QTemporaryDir dir;
    QString dbPath;
    Doubles platform;
    TestServer server;
    std::unique_ptr<TDM> dataModule;
};

// A test of the core on a shop's database, without windows.
using DatabaseTest = ShopTest<RecordingServices>;

} // namespace testing_support
