#pragma once

#include "server/TestHarness.h"
#include "services/uGetDataThread.h"
#include "tests/support/Fixture.h"

#include <httplib.h>

// A test against the real reference server: a demo shop on its own SQLite file, on a free port
// of 127.0.0.1, with a clock the test moves; the program's ServerBaseUrl points at it.
class ServerE2E : public testing_support::KovoraTest
{
protected:
    ServerE2E()
        : shop(dir.filePath("shop.db").toStdString(), serverClock),
          accounts(shop.admin().seedDemo(40, kovora::server::HashCost::Minimal))
    {
        ServerBaseUrl = QString::fromStdString(shop.baseUrl());
        qputenv("KOVORA_SERVER_URL", ServerBaseUrl.toUtf8());
    }
    ~ServerE2E() override { qunsetenv("KOVORA_SERVER_URL"); }

    // What the phone does after scanning the login code: the sign-in form, submitted.
    std::string signInOnPhone(const QString& token, const std::string& phone, const std::string& password)
    {
        httplib::Client phoneBrowser("127.0.0.1", shop.port());
        phoneBrowser.Get(("/pcLogin?token=" + token).toStdString());
        auto reply = phoneBrowser.Post(
            "/pcLogin",
            httplib::Params{{"token", token.toStdString()}, {"phone", phone}, {"password", password}});
        return reply ? reply->body : std::string();
    }

    const kovora::server::ShopAdmin::DemoAccount& account(const std::string& role) const
    {
        for (const auto& a : accounts)
            if (a.role.find("(" + role + ")") != std::string::npos)
                return a;
        return accounts.front();
    }

    kovora::server::FakeClock serverClock;
    kovora::server::ServerHarness shop;
    std::vector<kovora::server::ShopAdmin::DemoAccount> accounts;
};
