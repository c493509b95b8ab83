#pragma once

#include <string>

namespace kovora::server {

// Copies the database at `dbPath` into the file `toPath` while a server may be using it: SQLite's
// online backup reads one consistent snapshot (every transaction committed before the copy began,
// none half), writes it to "<toPath>.part", checks it and only then renames it to `toPath`. The copy
// holds members' phones and password hashes, so it is readable by its owner only (0600). An existing
// `toPath` is replaced only with `overwrite`; otherwise the backup is refused. Throws DatabaseError.
void backupDatabase(const std::string& dbPath, const std::string& toPath, bool overwrite = false);

// Replaces the content of the database at `dbPath` with the backup `fromPath`, after checking the
// backup. Refuses (DatabaseError) while a server uses `dbPath`, and keeps servers from starting on
// it meanwhile. An existing database keeps its owner and mode; a new one is created 0600 and, when
// run as root, owned like the folder that holds it, so the service user can open it afterwards.
void restoreDatabase(const std::string& dbPath, const std::string& fromPath);

} // namespace kovora::server
