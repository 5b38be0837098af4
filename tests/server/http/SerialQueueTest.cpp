// The database's serial queue: a request on an idle queue runs on its own thread at once, work
// from several threads never overlaps and keeps each thread's order, and a failing task does not
// stop the queue.
#include "LoopbackSocket.h"
#include "TestHttpClient.h"
#include "http/HttpServer.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // Once the first mark has run, every task has, and the work they posted is queued: the
    // second mark comes after that too.
    waitForQueue();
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

TEST(SerialQueueOrderTest, EventsOfARequestRunOnItsThreadStayAheadOfLaterTasksEvents)
{
    // One connection thread holds both the stream and the writer. The writer's task runs inline
    // on that thread and sends the first event; a later task, drained on the main thread while
    // the writer's handler has not yet returned, sends the second. The stream must show them in
    // the order the tasks ran.
    struct Shared {
        std::shared_ptr<SerialQueue> queue;
        std::shared_ptr<EventStreamSink> sink;
        std::promise<void> streamOpen;
    } shared;
    HttpServer server({.bindAddress = "127.0.0.1", .port = 0, .threads = 1},
        [&shared](HttpRequest&& request, std::shared_ptr<Responder> responder) {
            if (request.target == "/stream") {
                shared.sink = responder->openEventStream([] {});
                shared.streamOpen.set_value();
                return;
            }
            shared.queue->run([&shared] { shared.sink->send("event: first\n\n"); });
            std::promise<void> secondSent;
            shared.queue->post([&shared, &secondSent] {
                shared.sink->send("event: second\n\n");
                secondSent.set_value();
            });
            secondSent.get_future().wait();
            responder->respond(HttpResponse::json(200, "{}"));
        });
    shared.queue = server.makeSerialQueue();
    std::thread loop([&] { server.run(); });

    int stream = test::connectLoopback(server.port());
    ASSERT_GE(stream, 0);
    ASSERT_TRUE(test::sendAll(stream, "GET /stream HTTP/1.1\r\nHost: h\r\n\r\n"));
    shared.streamOpen.get_future().wait();
    EXPECT_EQ(test::httpRequest(server.port(), "POST", "/write").status, 200);

    std::string received;
    char buffer[4096];
    while (received.find("second") == std::string::npos) {
        pollfd p {stream, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0) << received;
        ssize_t n = ::recv(stream, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, size_t(n));
    }
    ASSERT_NE(received.find("first"), std::string::npos) << received;
    EXPECT_LT(received.find("first"), received.find("second")) << received;
    ::close(stream);
    server.stop();
    loop.join();
}

} // namespace
} // namespace vexlo::server
