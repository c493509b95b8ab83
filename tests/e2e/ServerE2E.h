#pragma once

#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgCluster.h"
#include "tests/support/ServerHarness.h"

#include <QString>
#include <httplib.h>

#include <memory>

// The real reference server with a demo shop, on its own SQLite file (or, with
// KOVORA_TEST_STORE=postgresql, a fresh database of a throw-away PostgreSQL cluster), on a free port
// of 127.0.0.1, with a clock the test moves; the program's ServerBaseUrl points at it.
class ReferenceShop
{
public:
    explicit ReferenceShop(const QString& folder, kovora::server::ApiOptions options = {})
        : shop(kovora::testing::PgCluster::wanted() ? kovora::testing::PgCluster::shared().newDatabase()
                                                    : (folder + QStringLiteral("/shop.db")).toStdString(),
               serverClock, options),
          accounts(shop.admin().seedDemo(40, kovora::server::HashCost::Minimal)), apiOptions(options)
    {
        ServerBaseUrl = QString::fromStdString(shop.baseUrl());
        qputenv("KOVORA_SERVER_URL", ServerBaseUrl.toUtf8());
    }
    ~ReferenceShop() { qunsetenv("KOVORA_SERVER_URL"); }

    // What the phone does after scanning the login code: the sign-in form, submitted.
    std::string signInOnPhone(const QString& token, const std::string& phone, const std::string& password)
    {
        httplib::Client phoneBrowser("127.0.0.1", shop.port());
        phoneBrowser.Get((QStringLiteral("/pcLogin?token=") + token).toStdString());
        auto reply = phoneBrowser.Post(
            "/pcLogin",
            httplib::Params{{"token", token.toStdString()}, {"phone", phone}, {"password", password}});
        return reply ? reply->body : std::string();
    }

    // The demo account with that right ("admin", "sell", "purchase").
    const kovora::server::ShopAdmin::DemoAccount& account(const std::string& right) const
    {
        for (const auto& a : accounts)
            if (a.role.find("(" + right + ")") != std::string::npos)
                return a;
        return accounts.front();
    }

    // The port a test's proxy forwards the till's requests to: on PostgreSQL a second server on the
    // same database and clock, as a chain runs several, so what was set up through the first (the
    // sign-in, goods) serves the till through the other; on SQLite the one server.
    int otherServerPort()
    {
        if (!kovora::testing::PgCluster::wanted())
            return shop.port();
        if (!other)
            other = std::make_unique<kovora::server::ServerHarness>(shop.server().database().path(),
                                                                    serverClock, apiOptions);
        return other->port();
    }

    // Signs the program in as that account, as the login window leaves it after a QR sign-in.
    void signInAs(const std::string& right, const QString& role);

    // The id of the first second-level goods category of the signed-in shop, for new goods.
    static QString firstSubcategory();

    kovora::server::FakeClock serverClock;
    kovora::server::ServerHarness shop;
    std::vector<kovora::server::ShopAdmin::DemoAccount> accounts;
    kovora::server::ApiOptions apiOptions;
    std::unique_ptr<kovora::server::ServerHarness> other;
};

// A program test against the reference shop.
class ServerE2E : public testing_support::KovoraTest, public ReferenceShop
{
protected:
    ServerE2E() : ReferenceShop(dir.path()) {}
};
