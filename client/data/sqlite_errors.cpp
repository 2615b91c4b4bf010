#include "client/data/sqlite_errors.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace client::data {
namespace {

// The files keep the default VFS's own method tables, with xRead replaced. A VFS has a handful of
// tables (one per locking style); each gets its patched copy once, and entries are never removed,
// so the read path finds its original without a lock.
struct PatchedMethods {
    const sqlite3_io_methods* original = nullptr;
    sqlite3_io_methods patched{};
};
constexpr std::size_t kMaxMethodTables = 16;
std::array<PatchedMethods, kMaxMethodTables> patches;
std::atomic<std::size_t> patch_count{0};
std::mutex patch_mutex;

sqlite3_vfs* base_vfs = nullptr;
sqlite3_vfs reporting_vfs;
thread_local int last_system_error = 0;

const sqlite3_io_methods* originalOf(const sqlite3_io_methods* patched)
{
    const std::size_t count = patch_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i)
        if (&patches[i].patched == patched)
            return patches[i].original;
    return nullptr;
}

int readKeepingIoErrors(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    const sqlite3_io_methods* original = originalOf(file->pMethods);
    errno = 0;
    const int rc = original->xRead(file, buffer, amount, offset);
    if ((rc & 0xff) == SQLITE_IOERR && rc != SQLITE_IOERR_SHORT_READ) {
        last_system_error = errno;
        return rc == SQLITE_IOERR_CORRUPTFS ? SQLITE_IOERR_READ : rc;
    }
    return rc;
}

const sqlite3_io_methods* patchedFor(const sqlite3_io_methods* original)
{
    std::lock_guard lock(patch_mutex);
    const std::size_t count = patch_count.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i)
        if (patches[i].original == original)
            return &patches[i].patched;
    if (count == kMaxMethodTables)
        return original;   // not expected; the file then reads as SQLite itself would
    patches[count].original = original;
    patches[count].patched = *original;
    patches[count].patched.xRead = readKeepingIoErrors;
    patch_count.store(count + 1, std::memory_order_release);
    return &patches[count].patched;
}

int openFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    const int rc = base_vfs->xOpen(base_vfs, name, file, flags, out_flags);
    if (rc == SQLITE_OK && file->pMethods)
        file->pMethods = patchedFor(file->pMethods);
    return rc;
}

int lastError(sqlite3_vfs*, int size, char* text)
{
    if (last_system_error != 0)
        return last_system_error;
    return base_vfs->xGetLastError ? base_vfs->xGetLastError(base_vfs, size, text) : 0;
}

const char* ioErrorName(int extended)
{
    switch (extended) {
    case SQLITE_IOERR_READ: return "SQLITE_IOERR_READ";
    case SQLITE_IOERR_SHORT_READ: return "SQLITE_IOERR_SHORT_READ";
    case SQLITE_IOERR_WRITE: return "SQLITE_IOERR_WRITE";
    case SQLITE_IOERR_FSYNC: return "SQLITE_IOERR_FSYNC";
    case SQLITE_IOERR_DIR_FSYNC: return "SQLITE_IOERR_DIR_FSYNC";
    case SQLITE_IOERR_TRUNCATE: return "SQLITE_IOERR_TRUNCATE";
    case SQLITE_IOERR_FSTAT: return "SQLITE_IOERR_FSTAT";
    case SQLITE_IOERR_UNLOCK: return "SQLITE_IOERR_UNLOCK";
    case SQLITE_IOERR_RDLOCK: return "SQLITE_IOERR_RDLOCK";
    case SQLITE_IOERR_DELETE: return "SQLITE_IOERR_DELETE";
    case SQLITE_IOERR_DELETE_NOENT: return "SQLITE_IOERR_DELETE_NOENT";
    case SQLITE_IOERR_ACCESS: return "SQLITE_IOERR_ACCESS";
    case SQLITE_IOERR_LOCK: return "SQLITE_IOERR_LOCK";
    case SQLITE_IOERR_CLOSE: return "SQLITE_IOERR_CLOSE";
    case SQLITE_IOERR_SEEK: return "SQLITE_IOERR_SEEK";
    case SQLITE_IOERR_NOMEM: return "SQLITE_IOERR_NOMEM";
    default: return nullptr;
    }
}

}  // namespace

const char* reportingVfsName()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        base_vfs = sqlite3_vfs_find(nullptr);
        reporting_vfs = *base_vfs;
        reporting_vfs.zName = "zvit-io";
        reporting_vfs.pNext = nullptr;
        reporting_vfs.xOpen = openFile;
        reporting_vfs.xGetLastError = lastError;
        sqlite3_vfs_register(&reporting_vfs, 0);
    });
    return reporting_vfs.zName;
}

QString sqliteErrorText(sqlite3* db)
{
    QString text = QString::fromUtf8(sqlite3_errmsg(db));
    const int extended = sqlite3_extended_errcode(db);
    if ((extended & 0xff) != SQLITE_IOERR)
        return text;
    const char* name = ioErrorName(extended);
    text += QStringLiteral(" (") + (name ? QString::fromLatin1(name) : QStringLiteral("SQLITE_IOERR %1").arg(extended));
    if (const int system_error = sqlite3_system_errno(db); system_error != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(system_error));
    return text + QLatin1Char(')');
}

}  // namespace client::data
