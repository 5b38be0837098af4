/*
 * Turns the argument list into a ParsedCommand by looking words and options up in the caller's
 * tables, and lays out the help texts from those same tables. Parsing first sorts the arguments
 * into words and options, then names the command from the leading words and checks operand count
 * and options against it. A usage problem ends up as text in the result's error field, to be
 * tested before the command is used, since both can be set. The result points into the command
 * table, which must outlive it.
 */
#include "admin/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace vexlo::admin {

namespace {

OptionSpec const* findOption(std::span<OptionSpec const> options, std::string_view name)
{
    auto const found = std::find_if(options.begin(), options.end(), [&](auto const& o) { return o.name == name; });
    return found == options.end() ? nullptr : &*found;
}

bool contains(std::span<std::string_view const> names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string optionLabel(OptionSpec const& option)
{
    std::string label = "--" + std::string(option.name);
    if (!option.valueName.empty())
        label += " " + std::string(option.valueName);
    return label;
}

// "  label   help" lines with the helps lined up; a label too long gets its help on the next line.
void writeRows(std::ostringstream& out, std::vector<std::pair<std::string, std::string_view>> const& rows)
{
    // A label keeps its help beside it when two spaces of indent and at least two of gap remain:
    // 26 characters are padded with 30 - 2 - 26 = 2 spaces, 27 move the help down. The test also
    // keeps the unsigned subtraction from wrapping round.
    constexpr std::size_t COLUMN = 30;
    for (auto const& [label, help] : rows) {
        out << "  " << label;
        if (label.size() + 4 <= COLUMN)
            out << std::string(COLUMN - 2 - label.size(), ' ');
        else
            out << "\n" << std::string(COLUMN, ' ');
        // Continuation lines of a help text keep the column.
        std::string_view rest = help;
        for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
            out << rest.substr(0, end) << "\n" << std::string(COLUMN, ' ');
        out << rest << "\n";
    }
}

void writeOptions(std::ostringstream& out, std::span<OptionSpec const> options, auto const& names)
{
    std::vector<std::pair<std::string, std::string_view>> rows;
    // Rows follow the order of the names, not of the option table, and a name the table lacks is
    // left out silently.
    for (std::string_view name : names)
        if (auto const* option = findOption(options, name))
            rows.emplace_back(optionLabel(*option), option->help);
    writeRows(out, rows);
}

std::string usageLine(CommandSpec const& command)
{
    std::string line = "vexlo-admin " + command.name();
    if (!command.operands.empty())
        line += " " + std::string(command.operands);
    if (!command.options.empty())
        line += " [options]";
    return line;
}

} // namespace

std::string CommandSpec::name() const
{
    return verb.empty() ? std::string(group) : std::string(group) + " " + std::string(verb);
}

std::optional<std::string> ParsedCommand::value(std::string_view option) const
{
    auto const found = options.find(option);
    if (found == options.end() || found->second.empty())
        return std::nullopt;
    return found->second.back();
}

std::vector<std::string> ParsedCommand::values(std::string_view option) const
{
    auto const found = options.find(option);
    return found == options.end() ? std::vector<std::string> {} : found->second;
}

ParsedCommand parseCommandLine(std::vector<std::string> const& args, std::span<CommandSpec const> commands,
    std::span<OptionSpec const> options, std::span<std::string_view const> globalOptions)
{
    ParsedCommand out;
    std::vector<std::string> words;
    // Options may come before the command, so they wait here, with pointers into the option table,
    // until it is known which ones the command accepts.
    std::vector<std::pair<OptionSpec const*, std::string>> given;
    // An option error is reported once the command is known, so that its usage comes along.
    std::string optionError;
    bool endOfOptions = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        // A negative number is an operand, so that its command can say what range it wants.
        bool const negativeNumber = arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
        // After "--" even "--help" is a word. Before it, "-5" and a lone "-" are words as well,
        // while "-x" goes on to the option checks.
        if (endOfOptions || arg == "-" || !arg.starts_with("-") || negativeNumber) {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        // Tested before the option error below, so help is still noticed after a bad option.
        // Standing where an option expects its value, "--help" is taken as that value instead.
        if (arg == "-h" || arg == "--help") {
            out.help = true;
            continue;
        }
        // Only the first option error is kept. Later options are dropped unread, so their separate
        // values fall among the words.
        if (!optionError.empty())
            continue;
        if (!arg.starts_with("--")) {
            optionError = "unknown option \"" + arg + "\" (a text that begins with \"-\" goes after \"--\")";
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // The split is at the first "=", so "--ja=a=b" gives the name "ja" and the value "a=b".
        // "--ja=" gives an empty value, which differs from none at all. The value is copied before
        // the name is cut short.
        if (auto const equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name.resize(equals);
        }
        OptionSpec const* option = findOption(options, name);
        if (!option) {
            optionError = "unknown option \"--" + name + "\"";
            continue;
        }
        if (option->valueName.empty()) {
            if (inlineValue)
                optionError = "--" + name + " takes no value";
            else
                given.emplace_back(option, "");
        } else if (inlineValue) {
            given.emplace_back(option, *inlineValue);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a value may begin with "-";
            // the increment keeps the loop from reading it again.
            given.emplace_back(option, args[++i]);
        } else {
            optionError = "--" + name + " needs a value (" + std::string(option->valueName) + ")";
        }
    }

    if (words.empty()) {
        out.error = optionError;
        if (!out.help && out.error.empty())
            out.error = "no command given";
        return out;
    }
    std::string const& group = words.front();
    auto const inGroup = [&](CommandSpec const& c) { return c.group == group; };
    // The first table entry of a group decides its shape: an empty verb there makes the further
    // words operands, so verbs listed later under the same group would not be reached.
    auto const first = std::find_if(commands.begin(), commands.end(), inGroup);
    // Once an option went wrong, what looks like the command may be that option's value.
    auto const commandError = [&](std::string text) { return optionError.empty() ? text : optionError; };
    if (first == commands.end()) {
        out.error = commandError("unknown command \"" + group + "\"");
        return out;
    }
    std::size_t operandsFrom = 1;
    if (first->verb.empty()) {
        out.command = &*first;
    } else if (words.size() < 2) {
        // Taken from the table and not from the word list, because this view has to outlast the
        // local strings.
        out.helpGroup = first->group;
        if (!out.help)
            out.error = commandError("\"" + group + "\" needs a command");
        return out;
    } else {
        auto const found = std::find_if(
            commands.begin(), commands.end(), [&](auto const& c) { return c.group == group && c.verb == words[1]; });
        if (found == commands.end()) {
            out.helpGroup = first->group;
            out.error = commandError("unknown command \"" + group + " " + words[1] + "\"");
            return out;
        }
        out.command = &*found;
        operandsFrom = 2;
    }
    out.operands.assign(words.begin() + std::ptrdiff_t(operandsFrom), words.end());
    // Help wins over option errors and operand counts once a command is found, so "news add
    // --help" needs no operands.
    if (out.help)
        return out;
    // Comes before the operand count, since the value of a misread option may have landed among
    // the operands and would make that count misleading.
    if (!optionError.empty()) {
        out.error = optionError;
        return out;
    }

    CommandSpec const& command = *out.command;
    if (out.operands.size() < command.minOperands || out.operands.size() > command.maxOperands) {
        out.error = command.name() + " takes "
            + (command.operands.empty() ? std::string("no operands") : std::string(command.operands));
        return out;
    }
    for (auto const& [option, value] : given) {
        std::string_view const name = option->name;
        if (!contains(globalOptions, name) && !contains(command.options, name)) {
            out.error = "--" + std::string(name) + " does not belong to " + command.name();
            return out;
        }
        // Indexing creates the entry, so an empty list means first use. A flag is stored as an
        // empty text, which fills the list too; that is how a repeated flag is caught.
        auto& values = out.options[std::string(name)];
        if (!values.empty() && !option->repeatable) {
            out.error = "--" + std::string(name) + " given twice";
            return out;
        }
        values.push_back(value);
    }
    return out;
}

std::string overviewHelp(std::span<CommandSpec const> commands, std::span<OptionSpec const> options,
    std::span<std::string_view const> globalOptions, std::string_view preamble)
{
    std::ostringstream out;
    out << "Usage: vexlo-admin COMMAND [ARGS] [options]\n" << preamble << "\nCommands:\n";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (auto const& command : commands)
        rows.emplace_back(
            command.name() + (command.operands.empty() ? "" : " " + std::string(command.operands)), command.summary);
    writeRows(out, rows);
    out << "\nOptions of every command:\n";
    writeOptions(out, options, globalOptions);
    out << "\n\"vexlo-admin COMMAND --help\" tells more about one command.\n";
    return out.str();
}

std::string groupHelp(std::string_view group, std::span<CommandSpec const> commands)
{
    std::ostringstream out;
    out << "Commands of \"" << group << "\":\n";
    std::vector<std::pair<std::string, std::string_view>> rows;
    for (auto const& command : commands)
        if (command.group == group)
            rows.emplace_back(usageLine(command), command.summary);
    writeRows(out, rows);
    out << "\n\"vexlo-admin " << group << " COMMAND --help\" tells more about one of them.\n";
    return out.str();
}

std::string commandHelp(
    CommandSpec const& command, std::span<OptionSpec const> options, std::span<std::string_view const> globalOptions)
{
    std::ostringstream out;
    out << "Usage: " << usageLine(command) << "\n" << command.summary << "\n";
    // The details are printed as they stand, so they need their own final newline for a blank line
    // to appear before the next heading.
    if (!command.details.empty())
        out << "\n" << command.details;
    if (!command.options.empty()) {
        out << "\nOptions:\n";
        writeOptions(out, options, command.options);
    }
    out << "\nOptions of every command:\n";
    writeOptions(out, options, globalOptions);
    return out.str();
}

} // namespace vexlo::admin
