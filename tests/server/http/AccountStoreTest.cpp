#include "auth/AccountStore.h"

#include "ServerFixture.h"

#include <csignal>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::server::test {
namespace {

std::string accountLine(const std::string& uid, const std::string& refreshToken)
{
    return nlohmann::json {{"uid", uid}, {"createdAt", 1}, {"refreshHash", sha256Hex(refreshToken)}}.dump() + "\n";
}

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a crash leaves (a torn last line) and what a failed sign-up used to leave (a torn piece
// with the next account glued to it) are mended at load; the accounts all stay.
TEST(AccountStoreTest, TornAndGluedLinesAreMendedAtLoad)
{
    TempDir dir;
    std::filesystem::path file = dir.path() / "accounts.jsonl";
    std::string glued = accountLine("third", "t3");
    std::ofstream(file, std::ios::binary) << accountLine("first", "t1") << accountLine("second", "t2")
                                          << glued.substr(0, 25) << glued << glued.substr(0, 30);
    {
        AccountStore store(file);
        EXPECT_EQ(store.size(), 3u);
        for (const char* token : {"t1", "t2", "t3"})
            EXPECT_TRUE(store.findByRefreshToken(token)) << token;
        EXPECT_EQ(store.findByRefreshToken("t3")->uid, "third");
        EXPECT_EQ(readAll(file), accountLine("first", "t1") + accountLine("second", "t2") + glued);
        store.create(5);
    }
    AccountStore reopened(file);
    EXPECT_EQ(reopened.size(), 4u);
}

TEST(AccountStoreTest, DamageInsideTheFileRefusesTheStartWithTheByte)
{
    TempDir dir;
    std::filesystem::path file = dir.path() / "accounts.jsonl";
    std::string first = accountLine("first", "t1");
    std::ofstream(file, std::ios::binary) << first << "not an account\n" << accountLine("second", "t2");
    try {
        AccountStore store(file);
        ADD_FAILURE() << "a damaged account file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("at byte " + std::to_string(first.size())), std::string::npos) << e.what();
    }
}

// A disk that takes part of a line and refuses the rest: the part is cut off again, and once
// there is room the next sign-up is a clean line of its own.
TEST(AccountStoreTest, FailedAppendLeavesNoHalfLine)
{
    TempDir dir;
    std::filesystem::path file = dir.path() / "accounts.jsonl";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        int code = 0;
        try {
            AccountStore store(file);
            store.create(1);
            store.create(2);
            uintmax_t before = std::filesystem::file_size(file);
            rlimit saved {};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limit {before + 40, saved.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            try {
                store.create(3);
                code = 10; // accepted past the limit
            } catch (const std::system_error&) {
            }
            if (code == 0 && std::filesystem::file_size(file) != before)
                code = 11; // half a line left behind
            ::setrlimit(RLIMIT_FSIZE, &saved);
            if (code == 0)
                store.create(4);
        } catch (const std::exception&) {
            code = 12;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10: accepted past the limit, 11: half a line left, 12: failed";
    AccountStore reopened(file);
    EXPECT_EQ(reopened.size(), 3u);
}

} // namespace
} // namespace vexlo::server::test
