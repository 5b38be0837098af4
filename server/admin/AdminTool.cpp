/*
 * Turns a command line into one operator job and an exit code. A table of commands and a list of
 * options drive both the parsing and the help texts, so what is accepted and what is documented
 * come from the same data. runAdminTool() parses the arguments, answers help or a bad command line
 * itself, and otherwise builds a context and calls the function in the matching table row.
 * Failures thrown by that function are turned into a message on the error stream and an exit code.
 */
#include "admin/AdminTool.h"

#include "admin/Commands.h"

#include <array>
#include <chrono>

namespace vexlo::admin {

namespace {

// These names are left out of the command rows below and handed to the parser and the help
// separately. Each one also needs its entry in OPTIONS, which holds its value name and text. The
// array size is written out, so adding a name means raising the 6.
constexpr std::array<std::string_view, 6> GLOBAL_OPTIONS
    = {"backend", "backend-settings", "secret-file", "server-data-dir", "timeout", "help"};

// Every option of every command: one name always means one thing.
constexpr OptionSpec OPTIONS[] = {
    {"backend", "local|URL", false,
        "the local vexlo-server on 127.0.0.1:8765 (default),\nor a vexlo-server elsewhere (https, or http on this "
        "machine)"},
    {"backend-settings", "FILE", false, "backend addresses (JSON, as for the game),\ne.g. of a hosted database"},
    {"secret-file", "FILE", false,
        "file holding the operator credential: vexlo-server's admin-secret, or a\nhosted database's secret "
        "(also VEXLO_ADMIN_SECRET_FILE, or the secret itself\nin VEXLO_ADMIN_SECRET)"},
    {"server-data-dir", "DIR", false,
        "the local server's data folder: its admin-secret and notice file\n(default: vexlo-server's own default "
        "folder)"},
    {"timeout", "SECONDS", false, "give up on a request after this long (default 15)"},
    {"help", "", false, "this text, or the command's"},
    {"ja", "TEXT", false, "the Japanese text"},
    {"en", "TEXT", false, "the English text"},
    {"text", "LANG=TEXT", true, "the text for another language code (\"fr=Bonjour\"); repeatable"},
    {"order", "N", false, "display order, highest first (default: above every notice there is)"},
    {"app-ver", "X.Y.Z", false, "the lowest app version that shows it (default: every version)"},
    {"at", "MOMENT", false,
        "the moment it was added, from which it shows: milliseconds since 1970\nor UTC 2026-12-24T09:00:00Z "
        "(default: now)"},
    {"notice-file", "FILE", false, "the notice file (default: config.json in the server data folder)"},
    {"clear-ja", "", false, "take the Japanese alert away"},
    {"clear-en", "", false, "take the English alert away"},
    {"mode", "MODE", true, "normalMode, itemMode or fourMode; repeatable (default: all three)"},
    {"dry-run", "", false, "say what would be fixed, write nothing"},
};

// Shown only in the overview help. The exit codes listed here are a promise to scripts, so they
// have to agree with what runAdminTool() returns.
constexpr std::string_view PREAMBLE
    = R"TEXT(The operator's jobs on the game's backend: remote configs, news, compensation coins,
unlinking ids, the notice file and fixing a season's final ranking. Works on the realtime
database with the operator's credential, which passes the security rules.
Exit codes: 0 done, 1 the backend refused or failed (its error is printed), 2 bad arguments.
)TEXT";

// Each row gives group, name, operand text, the fewest and most operands, the command's own
// options, a summary, longer help and the function to run. For example, "config clear" has "KEY
// [N]" with 1 and 2, so N may be left out, while "config set" uses SIZE_MAX for no upper bound.
// Option names refer to entries in OPTIONS, so a new option needs an entry there as well as its
// name in the row.
std::vector<CommandSpec> const& commands()
{
    // Built on the first call and kept until the process ends, so the parsed command can refer to
    // a row for the whole run.
    static std::vector<CommandSpec> const TABLE = {
        {"config", "show", "", 0, 0, {}, "print the \"configs\" node", "", runConfigShow},
        {"config", "set", "KEY VALUE...", 2, SIZE_MAX, {"ja", "en"}, "set one config value",
            R"TEXT(Keys and values, written with the type the game reads:
  currentSeason N              the season the backend runs (a number); a game of an
                               older season tells its player to update
  dailyVideoAdLimit N          rewarded videos a player may watch a day (a number)
  testNetURL URL               the connectivity probe's address (https; http only
                               for this machine's own server)
  bannedWords WORD...          banned nickname words, joined with "," (a text); one
                               operand may hold several: "a,b,c"; nothing is trimmed
  seasonPeriods N --ja TEXT --en TEXT
                               the period text of season N on the records screen
                               (either language alone keeps the other); it follows
                               the season's label, so it begins with a blank:
                               --ja " (2026/2/27〜)" --en " (Feb. 27, 2026–)"
)TEXT",
            runConfigSet},
        {"config", "clear", "KEY [N]", 1, 2, {}, "remove one config value (seasonPeriods N: one season's texts)",
            "The game then uses its own default for that value.\n", runConfigClear},
        {"news", "list", "", 0, 0, {}, "list the notices in \"news2\", as the game orders them",
            "Notices the game would show to nobody are marked hidden, with the reason.\n", runNewsList},
        {"news", "add", "", 0, 0, {"ja", "en", "text", "order", "app-ver", "at"}, "publish a notice",
            R"TEXT(A player sees it under his system language's text, when his app is at least --app-ver,
once its moment has come; it opens by itself at his next start when it is new to him.
Example: vexlo-admin news add --ja "メンテナンスのお知らせ" --en "Maintenance on Friday"
)TEXT",
            runNewsAdd},
        {"news", "remove", "KEY", 1, 1, {}, "take a notice away (KEY as news list shows it)", "", runNewsRemove},
        {"compensation", "grant", "UID AMOUNT", 2, 2, {}, "grant AMOUNT coins to the player UID",
            R"TEXT(The game offers the coins at the player's next start, in an alert with a claim button,
and marks the grant claimed. AMOUNT is from 1 to 9999999.
)TEXT",
            runCompensationGrant},
        {"compensation", "list", "UID", 1, 1, {}, "list the player's grants and whether they were claimed", "",
            runCompensationList},
        {"links", "show", "UID", 1, 1, {}, "list the ids linked to the player UID", "", runLinksShow},
        {"links", "delete", "UID LINKED_UID", 2, 2, {}, "unlink LINKED_UID from the player UID",
            R"TEXT(Marks the link "delete": at his next start the game drops LINKED_UID from the player's
ids (crowns earned under it no longer count for him), and the player cannot link it again.
)TEXT",
            runLinksDelete},
        {"notice", "show", "", 0, 0, {"notice-file"}, "print the notice file", "", runNoticeShow},
        {"notice", "set", "", 0, 0, {"notice-file", "ja", "en", "clear-ja", "clear-en"},
            "set or clear the alert texts of the notice file",
            R"TEXT(The game shows the alert of the player's language ("alert_Android_ja" in Japanese,
"alert_Android_en" otherwise) at launch. The file is replaced in one step and keeps
its other keys. vexlo-server serves its data folder's config.json as it is at once.
A hosted backend serves an uploaded copy: edit that copy with --notice-file (for
Firebase hosting, firebase/hosting/static/config.json) and upload it (deploy hosting).
)TEXT",
            runNoticeSet},
        {"season", "fix", "N", 1, 1, {"mode", "dry-run"}, "fix season N's final ranking and stamp it",
            R"TEXT(For each rule mode: takes season N's season board, keeps every player in the top 200
by wins or by rating (a value shared across place 200 keeps all who share it; a board
with fewer players keeps them all), writes their entries as the mode's fixed ranking
(fixedRanking/seasonN, with the prefix itemMode/ or fourMode/) and stamps
rankingFixedDate2/MODE/seasonN with the moment, all in one write. The game gives a
crown to every player in it at his next start. Fixing again replaces the ranking and
the stamp; a mode whose board is empty is left as it is.
)TEXT",
            runSeasonFix},
    };
    return TABLE;
}

