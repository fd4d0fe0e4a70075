// A SQLite VFS for tests that forwards to the default one and injects disk faults.
#pragma once

namespace faultvfs {

enum class Mode {
    None,
    ReadOnly,  // database files opened for writing are opened read-only, as for a protected file
    DiskFull,  // every write fails with SQLITE_FULL
};

// Registers the VFS (once) and returns its name.
const char* install();
void setMode(Mode mode);

}  // namespace faultvfs
