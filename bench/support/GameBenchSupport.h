#pragma once
// What the benchmarks of a headless game share: a save folder of its own for each run, the
// returning player (so that no first-launch help opens), and a millisecond stopwatch.

#include "app/App.h"
#include "app/PlayerData.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace vexlo::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A save folder of its own for each run, removed at the end; `prefix` names the benchmark.
class BenchFolder {
public:
    explicit BenchFolder(std::string const& prefix)
        : path(std::filesystem::temp_directory_path()
            / (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(next++)))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
    BenchFolder(BenchFolder const&) = delete;
    BenchFolder& operator=(BenchFolder const&) = delete;

    std::filesystem::path const path;

private:
    static inline int next = 0;
};

// A player who has played before: the launch shows the home, not the help.
inline void markReturningPlayer(App& app)
{
    app.data.setAndStore(app.data._playCount, 3.0);
    app.data.flush();
}

} // namespace vexlo::bench
