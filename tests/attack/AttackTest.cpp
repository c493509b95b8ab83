// The server under the attacks that once worked against it, each tried the way it was found (scaled
// down where the effect is the same) against a real server on loopback. Each test prints
//   ATTACK-SUMMARY <item>: attacker achieved <...>; tills <...>
#include "RequestFrom.h"
#include "ServerTestSupport.h"

#include "server/Backup.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace kovora::server::testing {
namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

void summary(const std::string& item, const std::string& attacker, const std::string& tills)
{
    std::printf("ATTACK-SUMMARY %s: attacker achieved %s; tills %s\n", item.c_str(), attacker.c_str(),
                tills.c_str());
    std::fflush(stdout);
}

template <typename... Args> std::string format(const char* pattern, Args... args)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// One request on a connection of its own from `from`, its reply read to the end.
HttpReply request(const std::string& from, int port, const std::string& method, const std::string& target,
                  const Fields& headers = {}, const std::string& form = {})
{
    HttpReply reply;
    const std::string in = exchangeFrom(from, port, method, target, headers, form);
    const size_t headEnd = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos)
        return reply;
    reply.http = std::atoi(in.c_str() + 9);
    reply.text = in.substr(headEnd + 4);
    reply.body = json::parse(reply.text, nullptr, false);
    return reply;
}

bool has(const HttpReply& reply, const char* text)
{
    return reply.text.find(text) != std::string::npos;
}

class Attack : public ServerTest
{
protected:
    HttpReply page(const std::string& from, const std::string& token)
    {
        return request(from, m_server->port(), "GET", "/pcLogin?token=" + token);
    }
    HttpReply poll(const std::string& from, const std::string& token, const std::string& secret)
    {
        return request(from, m_server->port(), "GET", "/pcIsLogin?token=" + token,
                       {{kTillSecretHeader, secret}});
    }
    HttpReply submit(const std::string& from, const std::string& token, const std::string& phone,
                     const std::string& password)
    {
        return request(from, m_server->port(), "POST", "/pcLogin", {},
                       "token=" + token + "&phone=" + phone + "&password=" + encode(password));
    }
    // The whole QR sign-in: the till binds its token, the phone opens the page and signs in, the
    // till collects the session.
    bool signIn(const std::string& till, const std::string& phoneAddress, const std::string& token,
                const std::string& phone, const std::string& password)
    {
        const std::string secret = "till-secret-" + token;
        return poll(till, token, secret).body.value("msg", "") == "等待扫码登录" &&
               page(phoneAddress, token).http == 200 &&
               has(submit(phoneAddress, token, phone, password), "登录成功") &&
               poll(till, token, secret).body.value("status", "") == "200";
    }
};

