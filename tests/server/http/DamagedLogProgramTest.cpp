// vexlo-server on a data folder whose newest log was damaged while it was stopped: the start is
// refused with the file and the byte, and --repair starts with what came before the damage.
#include "ServerFixture.h"

#include <fstream>

#include <gtest/gtest.h>
#include <signal.h>

namespace vexlo::server::test {
namespace {

TEST(DamagedLogProgramTest, DamagedLogRefusesTheStartAndRepairKeepsWhatCameBefore)
{
    TempDir dir;
    std::vector<std::string> args = {"--port", "0", "--data-dir", (dir.path() / "data").string(), "--rules",
        VEXLO_RULES_FILE, "--log-level", "warn", "--no-matcher"};
    std::string admin;
    {
        ServerProcess process(args);
        ASSERT_TRUE(process.ready()) << process.errors();
        std::ifstream(dir.path() / "data" / "admin-secret") >> admin;
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(httpRequest(
                          process.port(), "PUT", "/k/n" + std::to_string(i) + ".json?auth=" + admin, std::to_string(i))
                          .status,
                200);
        }
        EXPECT_EQ(process.stop(SIGTERM), 0);
    }
    std::filesystem::path log = dir.path() / "data" / "db" / "log-000000000001.vxl";
    std::string bytes;
    {
        std::ifstream in(log, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    // A bit flipped inside the first record's data: every later record is still intact.
    bytes[12] ^= 0x20;
    std::ofstream(log, std::ios::binary | std::ios::trunc) << bytes;

    ServerProcess refused(args);
    EXPECT_FALSE(refused.ready());
    EXPECT_EQ(refused.wait(), 1);
    EXPECT_NE(refused.errors().find(log.string() + " at byte 0"), std::string::npos) << refused.errors();
    EXPECT_NE(refused.errors().find("--repair"), std::string::npos) << refused.errors();

    args.push_back("--repair");
    ServerProcess repaired(args);
    ASSERT_TRUE(repaired.ready()) << repaired.errors();
    EXPECT_NE(repaired.errors().find("repaired"), std::string::npos) << repaired.errors();
    EXPECT_EQ(httpRequest(repaired.port(), "GET", "/k.json?auth=" + admin).body, "null");
    EXPECT_TRUE(std::filesystem::exists(log.string() + ".damaged"));
    EXPECT_EQ(repaired.stop(SIGTERM), 0);
}

TEST(DamagedLogProgramTest, HelpExplainsRepair)
{
    ServerProcess process({"--help"});
    EXPECT_EQ(process.wait(), 0);
    EXPECT_NE(process.output().find("--repair"), std::string::npos);
}

} // namespace
} // namespace vexlo::server::test
