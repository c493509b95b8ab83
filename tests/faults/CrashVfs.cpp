/*
 * Wraps SQLite's "unix" VFS so that every file the program opens goes through io-methods that only
 * pass each call on, except xSync. Install copies the real VFS, makes each file handle big enough
 * for the real handle to follow ours, and registers the copy as the default VFS. Arm turns on sync
 * counting. When the count reaches the number given to Install, the process exits with
 * CrashExitCode before that sync reaches the disk. Syncs returns the count, so a run that finishes
 * can report how many crash points there were.
 */
#include "tests/faults/CrashVfs.h"

#include <atomic>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace crashvfs {

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
// Zero means no crash; with 3, the third sync counted after Arm(true) ends the process.
std::atomic<long> g_crashAt{0};
std::atomic<long> g_syncs{0};
// Syncs before Arm(true), such as those made while the database opens, are neither counted nor
// crashed at.
std::atomic<bool> g_armed{false};

// Our file handle: the io-methods pointer SQLite sees, then the real VFS's own handle.
struct File
{
    sqlite3_file base;
    // The real VFS's handle sits right after this struct, in the space Install adds to szOsFile.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->real();
}

int xClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}
int xWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    if (g_armed.load()) {
        // The pre-increment returns the new count, so the first armed sync is number 1.
        const long n = ++g_syncs;
        const long at = g_crashAt.load();
        // The crash comes where the program waits for the disk: before this sync is done.
        if (at > 0 && n == at)
            _exit(CrashExitCode);
    }
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xLock(real(f), level);
}
int xUnlock(sqlite3_file* f, int level)
{
    return real(f)->pMethods->xUnlock(real(f), level);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f)
{
    real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    return real(f)->pMethods->xUnfetch(real(f), offset, page);
}

// Version 3 makes SQLite use the shared-memory and fetch entries, which the write-ahead log needs,
// so these are forwarded as well.
const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    File* ours = reinterpret_cast<File*>(file);
    // Cleared first so that a failed open leaves no methods, and SQLite then never calls our
    // xClose on it.
    ours->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, ours->real(), flags, outFlags);
    // A file the real VFS did not open must not be closed through us.
    if (rc == SQLITE_OK && ours->real()->pMethods)
        ours->base.pMethods = &kMethods;
    return rc;
}

} // namespace

bool Install(long crashAtSync)
{
    g_crashAt = crashAtSync;
    g_real = sqlite3_vfs_find("unix");
    if (!g_real)
        return false;
    // The copy keeps every other entry of the real VFS, such as delete and access, so only opening
    // a file differs.
    std::memcpy(&g_vfs, g_real, sizeof g_vfs);
    // For example, if the real handle is 100 bytes, our handle is sizeof(File) plus 100.
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.zName = "kovora-crash";
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = xOpen;
    // The 1 makes this VFS the default, so connections that name no VFS use it.
    return sqlite3_vfs_register(&g_vfs, 1) == SQLITE_OK;
}

void Arm(bool armed)
{
    g_armed = armed;
}

long Syncs()
{
    return g_syncs.load();
}

} // namespace crashvfs
