#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kovora::server {

// Copies a shop's SQLite file `fromPath` (brought to the current schema first) into the empty
// PostgreSQL database `toAddress`, all in one transaction: every table's rows with their keys, the
// keys' sequences moved past them, and the rows of every table counted on both sides. Refuses a
// target that holds any row, and a file a running server holds. Throws DatabaseError. Returns the
// tables and their row counts.
std::vector<std::pair<std::string, int64_t>> copyStore(const std::string& fromPath,
                                                       const std::string& toAddress);

} // namespace kovora::server
