#pragma once

#include "store/WriteLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace vexlo::server::test {

// A disk for the store's log that a test fills up, fails or holds. Its switches live in memory
// shared with forked children, so a test can flip them while a child process writes.
// A full disk takes half of a write and refuses the rest (ENOSPC), as a real one does when it
// runs out in the middle of a record.
class FaultyDisk final : public LogDisk {
public:
    struct Switches {
        std::atomic<int> full {0};
        std::atomic<int> failSyncs {0}; // fdatasync answers EIO
        std::atomic<int> holdSyncs {0}; // fdatasync waits while set: writes stay pending
    };
    static_assert(std::atomic<int>::is_always_lock_free);

    FaultyDisk()
    {
        void* memory = ::mmap(nullptr, sizeof(Switches), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        _switches = new (memory) Switches();
    }
    ~FaultyDisk() override { ::munmap(_switches, sizeof(Switches)); }
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    Switches& switches() { return *_switches; }

    ssize_t write(int fd, const void* data, std::size_t size) override
    {
        if (_refuseNext || (_switches->full && size <= 1)) {
            _refuseNext = false;
            errno = ENOSPC;
            return -1;
        }
        if (_switches->full) {
            _refuseNext = true;
            return ::write(fd, data, size / 2);
        }
        return ::write(fd, data, size);
    }
    int fdatasync(int fd) override
    {
        while (_switches->holdSyncs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (_switches->failSyncs) {
            errno = EIO;
            return -1;
        }
        return ::fdatasync(fd);
    }

private:
    Switches* _switches = nullptr;
    bool _refuseNext = false; // the log's writer thread only
};

} // namespace vexlo::server::test
