/*
 * Turns the argument list into a command and its options, then either starts the server or runs
 * one operator action against a database, and turns every failure into an exit code. parseOptions
 * builds an Options map once. runCli checks the command, opens the store the command needs, and
 * hands the options to serve, addAccount, listAccounts or a ShopAdmin call. Mistakes in the
 * arguments exit with 2 and the usage text; refused rules, database errors and other exceptions
 * exit with 1 and a single line. serve blocks SIGINT and SIGTERM before the server's threads
 * exist, and a separate thread waits for them to stop the server.
 */
#include "server/Cli.h"

#include "server/admin/Store.h"

#include "server/Amount.h"
#include "server/Backup.h"
#include "server/CopyStore.h"
#include "server/Passwords.h"
#include "server/Schema.h"
#include "server/Server.h"
#include "server/ShopAdmin.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

namespace kovora::server {

namespace {

// Printed for help, after a bad argument and after an unknown command.
constexpr const char* kUsage = R"(usage:
  kovora-server serve --db PATH|URL [--listen HOST:PORT] [--demo] [--pay-delay SECONDS]
                      [--threads N] [--max-connections N] [--connections-per-address N]
                      [--tls-cert FILE --tls-key FILE] [--quiet]
  kovora-server add-account  --db PATH --phone PHONE [--password PASSWORD] [--admin] [--purchase] [--sell]
                             [--no-admin] [--no-purchase] [--no-sell] [--reset-password] [--shop ID]
  kovora-server list-accounts --db PATH [--shop ID]
  kovora-server disable-account --db PATH --phone PHONE [--enable] [--shop ID]
  kovora-server add-member   --db PATH --phone PHONE [--points AMOUNT] [--shop ID]
  kovora-server add-coupon   --db PATH --code DIGITS --threshold AMOUNT --amount AMOUNT [--uses N] [--member PHONE] [--shop ID]
  kovora-server add-notice   --db PATH --text TEXT [--shop ID]
  kovora-server add-category --db PATH --name NAME [--parent ID] [--shop ID]
  kovora-server seed-demo    --db PATH
  kovora-server backup       --db PATH --to FILE [--overwrite]
  kovora-server restore      --db PATH --from FILE
  kovora-server migrate      --db PATH|URL
  kovora-server copy-store   --from PATH --to URL

--db is a SQLite file (the default store, created when missing) or the address of a PostgreSQL
database (postgresql://user@host/dbname; --db-url is the same option), which several servers can
share. migrate brings either store to the current schema (serve does that too). copy-store moves a
shop from its SQLite file into an empty PostgreSQL database and checks the rows of every table.
serve listens on 127.0.0.1:8080 unless told otherwise; --demo seeds the demo shop first.
A sandbox payment code (18 digits starting with 10..15) is paid --pay-delay seconds (default 2)
after pcGoPay, unless it ends in 0000; an order unpaid 30 s after pcGoPay is closed for good.
add-account without --password prints a random password. A phone is 11 digits. An existing phone
is refused unless --reset-password, which sets its password and the rights named (--admin, --no-admin,
...), keeping the others; the shop's last admin keeps the admin right. A new shop starts with a few
default categories. The owner's console is at /admin/ of the server.
backup copies the database while the server runs, into a file readable by its owner only, and
never over an existing FILE unless --overwrite says so; restore puts a backup back and refuses
while a server uses the database. A PostgreSQL database is saved with pg_dump and put back with
pg_restore (see README.md).
)";

// Only membership counts: a name listed here takes no value. Any other "--name" takes the next
// argument, so a new flag left out of this list would swallow whatever follows it.
const std::map<std::string, bool> kFlags = {
    {"--demo", true},   {"--admin", true},          {"--purchase", true},    {"--sell", true},
    {"--quiet", true},  {"--no-admin", true},       {"--no-purchase", true}, {"--no-sell", true},
    {"--enable", true}, {"--reset-password", true}, {"--overwrite", true},
};

// Keys keep their dashes, as in "--phone". A repeated option keeps its last value because the map
// entry is overwritten.
struct Options
{
    std::map<std::string, std::string> values;
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // An option given with an empty value returns that empty value, not the fallback.
    std::string get(const std::string& name, const std::string& fallback = {}) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    // An empty value counts as missing, so --phone "" is refused like an absent --phone.
    std::string required(const std::string& name) const
    {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty())
            throw std::invalid_argument("missing " + name);
        return it->second;
    }
    // An option that is present but not a whole number throws instead of falling back.
    int64_t integer(const std::string& name, int64_t fallback) const
    {
        if (!has(name))
            return fallback;
        auto value = parseCount(get(name));
        if (!value)
            throw std::invalid_argument(name + " must be a whole number");
        return *value;
    }
    Amount amount(const std::string& name, Amount fallback) const
    {
        if (!has(name))
            return fallback;
        auto value = parseAmount(get(name));
        if (!value)
            throw std::invalid_argument(name + " must be an amount such as 10 or 12.5");
        return *value;
    }
};

// rfind("--", 0) only tests the prefix. A value is taken without checking its form, so "--password
// --admin" sets the password to "--admin" instead of granting the right.
Options parseOptions(const std::vector<std::string>& args, size_t from)
{
    Options options;
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name.rfind("--", 0) != 0)
            throw std::invalid_argument("unexpected argument " + name);
        if (kFlags.count(name)) {
            options.values[name] = std::string(1, '1');
            continue;
        }
        if (i + 1 >= args.size())
            throw std::invalid_argument(name + " needs a value");
        // --db-url is another name of --db.
        options.values[name == "--db-url" ? std::string("--db") : name] = args[++i];
    }
    return options;
}

