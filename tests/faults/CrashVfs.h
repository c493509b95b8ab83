#pragma once

// A crash switch for the local database: an SQLite VFS, registered as the default, that wraps the
// system's "unix" VFS and ends the process with _exit(CrashExitCode) at the N-th xSync of any file
// (database, write-ahead log, journal) once armed. The program's connections go through it because
// Qt's SQLite driver uses the same system libsqlite3.
namespace crashvfs {

constexpr int CrashExitCode = 86;

// Registers the VFS as the default. crashAtSync = 0 only counts. Call before any database opens.
// Returns false when the "unix" VFS is missing or the registration failed.
bool Install(long crashAtSync);
// Syncs count only while armed.
void Arm(bool armed);
// Syncs counted so far while armed.
long Syncs();

} // namespace crashvfs
