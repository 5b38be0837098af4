// vexlo-admin as the operator runs it: the program, its exit codes and its two outputs.
#include "AdminTestSupport.h"
#include "ReplayServer.h"

#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo::admin::test {
namespace {

// Starts the built admin program as a child process and brings back its exit code and both
// outputs. runProgram() sends the outputs to two files in the caller's folder, waits for the end
// and reads them into a ProgramRun. The fixture's test runs it against the in-process server and
// then checks the database, while the last test points it at a ReplayServer that gives one fixed
// answer to all requests.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program to its end with its outputs in files (nothing to deadlock on).
ProgramRun runProgram(std::vector<std::string> args, std::filesystem::path const& folder)
{
    // The names are fixed and the files truncated on opening, so runs that share a folder must
    // follow one another.
    auto const outFile = folder / "stdout";
    auto const errFile = folder / "stderr";
    // Everything the child needs is made before the fork: the server's threads run on.
    std::string program = VEXLO_ADMIN_BIN;
    // argv points into program and args, so neither may change before execv; args is taken by
    // value to give writable characters.
    std::vector<char*> argv {program.data()};
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // O_CLOEXEC closes these descriptors at exec, while the copies dup2 makes on 1 and 2 stay
    // open.
    int const out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int const err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t const pid = ::fork();
    // Other threads may have held locks, such as the allocator's, at the fork, so the child makes
    // just system calls here. _exit skips the parent's exit handlers.
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto const slurp = [](std::filesystem::path const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A signal becomes 128 plus its number, as in a shell: SIGSEGV (11) gives 139 and cannot pass
    // for an ordinary failure.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(outFile), slurp(errFile)};
}

class VexloAdminProgramTest : public AdminToolTest {
protected:
    TempDir folder;
};

TEST_F(VexloAdminProgramTest, GrantsCoinsAndReportsItsExitCodes)
{
    std::string const base = "http://127.0.0.1:" + std::to_string(server.port());
    auto const granted = runProgram(
        {"--backend", base, "--server-data-dir", server.storeDir().string(), "compensation", "grant", "player1", "250"},
        folder.path());
    EXPECT_EQ(granted.exitCode, 0) << granted.err;
    // rfind with position 0 tests for a prefix; the generated key that follows is not compared.
    EXPECT_EQ(granted.out.rfind("granted 250 coins at compensation/player1/", 0), 0u) << granted.out;
    json const grants = read("compensation/player1");
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants.begin().value(), json::parse(R"({"item": "coin", "amount": 250, "status": "unclaimed"})"));

    // Help works without a backend or a secret.
    auto const help = runProgram({"compensation", "grant", "--help"}, folder.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Usage: vexlo-admin compensation grant UID AMOUNT", 0), 0u) << help.out;

    auto const usage = runProgram({"compensation", "grant", "player1"}, folder.path());
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_NE(usage.err.find("Usage: vexlo-admin compensation grant UID AMOUNT"), std::string::npos) << usage.err;
}

// A backend that answers every read with 100,000 nested arrays: each command reports an
// unreadable answer and exits with 1, where it used to overflow its stack.
TEST(VexloAdminDeepAnswerTest, ADeepAnswerIsAnErrorNotACrash)
{
    std::string const deep = std::string(100000, '[') + std::string(100000, ']');
    net::test::ReplayServer backend;
    // The responder holds deep by reference, so deep is declared before the backend and outlives
    // it.
    backend.setResponder(
        [&deep](net::test::ReplayRequest const&) { return net::test::ReplayResponse::json(200, deep); });
    TempDir folder;
    auto const secret = folder.path() / "secret";
    std::ofstream(secret) << "operator-secret\n";
    std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (std::vector<std::string> const& words : std::vector<std::vector<std::string>> {
             {"compensation", "list", "player1"}, {"links", "show", "player1"}, {"news", "list"}}) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> args {"--backend", backend.url(""), "--secret-file", secret.string()};
        args.insert(args.end(), words.begin(), words.end());
        auto const run = runProgram(args, folder.path());
        // Exactly 1 is what tells a reported error from a stack overflow, which would end in a
        // signal and a code above 128.
        EXPECT_EQ(run.exitCode, 1) << run.err.substr(0, 300);
        EXPECT_NE(run.err.find("nested deeper than 64 levels"), std::string::npos) << run.err.substr(0, 300);
    }
}

} // namespace
} // namespace vexlo::admin::test
