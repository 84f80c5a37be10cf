/*
 * Wraps SQLite's default file system in one that forwards every call but counts file growth
 * against a shared byte budget. Each opened file is a File header followed, in the same
 * allocation, by the real file system's own file, and every method passes the call straight to
 * that real file. A write that would move a file's end past its current size first takes the
 * growth from freeBytes and returns SQLITE_FULL when too little is left; a truncation or delete
 * hands the freed bytes back. The constructor registers the wrapper as the default, and the
 * destructor restores the real file system. realVfs doubles as the guard that allows one instance
 * at a time.
 */
#include "tests/support/databases/FullDiskVfs.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace vantrel::test {

namespace {

// Shared by every file of the wrapper and atomic because setFree may run on a thread other than
// SQLite's; unlimited (-1) switches counting off.
std::atomic<int64_t> freeBytes{FullDiskVfs::unlimited};
// Non-null only while an instance lives.
sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs wrapperVfs;

// A file of the wrapper: the real file's storage follows it.
struct File {
    // Must come first so that SQLite's sqlite3_file pointer can be cast to File.
    sqlite3_file base;
    // Points just past this struct, into the extra bytes that szOsFile reserves.
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

// A failing xFileSize counts as size 0, which charges a write for its whole end offset.
int64_t sizeOf(sqlite3_file* real) {
    sqlite3_int64 size = 0;
    return real->pMethods->xFileSize(real, &size) == SQLITE_OK ? size : 0;
}

// Takes growth bytes from the free space; false when there are not that many.
bool take(int64_t growth) {
    // When the exchange fails, now is reloaded and both checks run again on the value another
    // thread stored. With 100 bytes free, growth 40 leaves 60; growth 120 fails and leaves 100.
    int64_t now = freeBytes.load();
    do {
        if (now == FullDiskVfs::unlimited) {
            return true;
        }
        if (growth > now) {
            return false;
        }
    } while (!freeBytes.compare_exchange_weak(now, now - growth));
    return true;
}

// While unlimited, nothing is added, so bytes given back never turn -1 into a count.
void giveBack(int64_t bytes) {
    int64_t now = freeBytes.load();
    while (now != FullDiskVfs::unlimited && !freeBytes.compare_exchange_weak(now, now + bytes)) {
    }
}

int fileClose(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xClose(real);
}
int fileRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xRead(real, data, amount, offset);
}
int fileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realOf(file);
    // Charges only the part beyond the current end, never below zero: a 4096-byte write at offset
    // 8192 into a 10000-byte file takes 2288, and an overwrite inside the file takes 0. A refused
    // write never reaches the real file.
    if (!take(std::max<int64_t>(0, offset + amount - sizeOf(real)))) {
        return SQLITE_FULL;
    }
    return real->pMethods->xWrite(real, data, amount, offset);
}
int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = realOf(file);
    // The size is read before truncating, and bytes are given back only when the file actually
    // shrank.
    const int64_t before = sizeOf(real);
    const int result = real->pMethods->xTruncate(real, size);
    if (result == SQLITE_OK && size < before) {
        giveBack(before - size);
    }
    return result;
}
int fileSync(sqlite3_file* file, int flags) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSync(real, flags);
}
int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileSize(real, size);
}
int fileLock(sqlite3_file* file, int level) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xLock(real, level);
}
int fileUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xUnlock(real, level);
}
int fileCheckReservedLock(sqlite3_file* file, int* out) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xCheckReservedLock(real, out);
}
int fileControl(sqlite3_file* file, int op, void* arg) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xFileControl(real, op, arg);
}
int fileSectorSize(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xSectorSize(real);
}
int fileDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = realOf(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory (no WAL) and no memory mapping, so that every write comes here.
const sqlite3_io_methods fileMethods = {1,
                                        fileClose,
                                        fileRead,
                                        fileWrite,
                                        fileTruncate,
                                        fileSync,
                                        fileSize,
                                        fileLock,
                                        fileUnlock,
                                        fileCheckReservedLock,
                                        fileControl,
                                        fileSectorSize,
                                        fileDeviceCharacteristics,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};

// The real file goes in the bytes right after File. base.pMethods stays null unless the real open
// set its own methods, so SQLite does not close a file that was never opened.
int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    File* wrapper = reinterpret_cast<File*>(file);
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->base.pMethods = nullptr;
    const int result = realVfs->xOpen(realVfs, name, wrapper->real, flags, outFlags);
    if (wrapper->real->pMethods != nullptr) {
        wrapper->base.pMethods = &fileMethods;
    }
    return result;
}

// The size is read before deleting, because afterwards the file is gone; a file stat cannot read
// gives back 0.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDirectory) {
    struct stat status {};
    const int64_t size = ::stat(name, &status) == 0 ? status.st_size : 0;
    const int result = realVfs->xDelete(realVfs, name, syncDirectory);
    if (result == SQLITE_OK) {
        giveBack(size);
    }
    return result;
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return realVfs->xAccess(realVfs, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return realVfs->xFullPathname(realVfs, name, size, out);
}
int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return realVfs->xRandomness(realVfs, size, out);
}
int vfsSleep(sqlite3_vfs*, int microseconds) {
    return realVfs->xSleep(realVfs, microseconds);
}
int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return realVfs->xCurrentTime(realVfs, out);
}
int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return realVfs->xGetLastError(realVfs, size, out);
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return realVfs->xCurrentTimeInt64(realVfs, out);
}

}  // namespace

// sqlite3_initialize runs first so that the default file system exists when it is looked up.
// iVersion 2 covers every method up to xCurrentTimeInt64.
FullDiskVfs::FullDiskVfs() {
    if (realVfs != nullptr) {
        throw std::logic_error("one FullDiskVfs at a time");
    }
    sqlite3_initialize();
    realVfs = sqlite3_vfs_find(nullptr);
    wrapperVfs = sqlite3_vfs{};
    wrapperVfs.iVersion = 2;
    // SQLite allocates this many bytes for each file, enough for the File header followed by the
    // real file.
    wrapperVfs.szOsFile = static_cast<int>(sizeof(File)) + realVfs->szOsFile;
    wrapperVfs.mxPathname = realVfs->mxPathname;
    wrapperVfs.zName = "vantrel-test-full-disk";
    wrapperVfs.xOpen = vfsOpen;
    wrapperVfs.xDelete = vfsDelete;
    wrapperVfs.xAccess = vfsAccess;
    wrapperVfs.xFullPathname = vfsFullPathname;
    wrapperVfs.xRandomness = vfsRandomness;
    wrapperVfs.xSleep = vfsSleep;
    wrapperVfs.xCurrentTime = vfsCurrentTime;
    wrapperVfs.xGetLastError = vfsGetLastError;
    wrapperVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    // Resets the budget so that a count left by an earlier instance does not carry over.
    freeBytes = unlimited;
    // The 1 makes the wrapper the default, so connections that name no file system use it.
    sqlite3_vfs_register(&wrapperVfs, 1);
}

FullDiskVfs::~FullDiskVfs() {
    sqlite3_vfs_unregister(&wrapperVfs);
    // Registering the real one with 1 makes it the default again.
    sqlite3_vfs_register(realVfs, 1);
    realVfs = nullptr;
    freeBytes = unlimited;
}

// Counting starts from this value, whatever the files' current sizes.
void FullDiskVfs::setFree(int64_t bytes) {
    freeBytes = bytes;
}

int64_t FullDiskVfs::free() const {
    return freeBytes.load();
}

}  // namespace vantrel::test
