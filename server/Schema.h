#pragma once

namespace kovora::server {

class Connection;

// The schema version this server writes (SQLite: PRAGMA user_version; PostgreSQL: a table).
constexpr int kSchemaVersion = 10;

// Creates the tables of a new file or upgrades an older one, one numbered step per version, up to
// `target` (tests make files of older versions with it); refuses a file written by a newer server.
void migrate(Connection& connection, int target = kSchemaVersion);

// The schema version the store holds (0 for an empty one).
int storedSchemaVersion(Connection& connection);

} // namespace kovora::server
