#pragma once

// The state of QR sign-ins and the wrong-password throttle, kept in the database so that every
// server process on it sees the same: a till may poll one process while the phone signs in through
// another. Each change is one conditional statement, true when it applied; the callers that create
// rows or look at more than one row do so inside a Transaction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovora::server {

class Connection;

struct SignInToken
{
    int64_t firstSeenMs = 0;
    // The hash of the till's secret, bound at the first poll that carries one; empty until then.
    std::string secretHash;
    // The address of the poll that bound the secret.
    std::string boundAddress;
    // Polled with two different secrets: nobody gets this token's session.
    bool voided = false;
    // The sign-in page was opened or submitted for it, first from `pageAddress`.
    bool pageUsed = false;
    std::string pageAddress;
    int failures = 0;
    // The account signed in with the token, once the password was right.
    std::string phone;
    bool collected = false;

    bool live(int64_t now) const;
};

std::optional<SignInToken> readSignInToken(Connection& db, const std::string& token);

// The token's record, created at its first sight; nullopt when the table is full of live tokens
// (expired ones make room first). A token is created only to be bound by a till or opened on a
// phone at once, by an address under its share of tokens, so every row is claimed by someone and is
// kept until it expires. Runs inside the caller's transaction.
std::optional<SignInToken> recordSignInToken(Connection& db, const std::string& token, int64_t now);

// Live tokens whose page `address` opened or which it bound.
int64_t signInTokensHeldBy(Connection& db, std::string_view address, int64_t now);
// Whether a new token from `address` would be taken: the address holds less than its share and the
// table has room. Read before a write transaction is opened, so a refusal writes (and flushes)
// nothing; the transaction checks again.
bool roomForSignInToken(Connection& db, std::string_view address, int64_t now);

// Binds an unbound token to a till's secret (its hash) and address.
bool bindSignInToken(Connection& db, const std::string& token, const std::string& secretHash,
                     std::string_view address);
// Voids a token bound to another secret.
bool voidSignInToken(Connection& db, const std::string& token);
// Marks the page as opened from `address`, the first time.
bool openSignInPage(Connection& db, const std::string& token, std::string_view address);
bool countSignInFailure(Connection& db, const std::string& token);
// The account confirmed on the phone, while the token is live, not voided and not yet signed in.
bool confirmSignIn(Connection& db, const std::string& token, std::string_view phone, int64_t now);
// The bound till takes the confirmed sign-in, once.
bool collectSignIn(Connection& db, const std::string& token, const std::string& secretHash);

// Wrong passwords from `address` within the throttle's window.
int64_t recentPasswordFailures(Connection& db, std::string_view address, int64_t now);
// Records a wrong password from `address` and forgets those older than the window. Runs inside the
// caller's transaction.
void notePasswordFailure(Connection& db, std::string_view address, int64_t now);

} // namespace kovora::server
