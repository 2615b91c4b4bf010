// What the data module says when SQLite fails, and the file layer that keeps I/O errors what
// they are.
//
// SQLite turns a read that fails with EIO into "database disk image is malformed" (its
// SQLITE_IOERR_CORRUPTFS ends as SQLITE_CORRUPT), which tells the user a table is destroyed when
// the disk failed once. The data module's connections open their files through a VFS that is the
// system's own except for that: such a read stays a read error, and the errno of the failed call
// is kept for sqlite3_system_errno.
#pragma once

#include <QString>

struct sqlite3;

namespace client::data {

// The name of that VFS, registered on first use (it wraps the default VFS of that moment).
const char* reportingVfsName();

// SQLite's message for the connection's last error; an I/O error also names its extended code
// and what the system said ("disk I/O error (SQLITE_IOERR_READ: Input/output error)").
QString sqliteErrorText(sqlite3* db);

}  // namespace client::data
