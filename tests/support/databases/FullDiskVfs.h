// FullDiskVfs: a disk that fills up, for the tests of the flight log. While it lives, SQLite's
// default file system is a wrapper of the real one that has only so many bytes free: a write that
// would grow the files by more fails with SQLITE_FULL, as on a full disk; a deleted or truncated
// file gives its bytes back. Without a limit set, the space is unlimited. One at a time per
// process; the byte count may be changed from any thread.
#pragma once

#include <cstdint>

struct sqlite3_vfs;

namespace vantrel::test {

class FullDiskVfs {
  public:
    static constexpr int64_t unlimited = -1;

    FullDiskVfs();
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    // The bytes the files may still grow by (unlimited: no limit).
    void setFree(int64_t bytes);
    int64_t free() const;
};

}  // namespace vantrel::test
