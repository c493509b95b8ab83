#pragma once

#include "server/Clock.h"
#include "server/Database.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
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
constexpr int64_t kSessionLifetimeMs = 16 * 3600 * 1000;
constexpr int64_t kPayOrderClosesAfterMs = 45 * 1000;
constexpr int kSignInAttemptsPerToken = 5;
// Wrong passwords for one phone number within the window lock that number's sign-in for the window.
constexpr int kSignInFailuresPerPhone = 20;
constexpr int64_t kSignInFailureWindowMs = 15 * 60 * 1000;

// The code that marks a cart line without barcode; such lines have no goods and no stock.
constexpr std::string_view kNoBarcode = "0000000000000";

struct ApiReply
{
    int httpStatus = 200;
    nlohmann::json body;
};

enum class SignInOutcome { SignedIn, BadToken, Expired, AlreadyUsed, WrongPassword, TooManyAttempts };

// The shop's request handling, independent of HTTP: one call per request.
class Api
{
public:
    Api(Database& database, const Clock& clock, ApiOptions options = {});

    bool knows(std::string_view endpoint) const;

    // Answers one request to `endpoint` (the path without its leading '/'). `authorization` is the
    // request's Authorization header (empty when absent). Unknown endpoints give HTTP 404.
    ApiReply handle(std::string_view endpoint, const Params& params, std::string_view authorization) const;

    // The phone sign-in page: the token is seen (its two minutes start at the first sight) ...
    bool noteSignInToken(std::string_view token) const;
    // ... and a phone number with its password signs the token in.
    SignInOutcome signIn(std::string_view token, std::string_view phone, std::string_view password) const;

    // A new session for an account, as pcIsLogin hands out (also used by tests and tools).
    std::string createSession(std::string_view phone) const;

private:
    Database& m_database;
    const Clock& m_clock;
    ApiOptions m_options;
};

bool isValidUtf8(std::string_view text);
bool isValidSignInToken(std::string_view token);

} // namespace kovora::server
