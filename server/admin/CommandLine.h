#pragma once
// vexlo-admin's command line, driven by tables: each command names its words ("news add"), how
// many operands it takes and which options it accepts; the options are one table shared by
// all commands, so that one name always takes a value or never does. Options may stand
// anywhere, as "--name value" or "--name=value"; "--" ends them, so a text may begin with "-"
// (a negative number counts as an operand without it).
//
// Not for: checking what the values mean (each command does), or printing.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::admin {

struct OptionSpec {
    std::string_view name; // without the leading "--"
    std::string_view valueName; // empty: a flag without a value
    bool repeatable;
    std::string_view help;
};

struct CommandContext;

struct CommandSpec {
    std::string_view group; // "news"
    std::string_view verb; // "add"; empty when the group is the whole command
    std::string_view operands; // the usage line's operands, e.g. "UID AMOUNT"
    std::size_t minOperands;
    std::size_t maxOperands;
    std::vector<std::string_view> options; // names from the option table, besides the global ones
    std::string_view summary; // one line for the overview
    std::string_view details; // the rest of the command's --help
    int (*run)(CommandContext&);

    std::string name() const;
};

struct ParsedCommand {
    CommandSpec const* command = nullptr; // null: none named (overview help or an error)
    std::string_view helpGroup; // --help after a group without a verb: that group's commands
    std::vector<std::string> operands;
    std::map<std::string, std::vector<std::string>, std::less<>> options; // name -> values ("" for flags)
    bool help = false;
    std::string error; // non-empty: a usage error

    bool has(std::string_view option) const { return options.contains(option); }
    // The last value given, if any.
    std::optional<std::string> value(std::string_view option) const;
    std::vector<std::string> values(std::string_view option) const;
};

ParsedCommand parseCommandLine(std::vector<std::string> const& args, std::span<CommandSpec const> commands,
    std::span<OptionSpec const> options, std::span<std::string_view const> globalOptions);

// The overview, one group's commands, or one command's help.
std::string overviewHelp(std::span<CommandSpec const> commands, std::span<OptionSpec const> options,
    std::span<std::string_view const> globalOptions, std::string_view preamble);
std::string groupHelp(std::string_view group, std::span<CommandSpec const> commands);
std::string commandHelp(
    CommandSpec const& command, std::span<OptionSpec const> options, std::span<std::string_view const> globalOptions);

} // namespace vexlo::admin