// Found: 4,200 sign-in pages in under a second filled the token table and every sign-in failed for
// two minutes, a till's code already on screen included; 300 pages a second kept it full.
TEST_F(Attack, SignInTokenFloodFromOneAddress)
{
    const std::string attacker = "127.0.0.5";
    ASSERT_EQ(poll("127.0.2.1", "onScreen", "till-secret-onScreen").body.value("msg", ""), "等待扫码登录");

    // 4,200 tokens from one address, half as opened pages, half bound with secrets of its own.
    std::atomic<int> held{0};
    auto flood = [&](int first) {
        for (int i = first; i < 4200; i += 2) {
            const std::string token = "flood" + std::to_string(i);
            const bool taken =
                i % 4 < 2 ? page(attacker, token).http == 200
                          : poll(attacker, token, "attacker-secret-" + token).body.value("msg", "") ==
                                "等待扫码登录";
            held += taken;
        }
    };
    std::thread other(flood, 1);
    flood(0);
    other.join();
    const bool onScreenSignedIn = signIn("127.0.2.1", "127.0.3.1", "onScreen", kBoss, "boss-pw");

    // A steady stream of pages, as fast as one client goes (beyond 300 a second), while 50 tills
    // sign in one after another.
    std::atomic<bool> stop{false};
    std::atomic<int> streamed{0};
    std::atomic<int> streamHeld{0};
    std::mutex mutex;
    std::condition_variable progress;
    std::thread stream([&] {
        for (int i = 0; !stop; ++i) {
            streamHeld += page(attacker, "stream" + std::to_string(i)).http == 200;
            ++streamed;
            progress.notify_all();
        }
    });
    {
        std::unique_lock lock(mutex);
        progress.wait_for(lock, std::chrono::seconds(30), [&] { return streamed >= 300; });
    }
    const auto started = Steady::now();
    const int streamedBefore = streamed;
    int signedIn = 0;
    double slowest = 0;
    for (int t = 0; t < 50; ++t) {
        const auto one = Steady::now();
        const std::string n = std::to_string(10 + t);
        signedIn += signIn("127.0.2." + n, "127.0.3." + n, "till" + n, kCashier, "cashier-pw");
        slowest = std::max(slowest, msSince(one));
    }
    stop = true;
    stream.join();
    const double seconds = msSince(started) / 1000;

    EXPECT_TRUE(onScreenSignedIn);
    EXPECT_EQ(signedIn, 50);
    EXPECT_LE(held + streamHeld, static_cast<int>(kSignInTokensPerAddress));
    EXPECT_LT(slowest, 1000);
    summary(
        "5 (sign-in token flood)",
        format("%d of 4,200 flood tokens and %d of %d streamed pages (%.0f/s) taken, at most %zu live per "
               "address of %zu in the table",
               held.load(), streamHeld.load(), streamed.load(), (streamed - streamedBefore) / seconds,
               kSignInTokensPerAddress, kSignInTokensMax),
        format("the till with its code on screen signed in: %s; %d of 50 sign-ins during the stream, "
               "slowest %.0f ms",
               onScreenSignedIn ? "yes" : "no", signedIn, slowest));
}

// Found: the code could be read 2.4-2.7 s before the till bound its token; a bystander's poll in
// that time bound or voided it, and the till kept showing a dead code. The till (as the login
// window does) binds its token before it shows the code, and replaces a token that dies; the
// bystander reads each code the moment it is shown and polls it, with and without a secret of his
// own, as often as he likes in the code's first 3 s.
TEST_F(Attack, BystanderPollingANewCode)
{
    const std::string till = "127.0.2.7";
    const std::string bystander = "127.0.0.7";
    int sessionsTaken = 0;
    int tokensVoided = 0;
    int codes = 0;
    bool signedIn = false;
    for (int attempt = 0; attempt < 3 && !signedIn; ++attempt) {
        const std::string token = "seen" + std::to_string(attempt);
        const std::string secret = "till-secret-" + token;
        ASSERT_EQ(poll(till, token, secret).body.value("msg", ""), "等待扫码登录"); // bound, then shown
        ++codes;
        // The bystander polls the shown code: without a secret, then (on the first code only) with
        // one of his own.
        for (int i = 0; i < 10; ++i) {
            const std::string his = i < 5 || attempt > 0 ? "" : "bystander-secret-" + std::to_string(i);
            sessionsTaken += poll(bystander, token, his).body.value("status", "") == "200";
            m_clock.advanceMs(300);
        }
        page("127.0.3.7", token);
        submit("127.0.3.7", token, kCashier, "cashier-pw");
        const json answer = poll(till, token, secret).body;
        if (answer.value("status", "") == "200") {
            signedIn = true;
        } else if (answer.value("msg", "") == "二维码已失效") {
            ++tokensVoided; // the till says so and shows a new code
        }
        sessionsTaken += poll(bystander, token, "").body.value("status", "") == "200";
    }
    EXPECT_EQ(sessionsTaken, 0);
    EXPECT_TRUE(signedIn);
    summary("7 (code read before bound)",
            format("%d sessions taken; %d of %d codes voided by polling with a secret of his own, none bound "
                   "by him (each was bound before it was shown)",
                   sessionsTaken, tokensVoided, codes),
            format("signed in: %s, with %d new code(s) after a voided one", signedIn ? "yes" : "no",
                   tokensVoided));
}

