#pragma once

namespace kovora::server {

class Connection;

// The schema version this server writes into PRAGMA user_version.
constexpr int kSchemaVersion = 3;

// Creates the tables of a new file or upgrades an older one; refuses a file written by a newer server.
void migrate(Connection& connection);

} // namespace kovora::server
