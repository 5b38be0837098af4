// The database's serial queue: a request on an idle queue runs on its own thread at once, work
// from several threads never overlaps and keeps each thread's order, and a failing task does not
// stop the queue.
#include "http/HttpServer.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

class SerialQueueTest : public ::testing::Test {
protected:
    SerialQueueTest()
        : server(
            {.bindAddress = "127.0.0.1", .port = 0, .threads = 2}, [](HttpRequest&&, std::shared_ptr<Responder>) {})
        , queue(server.makeSerialQueue())
    {
        loop = std::thread([this] { server.run(); });
    }
    ~SerialQueueTest() override
    {
        server.stop();
        loop.join();
    }

    // Blocks until a task posted now has run: everything queued before it has run too.
    void waitForQueue()
    {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
        queue->post([&] {
            std::lock_guard lock(mutex);
            ran = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
    }

    HttpServer server;
    std::shared_ptr<SerialQueue> queue;
    std::thread loop;
};

TEST_F(SerialQueueTest, RunOnAnIdleQueueRunsAtOnceWithWhatItPostsAfterIt)
{
    std::vector<std::string> order;
    std::thread::id ranOn;
    queue->run([&] {
        ranOn = std::this_thread::get_id();
        queue->post([&] { order.push_back("posted"); });
        // A task posted from a task never runs inside the post.
        order.push_back("first");
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<std::string> {"first", "posted"}));

    // post() never runs inside the call, even on an idle queue.
    std::atomic<bool> posted {false};
    queue->post([&] { posted = true; });
    bool const ranInside = posted;
    waitForQueue();
    EXPECT_FALSE(ranInside);
    EXPECT_TRUE(posted);
}

TEST_F(SerialQueueTest, TasksFromManyThreadsNeverOverlapAndKeepEachThreadsOrder)
{
    constexpr int THREADS = 4;
    constexpr int TASKS = 3000;
    std::atomic<bool> inside {false};
    std::atomic<int> overlaps {0};
    // Written without a lock: only the queue's hand-over orders the tasks' writes (ThreadSanitizer
    // reports a race otherwise).
    std::vector<std::vector<int>> seen(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < TASKS; ++i) {
                auto task = [&, t, i] {
                    if (inside.exchange(true))
                        ++overlaps;
                    seen[size_t(t)].push_back(i);
                    // Now and then a task posts more work of its own, as a write's commit does.
                    if (i % 7 == 0)
                        queue->post([&, t] { seen[size_t(t)].push_back(-1); });
                    inside = false;
                };
                if (i % 2 == 0)
                    queue->run(task);
                else
                    queue->post(task);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    waitForQueue();
    EXPECT_EQ(overlaps.load(), 0);
    for (int t = 0; t < THREADS; ++t) {
        std::vector<int> own;
        for (int i : seen[size_t(t)])
            if (i >= 0)
                own.push_back(i);
        ASSERT_EQ(own.size(), size_t(TASKS)) << "thread " << t;
        for (int i = 0; i < TASKS; ++i)
            ASSERT_EQ(own[size_t(i)], i) << "thread " << t;
        EXPECT_EQ(seen[size_t(t)].size() - own.size(), size_t((TASKS + 6) / 7)) << "thread " << t;
    }
}

TEST_F(SerialQueueTest, AFailingTaskLeavesTheQueueWorking)
{
    std::vector<int> ran;
    queue->run([] { throw std::runtime_error("broken"); });
    queue->post([] { throw std::runtime_error("broken too"); });
    queue->run([&] { ran.push_back(1); });
    waitForQueue();
    queue->run([&] { ran.push_back(2); });
    waitForQueue();
    EXPECT_EQ(ran, (std::vector<int> {1, 2}));
}

} // namespace
} // namespace vexlo::server
