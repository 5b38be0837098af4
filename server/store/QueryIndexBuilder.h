#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vexlo::server {

// The helper thread that builds large indexes: runs jobs one at a time, in the order given.
// The thread starts with the first job. The destructor runs what is still queued, then joins,
// so a job must end by itself (a cancelled build returns at once).
class QueryIndexBuilder {
public:
    QueryIndexBuilder() = default;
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
    std::thread _thread;
};

} // namespace vexlo::server
