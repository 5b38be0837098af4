#pragma once
// A full disk for the save-store tests, without root or a tiny file system: an SQLite VFS
// over the system's own that, while the disk is "full", refuses every write with SQLITE_FULL
// and every growth of a WAL index with SQLITE_IOERR_SHMSIZE, as the system's VFS reports
// ENOSPC. Creating empty files and reading still work, as on a real full disk.
//
// Use: a FullDiskVfs in scope is SQLite's default VFS for the whole process, so the store
// and the game open their files through it unchanged; setFull() switches the disk.
// Traps: every connection opened through it must be closed before it goes out of scope
// (declare it before the store or the game); one at a time per process.

#include <atomic>
#include <cstddef>
#include <stdexcept>

#include <sqlite3.h>

namespace vexlo::testing {

class FullDiskVfs {
public:
    FullDiskVfs()
    {
        _base = sqlite3_vfs_find(nullptr);
        if (_base == nullptr)
            throw std::runtime_error("no default SQLite VFS");
        _vfs = *_base;
        _vfs.zName = "vexlo-full-disk";
        _vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + _base->szOsFile;
        _vfs.pAppData = this;
        _vfs.xOpen = &open;
        _vfs.pNext = nullptr;
        if (sqlite3_vfs_register(&_vfs, 1) != SQLITE_OK)
            throw std::runtime_error("cannot register the full-disk VFS");
    }
    ~FullDiskVfs()
    {
        sqlite3_vfs_register(_base, 1);
        sqlite3_vfs_unregister(&_vfs);
    }
    FullDiskVfs(FullDiskVfs const&) = delete;
    FullDiskVfs& operator=(FullDiskVfs const&) = delete;

    void setFull(bool full)
    {
        _refused = 0;
        _full = full;
    }
    // Writes refused since the disk was last made full.
    int refusedWrites() const { return _refused; }

private:
    struct ShimFile {
        sqlite3_file base;
        FullDiskVfs* owner;
        sqlite3_file* real;
    };

    static ShimFile& shim(sqlite3_file* file) { return *reinterpret_cast<ShimFile*>(file); }
    static sqlite3_file* real(sqlite3_file* file) { return shim(file).real; }
    static sqlite3_io_methods const& methods(sqlite3_file* file) { return *real(file)->pMethods; }
    bool refuse()
    {
        if (!_full)
            return false;
        ++_refused;
        return true;
    }

    static int open(sqlite3_vfs* vfs, char const* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* self = static_cast<FullDiskVfs*>(vfs->pAppData);
        ShimFile& wrapper = shim(file);
        wrapper.base.pMethods = nullptr;
        wrapper.owner = self;
        wrapper.real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(ShimFile));
        int const code = self->_base->xOpen(self->_base, name, wrapper.real, flags, outFlags);
        if (wrapper.real->pMethods != nullptr)
            wrapper.base.pMethods = &IO_METHODS;
        return code;
    }

    static int close(sqlite3_file* file) { return methods(file).xClose(real(file)); }
    static int read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
    {
        return methods(file).xRead(real(file), buffer, amount, offset);
    }
    static int write(sqlite3_file* file, void const* buffer, int amount, sqlite3_int64 offset)
    {
        if (shim(file).owner->refuse())
            return SQLITE_FULL;
        return methods(file).xWrite(real(file), buffer, amount, offset);
    }
    static int truncate(sqlite3_file* file, sqlite3_int64 size) { return methods(file).xTruncate(real(file), size); }
    static int sync(sqlite3_file* file, int flags) { return methods(file).xSync(real(file), flags); }
    static int fileSize(sqlite3_file* file, sqlite3_int64* size) { return methods(file).xFileSize(real(file), size); }
    static int lock(sqlite3_file* file, int level) { return methods(file).xLock(real(file), level); }
    static int unlock(sqlite3_file* file, int level) { return methods(file).xUnlock(real(file), level); }
    static int checkReservedLock(sqlite3_file* file, int* result)
    {
        return methods(file).xCheckReservedLock(real(file), result);
    }
    static int fileControl(sqlite3_file* file, int op, void* argument)
    {
        return methods(file).xFileControl(real(file), op, argument);
    }
    static int sectorSize(sqlite3_file* file) { return methods(file).xSectorSize(real(file)); }
    static int deviceCharacteristics(sqlite3_file* file) { return methods(file).xDeviceCharacteristics(real(file)); }
    static int shmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** memory)
    {
        // Making or growing the index writes into it: a full disk refuses that.
        if (shim(file).owner->refuse())
            return SQLITE_IOERR_SHMSIZE;
        return methods(file).xShmMap(real(file), page, pageSize, extend, memory);
    }
    static int shmLock(sqlite3_file* file, int offset, int count, int flags)
    {
        return methods(file).xShmLock(real(file), offset, count, flags);
    }
    static void shmBarrier(sqlite3_file* file) { methods(file).xShmBarrier(real(file)); }
    static int shmUnmap(sqlite3_file* file, int deleteFlag) { return methods(file).xShmUnmap(real(file), deleteFlag); }
    static int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pointer)
    {
        return methods(file).xFetch(real(file), offset, amount, pointer);
    }
    static int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pointer)
    {
        return methods(file).xUnfetch(real(file), offset, pointer);
    }

    static constexpr sqlite3_io_methods IO_METHODS
        = {3, &close, &read, &write, &truncate, &sync, &fileSize, &lock, &unlock, &checkReservedLock, &fileControl,
            &sectorSize, &deviceCharacteristics, &shmMap, &shmLock, &shmBarrier, &shmUnmap, &fetch, &unfetch};

    sqlite3_vfs* _base = nullptr;
    sqlite3_vfs _vfs {};
    std::atomic<bool> _full = false;
    std::atomic<int> _refused = 0;
};

} // namespace vexlo::testing