void printLine(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

int serve(const Options& o)
{
    const std::string listen = o.get("--listen", "127.0.0.1:8080");
    const size_t colon = listen.rfind(':');
    auto port = colon == std::string::npos ? std::nullopt : parseCount(listen.substr(colon + 1));
    if (!port || *port > 65535)
        throw std::invalid_argument("--listen must be HOST:PORT");
    const std::string host = listen.substr(0, colon);

    // A client that hangs up mid-reply must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    // cpp-httplib waits on sockets with select(), which handles descriptors below 1024 only: with
    // a higher limit, a flood of connections would push new sockets beyond it.
    rlimit files{};
    // Only the soft limit is lowered and the hard limit stays as it was. If reading or setting the
    // limit fails, the server starts anyway.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > 1024) {
        files.rlim_cur = 1024;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Block the stop signals before any thread starts; one thread waits for them and stops the server.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads started later inherit this mask, so these signals never interrupt a worker and reach
    // only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    static SystemClock clock;
    ServerOptions options;
    options.dbPath = o.required("--db");
    // Seconds become milliseconds: the default 2 gives 2000.
    options.api.payDelayMs = o.integer("--pay-delay", 2) * 1000;
    options.threads = static_cast<int>(o.integer("--threads", 8));
    options.maxConnections = static_cast<int>(o.integer("--max-connections", 512));
    // A value of 0 or below becomes 1, so every address can still open a connection.
    options.connections.perAddress =
        static_cast<size_t>(std::max<int64_t>(1, o.integer("--connections-per-address", 32)));
    options.tlsCert = o.get("--tls-cert");
    options.tlsKey = o.get("--tls-key");
    // Without --quiet, log lines go to stderr, leaving stdout for the listening line and the demo
    // accounts.
    if (!o.has("--quiet"))
        options.log = printLine;
    KovoraServer server(options, clock);

    if (o.has("--demo")) {
        const auto accounts = server.admin().seedDemo();
        std::printf("Demo shop ready. Accounts (phone / password):\n");
        for (const auto& account : accounts)
            std::printf("  %s / %s  %s\n", account.phone.c_str(), account.password.c_str(),
                        account.role.c_str());
    }
    // The dummy hash for unknown phone numbers is made now, so the first such sign-in takes no
    // longer than any other.
    verifyAgainstDummy("");
    // Port 0 takes a free port; the line below names the one taken.
    const int bound = server.bind(host, static_cast<int>(*port));
    // A negative result means the bind failed. Otherwise it is the port actually bound, which
    // matters when port 0 was asked for.
    if (bound < 0) {
        std::fprintf(stderr, "kovora-server: cannot listen on %s\n", listen.c_str());
        return 1;
    }
    const bool tls = !options.tlsCert.empty();
    // A PostgreSQL address may carry a password: it is not printed.
    const bool postgres = storeOf(options.dbPath) == Store::PostgreSQL;
    std::printf("kovora-server listening on %s://%s:%d/ (database %s)\n", tls ? "https" : "http",
                host.c_str(), bound, postgres ? "on PostgreSQL" : options.dbPath.c_str());
    std::fflush(stdout);

    // The thread captures the signal set by value and the server by reference. The server outlives
    // the thread because the thread is joined before serve returns.
    std::thread waiter([&server, signals] {
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    });
    server.listen();
    // When the server ended on its own, wake the waiter so it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}

// Gives true, false, or nothing when neither form is given; giving both is a usage error.
std::optional<bool> named(const Options& o, const std::string& right)
{
    if (o.has("--" + right) && o.has("--no-" + right))
        throw std::invalid_argument("--" + right + " and --no-" + right + " contradict each other");
    if (o.has("--" + right))
        return true;
    if (o.has("--no-" + right))
        return false;
    return std::nullopt;
}

int addAccount(const Options& o, ShopAdmin& admin)
{
    // An empty --password counts as absent, so a password is generated and printed.
    std::string password = o.get("--password");
    const bool generated = password.empty();
    if (generated)
        password = randomHex(6);
    const RightsChange rights{named(o, "admin"), named(o, "purchase"), named(o, "sell")};
    const std::string phone = o.required("--phone");
    // The shop defaults to 1, as in every other account and shop command.
    admin.createAccount(phone, password, rights, o.integer("--shop", 1), o.has("--reset-password"));
    if (generated)
        std::printf("password for %s: %s\n", phone.c_str(), password.c_str());
    return 0;
}

int listAccounts(const Options& o, ShopAdmin& admin)
{
    // The header uses the same column widths as the rows below it.
    std::printf("%-12s %-6s %-9s %-5s %s\n", "phone", "admin", "purchase", "sell", "state");
    for (const AccountInfo& a : admin.listAccounts(o.integer("--shop", 1)))
        std::printf("%-12s %-6s %-9s %-5s %s\n", a.phone.c_str(), a.rights.admin ? "yes" : "-",
                    a.rights.purchase ? "yes" : "-", a.rights.sell ? "yes" : "-",
                    a.disabled ? "disabled" : "active");
    return 0;
}

} // namespace

int runCli(const std::vector<std::string>& args)
{
    // Only the first argument is checked for help. With no arguments the usage goes to stderr with
    // exit 2; asking for help prints it to stdout with exit 0.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    try {
        const std::string& command = args[0];
        const Options o = parseOptions(args, 1);
        if (command == "serve")
            return serve(o);
        // The store kind is decided from --db, and a PostgreSQL address is refused before any file
        // is touched.
        if ((command == "backup" || command == "restore") && storeOf(o.required("--db")) == Store::PostgreSQL)
            throw RuleError(command +
                            " works on a SQLite file; a PostgreSQL database is saved with pg_dump "
                            "and put back with pg_restore (see the README: pg_dump -Fc -f shop.dump "
                            "DBNAME, pg_restore --clean -d DBNAME shop.dump)");
        // Opens the store, takes a connection and prints the schema version stored there.
        if (command == "migrate") {
            Database database(o.required("--db"));
            auto db = database.acquire();
            std::printf("schema version %d\n", storedSchemaVersion(*db));
            return 0;
        }
        if (command == "copy-store") {
            for (const auto& [table, rows] : copyStore(o.required("--from"), o.required("--to")))
                std::printf("%-20s %lld rows\n", table.c_str(), static_cast<long long>(rows));
            std::printf("copied %s into the PostgreSQL database\n", o.required("--from").c_str());
            return 0;
        }
        if (command == "backup") {
            // The time of the backup is recorded only after backupDatabase returns, since a throw
            // skips it. The inner scope closes that connection before the confirmation line is
            // printed.
            backupDatabase(o.required("--db"), o.required("--to"), o.has("--overwrite"));
            {
                static SystemClock clock;
                Database database(o.required("--db"));
                auto db = database.acquire();
                console::noteBackup(*db, clock.nowMs());
            }
            std::printf("backup written to %s\n", o.required("--to").c_str());
            return 0;
        }
        if (command == "restore") {
            restoreDatabase(o.required("--db"), o.required("--from"));
            std::printf("%s restored from %s\n", o.required("--db").c_str(), o.required("--from").c_str());
            return 0;
        }

        // Unknown commands are reported here, before a database is opened for them.
        static const char* const commands[] = {"add-account",   "add-member",     "add-coupon",
                                               "add-notice",    "add-category",   "seed-demo",
                                               "list-accounts", "disable-account"};
        if (std::find(std::begin(commands), std::end(commands), command) == std::end(commands)) {
            std::fprintf(stderr, "kovora-server: unknown command %s\n\n%s", command.c_str(), kUsage);
            return 2;
        }
        static SystemClock clock;
        Database database(o.required("--db"));
        ShopAdmin admin(database, clock);
        // Read before the branches, so a malformed --shop fails before any change is made, even
        // for commands that take the shop elsewhere.
        const int64_t shop = o.integer("--shop", 1);
        if (command == "add-account")
            return addAccount(o, admin);
        if (command == "list-accounts")
            return listAccounts(o, admin);
        // Without --enable the account is disabled, and --enable reverses that.
        if (command == "disable-account") {
            admin.setDisabled(shop, o.required("--phone"), !o.has("--enable"));
            std::printf("%s %s\n", o.required("--phone").c_str(), o.has("--enable") ? "enabled" : "disabled");
            return 0;
        }
        if (command == "add-member") {
            admin.addMember(o.required("--phone"), o.amount("--points", 0), shop);
        } else if (command == "add-coupon") {
            // Threshold and amount default to 0, uses to 1, and --member to an empty phone when
            // absent.
            admin.createCoupon(o.required("--code"), o.amount("--threshold", 0), o.amount("--amount", 0),
                               static_cast<int>(o.integer("--uses", 1)), o.get("--member"), shop);
        } else if (command == "add-notice") {
            admin.addNotice(o.required("--text"), shop);
        } else if (command == "add-category") {
            // The parent is set only when --parent is given, so the fallback 0 is never used as a
            // parent.
            std::optional<int64_t> parent;
            if (o.has("--parent"))
                parent = o.integer("--parent", 0);
            std::printf("%lld\n",
                        static_cast<long long>(admin.createCategory(o.required("--name"), parent, shop)));
        } else if (command == "seed-demo") {
            for (const auto& account : admin.seedDemo())
                std::printf("%s / %s  %s\n", account.phone.c_str(), account.password.c_str(),
                            account.role.c_str());
        } else {
            std::fprintf(stderr, "kovora-server: unknown command %s\n\n%s", command.c_str(), kUsage);
            return 2;
        }
        return 0;
    } catch (const RuleError& e) {
        std::fprintf(stderr, "kovora-server: %s\n", e.what());
        return 1;
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "kovora-server: %s\n\n%s", e.what(), kUsage);
        return 2;
    } catch (const DatabaseError& e) {
        std::fprintf(stderr, "kovora-server: the database refused the change (%s)\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovora-server: %s\n", e.what());
        return 1;
    }
}

} // namespace kovora::server
