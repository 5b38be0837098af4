/*
 * Runs posted tasks one by one on a single thread, in the order they came. post() and loop() share
 * the queue and the stop flag under one mutex.
 */
#include "app/WorkerThread.h"

#include "http/ServerLog.h"

#include <exception>
#include <string>

namespace vexlo::server {

WorkerThread::WorkerThread()
    : _thread([this] { loop(); })
{
}

WorkerThread::~WorkerThread()
{
    {
        // Set under the mutex, so loop() cannot test the flag, miss the wake-up and sleep for
        // good.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
}

void WorkerThread::post(std::function<void()> task)
{
    {
        std::lock_guard lock(_mutex);
        _tasks.push_back(std::move(task));
    }
    _wake.notify_one();
}

void WorkerThread::loop()
{
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
            // Waking with an empty queue means stopping; tasks still queued are run first.
            if (_tasks.empty())
                return;
            // Moved out so the task runs unlocked and may itself call post().
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        // One task's failure is that task's alone: an exception leaving the thread would end
        // the process.
        try {
            task();
        } catch (const std::exception& e) {
            logLine(LogLevel::Error, std::string("a background task failed: ") + e.what());
        } catch (...) {
            logLine(LogLevel::Error, "a background task failed");
        }
    }
}

} // namespace vexlo::server
