/*
 * Wraps libsodium for the server's credentials. It covers password hashes and their verification,
 * a dummy check that evens out timing for unknown accounts, hex SHA-256 digests of bearer values,
 * and random hex text and bounded numbers. Every entry point first calls ensureSodium.
 */
#include "server/Passwords.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>
#include <vector>

namespace kovora::server {

namespace {

void ensureSodium()
{
    // The function-local static runs sodium_init once, even with concurrent first callers. A
    // failure is remembered, so every later call throws too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

std::string hashPassword(std::string_view password, HashCost cost)
{
    ensureSodium();
    char out[crypto_pwhash_STRBYTES];
    const unsigned long long ops =
        cost == HashCost::Interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : crypto_pwhash_OPSLIMIT_MIN;
    const size_t mem =
        cost == HashCost::Interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : crypto_pwhash_MEMLIMIT_MIN;
    if (crypto_pwhash_str(out, password.data(), password.size(), ops, mem) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // crypto_pwhash_str writes a null-terminated string into out, so the conversion to std::string
    // stops at its end.
    return out;
}

bool verifyPassword(const std::string& hash, std::string_view password)
{
    ensureSodium();
    // Each check takes tens of megabytes for a moment; two at a time keep a burst of sign-ins
    // (or of guesses) from exhausting the machine's memory.
    static std::counting_semaphore<2> slots(2);
    // The Release destructor gives the slot back on every exit from this function.
    slots.acquire();
    struct Release
    {
        ~Release() { slots.release(); }
    } release;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void verifyAgainstDummy(std::string_view password)
{
    // Hashed once, at the cost real accounts are created with.
    static const std::string dummy = hashPassword(randomHex(16), HashCost::Interactive);
    // The result is discarded; only the time spent matters.
    verifyPassword(dummy, password);
}

std::string credentialHash(std::string_view value)
{
    ensureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(value.data()), value.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

std::string randomHex(size_t bytes)
{
    ensureSodium();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // One extra byte holds the terminator that sodium_bin2hex writes. pop_back then removes it,
    // leaving exactly 2 × bytes characters.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    return hex;
}

uint32_t randomBelow(uint32_t upperBound)
{
    ensureSodium();
    return randombytes_uniform(upperBound);
}

} // namespace kovora::server
