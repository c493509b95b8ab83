#pragma once

#include <string>

namespace kovora::server {

// Copies the database at `dbPath` into the file `toPath` while a server may be using it: SQLite's
// online backup reads one consistent snapshot (every transaction committed before the copy began,
// none half), writes it to "<toPath>.part", checks it and only then renames it to `toPath`.
// Throws DatabaseError.
void backupDatabase(const std::string& dbPath, const std::string& toPath);

// Replaces the content of the database at `dbPath` with the backup `fromPath`, after checking the
// backup. Refuses (DatabaseError) while a server uses `dbPath`, and keeps servers from starting on
// it meanwhile.
void restoreDatabase(const std::string& dbPath, const std::string& fromPath);

} // namespace kovora::server
