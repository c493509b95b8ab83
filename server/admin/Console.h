#pragma once

// The owner's console: server-rendered pages under /admin/ for accounts with the admin right of
// their shop. Signed in with phone and password (the till's throttles), a session cookie kept in
// the database (HttpOnly, SameSite=Strict, Secure under TLS) that ends after kConsoleIdleMs
// unused, a form token on every change, every value escaped, every change in the audit log.

#include "server/Api.h"
#include "server/Clock.h"
#include "server/Database.h"

#include <cstdint>
#include <functional>
#include <string>

namespace httplib {
class Server;
}

namespace kovora::server::console {

constexpr int64_t kConsoleIdleMs = 30 * 60 * 1000;
constexpr int64_t kConsoleLifetimeMs = 12 * 3600 * 1000;
constexpr const char* kCookieName = "kovora_console";
// Goods whose stock is below this are listed as low on the day's page.
constexpr int64_t kLowStockBelow = 10;

struct ConsoleOptions
{
    Database& database;
    const Api& api;
    const Clock& clock;
    // Served over TLS: the cookie is marked Secure.
    bool tls = false;
    // Receives one line per failed request; may be empty.
    std::function<void(const std::string&)> log;
};

// Registers the console's routes (/admin and everything below it).
void installConsole(httplib::Server& server, ConsoleOptions options);

} // namespace kovora::server::console
