/*
 * Runs queued jobs on threads started as demand grows: run() queues under the mutex and wakes a
 * worker, loop() runs jobs unlocked, and the destructor joins once the queue has drained.
 */
#include "store/QueryIndexBuilder.h"

namespace vexlo::server {

QueryIndexBuilder::~QueryIndexBuilder()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread& thread : _threads)
        thread.join();
}

void QueryIndexBuilder::run(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
        // A woken worker counts as idle until it retakes the lock, so with one idle and two jobs
        // queued, 1 < 2 starts another thread.
        if (_idle < _jobs.size() && _threads.size() < _maxThreads)
            _threads.emplace_back([this] { loop(); });
    }
    _wake.notify_one();
}

void QueryIndexBuilder::loop()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        ++_idle;
        _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
        --_idle;
        if (_jobs.empty())
            return; // stopping, and nothing left
        std::function<void()> job = std::move(_jobs.front());
        _jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr; // what it captured goes here, not under the lock
        lock.lock();
    }
}

} // namespace vexlo::server
