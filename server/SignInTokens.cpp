/*
 * Keeps the QR sign-in state and the wrong-password log in the sign_in_tokens and
 * password_failures tables, so callers share it through the database rather than memory.
 * recordSignInToken creates a row at a token's first sight; bindSignInToken, openSignInPage,
 * confirmSignIn and collectSignIn then move it forward. Each of those is one UPDATE whose WHERE
 * clause holds the state it expects, and it reports success only when db.changes() is exactly 1. A
 * repeated or racing call, or a row in the wrong state, therefore returns false and changes
 * nothing.
 */
#include "server/SignInTokens.h"

#include "server/Api.h"
#include "server/Database.h"

namespace kovora::server {

bool SignInToken::live(int64_t now) const
{
    // The bound is strict: a token first seen at 1000 stops being live exactly at 1000 plus the
    // lifetime.
    return now < firstSeenMs + kSignInTokenLifetimeMs;
}

std::optional<SignInToken> readSignInToken(Connection& db, const std::string& token)
{
    Query q = db.query("SELECT first_seen_ms, secret_hash, bound_address, voided, page_address, failures, "
                       "phone, collected FROM sign_in_tokens WHERE token = ?");
    q.bindAll(token);
    if (!q.step())
        return std::nullopt;
    SignInToken t;
    t.firstSeenMs = q.integer(0);
    t.secretHash = q.text(1);
    t.boundAddress = q.text(2);
    t.voided = q.integer(3) != 0;
    // pageUsed comes from the NULL test, not from the text, which openSignInPage fills only once.
    t.pageUsed = !q.isNull(4);
    t.pageAddress = q.text(4);
    t.failures = static_cast<int>(q.integer(5));
    t.phone = q.text(6);
    t.collected = q.integer(7) != 0;
    return t;
}

std::optional<SignInToken> recordSignInToken(Connection& db, const std::string& token, int64_t now)
{
    // A known token is returned as it stands, with no count and no cleanup.
    if (std::optional<SignInToken> known = readSignInToken(db, token))
        return known;
    int64_t rows = 0;
    {
        Query count = db.query("SELECT COUNT(*) FROM sign_in_tokens");
        rows = count.step() ? count.integer(0) : 0;
    }
    // Expired rows are deleted only when the table is full, and rows drops by the number deleted.
    if (rows >= static_cast<int64_t>(kSignInTokensMax)) {
        // Past its life and the grace for collecting, a token is of no use to anyone.
        db.query("DELETE FROM sign_in_tokens WHERE first_seen_ms <= ?")
            .bindAll(now - kSignInTokenLifetimeMs - kSignInCollectGraceMs)
            .run();
        rows -= db.changes();
    }
    if (rows >= static_cast<int64_t>(kSignInTokensMax))
        return std::nullopt;
    // DO NOTHING keeps any row that appeared after the first read; the re-read then returns
    // whichever row exists.
    db.query("INSERT INTO sign_in_tokens(token, first_seen_ms) VALUES(?, ?) ON CONFLICT(token) DO NOTHING")
        .bindAll(token, now)
        .run();
    return readSignInToken(db, token);
}

int64_t signInTokensHeldBy(Connection& db, std::string_view address, int64_t now)
{
    Query q = db.query("SELECT COUNT(*) FROM sign_in_tokens WHERE first_seen_ms > ? "
                       "AND (page_address = ? OR bound_address = ?)");
    q.bindAll(now - kSignInTokenLifetimeMs, address, address);
    return q.step() ? q.integer(0) : 0;
}

bool roomForSignInToken(Connection& db, std::string_view address, int64_t now)
{
    if (signInTokensHeldBy(db, address, now) >= static_cast<int64_t>(kSignInTokensPerAddress))
        return false;
    Query q = db.query("SELECT COUNT(*), MIN(first_seen_ms) FROM sign_in_tokens");
    // A full table still has room when its oldest row is past the lifetime plus the grace, the
    // same rows recordSignInToken would delete.
    if (!q.step() || q.integer(0) < static_cast<int64_t>(kSignInTokensMax))
        return true;
    return q.integer(1) <= now - kSignInTokenLifetimeMs - kSignInCollectGraceMs;
}

bool bindSignInToken(Connection& db, const std::string& token, const std::string& secretHash,
                     std::string_view address)
{
    // Only the first secret binds; a later bind finds secret_hash set and returns false.
    db.query("UPDATE sign_in_tokens SET secret_hash = ?, bound_address = ? WHERE token = ? AND secret_hash "
             "IS NULL")
        .bindAll(secretHash, address, token)
        .run();
    return db.changes() == 1;
}

bool voidSignInToken(Connection& db, const std::string& token)
{
    // voided = 0 makes a second void return false.
    db.query("UPDATE sign_in_tokens SET voided = 1 WHERE token = ? AND voided = 0").bindAll(token).run();
    return db.changes() == 1;
}

bool openSignInPage(Connection& db, const std::string& token, std::string_view address)
{
    db.query("UPDATE sign_in_tokens SET page_address = ? WHERE token = ? AND page_address IS NULL")
        .bindAll(address, token)
        .run();
    return db.changes() == 1;
}

bool countSignInFailure(Connection& db, const std::string& token)
{
    // No state condition here: false only when the token has no row.
    db.query("UPDATE sign_in_tokens SET failures = failures + 1 WHERE token = ?").bindAll(token).run();
    return db.changes() == 1;
}

bool confirmSignIn(Connection& db, const std::string& token, std::string_view phone, int64_t now)
{
    // The age test matches live(), and phone IS NULL lets only the first confirmation apply.
    db.query("UPDATE sign_in_tokens SET phone = ? WHERE token = ? AND phone IS NULL AND voided = 0 "
             "AND first_seen_ms > ?")
        .bindAll(phone, token, now - kSignInTokenLifetimeMs)
        .run();
    return db.changes() == 1;
}

bool collectSignIn(Connection& db, const std::string& token, const std::string& secretHash)
{
    // The secret must match the bound hash, so only the bound till can collect.
    db.query("UPDATE sign_in_tokens SET collected = 1 WHERE token = ? AND collected = 0 AND voided = 0 "
             "AND phone IS NOT NULL AND secret_hash = ?")
        .bindAll(token, secretHash)
        .run();
    return db.changes() == 1;
}

int64_t recentPasswordFailures(Connection& db, std::string_view address, int64_t now)
{
    Query q = db.query("SELECT COUNT(*) FROM password_failures WHERE address = ? AND at_ms > ?");
    q.bindAll(address, now - kSignInFailureWindowMs);
    return q.step() ? q.integer(0) : 0;
}

void notePasswordFailure(Connection& db, std::string_view address, int64_t now)
{
    // Failures older than the window count for nobody; the index on the time finds them at once.
    db.query("DELETE FROM password_failures WHERE at_ms <= ?").bindAll(now - kSignInFailureWindowMs).run();
    db.query("INSERT INTO password_failures(address, at_ms) VALUES(?, ?)").bindAll(address, now).run();
}

} // namespace kovora::server