// The message comes first, then a pointer to the narrowest help that fits: the command's own when
// the parser recognised one, the general help otherwise.
void printUsageError(std::ostream& err, std::string const& message, ParsedCommand const& parsed)
{
    err << "vexlo-admin: " << message << "\n";
    // The blank before the operands is added only when there are some: "UID AMOUNT" is printed as
    // " UID AMOUNT", while a command without operands ends its usage line right after the name.
    if (parsed.command)
        err << "Usage: vexlo-admin " << parsed.command->name()
            << (parsed.command->operands.empty() ? "" : " " + std::string(parsed.command->operands))
            << "\nSee: vexlo-admin " << parsed.command->name() << " --help\n";
    else
        err << "See: vexlo-admin --help\n";
}

std::int64_t systemNowMs()
{
    using namespace std::chrono;
    // Counts from the start of 1970 in UTC, the same scale that --at accepts as a number. The cast
    // drops any fraction of a millisecond.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Results and requested help go to out, error messages to err, so a caller can capture one without
// the other.
int runAdminTool(
    std::vector<std::string> const& args, AdminToolOptions const& options, std::ostream& out, std::ostream& err)
{
    auto const& table = commands();
    ParsedCommand const parsed = parseCommandLine(args, table, OPTIONS, GLOBAL_OPTIONS);
    // Help is tested before the error, so a parse result that carries both prints the help and
    // returns 0. The text narrows with what was recognised: one command, one group, or the whole
    // tool.
    if (parsed.help) {
        if (parsed.command)
            out << commandHelp(*parsed.command, OPTIONS, GLOBAL_OPTIONS);
        else if (!parsed.helpGroup.empty())
            out << groupHelp(parsed.helpGroup, table);
        else
            out << overviewHelp(table, OPTIONS, GLOBAL_OPTIONS, PREAMBLE);
        return 0;
    }
    if (!parsed.error.empty()) {
        // With a known group but no command there is no usage line to print, so the group's
        // commands are listed after the message instead.
        if (!parsed.command && !parsed.helpGroup.empty())
            err << "vexlo-admin: " << parsed.error << "\n" << groupHelp(parsed.helpGroup, table);
        else
            printUsageError(err, parsed.error, parsed);
        return EXIT_USAGE;
    }
    // From here on a command must be set, since it is called without a further test. A clock
    // passed in the options replaces the system clock, which lets a caller fix the moment a
    // command sees.
    CommandContext context(parsed, options.environment, out, err, options.nowMs ? options.nowMs : systemNowMs);
    try {
        // The command's own return value becomes the exit code unchanged.
        return parsed.command->run(context);
    } catch (UsageError const& error) {
        // Some bad arguments are only noticed once the command looks at their values. They are
        // reported just like a parse error, with the command's usage line and the same exit code.
        printUsageError(err, error.what(), parsed);
        return EXIT_USAGE;
    } catch (CommandFailure const& error) {
        // The arguments were acceptable but the job failed, so the message stands alone without a
        // usage hint.
        err << "vexlo-admin: " << error.what() << "\n";
        return EXIT_FAILED;
    } catch (DatabaseFailure const& error) {
        // Shares the exit code of the case above; only the added words tell the operator that the
        // failure came from the backend. Exceptions of other types are not caught here and reach
        // the caller.
        err << "vexlo-admin: the backend refused or failed: " << error.what() << "\n";
        return EXIT_FAILED;
    }
}

} // namespace vexlo::admin
