// What every command shares: the command line (usage errors give exit code 2 and the usage,
// --help works for every command), the credential (found in a file or the environment, never
// printed) and the reports of a refused or unreachable backend (exit code 1).

#include "AdminTestSupport.h"

#include <fstream>

namespace vexlo::admin::test {
namespace {

// Each test hands an argument list to the tool inside the test process and checks the exit code,
// stdout and stderr that come back. The tests mostly call bare(), which passes the arguments as
// they stand, because admin() would put a backend address, a data folder and a timeout in front
// and so hide a missing option or supply a credential. The fixture adds nothing to AdminToolTest,
// and GoogleTest builds a new one for each test, so no test sees what another has written to its
// server.
class CommandLineTest : public AdminToolTest { };

// Exit code 2 alone would not tell these errors apart, since a missing credential ends with it
// too. Each row therefore also names a piece of the message and a piece of the usage that must
// appear on stderr.
TEST_F(CommandLineTest, BadCommandLinesGiveTheUsageAndExitCodeTwo)
{
    struct Case {
        std::vector<std::string> args;
        char const* message;
        char const* usage;
    };
    // The usage gets narrower as more of the command is recognised: an unknown first word points
    // to the general help, a known group such as news shows its commands, and a full command shows
    // its own usage. An unknown option follows the same rule by its position: --bogus before the
    // command words gives the general help, while -x after news add gives the usage of news add.
    Case const cases[] = {
        {{}, "no command given", "See: vexlo-admin --help"},
        {{"frobnicate"}, "unknown command \"frobnicate\"", "See: vexlo-admin --help"},
        {{"news"}, "\"news\" needs a command", "vexlo-admin news add"},
        {{"news", "publish"}, "unknown command \"news publish\"", "vexlo-admin news remove KEY"},
        {{"news", "remove"}, "news remove takes KEY", "Usage: vexlo-admin news remove KEY"},
        {{"news", "remove", "1", "2"}, "news remove takes KEY", "Usage: vexlo-admin news remove KEY"},
        {{"news", "add", "--order"}, "--order needs a value (N)", "Usage: vexlo-admin news add"},
        {{"news", "add", "--en", "a", "--en", "b"}, "--en given twice", "Usage: vexlo-admin news add"},
        {{"news", "add", "--mode", "itemMode"}, "--mode does not belong to news add", "Usage: vexlo-admin news add"},
        {{"season", "fix", "14", "--dry-run=yes"}, "--dry-run takes no value", "Usage: vexlo-admin season fix N"},
        {{"--bogus", "x", "news", "list"}, "unknown option \"--bogus\"", "See: vexlo-admin --help"},
        {{"news", "add", "-x"}, "unknown option \"-x\"", "Usage: vexlo-admin news add"},
        {{"compensation", "grant", "uid", "-5"}, "the amount must be from 1 to",
            "Usage: vexlo-admin compensation grant"},
        {{"news", "list", "--backend", "none"}, "no database", "Usage: vexlo-admin news list"},
        // The credential travels in the address: never in the clear off this machine.
        {{"news", "list", "--backend", "http://192.168.1.5:8765"}, "unencrypted", "Usage: vexlo-admin news list"},
    };
    for (auto const& c : cases) {
        auto const run = bare(c.args);
        EXPECT_EQ(run.exitCode, 2) << run;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run;
        EXPECT_NE(run.err.find(c.usage), std::string::npos) << run;
        // Message and usage belong on stderr, so a script that captures stdout gets nothing from a
        // rejected command line.
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CommandLineTest, OptionsStandAnywhereAndTextsMayBeginWithADash)
{
    // The equals form ties a value to its option, so the text "-50% off" is not taken for an
    // option despite its dash. Options before, between and after the command words must all reach
    // the same news add.
    auto const run = admin({"--en=-50% off", "news", "add", "--order=4", "--text", "fr=-50 %"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(
        read("news2/1798012153084"), json::parse(R"({"revOrderId": 4, "text": {"en": "-50% off", "fr": "-50 %"}})"));
    // After -- the words are operands: -dash is not an unknown option and --help does not ask for
    // help. The two are then joined with a comma like other banned words.
    ASSERT_EQ(admin({"config", "set", "bannedWords", "--", "-dash", "--help"}).exitCode, 0);
    EXPECT_EQ(read("configs/bannedWords"), "-dash,--help");
}

// No backend and no credential are passed here, so help has to be printed without needing either.
TEST_F(CommandLineTest, EveryCommandHasItsOwnHelp)
{
    std::vector<std::string> const names[] = {{"config", "show"}, {"config", "set"}, {"config", "clear"},
        {"news", "list"}, {"news", "add"}, {"news", "remove"}, {"compensation", "grant"}, {"compensation", "list"},
        {"links", "show"}, {"links", "delete"}, {"notice", "show"}, {"notice", "set"}, {"season", "fix"}};
    for (auto const& name : names) {
        auto args = name;
        args.push_back("--help");
        auto const run = bare(args);
        EXPECT_EQ(run.exitCode, 0) << run;
        // rfind with start position 0 can match only at the very beginning, so a result of 0 means
        // the output opens with this command's own usage.
        EXPECT_EQ(run.out.rfind("Usage: vexlo-admin " + name[0] + " " + name[1], 0), 0u) << run;
        // --secret-file is not tied to one command, so finding it shows that the shared options
        // are listed in each command's help as well.
        EXPECT_NE(run.out.find("--secret-file FILE"), std::string::npos) << run;
    }
    auto const overview = bare({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    EXPECT_NE(overview.out.find("season fix N"), std::string::npos);
    // A group name alone is a usage error, as the row for "news" above shows; with -h it succeeds
    // and lists the commands of the group.
    auto const group = bare({"compensation", "-h"});
    EXPECT_EQ(group.exitCode, 0);
    EXPECT_NE(group.out.find("vexlo-admin compensation grant UID AMOUNT"), std::string::npos) << group;
}

// A row passes only if the tool finds a credential by the route named in the row, the server
// accepts it and the stored value is printed. admin() would not do here, as its --server-data-dir
// is itself one of the routes.
TEST_F(CommandLineTest, TheCredentialComesFromAFileOrTheEnvironment)
{
    std::string const base = "http://127.0.0.1:" + std::to_string(server.port());
    TempDir folder;
    auto const secretFile = folder.path() / "secret";
    // The spaces in front and the line break behind are not part of the secret, so the tool has to
    // strip them for the server to accept it. The temporary stream closes at the end of the
    // statement, which puts the whole file on disk before a command reads it.
    std::ofstream(secretFile) << "  " << server.admin() << "\n";
    struct Case {
        char const* name;
        std::vector<std::string> args;
        net::Environment environment;
    };
    // Variables go in through AdminToolOptions, not the process environment, so one row cannot
    // leak into the next. The last row has no --backend either: the address comes from
    // VEXLO_DATABASE_URL, and XDG_DATA_HOME names the folder that holds the vexlo-server link made
    // below.
    Case const cases[] = {
        {"--secret-file", {"--backend", base, "--secret-file", secretFile.string(), "config", "show"}, {}},
        {"VEXLO_ADMIN_SECRET_FILE", {"--backend", base, "config", "show"},
            {{"VEXLO_ADMIN_SECRET_FILE", secretFile.string()}}},
        {"VEXLO_ADMIN_SECRET", {"--backend", base, "config", "show"}, {{"VEXLO_ADMIN_SECRET", server.admin()}}},
        {"the server's data folder",
            {"--backend", base, "--server-data-dir", server.storeDir().string(), "config", "show"}, {}},
        {"the default server folder with the database from the environment", {"config", "show"},
            {{"VEXLO_DATABASE_URL", base}, {"XDG_DATA_HOME", server.storeDir().parent_path().string()}}},
    };
    // The in-process server's folder is named "data", not vexlo-server: give the default its name.
    std::filesystem::create_directory_symlink(server.storeDir(), server.storeDir().parent_path() / "vexlo-server");
    write("configs/currentSeason", 15);
    for (auto const& c : cases) {
        auto const run = bare(c.args, c.environment);
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run;
        EXPECT_NE(run.out.find("\"currentSeason\": 15"), std::string::npos) << c.name << "\n" << run;
    }
}

TEST_F(CommandLineTest, ASecretFileOthersMayReadIsUsedWithAWarning)
{
    TempDir folder;
    auto const secretFile = folder.path() / "secret";
    std::ofstream(secretFile) << server.admin();
    std::vector<std::string> const args {"--backend", "http://127.0.0.1:" + std::to_string(server.port()),
        "--secret-file", secretFile.string(), "config", "show"};
    // 0644 lets the group and others read the file, 0600 only its owner. Both runs must succeed:
    // the mode decides about the warning, not about whether the secret is used.
    for (auto const& [mode, warned] : {std::pair {0644, true}, std::pair {0600, false}}) {
        // permissions() replaces the whole mode by default, so the second round really takes the
        // read bits of the first away.
        std::filesystem::permissions(secretFile, std::filesystem::perms(mode));
        auto const run = bare(args);
        EXPECT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.err.find("is readable by others") != std::string::npos, warned) << run;
    }
}

TEST_F(CommandLineTest, AWrongOrMissingCredentialIsReportedWithoutShowingAnySecret)
{
    std::string const base = "http://127.0.0.1:" + std::to_string(server.port());
    std::string const wrong = "not-the-secret-but-long-enough-0123456789";
    // The command itself is well formed, so it gets as far as the backend and fails there with
    // exit code 1. The read further down uses the right secret and shows that season 16 was not
    // stored.
    auto const refused
        = bare({"--backend", base, "config", "set", "currentSeason", "16"}, {{"VEXLO_ADMIN_SECRET", wrong}});
    EXPECT_EQ(refused.exitCode, 1) << refused;
    EXPECT_NE(refused.err.find("the backend refused or failed: "), std::string::npos) << refused;
    EXPECT_EQ(refused.err.find(wrong), std::string::npos) << refused;
    EXPECT_TRUE(read("configs").is_null());

    TempDir empty;
    // The folder exists but holds no secret file. That is a fault in what the tool was given, so
    // the exit code is 2, not the 1 of a refusing backend.
    auto const none = bare({"--backend", base, "--server-data-dir", empty.path().string(), "config", "show"});
    EXPECT_EQ(none.exitCode, 2) << none;
    EXPECT_NE(none.err.find("cannot read the operator secret file"), std::string::npos) << none;

    // A hosted database has no server folder: the credential must be named.
    auto const hosted = bare({"--backend", "https://example-rtdb.example.com", "config", "show"});
    EXPECT_EQ(hosted.exitCode, 2) << hosted;
    EXPECT_NE(hosted.err.find("no operator credential"), std::string::npos) << hosted;
}

TEST_F(CommandLineTest, ABackendThatDoesNotAnswerIsAFailure)
{
    // A port that was just free and has nothing listening.
    std::uint16_t port = 0;
    {
        // The inner scope destroys this server while its port number lives on outside.
        InProcessServer gone;
        port = gone.port();
    }
    // A credential is supplied so that the run gets past the lookup and fails at the connection;
    // without one the exit code would be 2. The same string is then searched for in the message,
    // where it must not appear.
    auto const run = bare({"--backend", "http://127.0.0.1:" + std::to_string(port), "--timeout", "5", "news", "list"},
        {{"VEXLO_ADMIN_SECRET", server.admin()}});
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("is the backend running"), std::string::npos) << run;
    EXPECT_EQ(run.err.find(server.admin()), std::string::npos) << run;
}

} // namespace
} // namespace vexlo::admin::test
