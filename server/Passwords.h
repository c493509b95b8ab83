#pragma once

#include <string>
#include <string_view>

namespace kovora::server {

// How much work a new password hash costs. Interactive is the server's setting; Minimal exists only
// so that test suites can create many accounts quickly (verification reads the cost from the hash).
enum class HashCost { Interactive, Minimal };

// A salted Argon2id hash in libsodium's self-describing text form.
std::string hashPassword(std::string_view password, HashCost cost = HashCost::Interactive);
bool verifyPassword(const std::string& hash, std::string_view password);
// Costs what verifying a real account's password costs, and always fails: used for phone numbers
// that have no account, so the answer takes as long as for a staff number with a wrong password.
void verifyAgainstDummy(std::string_view password);

// SHA-256 of a bearer value (session, report key) in hex: the database keeps only this, so a copy
// of the file hands out no live credentials.
std::string credentialHash(std::string_view value);

// Hex text of `bytes` bytes from the system's cryptographic generator.
std::string randomHex(size_t bytes);
// A uniformly random number in [0, upperBound).
uint32_t randomBelow(uint32_t upperBound);

} // namespace kovora::server
