#pragma once
// vexlo-admin run in the test's process against a real server in the same process, with a
// clock the test sets; what a command did is read back from the server as the operator, or
// as a player where the game's own access matters.

#include "ServerFixture.h"
#include "admin/AdminTool.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo::admin::test {

using nlohmann::json;
using server::test::InProcessServer;
using server::test::TempDir;

struct AdminRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::ostream& operator<<(std::ostream& os, AdminRun const& run)
{
    return os << "exit " << run.exitCode << "\nstdout: " << run.out << "\nstderr: " << run.err;
}

class AdminToolTest : public ::testing::Test {
protected:
    static constexpr std::int64_t NOW = 1798012153084; // 2026-12-23 09:49:13 UTC

    // The command with the local test server as backend and its data folder (admin secret,
    // notice file) in front.
    AdminRun admin(std::vector<std::string> words)
    {
        std::vector<std::string> args {"--backend", "http://127.0.0.1:" + std::to_string(server.port()),
            "--server-data-dir", server.storeDir().string(), "--timeout", "10"};
        args.insert(args.end(), words.begin(), words.end());
        return bare(args);
    }

    // The command line exactly as given.
    AdminRun bare(std::vector<std::string> const& args, net::Environment environment = {})
    {
        std::ostringstream out;
        std::ostringstream err;
        AdminToolOptions options {std::move(environment), [this] { return now; }};
        AdminRun run;
        run.exitCode = runAdminTool(args, options, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    json read(std::string const& path)
    {
        return server.request("GET", "/" + path + ".json", "", server.admin()).json();
    }

    void write(std::string const& path, json const& value)
    {
        auto const result = server.request("PUT", "/" + path + ".json", value.dump(), server.admin());
        ASSERT_EQ(result.status, 200) << result.body;
    }

    InProcessServer server;
    std::int64_t now = NOW;
};

} // namespace vexlo::admin::test
