#pragma once

#include "server/Clock.h"
#include "server/Database.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kovora::server {

// Query values by name, already percent-decoded (the first value counts when a name repeats).
using Params = std::multimap<std::string, std::string>;

struct ApiOptions
{
    // A sandbox payment code that will be paid is paid this long after its order was created.
    int64_t payDelayMs = 2000;
    // Proposes the first twelve digits of a new in-store barcode; empty = random digits "2" + 11.
    std::function<std::string()> barcodeCandidate;
};

// How long things last, in milliseconds.
constexpr int64_t kSignInTokenLifetimeMs = 2 * 60 * 1000;
// A sign-in confirmed on the phone just before its token expired is still handed to the till that
// bound the token at its next poll, up to this long after the expiry (the till polls every 3 s).
constexpr int64_t kSignInCollectGraceMs = 30 * 1000;
constexpr int64_t kSessionLifetimeMs = 16 * 3600 * 1000;
// The program polls pcQueryOrder at most 36 times one second apart, the last about 35 s after
// pcGoPay; an order still unpaid 30 s after its creation is closed, so it is final (paid or closed)
// before the program stops asking.
constexpr int64_t kPayOrderClosesAfterMs = 30 * 1000;
// A payment code is good for one basket, and for a short while: the same sale (shop and sale_no)
// sending a code again within this time gets the order the code made (a till whose reply was
// lost); any other sale's pcGoPay with that code is refused, and so is the same sale's after this
// time unless the code's order was paid. A WeChat payment code lives about a minute.
constexpr int64_t kPaymentCodeLifetimeMs = 2 * 60 * 1000;
// pcGoPay's refusals of a code it has seen.
inline constexpr const char* kCodeOfAnotherSale = "该付款码已用于其他销售";
inline constexpr const char* kCodeExpired = "付款码已过期,请顾客刷新付款码";
constexpr int kSignInAttemptsPerToken = 5;
// Wrong passwords from one source address within the window refuse that address's further
// attempts until the window has passed; the account itself is never locked.
constexpr int kSignInFailuresPerAddress = 10;
constexpr int64_t kSignInFailureWindowMs = 15 * 60 * 1000;
// Password checks (Argon2, tens of megabytes each) run this many at a time, with this many more
// waiting; a submission that finds the line full is answered at once ("服务器繁忙") instead of
// queueing behind a flood of guesses, and one from an address with fewer recent wrong passwords
// takes the place of one with more.
constexpr size_t kPasswordChecksAtOnce = 2;
constexpr size_t kPasswordChecksWaiting = 6;
// Sign-in tokens kept at a time (in the database, shared by every server process on it).
constexpr size_t kSignInTokensMax = 4096;
// Live tokens one source address may hold by opening their sign-in page or binding them with a
// till's secret: a phone or a till needs one or two at a time, and an address that asks for more
// is refused instead of pushing other people's tokens out of the table.
constexpr size_t kSignInTokensPerAddress = 8;
// A report key delivers sales its cashier made while signed in, which the till may still hold in
// its outbox: for the session's life and a day more, and for a day after the cashier clocks out
// (the outbox tries every minute, then after 1, 2, 4 ... 60 minutes of refusals; a day covers an
// outage of the shop's network or server overnight).
constexpr int64_t kReportKeyAfterSignInEndsMs = int64_t{24} * 3600 * 1000;
constexpr int64_t kReportKeyLifetimeMs = kSessionLifetimeMs + kReportKeyAfterSignInEndsMs;
// The header in which the till sends its own secret with its pcIsLogin polls.
constexpr const char* kTillSecretHeader = "X-Till-Secret";

struct ApiReply
{
    int httpStatus = 200;
    nlohmann::json body;
};

// What a request carries besides its path and query.
struct RequestInfo
{
    // The Authorization header (empty when absent).
    std::string_view authorization;
    // The till's secret header of pcIsLogin (empty when absent).
    std::string_view tillSecret;
    // The source address of the connection (empty when not known).
    std::string_view address;
};

enum class SignInOutcome { SignedIn, BadToken, Expired, AlreadyUsed, WrongPassword, TooManyAttempts, Busy };
enum class PasswordCheck { Right, Wrong, TooManyAttempts, Busy };

// The shop's request handling, independent of HTTP: one call per request.
class Api
{
public:
    Api(Database& database, const Clock& clock, ApiOptions options = {});
    ~Api();

    bool knows(std::string_view endpoint) const;

    // Answers one request to `endpoint` (the path without its leading '/'). `authorization` is the
    // request's Authorization header (empty when absent). Unknown endpoints give HTTP 404.
    ApiReply handle(std::string_view endpoint, const Params& params, const RequestInfo& request) const;
    ApiReply handle(std::string_view endpoint, const Params& params, std::string_view authorization) const
    {
        return handle(endpoint, params, RequestInfo{authorization, {}, {}});
    }

    // The phone sign-in page, opened from `address`: the token is seen (its two minutes start at
    // the first sight) ...
    bool noteSignInToken(std::string_view token, std::string_view address = {}) const;
    // ... and a phone number with its password signs the token in. `address` is the submitting
    // device's address, for throttling guesses.
    SignInOutcome signIn(std::string_view token, std::string_view phone, std::string_view password,
                         std::string_view address = {}) const;

    // A phone number and its password, checked under the same throttles as the sign-in page (wrong
    // passwords per source address, the line of password checks). A disabled account never matches.
    PasswordCheck checkPassword(std::string_view phone, std::string_view password,
                                std::string_view address) const;

    // A new session for an account, as pcIsLogin hands out (also used by tests and tools).
    std::string createSession(std::string_view phone) const;

    // A new report key for an account (see pcIsLogin); also used by tests and tools.
    std::string createReportKey(std::string_view phone) const;

    struct SignInState;

private:
    Database& m_database;
    const Clock& m_clock;
    ApiOptions m_options;
    std::unique_ptr<SignInState> m_signIn;
};

bool isValidUtf8(std::string_view text);
bool isValidSignInToken(std::string_view token);

} // namespace kovora::server
