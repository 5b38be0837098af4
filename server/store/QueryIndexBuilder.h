#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlo::server {

// Helper threads for the query indexes (builds, scans of nodes still being built): jobs start
// in the order given, on up to `threads` threads, which start with the first jobs. The
// destructor runs what is still queued, then joins, so a job must end by itself (a cancelled
// build returns at once).
class QueryIndexBuilder {
public:
    explicit QueryIndexBuilder(std::size_t threads = 1)
        : _maxThreads(threads == 0 ? 1 : threads)
    {
    }
    ~QueryIndexBuilder();
    QueryIndexBuilder(const QueryIndexBuilder&) = delete;
    QueryIndexBuilder& operator=(const QueryIndexBuilder&) = delete;

    void run(std::function<void()> job);

private:
    void loop();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stopping = false;
    std::size_t _maxThreads;
    std::size_t _idle = 0;
    std::vector<std::thread> _threads;
};

} // namespace vexlo::server
