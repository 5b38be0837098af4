// Conditional writes (if-match) as compare-and-set under concurrency: an ETag is about the
// acknowledged value, so a conditional write must not be judged while another write to the same
// place is still on its way to disk.
#include "ServerFixture.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

TEST(ConditionalWriteTest, ConcurrentCompareAndSetLosesNoIncrement)
{
    InProcessServer server;
    ASSERT_EQ(server.request("PUT", "/counter.json", "0", server.admin()).status, 200);
    constexpr int THREADS = 4;
    constexpr int EACH = 25;
    std::atomic<int> unexpected {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            auto read = server.request("GET", "/counter.json", "", server.admin(), {{"X-Firebase-ETag", "true"}});
            std::string etag = read.header("etag");
            int value = read.json().get<int>();
            for (int done = 0; done < EACH;) {
                auto put = server.request(
                    "PUT", "/counter.json", std::to_string(value + 1), server.admin(), {{"if-match", etag}});
                if (put.status == 200) {
                    ++done;
                    read = server.request("GET", "/counter.json", "", server.admin(), {{"X-Firebase-ETag", "true"}});
                } else if (put.status == 412) {
                    read = put; // the current value and its ETag
                } else {
                    ++unexpected;
                    return;
                }
                etag = read.header("etag");
                value = read.json().get<int>();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(server.request("GET", "/counter.json", "", server.admin()).body, std::to_string(THREADS * EACH));
}

} // namespace
} // namespace vexlo::server::test
