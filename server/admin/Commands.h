#pragma once
// What every vexlo-admin command gets (its parsed command line, the outputs, the clock, the
// database on first use) and the commands themselves, one function each, grouped in files by
// what they work on: Config, News, Player (compensation, linked ids), Notice and Season.
//
// A command returns its exit code, or throws: UsageError for arguments it cannot use (exit 2,
// with the usage), CommandFailure or DatabaseFailure when the work cannot be done (exit 1).

#include "admin/CommandLine.h"
#include "admin/OperatorDatabase.h"
#include "net/BackendSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vexlo::admin {

constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandContext {
    CommandContext(ParsedCommand const& command, net::Environment const& environment, std::ostream& out,
        std::ostream& err, std::function<std::int64_t()> nowMs)
        : command(command)
        , environment(environment)
        , out(out)
        , err(err)
        , nowMs(std::move(nowMs))
    {
    }

    ParsedCommand const& command;
    net::Environment const& environment;
    std::ostream& out;
    std::ostream& err;
    std::function<std::int64_t()> nowMs;

    // Connects on first use with the backend and credential of the command line and the
    // environment; throws UsageError when they are missing or unusable.
    OperatorDatabase& database();
    // The notice file the command works on; throws UsageError when none can be named.
    std::filesystem::path noticeFile() const;

    std::string const& operand(std::size_t index) const { return command.operands.at(index); }

private:
    bool localBackend(net::BackendSettings const& settings) const;

    std::unique_ptr<OperatorDatabase> _database;
};

// Operand and option checks shared by the commands; each throws UsageError naming `what`.
std::int64_t wholeNumber(std::string const& text, std::string_view what, std::int64_t min, std::int64_t max);
// A database key: not empty, no . $ # [ ] / or control characters, at most 768 bytes.
std::string const& databaseKey(std::string const& text, std::string_view what);
// A moment given as milliseconds since the epoch, or as UTC "YYYY-MM-DDTHH:MM:SSZ".
std::int64_t momentFromText(std::string const& text, std::string_view what);

// "2026-12-23 09:49:13 UTC".
std::string utcText(std::int64_t ms);
// The first key at or after `ms`, written in digits, that `node` has no child under. Keys
// that are moments must stay unique, and two writes may fall in one millisecond.
std::string freeMomentKey(nlohmann::json const& node, std::int64_t ms);

int runConfigShow(CommandContext& context);
int runConfigSet(CommandContext& context);
int runConfigClear(CommandContext& context);

int runNewsList(CommandContext& context);
int runNewsAdd(CommandContext& context);
int runNewsRemove(CommandContext& context);

int runCompensationGrant(CommandContext& context);
int runCompensationList(CommandContext& context);
int runLinksShow(CommandContext& context);
int runLinksDelete(CommandContext& context);

int runNoticeShow(CommandContext& context);
int runNoticeSet(CommandContext& context);

int runSeasonFix(CommandContext& context);

} // namespace vexlo::admin