// Found: 520 connections from one address sending one byte every 4 s held every worker (the
// server served 512 at once, each read allowed 5 s): no till request was answered. Scaled down:
// the server here serves 64 connections at once and allows 1 s per request, and 100 connections
// drip a byte every 200 ms, well inside the time allowed between two reads.
// 100 connections from one address, each sending `head` and then one byte every 200 ms; a
// connection the server closes is opened again at once.
class Dripper
{
public:
    struct Figures
    {
        int mostHeld = 0;       // connections the server was serving at the same time
        double longestHold = 0; // ms from connecting to being closed by the server
        int opened = 0;
    };

    Dripper(int port, std::string from, std::string head)
        : m_thread([this, port, from = std::move(from), head = std::move(head)] { run(port, from, head); })
    {
    }
    ~Dripper()
    {
        if (m_thread.joinable())
            stop();
    }

    Figures stop()
    {
        m_stop = true;
        m_thread.join();
        return m_figures;
    }

private:
    void run(int port, const std::string& from, const std::string& head)
    {
        struct Held
        {
            int fd = -1;
            Steady::time_point opened;
        };
        std::vector<Held> held(100);
        while (!m_stop) {
            int heldNow = 0;
            for (Held& h : held) {
                if (h.fd >= 0) {
                    char byte;
                    const ssize_t got = ::recv(h.fd, &byte, 1, MSG_DONTWAIT);
                    const bool closed = got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
                    if (closed || ::send(h.fd, "a", 1, MSG_NOSIGNAL) != 1) {
                        m_figures.longestHold = std::max(m_figures.longestHold, msSince(h.opened));
                        ::close(h.fd);
                        h.fd = -1;
                    } else if (msSince(h.opened) >= 150) {
                        ++heldNow; // survived a round: the server is serving it
                    }
                }
                if (h.fd < 0) {
                    h.fd = connectFrom(from, port);
                    h.opened = Steady::now();
                    ++m_figures.opened;
                    if (h.fd >= 0)
                        ::send(h.fd, head.data(), head.size(), MSG_NOSIGNAL);
                }
            }
            m_figures.mostHeld = std::max(m_figures.mostHeld, heldNow);
            // The drip's pace: the attack is one byte every so often.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (Held& h : held)
            if (h.fd >= 0)
                ::close(h.fd);
    }

    std::atomic<bool> m_stop{false};
    Figures m_figures;
    std::thread m_thread;
};

class DrippingAttack : public Attack
{
protected:
    DrippingAttack()
    {
        m_maxConnections = 64;
        m_connections.request = std::chrono::milliseconds(1000);
        m_connections.idle = std::chrono::milliseconds(500);
    }
};

TEST_F(DrippingAttack, DrippingConnectionsFromOneAddress)
{
    Dripper dripper(m_server->port(), "127.0.0.6", "GET /pcNotice HTTP/1.1\r\nHost: shop\r\nX-Drip: ");
    // Tills scan and sell for as long as the deadlines take to come round twice.
    int requests = 0;
    int failed = 0;
    double slowest = 0;
    const auto started = Steady::now();
    for (int n = 0; msSince(started) < 2500; ++n) {
        const auto one = Steady::now();
        const json reply = n % 4 == 3 ? as(kCashier, "pcPayOutStock",
                                           {{"orderdesc", std::string(kCola) + "x1"},
                                            {"allprice", "3"},
                                            {"order_no", "DRIP" + std::to_string(n)}})
                                      : as(kCashier, "pcBarSearch", {{"bar_code", kCola}});
        slowest = std::max(slowest, msSince(one));
        ++requests;
        failed += reply.value("status", "") != "200";
    }
    const auto [mostHeld, longestHold, opened] = dripper.stop();

    EXPECT_EQ(failed, 0);
    EXPECT_LT(slowest, 1000);
    EXPECT_LE(mostHeld, static_cast<int>(m_connections.perAddress));
    // Idle time before the first byte is not spent (the head starts at once), so a connection lasts
    // the request's time and the drip's pace at most.
    EXPECT_LT(longestHold, 1000 + 200 + 300);
    summary(
        "6 (dripping connections)",
        format("at most %d of 100 connections held at once (limit %zu per address), each closed after "
               "%.0f ms at most (limit here 1 s per request, 5 s in service); %d connections opened in "
               "2.5 s",
               mostHeld, m_connections.perAddress, longestHold, opened),
        format("%d requests (scans, 1 in 4 a sale), %d failed, slowest %.0f ms", requests, failed, slowest));
}

// Found: `restore` through a symlink of the live file was not refused, and removed 24,981
// acknowledged sales while the server kept serving.
TEST_F(Attack, RestoreThroughAnotherNameOfTheLiveFile)
{
    namespace fs = std::filesystem;
    const fs::path db = m_dir.path() / "shop.db";
    const std::string backup = (m_dir.path() / "old.db").string();
    backupDatabase(db.string(), backup);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(as(kCashier, "pcPayOutStock",
                     {{"orderdesc", std::string(kCola) + "x1"},
                      {"allprice", "3"},
                      {"order_no", "LIVE" + std::to_string(i)}})
                      .value("status", ""),
                  "200");

    fs::create_directory(m_dir.path() / "other");
    fs::create_symlink(db, m_dir.path() / "other" / "link.db");
    fs::create_hard_link(db, m_dir.path() / "hard.db");
    const std::string names[] = {(m_dir.path() / "other" / "link.db").string(),
                                 (m_dir.path() / "hard.db").string(),
                                 (m_dir.path() / "other" / ".." / "shop.db").string()};
    int restored = 0;
    int serversStarted = 0;
    for (const std::string& name : names) {
        try {
            restoreDatabase(name, backup);
            ++restored;
        } catch (const DatabaseError&) {
        }
        // Servers may share a file, but not one that has a second hard link (as this one has now).
        try {
            ServerOptions options;
            options.dbPath = name;
            KovoraServer second(options, m_clock);
            ++serversStarted;
        } catch (const DatabaseError&) {
        }
    }
    int kept = 0;
    for (int i = 0; i < 5; ++i)
        kept += as(kCashier, "pcSaleQuery", {{"order_no", "LIVE" + std::to_string(i)}}).value("status", "") ==
                "200";

    EXPECT_EQ(restored, 0);
    EXPECT_EQ(serversStarted, 0);
    EXPECT_EQ(kept, 5);
    summary("8 (restore through another name)",
            format("%d of 3 restores and %d of 3 second servers through a symlink, a hard link and a path "
                   "with \"..\"",
                   restored, serversStarted),
            format("%d of 5 sales made after the backup still recorded", kept));
}

// Found: the report key, which a till keeps to deliver sales already made, was accepted on pcReturn
// (an owner's key refunds sales of any age) and lasted 30 days, through the clock-out.
TEST_F(Attack, ReportKeyUsedToMoveMoney)
{
    const std::string key = m_server->server().api().createReportKey(kBoss);
    auto withKey = [&](const std::string& endpoint, const Fields& query) {
        Fields full = {{"phone", kBoss}, {"shop_id", "1"}};
        full.insert(full.end(), query.begin(), query.end());
        return raw(endpoint, full, key).body.value("status", "");
    };
    const std::string twoColas = std::string(kCola) + "x2";
    const std::string oneCola = std::string(kCola) + "x1";
    const bool delivered =
        withKey("pcPayOutStock", {{"orderdesc", twoColas}, {"allprice", "6"}, {"order_no", "KEYSALE"}}) ==
        "200";

    const std::pair<const char*, Fields> moves[] = {
        {"pcReturn",
         {{"order_no", "KEYSALE"},
          {"return_no", "KEYRET1"},
          {"lines", oneCola},
          {"amount", "3"},
          {"refund", "cash"}}},
        {"pcGoPay", {{"total_feel", "3"}, {"auth_code", "134567890123456789"}, {"sale_no", "KEYSALE2"}}},
    };
    int moved = 0;
    for (const auto& [endpoint, query] : moves)
        moved += withKey(endpoint, query) == "200";
    // The owner's own session refunds as before.
    const bool sessionRefunds = as(kBoss, "pcReturn",
                                   {{"order_no", "KEYSALE"},
                                    {"return_no", "KEYRET2"},
                                    {"lines", oneCola},
                                    {"amount", "3"},
                                    {"refund", "cash"}})
                                    .value("status", "") == "200";

    ASSERT_EQ(as(kBoss, "pcGoClick").value("status", ""), "200");
    ASSERT_EQ(as(kBoss, "pcLoginOut").value("status", ""), "200");
    m_clock.advanceMs(kReportKeyAfterSignInEndsMs);
    const bool aliveAfterClockOut =
        withKey("pcPayOutStock", {{"orderdesc", oneCola}, {"allprice", "3"}, {"order_no", "KEYSALE3"}}) ==
        "200";

    EXPECT_TRUE(delivered);
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(sessionRefunds);
    EXPECT_FALSE(aliveAfterClockOut);
    summary("4 (report key)",
            format("%d of 2 money movements with the report key (pcReturn, pcGoPay); key still good a day "
                   "after the clock-out: %s",
                   moved, aliveAfterClockOut ? "yes" : "no"),
            format("a sale delivered with the key: %s; a refund with the owner's session: %s",
                   delivered ? "yes" : "no", sessionRefunds ? "yes" : "no"));
}

// Found: wrong passwords from 120 addresses, each under the per-address limit, delayed the owner's
// correct sign-in by up to 19.6 s. Each guess here costs what a real check does (unknown phone
// numbers are checked against a hash of the server's own cost); 60 clients guess for two addresses
// each and retry at once when refused. The flood is caught in full swing: each address has guessed
// once before (cheaply, against an account of the test's low hash cost).
TEST_F(Attack, PasswordFloodFromManyAddresses)
{
    constexpr int kAddresses = 120;
    constexpr int kPerClient = 2;
    auto addressOf = [](int n) { return "127.0.4." + std::to_string(n); };
    for (int a = 1; a <= kAddresses; ++a) {
        ASSERT_EQ(page(addressOf(a), "earlier" + std::to_string(a)).http, 200);
        ASSERT_TRUE(
            has(submit(addressOf(a), "earlier" + std::to_string(a), kCashier, "guess"), "密码不正确"));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> checked{0};
    std::atomic<int> refusedAtOnce{0};
    std::atomic<int> signedIn{0};
    std::mutex mutex;
    std::condition_variable progress;
    auto guesser = [&](int first) {
        int guesses[kPerClient] = {};
        for (int round = 0; !stop; ++round) {
            const int slot = round % kPerClient;
            // Under both limits: four guesses per token, eight more per address.
            if (guesses[slot] >= 8)
                break;
            const int address = first + slot;
            const std::string token = "guess" + std::to_string(address) + (guesses[slot] < 4 ? "a" : "b");
            if (guesses[slot] % 4 == 0)
                page(addressOf(address), token);
            const HttpReply reply =
                submit(addressOf(address), token, "139999" + std::to_string(10000 + address),
                       "guess" + std::to_string(round));
            if (has(reply, "服务器繁忙")) {
                ++refusedAtOnce;
                progress.notify_all();
            } else if (has(reply, "密码不正确")) {
                ++guesses[slot];
                ++checked;
            } else if (has(reply, "登录成功")) {
                ++signedIn;
            }
        }
    };
    std::vector<std::thread> guessers;
    for (int a = 1; a <= kAddresses; a += kPerClient)
        guessers.emplace_back(guesser, a);

    // The owner comes once the line of checks has overflowed.
    {
        std::unique_lock lock(mutex);
        progress.wait_for(lock, std::chrono::seconds(60), [&] { return refusedAtOnce >= 20; });
    }
    const auto started = Steady::now();
    ASSERT_EQ(page("127.0.5.1", "owner").http, 200);
    int tries = 0;
    bool ownerIn = false;
    while (!ownerIn && tries < 100) {
        ++tries;
        ownerIn = has(submit("127.0.5.1", "owner", kBoss, "boss-pw"), "登录成功");
    }
    const double ownerMs = msSince(started);
    stop = true;
    for (std::thread& t : guessers)
        t.join();

    // How long the owner waits is measured by bench/server/SignInFloodBench.cpp; here only that the
    // owner gets in.
    EXPECT_TRUE(ownerIn);
    EXPECT_EQ(signedIn, 0);
    summary(
        "9 (password flood)",
        format("%d guesses checked from %d addresses, %d more refused at once (line full), %d sign-ins",
               checked.load(), kAddresses, refusedAtOnce.load(), signedIn.load()),
        format("the owner signed in: %s, after %d tries in %.0f ms", ownerIn ? "yes" : "no", tries, ownerMs));
}

// A self-signed certificate for 127.0.0.1 and its key, as PEM files in `dir`.
std::pair<std::string, std::string> selfSignedCertificate(const std::filesystem::path& dir)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    const std::string certPath = (dir / "cert.pem").string();
    const std::string keyPath = (dir / "key.pem").string();
    if (FILE* out = std::fopen(certPath.c_str(), "w")) {
        PEM_write_X509(out, cert);
        std::fclose(out);
    }
    if (FILE* out = std::fopen(keyPath.c_str(), "w")) {
        PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return {certPath, keyPath};
}

// The same drip against the server's HTTPS: the connections start a TLS record (a handshake of 512
// bytes) and never finish it. Tills' requests go over TLS.
TEST(HttpsAttack, DrippingHandshakesFromOneAddress)
{
    // An alert written to a connection the attacker has closed must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    FakeClock clock;
    const auto [cert, key] = selfSignedCertificate(dir.path());
    ServerOptions options;
    options.dbPath = (dir.path() / "shop.db").string();
    options.threads = 4;
    options.maxConnections = 64;
    options.tlsCert = cert;
    options.tlsKey = key;
    options.connections.request = std::chrono::milliseconds(1000);
    options.connections.idle = std::chrono::milliseconds(500);
    ServerHarness server(options, clock);

    Dripper dripper(server.port(), "127.0.0.8", std::string("\x16\x03\x01\x02\x00", 5));
    httplib::SSLClient till("127.0.0.1", server.port());
    till.enable_server_certificate_verification(false);
    int requests = 0;
    int failed = 0;
    double slowest = 0;
    const auto started = Steady::now();
    while (msSince(started) < 2500) {
        const auto one = Steady::now();
        const auto reply = till.Get("/pcNotice");
        slowest = std::max(slowest, msSince(one));
        ++requests;
        failed += !reply || reply->status != 200;
    }
    const auto [mostHeld, longestHold, opened] = dripper.stop();

    EXPECT_EQ(failed, 0);
    EXPECT_LT(slowest, 1000);
    EXPECT_LE(mostHeld, static_cast<int>(options.connections.perAddress));
    EXPECT_LT(longestHold, 1000 + 200 + 300);
    summary(
        "6 (dripping connections, HTTPS)",
        format("at most %d of 100 unfinished handshakes held at once (limit %zu per address), each closed "
               "after %.0f ms at most (limit here 1 s, 5 s in service); %d connections opened in 2.5 s",
               mostHeld, options.connections.perAddress, longestHold, opened),
        format("%d requests over TLS, %d failed, slowest %.0f ms", requests, failed, slowest));
}

} // namespace
} // namespace kovora::server::testing
